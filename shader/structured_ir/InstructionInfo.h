#pragma once

#include <cstdint>
#include <span>

#include "shader/structured_ir/AstNodes.h"

namespace Vesmorn::Graphics::Shader::StructuredIr {

// Value types of every instruction's destination and sources. The entry 0 (Scalar) stands for
// the instruction's own numeric type, resolved by its FP32 / FP64 flag.
namespace InstructionInfo {

struct InstInfo {
    AggregateType DestType;
    // -1: the instruction has no source list at all (different from an empty list).
    std::int8_t SrcCount;
    AggregateType SrcTypes[4];

    bool HasSourceList() const { return SrcCount >= 0; }
    std::span<const AggregateType> Sources() const {
        return {SrcTypes, SrcCount < 0 ? 0u : static_cast<std::size_t>(SrcCount)};
    }
};

// The row of inst & 0xFFFF (values past the table have no row).
const InstInfo& GetRow(IR::Instruction inst);

// Destination type, resolved; fails with ArgumentException for a Void destination.
AggregateType GetDestVarType(IR::Instruction inst);
// Type expected for source index; fails with an index-out-of-range error past the row's list.
AggregateType GetSrcVarType(IR::Instruction inst, int index);
// Scalar (0) becomes FP32 / FP64 / S32 by the flags of inst; Void fails.
AggregateType GetFinalVarType(AggregateType type, IR::Instruction inst);
bool IsUnary(IR::Instruction inst);

}  // namespace InstructionInfo

namespace OperandInfo {
AggregateType GetVarType(const AstOperand* operand);
// S32 for Argument, Constant and Undefined; any other type fails with ArgumentException.
AggregateType GetVarType(IR::OperandType type);
}  // namespace OperandInfo

}  // namespace Vesmorn::Graphics::Shader::StructuredIr
