// SULD, SUST, SURED and SUATOM, bound and bindless, formatted and raw.

#include <bit>

#include "shader/decoders/InstViews.h"
#include "shader/instructions/InstEmit.h"
#include "shader/instructions/InstEmitHelper.h"
#include "shader/instructions/InstEmitOperands.h"
#include "shader/instructions/InstEmitTextureShared.h"
#include "shader/translator/IGpuAccessor.h"
#include "shader/translator/ResourceManager.h"
#include "shader/translator/ShaderProperties.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

using namespace Decoders;
using IntermediateRepresentation::Instruction;
using StructuredIr::ShaderProperties;
using Translation::TranslationFlags;

namespace {

// Translates surface loads, stores, atomics and reductions into image operations of the IR. The
// emitters at the end read the instruction fields and call EmitSuld, EmitSust, EmitSuatom or
// EmitSured, the last two sharing EmitImageAtomic. These build one source list in a fixed order
// (bindless handle, coordinates, array index, then data), choose a format and request a binding.
// Bound forms pass a texture handle, while bindless forms read it from a register and use an empty
// binding. Cursor reads must stay in order, because each one moves on to the next register.
constexpr int RegisterZero = 255;

// Indexed by the raw size field, in step with SuatomSizeLog2: R32G32Uint rows have a log2 size of
// 3 there, the others 2. AtomicFormat bypasses rows 6 and 7 and picks the format for those sizes
// by other means.
constexpr TextureFormat SuatomFormats[8] = {
    TextureFormat::R32Uint,     TextureFormat::R32Sint,    TextureFormat::R32G32Uint, TextureFormat::R32Float,
    TextureFormat::R16G16Float, TextureFormat::R32G32Uint, TextureFormat::R32Uint,    TextureFormat::R32G32Uint,
};
constexpr int SuatomSizeLog2[8] = {2, 2, 3, 2, 2, 3, 2, 3};

// The three Su tables share one index, the raw size field. Row 5, for example, is R32G32Uint with
// 2 components and a log2 size of 3, that is 8 bytes.
constexpr TextureFormat SuFormats[8] = {
    TextureFormat::R8Uint,  TextureFormat::R8Sint,     TextureFormat::R16Uint,          TextureFormat::R16Sint,
    TextureFormat::R32Uint, TextureFormat::R32G32Uint, TextureFormat::R32G32B32A32Uint, TextureFormat::R32G32B32A32Uint,
};
constexpr int SuComponents[8] = {1, 1, 1, 1, 1, 2, 4, 4};
constexpr int SuSizeLog2[8] = {0, 0, 1, 1, 2, 3, 4, 4};

unsigned Index(auto value) { return static_cast<unsigned>(value); }

// Places the operation number in bits 16 to 19, so 3 becomes 0x30000; the TextureFlags values must
// keep this layout for the cast to hold. Numbers above 8 fall back to Add. The highest, 8, gives
// 0x80000 and stays clear of the bounds mode at bit 20.
TextureFlags AtomicOpFlags(unsigned op) { return op <= 8 ? static_cast<TextureFlags>(op << 16) : TextureFlags::Add; }

// Sources of the image address: [handle], coordinates, [array index]. A one-dimensional
// image becomes two-dimensional.
std::vector<Operand*> GatherCoordinates(EmitterContext& context, SamplerType& type, RegisterCursor& a, int rc,
                                        bool isBindless) {
    // The type is changed for the caller too, so the binding and the instruction must use it after
    // this call. A bindless 1D array image gives handle, x, 0, array index.
    std::vector<Operand*> sources;
    if (isBindless) {
        RegisterCursor handle(context, rc);
        sources.push_back(handle.Next());
    }
    const int coords = SamplerTypeExtensions::Dimensions(type);
    for (int i = 0; i < coords; i++) {
        sources.push_back(a.Next());
    }
    // Swaps only the base type, so the Array flag survives for the check below. The dimension
    // count was taken before this, otherwise an extra register would be read where the zero
    // belongs.
    if ((type & SamplerType::Mask) == SamplerType::Texture1D) {
        sources.push_back(context.Const(0));
        type = SamplerType::Texture2D | (type & ~SamplerType::Mask);
    }
    if (HasFlag(type, SamplerType::Array)) {
        sources.push_back(a.Next());
    }
    return sources;
}

// Turns the first coordinate from a byte address into an element index.
void ApplyByteAddress(EmitterContext& context, std::vector<Operand*>& sources, bool isBindless, int shift) {
    // Skips the handle that GatherCoordinates puts first for bindless access. With a shift of 2,
    // byte address 32 becomes element 8; the other coordinates and the array index are left as
    // they are.
    const std::size_t index = isBindless ? 1 : 0;
    Operand* amount = context.Const(shift);
    sources[index] = context.ShiftRightS32(sources[index], amount);
}

TextureFormat AtomicFormat(EmitterContext& context, SuatomSize size, int handle, bool isBindless, int cbufSlot,
                           bool metal) {
    // Sizes 6 and 7 do not settle the format by themselves. Bindless access has no handle to look
    // up and leaves it Unknown, a cbufSlot other than -1 decides by size alone, and otherwise the
    // GPU accessor is consulted for the handle.
    const unsigned value = Index(size);
    if (value != 6 && value != 7) {
        return GetTextureFormat(size);
    }
    if (isBindless) {
        return TextureFormat::Unknown;
    }
    if (cbufSlot != -1) {
        return UniformHandleAtomicFormat(size);
    }
    return ShaderProperties::GetTextureFormatAtomic(context.GpuAccessor(), handle, -1, metal);
}

SetBindingPair ImageBinding(EmitterContext& context, Instruction inst, SamplerType type, TextureFormat format,
                            TextureFlags flags, int cbufSlot, int handle, bool isBindless) {
    // A bindless image is reached through the handle in the source list, so no binding is
    // requested from the resource manager.
    if (isBindless) {
        return SetBindingPair();
    }
    return Resources(context).GetTextureOrImageBinding(inst, type, format, flags, cbufSlot, handle, 1, false);
}

TextureFlags CoherentFlag(unsigned cacheOp) { return cacheOp == 1 ? TextureFlags::Coherent : TextureFlags::None; }

// The shared part of SUATOM and SURED; gives the atomic's result.
Operand* EmitImageAtomic(EmitterContext& context, const char* invalidMessage, SuDim dimensions, int boundsMode,
                         TextureFlags opFlags, SuatomSize size, int handle, int ra, int rb, int rc, bool byteAddress,
                         bool isBindless, bool compareAndSwap, bool discardResult, bool predicateResult, int cbufSlot) {
    const bool metal = HasFlag(context.Flags(), TranslationFlags::MetalImageAtomics);
    const unsigned sizeValue = Index(size);
    // Checked before this method emits anything, so a refused atomic leaves no register copies
    // behind. With the Metal flag on, only size fields 0, 1 and 6 pass.
    if (metal && sizeValue != 0 && sizeValue != 1 && sizeValue != 6) {
        ThrowNotSupported("Metal image atomics require a 32-bit integer source size.");
    }
    SamplerType type = ConvertSamplerType(dimensions);
    if (type == SamplerType::None) {
        LogWarning(context, invalidMessage);
        return nullptr;
    }

    RegisterCursor a(context, ra);
    RegisterCursor b(context, rb);
    std::vector<Operand*> sources = GatherCoordinates(context, type, a, rc, isBindless);
    if (byteAddress) {
        ApplyByteAddress(context, sources, isBindless, GetComponentSizeInBytesLog2(size));
    }
    const TextureFormat format = AtomicFormat(context, size, handle, isBindless, cbufSlot, metal);
    // Compare-and-swap takes two consecutive registers starting at rb, the other operations just
    // the first. They follow the coordinates in register order.
    if (compareAndSwap) {
        sources.push_back(b.Next());
    }
    sources.push_back(b.Next());

    // CAS replaces the decoded operation instead of joining it, so the compare-and-swap emitters
    // can pass 0 as the operation. The bounds mode is cut to two bits and moved to bits 20 and 21:
    // mode 2 adds 0x200000.
    TextureFlags flags = compareAndSwap ? TextureFlags::CAS : opFlags;
    flags |= static_cast<TextureFlags>((static_cast<unsigned>(boundsMode) & 3u) << 20);
    if (metal) {
        flags |= TextureFlags::AtomicMetal;
    }
    if (discardResult) {
        flags |= TextureFlags::AtomicDiscardResult;
    }
    if (predicateResult) {
        flags |= TextureFlags::AtomicPredicateResult;
    }
    // The binding request sees the operation, bounds and result flags, so they must be set before
    // it. Bindless can be added afterwards, since ImageBinding decides on the isBindless argument
    // and not on the flag.
    const SetBindingPair binding =
        ImageBinding(context, Instruction::ImageAtomic, type, format, flags, cbufSlot, handle, isBindless);
    if (isBindless) {
        flags |= TextureFlags::Bindless;
    }
    return context.ImageAtomic(type, format, flags, binding, sources);
}

}  // namespace

// Switches on the raw value because the emitters cast the field without a range check. Values
// above 5 give None, on which the Emit methods log a warning and emit no image operation.
SamplerType ConvertSamplerType(SuDim dimensions) {
    switch (Index(dimensions)) {
    case 0: return SamplerType::Texture1D;
    case 1: return SamplerType::TextureBuffer;
    case 2: return SamplerType::Texture1D | SamplerType::Array;
    case 3: return SamplerType::Texture2D;
    case 4: return SamplerType::Texture2D | SamplerType::Array;
    case 5: return SamplerType::Texture3D;
    default: return SamplerType::None;
    }
}

TextureFormat GetTextureFormat(SuatomSize size) {
    const unsigned value = Index(size);
    return value < 8 ? SuatomFormats[value] : TextureFormat::R32Uint;
}

// An unlisted size counts as one 32-bit unsigned value. GetComponentSizeInBytesLog2 and
// GetComponents fall back to 2 and 1 to match, so the three fallbacks must change together.
TextureFormat GetTextureFormat(SuSize size) {
    const unsigned value = Index(size);
    return value < 8 ? SuFormats[value] : TextureFormat::R32Uint;
}

int GetComponentSizeInBytesLog2(SuatomSize size) {
    const unsigned value = Index(size);
    return value < 8 ? SuatomSizeLog2[value] : 2;
}

// Gives the size of the whole element, not of one component: size 6 has four 4-byte components and
// yields 4, for 16 bytes. ApplyByteAddress needs it that way as its shift.
int GetComponentSizeInBytesLog2(SuSize size) {
    const unsigned value = Index(size);
    return value < 8 ? SuSizeLog2[value] : 2;
}

int GetComponents(SuSize size) {
    const unsigned value = Index(size);
    return value < 8 ? SuComponents[value] : 1;
}

TextureFlags GetAtomicOpFlags(SuatomOp op) { return AtomicOpFlags(Index(op)); }

TextureFlags GetAtomicOpFlags(RedOp op) { return AtomicOpFlags(Index(op)); }

// AtomicFormat comes here with sizes 6 and 7, which give R32Sint and R32Uint.
TextureFormat UniformHandleAtomicFormat(SuatomSize size) {
    const unsigned value = Index(size);
    return value == 1 || value == 6 ? TextureFormat::R32Sint : TextureFormat::R32Uint;
}

TextureFormat AnsweredIntegerFormat(EmitterContext& context, int handle, int cbufSlot, TextureFormat format) {
    // A format that is already known wins, even a floating-point one; the component type test
    // below applies just to the accessor's answer.
    if (format != TextureFormat::Unknown) {
        return format;
    }
    if (!HasFlag(context.Flags(), TranslationFlags::Ampere)) {
        return TextureFormat::Unknown;
    }
    const TextureFormat answer = context.GpuAccessor().QueryAnsweredImageFormat(handle, cbufSlot);
    if (answer == TextureFormat::Unknown || TextureFormatExtensions::GetComponentType(answer) == AggregateType::FP32) {
        return TextureFormat::Unknown;
    }
    return answer;
}

void EmitSuatom(EmitterContext& context, SuDim dimensions, int boundsMode, SuatomOp op, SuatomSize size, int handle,
                int ra, int rb, int rc, int rd, bool byteAddress, bool isBindless, bool compareAndSwap,
                bool predicateResult, int cbufSlot) {
    // The result can be discarded only if rd is RZ and neither compare-and-swap nor a predicate
    // asks for it.
    const bool discard = rd == RegisterZero && !compareAndSwap && !predicateResult;
    Operand* result = EmitImageAtomic(context, "Invalid image atomic sampler type.", dimensions, boundsMode,
                                      GetAtomicOpFlags(op), size, handle, ra, rb, rc, byteAddress, isBindless,
                                      compareAndSwap, discard, predicateResult, cbufSlot);
    if (result == nullptr) {
        return;
    }
    // An rd outside 0 to 254 is redirected to RZ, so GetGpr gets a register number in range
    // whatever the caller passed.
    const bool writable = rd >= 0 && rd < RegisterZero;
    Operand* dest = GetGpr(context, static_cast<std::uint32_t>(writable ? rd : RegisterZero));
    context.Copy(dest, result);
}

// Here rb is the instruction's Dest field, as SuredB and Sured pass it: a reduction writes no
// register, so that field names the data operand. The fixed arguments say no compare-and-swap,
// result discarded, no predicate.
void EmitSured(EmitterContext& context, SuDim dimensions, int boundsMode, RedOp op, SuatomSize size, int handle, int ra,
               int rb, int rc, bool byteAddress, bool isBindless, int cbufSlot) {
    EmitImageAtomic(context, "Invalid image reduction sampler type.", dimensions, boundsMode, GetAtomicOpFlags(op),
                    size, handle, ra, rb, rc, byteAddress, isBindless, false, true, false, cbufSlot);
}

void EmitSuld(EmitterContext& context, CacheOpLd cacheOp, SuDim dimensions, SuSize size, int handle,
              SuRgba componentMask, int ra, int rd, int rc, bool useComponents, bool byteAddress, bool isBindless,
              int cbufSlot) {
    // A load into RZ has no result to keep, so nothing is emitted, not even the warning for a bad
    // dimension.
    if (rd == RegisterZero) {
        return;
    }
    SamplerType type = ConvertSamplerType(dimensions);
    if (type == SamplerType::None) {
        LogWarning(context, "Invalid image load sampler type.");
        return;
    }
    RegisterCursor a(context, ra);
    std::vector<Operand*> sources = GatherCoordinates(context, type, a, rc, isBindless);
    TextureFlags flags = isBindless ? TextureFlags::Bindless : TextureFlags::None;
    flags |= CoherentFlag(Index(cacheOp));

    if (useComponents) {
        // One register is used per set mask bit, packed from rd: mask 0b1011 fills rd, rd + 1 and
        // rd + 2 with x, y and w. The size and byteAddress arguments play no part in this
        // formatted path.
        const int mask = static_cast<int>(Index(componentMask) & 0xFu);
        const std::vector<Operand*> dests =
            DestinationRegisters(context, rd, std::popcount(static_cast<unsigned>(mask)));
        TextureFormat format = TextureFormat::Unknown;
        if (!isBindless) {
            const TextureFormat declared = ShaderProperties::GetTextureFormat(context.GpuAccessor(), handle, -1);
            format = AnsweredIntegerFormat(context, handle, cbufSlot, declared);
        }
        const SetBindingPair binding =
            ImageBinding(context, Instruction::ImageLoad, type, format, flags, cbufSlot, handle, isBindless);
        context.ImageLoad(type, format, flags, binding, mask, dests, sources);
        return;
    }

    if (byteAddress) {
        ApplyByteAddress(context, sources, isBindless, GetComponentSizeInBytesLog2(size));
    }
    const int count = GetComponents(size);
    const int mask = (1 << count) - 1;
    const std::vector<Operand*> dests = DestinationRegisters(context, rd, count);
    const TextureFormat format = GetTextureFormat(size);
    const SetBindingPair binding =
        ImageBinding(context, Instruction::ImageLoad, type, format, flags, cbufSlot, handle, isBindless);
    context.ImageLoad(type, format, flags, binding, mask, dests, sources);

    // An rd outside the writable range yields an empty list, and the code below needs dests[0].
    if (dests.empty()) {
        return;
    }
    Operand* value = dests[0];
    Operand* extended = nullptr;
    // Sizes 0 to 3 hold 8 or 16 bits and must be widened to a full register. An 8-bit 0xFF becomes
    // 255 for size 0, which is zero-extended, and -1 for size 1, which is sign-extended. Wider
    // sizes need no change.
    switch (Index(size)) {
    case 0: extended = InstEmitHelper::ZeroExtendTo32(context, value, 8); break;
    case 1: {
        // Named locals fix the order in which the constants are made, because C++ does not order
        // the evaluation of call arguments.
        Operand* offset = context.Const(0);
        Operand* bits = context.Const(8);
        extended = context.BitfieldExtractS32(value, offset, bits);
        break;
    }
    case 2: extended = InstEmitHelper::ZeroExtendTo32(context, value, 16); break;
    case 3: {
        Operand* offset = context.Const(0);
        Operand* bits = context.Const(16);
        extended = context.BitfieldExtractS32(value, offset, bits);
        break;
    }
    default: return;
    }
    context.Copy(value, extended);
}

void EmitSust(EmitterContext& context, CacheOpSt cacheOp, SuDim dimensions, SuSize size, int handle,
              SuRgba componentMask, int ra, int rd, int rc, bool useComponents, bool byteAddress, bool isBindless,
              int cbufSlot) {
    SamplerType type = ConvertSamplerType(dimensions);
    if (type == SamplerType::None) {
        LogWarning(context, "Invalid image store sampler type.");
        return;
    }
    RegisterCursor a(context, ra);
    // The store reads from rd, so RZ is a valid source and there is no early return as in
    // EmitSuld. The cursor then yields RZ first and constant zeros after it.
    RegisterCursor data(context, rd);
    std::vector<Operand*> sources = GatherCoordinates(context, type, a, rc, isBindless);

    TextureFormat format = TextureFormat::Unknown;
    if (useComponents) {
        // Clear bits take no register: mask 0b0101 reads rd and rd + 1, not rd + 2.
        const unsigned mask = Index(componentMask) & 0xFu;
        for (int bit = 0; bit < 4; bit++) {
            if ((mask & (1u << bit)) != 0) {
                sources.push_back(data.Next());
            }
        }
        if (!isBindless) {
            const TextureFormat declared = ShaderProperties::GetTextureFormat(context.GpuAccessor(), handle, -1);
            format = AnsweredIntegerFormat(context, handle, cbufSlot, declared);
        }
    } else {
        if (byteAddress) {
            ApplyByteAddress(context, sources, isBindless, GetComponentSizeInBytesLog2(size));
        }
        const int count = GetComponents(size);
        for (int i = 0; i < count; i++) {
            sources.push_back(data.Next());
        }
        format = GetTextureFormat(size);
    }

    TextureFlags flags = isBindless ? TextureFlags::Bindless : TextureFlags::None;
    flags |= CoherentFlag(Index(cacheOp));
    const SetBindingPair binding =
        ImageBinding(context, Instruction::ImageStore, type, format, flags, cbufSlot, handle, isBindless);
    context.ImageStore(type, format, flags, binding, sources);
}

// ---- Emitters ---------------------------------------------------------------------------

namespace {

int Reg(std::uint32_t field) { return static_cast<int>(field); }

template <class E>
E As(std::uint32_t field) {
    return static_cast<E>(field);
}

}  // namespace

// Bindless forms pass 0 as the handle and name in SrcC the register that holds it. Bound forms do
// the reverse; their 0 for rc is not read, because GatherCoordinates looks at rc only when
// isBindless is true.
void SuatomB(EmitterContext& context) {
    const InstSuatomB op = context.GetOp<InstSuatomB>();
    EmitSuatom(context, As<SuDim>(op.Dimensions()), Reg(op.BoundsMode()), As<SuatomOp>(op.AtomicOp()),
               As<SuatomSize>(op.AtomicSize()), 0, Reg(op.SrcA()), Reg(op.SrcB()), Reg(op.SrcC()), Reg(op.Dest()),
               op.Ba(), true, false, false, -1);
}

void Suatom(EmitterContext& context) {
    const InstSuatom op = context.GetOp<InstSuatom>();
    EmitSuatom(context, As<SuDim>(op.Dimensions()), Reg(op.BoundsMode()), As<SuatomOp>(op.AtomicOp()),
               As<SuatomSize>(op.AtomicSize()), Reg(op.TexHandle()), Reg(op.SrcA()), Reg(op.SrcB()), 0, Reg(op.Dest()),
               op.Ba(), false, false, false, -1);
}

// A result predicate other than PT keeps the atomic from being marked as discarded, even when Dest
// is RZ.
void SuatomB2(EmitterContext& context) {
    const InstSuatomB2 op = context.GetOp<InstSuatomB2>();
    EmitSuatom(context, As<SuDim>(op.Dimensions()), Reg(op.BoundsMode()), As<SuatomOp>(op.AtomicOp()),
               As<SuatomSize>(op.AtomicSize()), 0, Reg(op.SrcA()), Reg(op.SrcB()), Reg(op.SrcC()), Reg(op.Dest()),
               op.Ba(), true, false, op.ResultPred() != InstView::PredicateTrue, -1);
}

// The operation 0 is a filler that the CAS flag replaces. SrcB names the first of two data
// registers.
void SuatomCasB(EmitterContext& context) {
    const InstSuatomCasB op = context.GetOp<InstSuatomCasB>();
    EmitSuatom(context, As<SuDim>(op.Dimensions()), Reg(op.BoundsMode()), As<SuatomOp>(0u),
               As<SuatomSize>(op.AtomicSize()), 0, Reg(op.SrcA()), Reg(op.SrcB()), Reg(op.SrcC()), Reg(op.Dest()),
               op.Ba(), true, true, false, -1);
}

void SuatomCas(EmitterContext& context) {
    const InstSuatomCas op = context.GetOp<InstSuatomCas>();
    EmitSuatom(context, As<SuDim>(op.Dimensions()), Reg(op.BoundsMode()), As<SuatomOp>(0u),
               As<SuatomSize>(op.AtomicSize()), Reg(op.TexHandle()), Reg(op.SrcA()), Reg(op.SrcB()), 0, Reg(op.Dest()),
               op.Ba(), false, true, false, -1);
}

void SuredB(EmitterContext& context) {
    const InstSuredB op = context.GetOp<InstSuredB>();
    EmitSured(context, As<SuDim>(op.Dimensions()), Reg(op.BoundsMode()), As<RedOp>(op.AtomicOp()),
              As<SuatomSize>(op.AtomicSize()), 0, Reg(op.SrcA()), Reg(op.Dest()), Reg(op.SrcC()), op.Ba(), true, -1);
}

void Sured(EmitterContext& context) {
    const InstSured op = context.GetOp<InstSured>();
    EmitSured(context, As<SuDim>(op.Dimensions()), Reg(op.BoundsMode()), As<RedOp>(op.AtomicOp()),
              As<SuatomSize>(op.AtomicSize()), Reg(op.TexHandle()), Reg(op.SrcA()), Reg(op.Dest()), 0, op.Ba(), false,
              -1);
}

// Raw form: the size field picks the format and register count, so the component mask is passed as
// 0 and not read.
void SuldDB(EmitterContext& context) {
    const InstSuldDB op = context.GetOp<InstSuldDB>();
    EmitSuld(context, As<CacheOpLd>(op.CacheOp()), As<SuDim>(op.Dimensions()), As<SuSize>(op.Size()), 0, As<SuRgba>(0u),
             Reg(op.SrcA()), Reg(op.Dest()), Reg(op.SrcC()), false, op.Ba(), true, -1);
}

void SuldD(EmitterContext& context) {
    const InstSuldD op = context.GetOp<InstSuldD>();
    EmitSuld(context, As<CacheOpLd>(op.CacheOp()), As<SuDim>(op.Dimensions()), As<SuSize>(op.Size()),
             Reg(op.TexHandle()), As<SuRgba>(0u), Reg(op.SrcA()), Reg(op.Dest()), 0, false, op.Ba(), false, -1);
}

// Formatted form: the Rgba mask decides which registers are written, so the size of 0 is not read
// and the coordinates are taken as element indices.
void SuldB(EmitterContext& context) {
    const InstSuldB op = context.GetOp<InstSuldB>();
    EmitSuld(context, As<CacheOpLd>(op.CacheOp()), As<SuDim>(op.Dimensions()), As<SuSize>(0u), 0, As<SuRgba>(op.Rgba()),
             Reg(op.SrcA()), Reg(op.Dest()), Reg(op.SrcC()), true, false, true, -1);
}

void Suld(EmitterContext& context) {
    const InstSuld op = context.GetOp<InstSuld>();
    EmitSuld(context, As<CacheOpLd>(op.CacheOp()), As<SuDim>(op.Dimensions()), As<SuSize>(0u), Reg(op.TexHandle()),
             As<SuRgba>(op.Rgba()), Reg(op.SrcA()), Reg(op.Dest()), 0, true, false, false, -1);
}

// Dest names the first register to store from, not a result.
void SustDB(EmitterContext& context) {
    const InstSustDB op = context.GetOp<InstSustDB>();
    EmitSust(context, As<CacheOpSt>(op.CacheOp()), As<SuDim>(op.Dimensions()), As<SuSize>(op.Size()), 0, As<SuRgba>(0u),
             Reg(op.SrcA()), Reg(op.Dest()), Reg(op.SrcC()), false, op.Ba(), true, -1);
}

void SustD(EmitterContext& context) {
    const InstSustD op = context.GetOp<InstSustD>();
    EmitSust(context, As<CacheOpSt>(op.CacheOp()), As<SuDim>(op.Dimensions()), As<SuSize>(op.Size()),
             Reg(op.TexHandle()), As<SuRgba>(0u), Reg(op.SrcA()), Reg(op.Dest()), 0, false, op.Ba(), false, -1);
}

void SustB(EmitterContext& context) {
    const InstSustB op = context.GetOp<InstSustB>();
    EmitSust(context, As<CacheOpSt>(op.CacheOp()), As<SuDim>(op.Dimensions()), As<SuSize>(0u), 0, As<SuRgba>(op.Rgba()),
             Reg(op.SrcA()), Reg(op.Dest()), Reg(op.SrcC()), true, false, true, -1);
}

// The handle lets EmitSust look up the declared format, which the bindless SustB leaves Unknown.
void Sust(EmitterContext& context) {
    const InstSust op = context.GetOp<InstSust>();
    EmitSust(context, As<CacheOpSt>(op.CacheOp()), As<SuDim>(op.Dimensions()), As<SuSize>(0u), Reg(op.TexHandle()),
             As<SuRgba>(op.Rgba()), Reg(op.SrcA()), Reg(op.Dest()), 0, true, false, false, -1);
}

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
