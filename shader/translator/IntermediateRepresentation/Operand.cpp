/*
 * Makes IR operands in the arena and packs their meaning into the single 32-bit Value. Register
 * and constant-buffer operands use bit fields which the getters of Operand take apart again, so
 * packing and unpacking must change together. Every helper ends in Operand::New, so two calls with
 * equal arguments still give two distinct operands.
 */
#include "shader/translator/IntermediateRepresentation/Operand.h"

#include "shader/translator/IntermediateRepresentation/OperandHelper.h"

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

// The mask keeps the index out of the type bits: type 1 with index 5 gives 0x01000005, which
// GetRegister splits back into 5 and 1.
Operand::Operand(Decoders::Register reg)
    : Type(OperandType::Register),
      Value(static_cast<std::int32_t>((static_cast<std::uint32_t>(reg.Type) << 24) |
                                      (static_cast<std::uint32_t>(reg.Index) & 0xFFFFFFu))) {}

Operand* Operand::New(IrArena& arena, OperandType type, std::int32_t value) { return arena.New<Operand>(type, value); }

Operand* Operand::New(IrArena& arena, Decoders::Register reg) { return arena.New<Operand>(reg); }

Decoders::Register Operand::GetRegister() const {
    return Decoders::Register(Value & 0xFFFFFF, static_cast<Decoders::RegisterType>(Value >> 24));
}

namespace OperandHelper {

Operand* Argument(IrArena& arena, int index) { return Operand::New(arena, OperandType::Argument, index); }

Operand* Cbuf(IrArena& arena, int slot, int offset) {
    // Slot 2 with offset 5 gives 0x10000005. The shift is done unsigned because slots from 16 up
    // reach the sign bit; GetCbufSlot shifts unsigned for the same reason.
    auto value = (static_cast<std::uint32_t>(slot) << 27) | (static_cast<std::uint32_t>(offset) & 0x7FFFFFFu);
    return Operand::New(arena, OperandType::ConstantBuffer, static_cast<std::int32_t>(value));
}

Operand* Const(IrArena& arena, std::int32_t value) { return Operand::New(arena, OperandType::Constant, value); }

Operand* Const(IrArena& arena, std::uint32_t value) {
    return Operand::New(arena, OperandType::Constant, static_cast<std::int32_t>(value));
}

Operand* ConstF(IrArena& arena, float value) {
    // Keeps the bit pattern instead of converting the number, so 1.0f is stored as 0x3F800000 and
    // AsFloat returns it exactly.
    return Operand::New(arena, OperandType::Constant, std::bit_cast<std::int32_t>(value));
}

Operand* Label(IrArena& arena) { return Operand::New(arena, OperandType::Label, 0); }

Operand* Local(IrArena& arena) { return Operand::New(arena, OperandType::LocalVariable, 0); }

Operand* Register(IrArena& arena, Decoders::Register reg) {
    // Folding these registers to constants means that no Register operand for them comes from this
    // helper; Operand::New called directly does not fold.
    if (reg.IsRZ()) {
        return Const(arena, 0);
    }
    if (reg.IsPT()) {
        return Const(arena, -1);
    }
    return Operand::New(arena, reg);
}

Operand* Register(IrArena& arena, int index, Decoders::RegisterType type) {
    return Register(arena, Decoders::Register(index, type));
}

Operand* Undef(IrArena& arena) { return Operand::New(arena, OperandType::Undefined, 0); }

}  // namespace OperandHelper

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
