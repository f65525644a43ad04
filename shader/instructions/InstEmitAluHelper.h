#pragma once

// Arithmetic and logic building blocks shared by the Maxwell and Ampere emitters: denormal
// flushing, integer range limits, predicate folding, video sub-word selection, the
// condition-flag writes and 64-bit negation from 32-bit operations.

#include <cstdint>
#include <utility>

#include "shader/decoders/InstFieldEnums.h"
#include "shader/translator/Translation/EmitterContext.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmitAluHelper {

using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::Operand;
using Translation::EmitterContext;

// The FP32 value with denormals (of either sign) replaced by +0. A constant is folded without
// IR; any other value gets an absolute value, a compare against 2^-126 and a select.
Operand* FlushDenormal(EmitterContext& context, Operand* value);

// Range of an F2I destination format (U16, U32, S16, S32) or of an I2I format; any other
// value is an argument failure "The type "{type}" is not a supported integer type.".
std::int64_t GetIntMin(Decoders::IDstFmt type);
std::int64_t GetIntMax(Decoders::IDstFmt type);
std::int64_t GetIntMin(Decoders::ISrcDstFmt type);
std::int64_t GetIntMax(Decoders::ISrcDstFmt type);

// input AND / OR / XOR predicate for BoolOp 0, 1, 2 (bitwise, on booleans); any other value
// returns input and appends nothing.
Operand* GetPredLogicalOp(EmitterContext& context, Decoders::BoolOp logicalOp, Operand* input, Operand* predicate);

// The byte or half-word that `type` selects, zero- or sign-extended to 32 bits; the whole-word
// selections (6, 7, 14 and above) return src unchanged.
Operand* Extend(EmitterContext& context, Operand* src, Decoders::VectorSelect type);

// Flags Z (result == 0, and the old Z when extended) and N (result < 0, signed) when
// setFlags is set.
void SetZnFlags(EmitterContext& context, Operand* dest, bool setFlags, bool extended = false);

// Flags Z and N of an FP32 or FP64 result (fpType Instruction::FP32 or FP64) when setFlags.
void SetFPZnFlags(EmitterContext& context, Operand* dest, bool setFlags, Instruction fpType = Instruction::FP32);

// lhs + rhs; carryOut receives 1 when the unsigned addition wrapped, else 0.
Operand* AddWithCarry(EmitterContext& context, Operand* lhs, Operand* rhs, Operand*& carryOut);

// (low, high) of the two's complement of the 64-bit value high:low.
std::pair<Operand*, Operand*> NegateLong(EmitterContext& context, Operand* low, Operand* high);

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmitAluHelper
