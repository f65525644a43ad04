#pragma once

// Helpers of the Ampere predicate, warp and memory emitters that their tests and other
// emitters reach.

#include <cstdint>
#include <utility>

#include "shader/instructions/InstEmitAmpere.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

// The function of three predicates whose truth table bit (a·4 + b·2 + c) is its output.
Operand* APredLut(EmitterContext& context, Operand* a, Operand* b, Operand* c, std::uint32_t table);

// The (low, high) global address of the current instruction: Ra (with Ra+1 when its 64-bit flag
// is set; bit 72, or `wideBit` in the uniform form), plus the uniform register at
// `uniformStart` when bit 91 is set, plus the signed immediate and `extraOffset`, carrying and
// borrowing into the high half.
std::pair<Operand*, Operand*> AGlobalAddress(EmitterContext& context, std::uint64_t low, std::uint64_t high,
                                             unsigned wideBit, unsigned uniformStart, std::int32_t extraOffset);

// The FP32 atomic add at a global address, as one atomic when the host has float atomics and
// as a compare-and-swap loop otherwise; gives the old word, or null for any other operation.
Operand* AFloatAdd(EmitterContext& context, std::uint32_t op, std::uint32_t size, Operand* addressLow,
                   Operand* addressHigh, Operand* value);

// The last vector load group number handed out in this process (0 before the first).
int ALastVectorGroup();

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
