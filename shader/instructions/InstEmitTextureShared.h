#pragma once

// Shared bodies of the texture and surface emitters, and the register cursors and
// destination lists they read and write registers through. The Maxwell emitters read their
// views and call these; the Ampere emitters call them with operands of their own.

#include <cstdint>
#include <vector>

#include "shader/decoders/InstFieldEnums.h"
#include "shader/translator/IntermediateRepresentation/TextureFlags.h"
#include "shader/translator/SamplerType.h"
#include "shader/translator/SetBindingPair.h"
#include "shader/translator/TextureFormat.h"
#include "shader/translator/Translation/EmitterContext.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

using IntermediateRepresentation::Operand;
using IntermediateRepresentation::TextureFlags;
using Translation::EmitterContext;

// Consecutive guest general registers from a start register: each Next() appends a copy of
// the register and advances; past register 255 it gives a new constant 0 and stays.
class RegisterCursor {
public:
    RegisterCursor(EmitterContext& context, int start) : context_(&context), next_(start) {}

    Operand* Next();

private:
    EmitterContext* context_;
    int next_;
};

// Up to `count` general registers rd, rd + 1, ..., ending before RZ.
std::vector<Operand*> DestinationRegisters(EmitterContext& context, int rd, int count);

// The context's resource manager; an invalid-operation failure in a bare context.
Translation::ResourceManager& Resources(EmitterContext& context);

// ---- Texture sampling and queries -------------------------------------------------------

// Which scalar instruction EmitTexs handles.
enum class TexsType : std::int32_t { Texs = 0, Tlds = 1, Tld4s = 2 };
// The 4-bit target fields of TEXS and TLDS (values given by number only).
enum class TexsTarget : std::uint8_t {};
enum class TldsTarget : std::uint8_t {};

// `_1d` Texture1D .. `ArrayCube` TextureCube | Array; a value above 7 is an argument failure.
SamplerType ConvertSamplerType(Decoders::TexDim dimensions);
// Sampler type and flags of a scalar target; an unlisted target gives None and no flags.
SamplerType ConvertSamplerType(TexsTarget target);
SamplerType ConvertSamplerType(TldsTarget target);
TextureFlags ConvertTextureFlags(TexsTarget target);
TextureFlags ConvertTextureFlags(TldsTarget target);

// TEX and TLD (bound and bindless). lodMode 0..7 as TEX encodes it.
void EmitTex(EmitterContext& context, TextureFlags flags, Decoders::TexDim dimensions, int lodMode, int handle,
             int componentMask, int ra, int rb, int rd, bool isMultisample, bool hasDepthCompare, bool hasOffset);
// TEXS, TLDS and TLD4S; the target and the TLD4S fields are read from the current instruction.
void EmitTexs(EmitterContext& context, TexsType type, int handle, int writeMask, int ra, int rb, int rd, int rd2,
              bool isF16);
void EmitTld4(EmitterContext& context, Decoders::TexDim dimensions, int component, int handle, int componentMask,
              int ra, int rb, int rd, int offsetMode, bool hasDepthCompare, bool isBindless);
void EmitTmml(EmitterContext& context, Decoders::TexDim dimensions, int handle, int componentMask, int ra, int rb,
              int rd, bool isBindless);
void EmitTxd(EmitterContext& context, Decoders::TexDim dimensions, int handle, int componentMask, int ra, int rb,
             int rd, bool hasOffset, bool isBindless);
void EmitTxq(EmitterContext& context, Decoders::TexQuery query, int handle, int componentMask, int ra, int rd,
             bool isBindless);
// Requests the binding of a bound texture (none for a bindless one) and appends the sample.
void EmitTextureSample(EmitterContext& context, SamplerType type, TextureFlags flags, int handle, int componentMask,
                       const std::vector<Operand*>& dests, const std::vector<Operand*>& sources);

// ---- Surfaces ---------------------------------------------------------------------------

// Surface instruction fields (values given by number only).
enum class SuDim : std::uint8_t {};
enum class SuSize : std::uint8_t {};
enum class SuatomSize : std::uint8_t {};
enum class SuatomOp : std::uint8_t {};
enum class RedOp : std::uint8_t {};
enum class CacheOpLd : std::uint8_t {};
enum class CacheOpSt : std::uint8_t {};
enum class SuRgba : std::uint8_t {};

// 0 Texture1D, 1 TextureBuffer, 2 Texture1D | Array, 3 Texture2D, 4 Texture2D | Array,
// 5 Texture3D; 6 and 7 None.
SamplerType ConvertSamplerType(SuDim dimensions);
TextureFormat GetTextureFormat(SuatomSize size);
TextureFormat GetTextureFormat(SuSize size);
int GetComponentSizeInBytesLog2(SuatomSize size);
int GetComponentSizeInBytesLog2(SuSize size);
int GetComponents(SuSize size);
TextureFlags GetAtomicOpFlags(SuatomOp op);
TextureFlags GetAtomicOpFlags(RedOp op);
TextureFormat UniformHandleAtomicFormat(SuatomSize size);
// format unless it is Unknown; for Ampere jobs the accessor's answered integer format.
TextureFormat AnsweredIntegerFormat(EmitterContext& context, int handle, int cbufSlot, TextureFormat format);

void EmitSuatom(EmitterContext& context, SuDim dimensions, int boundsMode, SuatomOp op, SuatomSize size, int handle,
                int ra, int rb, int rc, int rd, bool byteAddress, bool isBindless, bool compareAndSwap,
                bool predicateResult, int cbufSlot);
void EmitSured(EmitterContext& context, SuDim dimensions, int boundsMode, RedOp op, SuatomSize size, int handle, int ra,
               int rb, int rc, bool byteAddress, bool isBindless, int cbufSlot);
void EmitSuld(EmitterContext& context, CacheOpLd cacheOp, SuDim dimensions, SuSize size, int handle,
              SuRgba componentMask, int ra, int rd, int rc, bool useComponents, bool byteAddress, bool isBindless,
              int cbufSlot);
// rd is the first data register.
void EmitSust(EmitterContext& context, CacheOpSt cacheOp, SuDim dimensions, SuSize size, int handle,
              SuRgba componentMask, int ra, int rd, int rc, bool useComponents, bool byteAddress, bool isBindless,
              int cbufSlot);

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
