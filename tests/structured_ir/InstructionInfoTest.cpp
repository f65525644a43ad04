/*
 * Checks the lookup of operand types for instructions: which type a destination and each source
 * have, and which instructions count as unary. A table of rows drives the first test, which asks
 * for all three properties of each instruction and compares them with the row. Type flags combined
 * with an instruction decide the type where its row leaves it open; without a flag the result is
 * S32. The remaining tests cover source indexes beyond a row and the types of operands themselves.
 * Failures are checked by the kind or message of the exception, since callers see those texts.
 */
#include <gtest/gtest.h>

#include <optional>

#include "shader/structured_ir/InstructionInfo.h"

namespace StructuredIrTests {
namespace {

namespace SIR = Vesmorn::Graphics::Shader::StructuredIr;
namespace IR = Vesmorn::Graphics::Shader::IntermediateRepresentation;
using Vesmorn::Graphics::Shader::AggregateType;
using Vesmorn::Graphics::Shader::TranslatorException;
using I = IR::Instruction;
using A = AggregateType;

// Expected type of the first source of VectorExtract. The FP32 flag in that row changes the
// destination but leaves this value as it is.
constexpr A Vec4Scalar = static_cast<A>(0x300);

// One instruction with its expected answers. An empty Sources list only means that no source is
// checked; it does not claim that the instruction has none.
struct Row {
    // May carry type flags. The table holds Add with both FP32 and FP64 set and expects FP32, so
    // FP32 takes precedence.
    I Inst;
    std::optional<A> Dest;   // none: GetDestVarType fails
    std::vector<A> Sources;  // GetSrcVarType for indexes 0..n-1
    // Independent of the length of Sources: ImageStore lists one source and is not unary, while
    // Copy lists none and is.
    bool Unary;
};

// One instruction of every row group, with the type flag resolutions and the special cases.
const Row Rows[] = {
    {I::Floor, A::S32, {A::S32}, true},
    {I::Floor | I::FP32, A::FP32, {A::FP32}, true},
    {I::Add, A::S32, {A::S32, A::S32}, false},
    {I::Add | I::FP64, A::FP64, {A::FP64, A::FP64}, false},
    {I::Add | I::FP32 | I::FP64, A::FP32, {A::FP32, A::FP32}, false},
    {I::Ceiling | I::FP32, A::FP32, {A::FP32, A::FP32}, false},  // two entries for one source
    {I::FusedMultiplyAdd | I::FP32, A::FP32, {A::FP32, A::FP32, A::FP32}, false},
    {I::ConditionalSelect | I::FP32, A::FP32, {A::Bool, A::FP32, A::FP32}, false},
    {I::VectorExtract | I::FP32, A::FP32, {Vec4Scalar, A::S32}, false},
    {I::Call, A::S32, {A::S32, A::S32, A::S32}, false},
    {I::AtomicAdd, A::U32, {A::S32, A::S32, A::S32}, false},
    {I::AtomicCompareAndSwap, A::U32, {A::S32, A::S32, A::S32, A::S32}, false},
    {I::AtomicMaxS32, A::S32, {A::S32, A::S32, A::S32}, false},
    {I::BitfieldExtractS32, A::S32, {A::S32, A::S32, A::S32}, false},
    {I::BitfieldInsert, A::S32, {A::S32, A::S32, A::S32, A::S32}, false},
    {I::ShiftLeft, A::S32, {A::S32, A::S32}, false},
    {I::TextureQuerySize, A::S32, {A::S32, A::S32}, false},
    {I::BitwiseNot, A::S32, {A::S32}, true},
    {I::FindMSBU32, A::S32, {A::U32}, true},
    {I::ConvertFP32ToS32, A::S32, {A::FP32}, true},
    {I::ConvertFP64ToS32, A::S32, {A::FP64}, true},
    {I::ImageAtomic, A::S32, {A::FP32, A::FP32}, false},
    {I::BitfieldExtractU32, A::U32, {A::U32, A::S32, A::S32}, false},
    {I::ClampU32, A::U32, {A::U32, A::U32, A::U32}, false},
    {I::MultiplyHighU32, A::U32, {A::U32, A::U32}, false},
    {I::ShiftRightU32, A::U32, {A::U32, A::S32}, false},
    {I::Ballot, A::U32, {A::Bool}, true},
    {I::ConvertFP32ToU32, A::U32, {A::FP32}, true},
    {I::UnpackDouble2x32, A::U32, {A::FP64}, true},
    {I::PackHalf2x16, A::U32, {A::FP32, A::FP32}, false},
    {I::Ddx, A::FP32, {A::FP32}, true},
    {I::ConvertFP64ToFP32, A::FP32, {A::FP64}, true},
    {I::ConvertS32ToFP32, A::FP32, {A::S32}, true},
    {I::UnpackHalf2x16, A::FP32, {A::U32}, true},
    {I::ShuffleXor, A::FP32, {A::FP32, A::U32}, false},
    {I::SwizzleAdd, A::FP32, {A::FP32, A::FP32, A::S32}, false},
    {I::Load, A::FP32, {A::S32, A::S32, A::S32}, false},
    {I::TextureSample, A::FP32, {A::FP32, A::FP32, A::FP32, A::FP32, A::FP32, A::FP32, A::FP32, A::FP32}, false},
    {I::ConvertFP32ToFP64, A::FP64, {A::FP32}, true},
    {I::ConvertU32ToFP64, A::FP64, {A::U32}, true},
    {I::PackDouble2x32, A::FP64, {A::U32, A::U32}, false},
    {I::CompareLess | I::FP32, A::Bool, {A::FP32, A::FP32}, false},
    {I::CompareLessU32, A::Bool, {A::U32, A::U32}, false},
    {I::IsNan | I::FP32, A::Bool, {A::FP32}, true},
    {I::LogicalOr, A::Bool, {A::Bool, A::Bool}, false},
    {I::VoteAny, A::Bool, {A::Bool}, true},
    {I::BranchIfTrue, std::nullopt, {A::Bool}, true},
    {I::Return, std::nullopt, {A::U32}, true},
    {I::Store, std::nullopt, {A::S32, A::S32}, false},
    {I::ImageStore, std::nullopt, {A::FP32}, false},
    {I::MatrixMultiplyAddSharedKhr, std::nullopt, {A::S32, A::U32}, false},
    {I::Copy, A::S32, {}, true},      // no row, but unary
    {I::Barrier, A::S32, {}, false},  // no row: the Scalar resolution
};

TEST(InstructionInfo, RowsResolveDestinationAndSourceTypes) {
    for (const Row& row : Rows) {
        // The text includes the type flags, and the failure message checked below is built from
        // it, so it must come from the full value of row.Inst.
        const std::string name = Vesmorn::Graphics::Shader::EnumToString(row.Inst);
        if (row.Dest) {
            EXPECT_EQ(SIR::InstructionInfo::GetDestVarType(row.Inst), *row.Dest) << name;
        } else {
            // Caught by hand because EXPECT_THROW could not look at the kind and message. If
            // nothing is thrown, ADD_FAILURE reports the row and the loop goes on.
            try {
                SIR::InstructionInfo::GetDestVarType(row.Inst);
                ADD_FAILURE() << name << " has a Void destination and must fail";
            } catch (const TranslatorException& e) {
                EXPECT_EQ(e.KindName(), "ArgumentException");
                EXPECT_EQ(e.Message(), "Invalid operand for instruction \"" + name + "\".");
            }
        }
        // Only the listed indexes are asked for, since an index past the end of a row can throw.
        for (std::size_t i = 0; i < row.Sources.size(); ++i) {
            EXPECT_EQ(SIR::InstructionInfo::GetSrcVarType(row.Inst, static_cast<int>(i)), row.Sources[i])
                << name << " source " << i;
        }
        // Checked for every row, also for those whose destination lookup fails, such as
        // BranchIfTrue, which is unary.
        EXPECT_EQ(SIR::InstructionInfo::IsUnary(row.Inst), row.Unary) << name;
    }
}

TEST(InstructionInfo, SourcePastTheRowFailsUnlessASpecialCaseCatchesIt) {
    // Index 7 is the eighth source, the last one that the table above lists for TextureSample.
    EXPECT_EQ(SIR::InstructionInfo::GetSrcVarType(I::TextureSample, 7), A::FP32);
    // The fourth source of the compare-and-swap resolves to S32 although the destination of the
    // instruction is U32.
    EXPECT_EQ(SIR::InstructionInfo::GetSrcVarType(I::AtomicCompareAndSwap, 3), A::S32);
    try {
        // Add has sources 0 and 1 and no special case, so index 2 must raise the out-of-range
        // error and not fall back to a default type.
        SIR::InstructionInfo::GetSrcVarType(I::Add, 2);
        ADD_FAILURE() << "Add has two sources";
    } catch (const TranslatorException& e) {
        EXPECT_EQ(e.KindName(), "IndexOutOfRangeException");
    }
}

TEST(InstructionInfo, OperandTypes) {
    SIR::AstOperand local(IR::OperandType::LocalVariable, 0);
    // Both operands get the same FP64 type, so the two results below show whether VarType was
    // consulted.
    local.VarType = A::FP64;
    SIR::AstOperand constant(IR::OperandType::Constant, 5);
    constant.VarType = A::FP64;
    // A local answers with its own VarType.
    EXPECT_EQ(SIR::OperandInfo::GetVarType(&local), A::FP64);
    // A constant ignores its VarType and is S32. That matters to operation conversion, where a
    // bitwise and with a constant operand stays bitwise.
    EXPECT_EQ(SIR::OperandInfo::GetVarType(&constant), A::S32);
    // This overload gets only the operand type and no node, so it can answer only for types whose
    // result does not depend on a particular operand.
    EXPECT_EQ(SIR::OperandInfo::GetVarType(IR::OperandType::Argument), A::S32);
    EXPECT_EQ(SIR::OperandInfo::GetVarType(IR::OperandType::Undefined), A::S32);
    try {
        // Constant-buffer operands have no type of their own here and must raise an error that
        // names the operand type.
        SIR::OperandInfo::GetVarType(IR::OperandType::ConstantBuffer);
        ADD_FAILURE() << "constant-buffer operands have no type";
    } catch (const TranslatorException& e) {
        EXPECT_EQ(e.Message(), "Invalid operand type \"ConstantBuffer\".");
    }
}

}  // namespace
}  // namespace StructuredIrTests
