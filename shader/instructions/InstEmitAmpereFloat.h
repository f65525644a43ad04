#pragma once

// Helpers of the Ampere floating-point emitters: the zero-product rule, the denormal flush of
// the compares, and the half-pair lanes shared by the pair arithmetic, the pair compares and the
// half form of MUFU.

#include <array>
#include <cstdint>

#include "shader/instructions/InstEmitAmpere.h"
#include "shader/instructions/InstEmitHelper.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

using InstEmitHelper::HalfPair;

// With bit 76 set: fallback when a or b compares equal to 0.0, else value. Without it: value.
Operand* AFmz(EmitterContext& context, std::uint64_t low, std::uint64_t high, Operand* a, Operand* b, Operand* value,
              Operand* fallback);

// x with denormals flushed to +0 when bit 80 is set, else x.
Operand* AFtz(EmitterContext& context, std::uint64_t low, std::uint64_t high, Operand* x);

// The FP32 lanes of a half-pair operand: swizzle 0 (low, high), 1 and 3 (high, high), 2 (low, low)
// for register operands, always (low, high) for immediates and constants; then the operand's
// absolute value and negation on each lane.
HalfPair AHalfLanes(EmitterContext& context, const ASrc& src, std::uint32_t swizzle);

// Lanes of A, operand position B and operand position C, each with the swizzle and modifiers of
// its role (A; the operand in bits 32..63; the register in bits 64..71).
std::array<HalfPair, 3> AHalfSrcs(EmitterContext& context, std::uint64_t low, std::uint64_t high);

// Lanes of A and of the operand in bits 32..63.
std::array<HalfPair, 2> AHalfSecond(EmitterContext& context, std::uint64_t low, std::uint64_t high);

// Writes result lanes x and y: zero clamp (bit 79, HFMA2 and HMUL2), saturation (bit 77), then one
// FP32 value (bit 78) or a packed pair into Rd. Bit 85 (BF16) is refused.
void AHalfResult(EmitterContext& context, std::uint64_t low, std::uint64_t high, Operand* x, Operand* y);

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
