#pragma once
// An IR value. Operands are told apart by identity (their address): make each
// one in the shader's arena and share a pointer only where the same value is
// meant.
//
// Value per Type:
//   Argument        index in the function's argument list
//   Constant        the 32 bits (floats as IEEE-754 single bits; true is -1)
//   ConstantBuffer  slot << 27 | word offset
//   Register        register type << 24 | register index
//   Label, LocalVariable, Undefined: 0
//
// Assigner is the node that writes the operand; Uses holds the nodes that read
// it and is kept only for LocalVariable operands. Operation and PhiNode keep
// both up to date; code outside them should not edit them by hand.
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "shader/translator/Decoders/Register.h"
#include "shader/translator/IntermediateRepresentation/IrArena.h"
#include "shader/translator/IntermediateRepresentation/OperandType.h"
#include "shader/translator/IntermediateRepresentation/UseSet.h"

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

class INode;

class Operand {
public:
    // Kind and value first: most readers look at nothing else.
    OperandType Type = OperandType::Undefined;
    std::int32_t Value = 0;
    INode* Assigner = nullptr;
    UseSet Uses;

    // A new operand of the given kind and value.
    static Operand* New(IrArena& arena, OperandType type, std::int32_t value = 0);
    // A new Register operand (no RZ/PT folding; see OperandHelper::Register).
    static Operand* New(IrArena& arena, Decoders::Register reg);

    // Register operands: index = Value & 0xFFFFFF, type = Value >> 24.
    Decoders::Register GetRegister() const;
    // Constants: the value's bits as a float.
    float AsFloat() const { return std::bit_cast<float>(Value); }
    // ConstantBuffer operands: slot (top 5 bits) and word offset.
    int GetCbufSlot() const { return static_cast<int>(static_cast<std::uint32_t>(Value) >> 27); }
    int GetCbufOffset() const { return static_cast<int>(static_cast<std::uint32_t>(Value) & 0x7FFFFFFu); }

    Operand(const Operand&) = delete;
    Operand& operator=(const Operand&) = delete;

private:
    friend class IrArena;
    Operand(OperandType type, std::int32_t value) : Type(type), Value(value) {}
    explicit Operand(Decoders::Register reg);
};

// Half a cache line: a shader has hundreds of thousands of operands.
static_assert(sizeof(UseSet) == 16 && sizeof(Operand) == 32);

// A read-only view of operand pointers used by the node factories; built from
// a braced list, a span, a vector or an array. Entries may be null where the
// receiving operation allows absent operands. The view does not own: pass it
// straight to the factory (a braced list lives until the end of the call).
class OperandView {
public:
    constexpr OperandView() = default;
    OperandView(std::initializer_list<Operand*> list) : items_(list.begin(), list.size()) {}
    OperandView(std::span<Operand* const> span) : items_(span) {}
    OperandView(const std::vector<Operand*>& vector) : items_(vector.data(), vector.size()) {}
    template <std::size_t N>
    OperandView(Operand* const (&array)[N]) : items_(array, N) {}

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    Operand* operator[](std::size_t i) const { return items_[i]; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::span<Operand* const> items_;
};

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
