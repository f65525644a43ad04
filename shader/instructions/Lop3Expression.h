#pragma once

// Three-input logic by truth table: bit 4a + 2b + c of a table is the result for the input
// bits a, b, c of the first, second and third operand (0xF0 is the first operand alone, 0xCC
// the second, 0xAA the third).

#include <cstdint>

#include "shader/translator/Translation/EmitterContext.h"

namespace Vesmorn::Graphics::Shader::Instructions::Lop3Expression {

using IntermediateRepresentation::Operand;
using Translation::EmitterContext;

// The function of the low 8 bits of `imm` over (srcA, srcB, srcC). Tries operand exchanges and
// complements until the table is one of GetExpr's canonical ones (or its complement); the
// complements of candidates that do not match stay appended, unread. Never null.
Operand* GetFromTruthTable(EmitterContext& context, Operand* srcA, Operand* srcB, Operand* srcC, int imm);

// The expression of a canonical table over (x, y, z), or null with nothing appended.
Operand* GetExpr(std::uint8_t imm, EmitterContext& context, Operand* x, Operand* y, Operand* z);

// Moves bit k of `imm` to position pk, for k = 7 down to 0.
std::uint8_t PermuteTable(std::uint8_t imm, int bit7, int bit6, int bit5, int bit4, int bit3, int bit2, int bit1,
                          int bit0);

}  // namespace Vesmorn::Graphics::Shader::Instructions::Lop3Expression
