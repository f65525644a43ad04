#pragma once

// Memory routines shared by the Maxwell and Ampere memory emitters: constant-buffer reads,
// atomics, local and shared loads and stores, and small-integer extraction.

#include <cstdint>
#include <optional>

#include "shader/decoders/InstFieldEnums.h"
#include "shader/translator/IntermediateRepresentation/StorageKind.h"
#include "shader/translator/Translation/EmitterContext.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

using IntermediateRepresentation::Operand;
using IntermediateRepresentation::StorageKind;
using Translation::EmitterContext;

// The 32-bit word at `wordOffset` of constant buffer `slot`. A slot known only at run time
// selects among the set bits of `mask` (lowest first); with no candidate the result is 0.
Operand* EmitLoadConstant(EmitterContext& context, Operand* slot, Operand* wordOffset,
                          std::optional<std::uint32_t> mask = std::nullopt);

// One atomic on `kind`; the constant 0 (and a logged warning) when the operation or size is
// not supported.
Operand* EmitAtomicOp(EmitterContext& context, StorageKind kind, Decoders::AtomOp op, Decoders::AtomSize size,
                      Operand* e0, Operand* e1, Operand* value);

// Loads 1, 2 or 4 words of local or shared memory into rd, rd + 1, ... (stopping at RZ).
void EmitLoad(EmitterContext& context, StorageKind kind, Decoders::LsSize2 size, Operand* base, int rd,
              std::int32_t offset);
// Stores 1, 2 or 4 registers from rd to local or shared memory.
void EmitStore(EmitterContext& context, StorageKind kind, Decoders::LsSize2 size, Operand* base, int rd,
               std::int32_t offset);

StorageKind GetStorageKind(Decoders::LsSize size);
int GetVectorCount(Decoders::LsSize size);

// The 8- or 16-bit value at `bitOffset` of `word`, zero- or sign-extended as `size` says;
// other sizes give the shifted word.
Operand* ExtractSmallInt(EmitterContext& context, Decoders::LsSize size, Operand* bitOffset, Operand* word);

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
