/*
 * Checks the constant folding pass one operation at a time. Each test builds an operation in an IR
 * arena, hands it to RunPass together with the resource manager, and then reads the same operation
 * object, because the pass rewrites it in place. A successful fold turns the operation into a Copy
 * whose single source is the result; an operation the pass cannot fold keeps its instruction.
 * Sources and results are compared as raw 32-bit words, so float cases state exact bit patterns.
 * Constant-buffer loads take a separate route, where the manager maps a binding back to its slot.
 */
#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "shader/translation/Optimizations/ConstantFolding.h"
#include "shader/translator/TranslatorException.h"
#include "support/PassBuild.h"

namespace PassBuild {
namespace {

namespace ConstantFolding = Translation::Optimizations::ConstantFolding;
using Vesmorn::Graphics::Shader::FailureKind;
using Vesmorn::Graphics::Shader::TranslatorException;

// Operands hold plain 32-bit words, so float inputs and expected results are written as their bit
// patterns: 1.0f becomes 0x3F800000.
constexpr std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }
// Comparisons that hold yield all ones, not 1. The same word also serves the tables as -1 and as
// the largest unsigned value.
constexpr std::uint32_t T = 0xFFFFFFFFu;  // true
constexpr std::uint32_t NaN = 0x7FC00000u;
constexpr std::uint32_t Inf = 0x7F800000u;

struct FoldCase {
    I Inst;
    std::vector<std::uint32_t> Sources;
    std::uint32_t Expected;
    // Goes to Operation::New as the operation's index. For UnpackHalf2x16 it picks the half:
    // 0x3C000000 gives 1.0 with index 1 (the upper half) and 0 with index 0.
    int Index = 0;
};

// Runs the folder on inst(sources) and returns the operation.
IR::Operation* Fold(IR::IrArena& arena, Resources& resources, I inst, const std::vector<std::uint32_t>& values,
                    int index = 0) {
    std::vector<IR::Operand*> sources;
    for (std::uint32_t v : values) {
        sources.push_back(IR::OperandHelper::Const(arena, v));
    }
    IR::Operand* dest = IR::OperandHelper::Local(arena);
    IR::Operation* op = IR::Operation::New(arena, inst, index, {dest}, sources);
    // The pass edits op itself, so the pointer returned below shows the folded form, or the
    // untouched operation if nothing could be folded.
    ConstantFolding::RunPass(arena, resources.Manager, op);
    return op;
}

TEST(ConstantFolding, FoldsEveryKnownInstructionToACopyOfTheResult) {
    // The edge cases fix the arithmetic. Shift counts use only their low five bits: 1 shifted left
    // by 33 is 1 shifted by 1, giving 2. Integer division by zero gives 0, and 0x80000000 divided
    // by -1 stays 0x80000000. A bitfield offset wraps too: offset 36 acts as 4, and 0x12345678
    // shifted right by 4 and cut to 8 bits is 0x67, while a width of 0 returns the whole source.
    // Float comparisons with a NaN operand yield 0, even CompareNotEqual, which differs from the
    // C++ operator.
    const std::vector<FoldCase> cases = {
        {I::Add, {0x7FFFFFFF, 1}, 0x80000000u},
        {I::Add, {T, 1}, 0},
        {I::Subtract, {0, 1}, T},
        {I::Subtract, {0x80000000u, 1}, 0x7FFFFFFFu},
        {I::Multiply, {0x10000, 0x10000}, 0},
        {I::Multiply, {T, T}, 1},
        {I::Negate, {0x80000000u}, 0x80000000u},
        {I::Negate, {5}, static_cast<std::uint32_t>(-5)},
        {I::Divide, {7, 0}, 0},
        {I::Divide, {static_cast<std::uint32_t>(-7), 2}, static_cast<std::uint32_t>(-3)},
        {I::Divide, {0x80000000u, T}, 0x80000000u},
        {I::BitCount, {0xF0F00001u}, 9},
        {I::BitCount, {T}, 32},
        {I::BitwiseAnd, {0xFF00FF00u, 0x0FF00FF0u}, 0x0F000F00u},
        {I::BitwiseOr, {0xF0, 0x0F}, 0xFF},
        {I::BitwiseExclusiveOr, {0xFF, 0x0F}, 0xF0},
        {I::BitwiseNot, {0}, T},
        {I::ShiftLeft, {1, 33}, 2},
        {I::ShiftLeft, {1, 31}, 0x80000000u},
        {I::ShiftRightS32, {static_cast<std::uint32_t>(-8), 1}, static_cast<std::uint32_t>(-4)},
        {I::ShiftRightS32, {0x80000000u, 63}, T},
        {I::ShiftRightU32, {static_cast<std::uint32_t>(-8), 1}, 0x7FFFFFFCu},
        {I::ShiftRightU32, {0x80000000u, 32}, 0x80000000u},
        {I::Maximum, {T, 1}, 1},
        {I::MaximumU32, {T, 1}, T},
        {I::Minimum, {T, 1}, T},
        {I::MinimumU32, {T, 1}, 1},
        {I::Clamp, {5, 3, 7}, 5},
        {I::Clamp, {static_cast<std::uint32_t>(-9), static_cast<std::uint32_t>(-2), 7}, static_cast<std::uint32_t>(-2)},
        {I::Clamp, {9, 3, 7}, 7},
        {I::ClampU32, {T, 3, 7}, 7},
        {I::ClampU32, {1, 3, T}, 3},
        {I::CompareEqual, {4, 4}, T},
        {I::CompareNotEqual, {4, 4}, 0},
        {I::CompareGreater, {1, T}, T},
        {I::CompareGreaterOrEqual, {T, T}, T},
        {I::CompareGreaterOrEqualU32, {1, T}, 0},
        {I::CompareGreaterU32, {T, 1}, T},
        {I::CompareLess, {T, 1}, T},
        {I::CompareLessOrEqual, {2, 1}, 0},
        {I::CompareLessOrEqualU32, {T, T}, T},
        {I::CompareLessU32, {T, 1}, 0},
        {I::BitfieldExtractS32, {0xF0, 4, 4}, T},
        {I::BitfieldExtractU32, {0xF0, 4, 4}, 15},
        {I::BitfieldExtractU32, {0x12345678u, 0, 0}, 0x12345678u},
        {I::BitfieldExtractS32, {0x80000000u, 0, 32}, 0x80000000u},
        {I::BitfieldExtractU32, {0x12345678u, 36, 8}, 0x67},
        {I::BitfieldExtractS32, {0x00000070u, 4, 3}, 0xFFFFFFFFu},
        {I::BitfieldExtractS32, {0x00000030u, 4, 3}, 3},
        {FP32(I::Add), {Bits(1.5f), Bits(2.0f)}, Bits(3.5f)},
        {FP32(I::Add), {Inf, Bits(-std::numeric_limits<float>::infinity())}, 0xFFC00000u},
        {FP32(I::Subtract), {Bits(0.0f), Bits(0.0f)}, 0},
        {FP32(I::Multiply), {Bits(-2.0f), Bits(0.0f)}, 0x80000000u},
        {FP32(I::Divide), {Bits(1.0f), Bits(0.0f)}, Inf},
        {FP32(I::Divide), {Bits(1.0f), Bits(4.0f)}, Bits(0.25f)},
        {FP32(I::Negate), {0}, 0x80000000u},
        {FP32(I::Negate), {NaN}, 0xFFC00000u},
        {FP32(I::IsNan), {NaN}, T},
        {FP32(I::IsNan), {Bits(1.0f)}, 0},
        {FP32(I::CompareEqual), {NaN, NaN}, 0},
        {FP32(I::CompareEqual), {0x80000000u, 0}, T},
        {FP32(I::CompareNotEqual), {NaN, NaN}, 0},
        {FP32(I::CompareNotEqual), {NaN, Bits(1.0f)}, 0},
        {FP32(I::CompareNotEqual), {Bits(2.0f), Bits(1.0f)}, T},
        {FP32(I::CompareGreater), {Bits(2.0f), Bits(1.0f)}, T},
        {FP32(I::CompareGreater), {NaN, Bits(1.0f)}, 0},
        {FP32(I::CompareGreaterOrEqual), {Bits(1.0f), Bits(1.0f)}, T},
        {FP32(I::CompareLess), {Bits(-1.0f), Bits(1.0f)}, T},
        {FP32(I::CompareLess), {Bits(1.0f), NaN}, 0},
        {FP32(I::CompareLessOrEqual), {NaN, NaN}, 0},
        {FP32(I::Clamp), {Bits(5.0f), Bits(0.0f), Bits(1.0f)}, Bits(1.0f)},
        {FP32(I::Clamp), {Bits(-5.0f), Bits(0.0f), Bits(1.0f)}, Bits(0.0f)},
        {FP32(I::Clamp), {NaN, Bits(0.0f), Bits(1.0f)}, NaN},
        {FP32(I::Clamp), {Bits(0.5f), NaN, Bits(1.0f)}, Bits(0.5f)},
        {I::UnpackHalf2x16, {0x3C000000u}, Bits(1.0f), 1},
        {I::UnpackHalf2x16, {0x3C000000u}, 0, 0},
        {I::UnpackHalf2x16, {0x0000C000u}, Bits(-2.0f), 0},
        {I::UnpackHalf2x16, {0x00000001u}, Bits(5.9604644775390625e-8f), 0},
        {I::UnpackHalf2x16, {0x000003FFu}, Bits(6.0975551605224609375e-5f), 0},
        {I::UnpackHalf2x16, {0x7C000000u}, Inf, 1},
        {I::UnpackHalf2x16, {0xFC00u}, 0xFF800000u, 0},
        {I::UnpackHalf2x16, {0x7E01u}, 0x7FC02000u, 0},
        {I::UnpackHalf2x16, {0x80000000u}, 0x80000000u, 1},
        {I::UnpackHalf2x16, {0x7BFFu}, Bits(65504.0f), 0},
    };
    IR::IrArena arena;
    Resources resources;
    for (const FoldCase& c : cases) {
        // Names the instruction and the position in the table, since all cases share the
        // assertions below; the position comes from the distance between c and the first element.
        SCOPED_TRACE(testing::Message() << Vesmorn::Graphics::Shader::EnumToString(c.Inst) << " case "
                                        << (&c - cases.data()));
        IR::Operation* op = Fold(arena, resources, c.Inst, c.Sources, c.Index);
        // These two checks are fatal because the lines below read source 0 as the folded result. A
        // failure here ends the test, so later cases do not run.
        ASSERT_EQ(op->Instruction, I::Copy);
        ASSERT_EQ(op->SourcesCount(), 1);
        EXPECT_EQ(op->GetSource(0)->Type, IR::OperandType::Constant);
        // Comparing words rather than floats lets NaN results match themselves and keeps
        // 0x80000000 distinct from 0, which a float comparison would treat as equal.
        EXPECT_EQ(static_cast<std::uint32_t>(op->GetSource(0)->Value), c.Expected)
            << std::hex << static_cast<std::uint32_t>(op->GetSource(0)->Value);
    }
}

TEST(ConstantFolding, LeavesUnknownInstructionsAndNonConstantSourcesAlone) {
    // The type flag is part of the match: IsNan folds as FP32(I::IsNan) in the table above but not
    // without the flag, and Add folds as integer and FP32 but not as FP64. Return has no sources,
    // so the pass must also cope with an empty source list.
    const std::vector<FoldCase> cases = {
        {FP64(I::Add), {1, 2}, 0},
        {I::Modulo, {7, 2}, 0},
        {I::BitfieldInsert, {0, 1, 0, 4}, 0},
        {I::MultiplyHighU32, {T, T}, 0},
        {FP32(I::CompareLessU32), {1, 2}, 0},
        {FP32(I::Minimum), {1, 2}, 0},
        {I::ConvertS32ToFP32, {1}, 0},
        {I::IsNan, {NaN}, 0},
        {I::Return, {}, 0},
    };
    IR::IrArena arena;
    Resources resources;
    for (const FoldCase& c : cases) {
        IR::Operation* op = Fold(arena, resources, c.Inst, c.Sources);
        EXPECT_EQ(op->Instruction, c.Inst);
        EXPECT_EQ(op->SourcesCount(), static_cast<int>(c.Sources.size()));
    }
    // One constant source is not enough; a local among the sources keeps the Add as it is.
    IR::Operand* local = IR::OperandHelper::Local(arena);
    IR::Operand* one = IR::OperandHelper::Const(arena, 1);
    IR::Operation* add = IR::Operation::New(arena, I::Add, IR::OperandHelper::Local(arena), {local, one});
    ConstantFolding::RunPass(arena, resources.Manager, add);
    EXPECT_EQ(add->Instruction, I::Add);
}

TEST(ConstantFolding, ClampWithMinimumAboveMaximumFailsNamingBoth) {
    struct ClampCase {
        I Inst;
        std::vector<std::uint32_t> Sources;
        const char* Message;
    };
    // The bounds are compared and printed in the type of the instruction. The same word T reads as
    // 4294967295 under ClampU32, while under the signed Clamp 1 is above -3 and so fails.
    const std::vector<ClampCase> cases = {
        {I::Clamp, {5, 7, 3}, "'7' cannot be greater than 3."},
        {I::Clamp, {5, 1, static_cast<std::uint32_t>(-3)}, "'1' cannot be greater than -3."},
        {I::ClampU32, {5, T, 3}, "'4294967295' cannot be greater than 3."},
        {FP32(I::Clamp), {0, Bits(1.5f), Bits(0.1f)}, "'1.5' cannot be greater than 0.1."},
    };
    IR::IrArena arena;
    Resources resources;
    for (const ClampCase& c : cases) {
        try {
            Fold(arena, resources, c.Inst, c.Sources);
            // Reached only when the fold did not throw; without it a missing exception would pass
            // unnoticed.
            ADD_FAILURE() << "no failure for " << c.Message;
        } catch (const TranslatorException& e) {
            EXPECT_EQ(e.Kind(), FailureKind::Argument);
            EXPECT_EQ(e.Message(), c.Message);
        }
    }
}

TEST(ConstantFolding, ConstantBufferLoadBecomesACopyOfTheWord) {
    IR::IrArena arena;
    Resources resources;
    // The binding is requested for slot 3 through the manager, and the fold has to translate it
    // back to that slot.
    const int binding = resources.Manager.GetConstantBufferBinding(3);
    // The four values are the binding, the field index, the vector index and the component within
    // that vector.
    auto load = [&](std::vector<int> values) {
        std::vector<IR::Operand*> sources;
        for (int v : values) {
            sources.push_back(IR::OperandHelper::Const(arena, v));
        }
        IR::Operation* op =
            IR::Operation::New(arena, I::Load, SK::ConstantBuffer, IR::OperandHelper::Local(arena), sources);
        ConstantFolding::RunPass(arena, resources.Manager, op);
        return op;
    };
    IR::Operation* folded = load({binding, 0, 5, 2});
    ASSERT_EQ(folded->Instruction, I::Copy);
    EXPECT_EQ(folded->GetSource(0)->Type, IR::OperandType::ConstantBuffer);
    EXPECT_EQ(folded->GetSource(0)->GetCbufSlot(), 3);
    // The word offset is vector times four plus component: 5 * 4 + 2 = 22.
    EXPECT_EQ(folded->GetSource(0)->GetCbufOffset(), 22);

    EXPECT_EQ(load({binding, 1, 5, 2})->Instruction, I::Load);          // field index 1
    EXPECT_EQ(load({binding + 7, 0, 5, 2})->Instruction, I::Load);      // no constant buffer has it
    EXPECT_EQ(load({binding, 0, 5})->Instruction, I::Load);             // three sources
    // Here the word offset would be 0x2000000 * 4 = 0x8000000, so the load has to stay a load.
    EXPECT_EQ(load({binding, 0, 0x2000000, 0})->Instruction, I::Load);  // offset beyond the slot field

    // Four constant sources in the same layout as the foldable load, but with the storage buffer
    // kind, which must stay a load.
    IR::Operation* storage =
        IR::Operation::New(arena, I::Load, SK::StorageBuffer, IR::OperandHelper::Local(arena),
                           {IR::OperandHelper::Const(arena, binding), IR::OperandHelper::Const(arena, 0),
                            IR::OperandHelper::Const(arena, 1), IR::OperandHelper::Const(arena, 0)});
    ConstantFolding::RunPass(arena, resources.Manager, storage);
    EXPECT_EQ(storage->Instruction, I::Load);
}

}  // namespace
}  // namespace PassBuild
