#pragma once

// Helpers shared by the Ampere control-flow, move, constant-load, integer and logic emitters.

#include <cstdint>
#include <optional>

#include "shader/instructions/InstEmitAmpere.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

// The predicate at bits first..first + 2 (a uniform predicate when `uniform`), inverted when bit
// `negateBit` is set. PT reads as true, so an inverted PT is never true.
Operand* APredicate(EmitterContext& context, std::uint64_t low, std::uint64_t high, unsigned first, unsigned negateBit,
                    bool uniform);

// The branch condition of BRA: the guard predicate (bits 12..15; uniform for uniform-guard
// opcodes) AND the condition predicate (bits 87..90; uniform when `uniformCondition`). Either
// part is left out when it is plain PT; null when both are.
Operand* AGuardAndCondition(EmitterContext& context, std::uint64_t low, std::uint64_t high, bool uniformCondition);

// The carry-in of the multiply-add family: select(P, 1, 0) of the predicate at bits 87..90
// (uniform when `uniform`) when bit 74 is set; null without bit 74 or for an inverted PT.
Operand* AImadCarryIn(EmitterContext& context, std::uint64_t low, std::uint64_t high, bool uniform);

// The constant banks a load whose bank is chosen at run time may read: its own bank field, bank
// 1 and every bank the program's instructions name, never bank 0. The program-wide part is
// worked out once per translation.
std::uint32_t ARuntimeBanks(EmitterContext& context, std::uint32_t bankField);

// The load of LDC and ULDC: size bits 73..75 (6 and 7 refused), byte address `address` +
// `offset`, one word (two for size 5, stopping at RZ or URZ) into Rd, general or uniform
// registers by `uniformDestination`; `bank` is a constant bank, or a run-time bank chosen among
// `mask`.
void ALoadConstant(EmitterContext& context, std::uint64_t low, std::uint64_t high, Operand* bank, Operand* address,
                   std::int32_t offset, bool uniformDestination, std::optional<std::uint32_t> mask);

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
