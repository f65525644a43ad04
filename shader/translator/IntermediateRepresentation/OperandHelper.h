#pragma once
// Makers of new operands (each call makes a distinct operand in the arena).
#include <cstdint>

#include "shader/translator/IntermediateRepresentation/Operand.h"

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation::OperandHelper {

Operand* Argument(IrArena& arena, int index);
// slot 0..31, offset in 32-bit words: value slot << 27 | offset.
Operand* Cbuf(IrArena& arena, int slot, int offset);
Operand* Const(IrArena& arena, std::int32_t value);
Operand* Const(IrArena& arena, std::uint32_t value);
Operand* ConstF(IrArena& arena, float value);
Operand* Label(IrArena& arena);
Operand* Local(IrArena& arena);
// Constant 0 for RZ and URZ, constant -1 for PT and UPT, else a Register operand.
Operand* Register(IrArena& arena, Decoders::Register reg);
Operand* Register(IrArena& arena, int index, Decoders::RegisterType type);
Operand* Undef(IrArena& arena);

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation::OperandHelper
