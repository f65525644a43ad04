#pragma once

// Small operand routines the Maxwell emitters share: predicate reads, result writes to a
// register or register pair, low-bit masks, and packed half-precision pairs.

#include <array>
#include <cstdint>

#include "shader/decoders/InstFieldEnums.h"

#include "shader/translator/Translation/EmitterContext.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmitHelper {

using IntermediateRepresentation::Operand;
using Translation::EmitterContext;

// Predicate register `index` as an IR boolean (7, PT, is the constant -1); with `invert` a
// BitwiseNot of it is appended and returned.
Operand* GetPredicate(EmitterContext& context, int index, bool invert);

// Writes `value` to general register rd; a 64-bit value goes to the pair rd (low word) and
// rd | 1 (high word), unpacked and copied in that order.
void SetDest(EmitterContext& context, Operand* value, int rd, bool isFP64);

// `value` AND the mask of its low `size` bits (sizes 0 and 32 keep all 32 bits; the AND is
// appended even then).
Operand* ZeroExtendTo32(EmitterContext& context, Operand* value, int size);

// Two FP32 values standing for the lanes of a packed half pair: [0] the low lane (bits 0..15),
// [1] the high lane (bits 16..31).
using HalfPair = std::array<Operand*, 2>;

// The binary32 bit pattern of the binary16 value `bits` (exact; NaNs stay NaNs).
std::uint32_t HalfToSingleBits(std::uint16_t bits);

// Two lane immediates, each the top 10 bits of a binary16 number (bits above 9 ignored).
HalfPair GetHalfSrc(EmitterContext& context, std::uint32_t immH0, std::uint32_t immH1);
// A 32-bit immediate of two binary16 lanes.
HalfPair GetHalfSrc(EmitterContext& context, std::uint32_t imm32);

// Per lane, lane 0 first: FP32 absolute value, then negation, each when its flag is set.
HalfPair& FPAbsNeg(EmitterContext& context, HalfPair& pair, bool absolute, bool negate);

// `src` as a pair by swizzle; a value outside 0..3 is an argument failure.
HalfPair GetHalfUnpacked(EmitterContext& context, Operand* src, Decoders::HalfSwizzle swizzle);

// The 32-bit value of `results` in format `format` (the merge formats keep the other lane of
// register rd); a value outside 0..3 is an argument failure. The caller copies it into rd.
Operand* GetHalfPacked(EmitterContext& context, Decoders::OFmt format, const HalfPair& results, int rd);

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmitHelper
