/*
 * Answers type questions about instructions and operands: the type of a result or a source,
 * whether an instruction is unary, and the type of an operand. A sparse list of rows is spread
 * once into an array indexed by instruction code, which GetRow reads. A row names a fixed type or
 * leaves it open as Scalar, and GetFinalVarType then settles it from the floating-point flags in
 * the instruction value. Some instructions bypass their rows when a source type is asked for.
 */
#include "shader/structured_ir/InstructionInfo.h"

#include <array>

#include <fmt/format.h>

namespace Vesmorn::Graphics::Shader::StructuredIr {

namespace {

using I = IR::Instruction;
using A = AggregateType;

// Marks a type that depends on the instruction value. It also fills the source slots a row does
// not use, so the count must be consulted before a slot is read.
constexpr A Scalar = static_cast<A>(0);
// Differs from Scalar, so GetFinalVarType hands it back as it is, without looking at the flags.
constexpr A Vec4Scalar = static_cast<A>(0x300);
// Table writes by code without a bounds check, so each listed instruction needs a code from 0 to
// 124; one with a higher code needs a larger RowCount.
constexpr std::size_t RowCount = 125;

struct RowData {
    A Dest;
    std::int8_t Count;
    A S0, S1, S2, S3;
};

// The count of -1 marks an instruction without a row, as against 0 for a row that lists no
// sources, such as that of Call.
constexpr RowData NoRow{Scalar, -1, Scalar, Scalar, Scalar, Scalar};
// The overloads derive Count from the number of sources given: R(A::S32, A::FP32) has an S32
// result and a count of 1, and its other three slots stay Scalar.
constexpr RowData R(A dest) { return {dest, 0, Scalar, Scalar, Scalar, Scalar}; }
constexpr RowData R(A dest, A s0) { return {dest, 1, s0, Scalar, Scalar, Scalar}; }
constexpr RowData R(A dest, A s0, A s1) { return {dest, 2, s0, s1, Scalar, Scalar}; }
constexpr RowData R(A dest, A s0, A s1, A s2) { return {dest, 3, s0, s1, s2, Scalar}; }
constexpr RowData R(A dest, A s0, A s1, A s2, A s3) { return {dest, 4, s0, s1, s2, s3}; }

// Pairs an instruction with its row. The order of the list does not matter to lookups, because
// Table places each row by code; if a code came twice, the later line would win.
struct Entry {
    I Inst;
    RowData Row;
};

// One line per instruction, grouped by identical rows. Instructions not listed have no row.
constexpr Entry Entries[] = {
    {I::Absolute, R(Scalar, Scalar)},
    {I::Cosine, R(Scalar, Scalar)},
    {I::ExponentB2, R(Scalar, Scalar)},
    {I::Floor, R(Scalar, Scalar)},
    {I::LogarithmB2, R(Scalar, Scalar)},
    {I::Negate, R(Scalar, Scalar)},
    {I::ReciprocalSquareRoot, R(Scalar, Scalar)},
    {I::Round, R(Scalar, Scalar)},
    {I::Sine, R(Scalar, Scalar)},
    {I::SquareRoot, R(Scalar, Scalar)},
    {I::Truncate, R(Scalar, Scalar)},

    {I::Add, R(Scalar, Scalar, Scalar)},
    {I::Ceiling, R(Scalar, Scalar, Scalar)},  // two entries although Ceiling has one source
    {I::Divide, R(Scalar, Scalar, Scalar)},
    {I::Maximum, R(Scalar, Scalar, Scalar)},
    {I::Minimum, R(Scalar, Scalar, Scalar)},
    {I::Modulo, R(Scalar, Scalar, Scalar)},
    {I::Multiply, R(Scalar, Scalar, Scalar)},
    {I::Subtract, R(Scalar, Scalar, Scalar)},

    {I::Clamp, R(Scalar, Scalar, Scalar, Scalar)},
    {I::FusedMultiplyAdd, R(Scalar, Scalar, Scalar, Scalar)},
    {I::ConditionalSelect, R(Scalar, A::Bool, Scalar, Scalar)},
    {I::VectorExtract, R(Scalar, Vec4Scalar, A::S32)},
    {I::Call, R(Scalar)},

    {I::AtomicAdd, R(A::U32, A::S32, A::S32, A::U32)},
    {I::AtomicAnd, R(A::U32, A::S32, A::S32, A::U32)},
    {I::AtomicMinU32, R(A::U32, A::S32, A::S32, A::U32)},
    {I::AtomicMaxU32, R(A::U32, A::S32, A::S32, A::U32)},
    {I::AtomicOr, R(A::U32, A::S32, A::S32, A::U32)},
    {I::AtomicSwap, R(A::U32, A::S32, A::S32, A::U32)},
    {I::AtomicXor, R(A::U32, A::S32, A::S32, A::U32)},
    {I::AtomicCompareAndSwap, R(A::U32, A::S32, A::S32, A::U32, A::U32)},
    {I::AtomicMinS32, R(A::S32, A::S32, A::S32, A::S32)},
    {I::AtomicMaxS32, R(A::S32, A::S32, A::S32, A::S32)},
    {I::BitfieldExtractS32, R(A::S32, A::S32, A::S32, A::S32)},
    {I::BitfieldInsert, R(A::S32, A::S32, A::S32, A::S32, A::S32)},

    {I::BitwiseAnd, R(A::S32, A::S32, A::S32)},
    {I::BitwiseExclusiveOr, R(A::S32, A::S32, A::S32)},
    {I::BitwiseOr, R(A::S32, A::S32, A::S32)},
    {I::MultiplyHighS32, R(A::S32, A::S32, A::S32)},
    {I::ShiftLeft, R(A::S32, A::S32, A::S32)},
    {I::ShiftRightS32, R(A::S32, A::S32, A::S32)},
    {I::TextureQuerySize, R(A::S32, A::S32, A::S32)},

    {I::BitCount, R(A::S32, A::S32)},
    {I::BitfieldReverse, R(A::S32, A::S32)},
    {I::BitwiseNot, R(A::S32, A::S32)},
    {I::FindLSB, R(A::S32, A::S32)},
    {I::FindMSBS32, R(A::S32, A::S32)},
    {I::TextureQuerySamples, R(A::S32, A::S32)},
    {I::FindMSBU32, R(A::S32, A::U32)},
    {I::ConvertFP32ToS32, R(A::S32, A::FP32)},
    {I::ConvertFP64ToS32, R(A::S32, A::FP64)},
    {I::ImageAtomic, R(A::S32)},

    {I::BitfieldExtractU32, R(A::U32, A::U32, A::S32, A::S32)},
    {I::ClampU32, R(A::U32, A::U32, A::U32, A::U32)},
    {I::MaximumU32, R(A::U32, A::U32, A::U32)},
    {I::MinimumU32, R(A::U32, A::U32, A::U32)},
    {I::MultiplyHighU32, R(A::U32, A::U32, A::U32)},
    {I::ShiftRightU32, R(A::U32, A::U32, A::S32)},
    {I::Ballot, R(A::U32, A::Bool)},
    {I::ConvertFP32ToU32, R(A::U32, A::FP32)},
    {I::ConvertFP64ToU32, R(A::U32, A::FP64)},
    {I::UnpackDouble2x32, R(A::U32, A::FP64)},
    {I::PackHalf2x16, R(A::U32, A::FP32, A::FP32)},

    {I::Ddx, R(A::FP32, A::FP32)},
    {I::Ddy, R(A::FP32, A::FP32)},
    {I::ConvertFP64ToFP32, R(A::FP32, A::FP64)},
    {I::ConvertS32ToFP32, R(A::FP32, A::S32)},
    {I::ConvertU32ToFP32, R(A::FP32, A::U32)},
    {I::UnpackHalf2x16, R(A::FP32, A::U32)},
    {I::Shuffle, R(A::FP32, A::FP32, A::U32)},
    {I::ShuffleDown, R(A::FP32, A::FP32, A::U32)},
    {I::ShuffleUp, R(A::FP32, A::FP32, A::U32)},
    {I::ShuffleXor, R(A::FP32, A::FP32, A::U32)},
    {I::SwizzleAdd, R(A::FP32, A::FP32, A::FP32, A::S32)},
    {I::ImageLoad, R(A::FP32)},
    {I::Load, R(A::FP32)},
    {I::Lod, R(A::FP32)},
    {I::TextureSample, R(A::FP32)},

    {I::ConvertFP32ToFP64, R(A::FP64, A::FP32)},
    {I::ConvertS32ToFP64, R(A::FP64, A::S32)},
    {I::ConvertU32ToFP64, R(A::FP64, A::U32)},
    {I::PackDouble2x32, R(A::FP64, A::U32, A::U32)},

    {I::CompareEqual, R(A::Bool, Scalar, Scalar)},
    {I::CompareGreater, R(A::Bool, Scalar, Scalar)},
    {I::CompareGreaterOrEqual, R(A::Bool, Scalar, Scalar)},
    {I::CompareLess, R(A::Bool, Scalar, Scalar)},
    {I::CompareLessOrEqual, R(A::Bool, Scalar, Scalar)},
    {I::CompareNotEqual, R(A::Bool, Scalar, Scalar)},
    {I::CompareGreaterOrEqualU32, R(A::Bool, A::U32, A::U32)},
    {I::CompareGreaterU32, R(A::Bool, A::U32, A::U32)},
    {I::CompareLessOrEqualU32, R(A::Bool, A::U32, A::U32)},
    {I::CompareLessU32, R(A::Bool, A::U32, A::U32)},
    {I::IsNan, R(A::Bool, Scalar)},
    {I::LogicalAnd, R(A::Bool, A::Bool, A::Bool)},
    {I::LogicalExclusiveOr, R(A::Bool, A::Bool, A::Bool)},
    {I::LogicalOr, R(A::Bool, A::Bool, A::Bool)},
    {I::LogicalNot, R(A::Bool, A::Bool)},
    {I::VoteAll, R(A::Bool, A::Bool)},
    {I::VoteAllEqual, R(A::Bool, A::Bool)},
    {I::VoteAny, R(A::Bool, A::Bool)},

    {I::BranchIfFalse, R(A::Void, A::Bool)},
    {I::BranchIfTrue, R(A::Void, A::Bool)},
    {I::Return, R(A::Void, A::U32)},
    {I::ImageStore, R(A::Void)},
    {I::Store, R(A::Void)},
    {I::MatrixMultiplyAddShared, R(A::Void, A::S32, A::U32)},
    {I::MatrixMultiplyAddSharedKhr, R(A::Void, A::S32, A::U32)},
};

InstructionInfo::InstInfo MakeInfo(const RowData& r) {
    return InstructionInfo::InstInfo{r.Dest, r.Count, {r.S0, r.S1, r.S2, r.S3}};
}

const std::array<InstructionInfo::InstInfo, RowCount>& Table() {
    // Built on the first call and kept until the program ends, so GetRow can return references
    // into it. A local static is initialized once even when several threads arrive together.
    static const std::array<InstructionInfo::InstInfo, RowCount> table = [] {
        std::array<InstructionInfo::InstInfo, RowCount> t{};
        // Codes that no entry names keep this row, so they look the same to callers as codes
        // beyond the array.
        t.fill(MakeInfo(NoRow));
        for (const Entry& e : Entries) {
            t[static_cast<std::uint32_t>(e.Inst) & 0xFFFFu] = MakeInfo(e.Row);
        }
        return t;
    }();
    return table;
}

// Drops everything above the low 16 bits, so an instruction combined with flags up there finds the
// same row as the plain one.
std::uint32_t Code(I inst) { return static_cast<std::uint32_t>(inst) & 0xFFFFu; }

}  // namespace

namespace InstructionInfo {

const InstInfo& GetRow(IR::Instruction inst) {
    static const InstInfo noRow = MakeInfo(NoRow);
    const std::uint32_t code = Code(inst);
    // Codes from 125 up get noRow instead of a read past the array. Either way the reference is to
    // static storage and stays valid.
    return code < RowCount ? Table()[code] : noRow;
}

// Add, for example, has a Scalar row: with the FP32 flag it gives FP32, with only FP64 it gives
// FP64, with neither S32. FP32 is tested first and wins if both are set. Void throws, since there
// is no value to type.
AggregateType GetFinalVarType(AggregateType type, IR::Instruction inst) {
    const std::uint32_t bits = static_cast<std::uint32_t>(inst);
    if (type == Scalar) {
        if ((bits & static_cast<std::uint32_t>(I::FP32)) != 0) {
            return A::FP32;
        }
        if ((bits & static_cast<std::uint32_t>(I::FP64)) != 0) {
            return A::FP64;
        }
        return A::S32;
    }
    if (type == A::Void) {
        ThrowArgumentException(fmt::format("Invalid operand for instruction \"{}\".", InstructionName(inst)));
    }
    return type;
}

// Throws for instructions whose row says Void, such as Store or Return, so ask only about those
// that have a result. An instruction without a row resolves like Scalar and does not throw.
AggregateType GetDestVarType(IR::Instruction inst) { return GetFinalVarType(GetRow(inst).DestType, inst); }

AggregateType GetSrcVarType(IR::Instruction inst, int index) {
    // The rows of these instructions have a source count of 0, so the answer cannot come from
    // SrcTypes. One type holds for all sources, and index is not checked.
    switch (inst) {
    case I::ImageLoad:
    case I::ImageStore:
    case I::ImageAtomic:
    case I::Lod:
    case I::TextureSample: return A::FP32;
    case I::Call:
    case I::Load:
    case I::Store: return A::S32;
    default: break;
    }
    const std::uint32_t code = Code(inst);
    // A range test that depends on the order of the enumeration: an instruction whose code falls
    // between AtomicAdd and AtomicXor is answered here, ahead of its row and whatever the index.
    if (code >= static_cast<std::uint32_t>(I::AtomicAdd) && code <= static_cast<std::uint32_t>(I::AtomicXor)) {
        return A::S32;
    }
    const InstInfo& row = GetRow(inst);
    // Bounded by Sources() and not by the size of SrcTypes, because an unused slot holds Scalar
    // and would resolve to a plausible type.
    if (index < 0 || index >= static_cast<int>(row.Sources().size())) {
        ThrowIndexOutOfRange();
    }
    return GetFinalVarType(row.SrcTypes[index], inst);
}

bool IsUnary(IR::Instruction inst) {
    // Copy is not in the list, so its count of -1 would make the answer false.
    if (inst == I::Copy) {
        return true;
    }
    if (inst == I::TextureSample) {
        return false;
    }
    // Goes by the source count alone, so Return and BranchIfTrue count as unary too.
    return GetRow(inst).SrcCount == 1;
}

}  // namespace InstructionInfo

namespace OperandInfo {

// A local variable carries its own type; for other operands the kind decides. operand must not be
// null.
AggregateType GetVarType(const AstOperand* operand) {
    if (operand->Type == IR::OperandType::LocalVariable) {
        return operand->VarType;
    }
    return GetVarType(operand->Type);
}

// Handles kinds whose type does not depend on the single operand. LocalVariable throws here, so
// use the overload taking an operand where one may turn up.
AggregateType GetVarType(IR::OperandType type) {
    switch (type) {
    case IR::OperandType::Argument:
    case IR::OperandType::Constant:
    case IR::OperandType::Undefined: return A::S32;
    default: ThrowArgumentException(fmt::format("Invalid operand type \"{}\".", OperandTypeName(type)));
    }
}

}  // namespace OperandInfo

}  // namespace Vesmorn::Graphics::Shader::StructuredIr
