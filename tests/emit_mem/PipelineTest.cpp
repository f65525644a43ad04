// Programs through the translator's own decoding and emission loop up to SSA: an indirect
// branch through a table in constant buffer 1 (its LDC included), and an instruction that is
// only logged.

#include <gtest/gtest.h>

#include "../emit_int/FlowControlHarness.h"
#include "support/IrEvaluator.h"

namespace EmitTest {
namespace {

using QarnTest::MaxwellProgram;
using QarnTest::MaxwellWord;

// LDC R3, c1[R2 + offset], one word.
MaxwellWord LdcWord(unsigned offset) { return MaxwellWord::Ldc(3, 2, 1, offset).Set(48, 3, 4); }

// IMNMX.U32 R1, R0, 3; SHL R2, R1, 2; LDC R3, c1[R2 + 0x40]; BRX R3 at 0x28 (table base
// 0x30); targets 0x30 (EXIT), 0x38 (MOV R4, 1; EXIT) and 0x50 (EXIT).
MaxwellProgram BrxProgram() {
    MaxwellProgram program;
    program.Add(MaxwellWord::ImnmxI(1, 0, 3, false));
    program.Add(MaxwellWord::ShlI(2, 1, 2));
    program.Add(LdcWord(0x40));
    program.Add(MaxwellWord::Brx(3, 0));
    program.Add(MaxwellWord::Exit());   // 0x30
    program.Add(MaxwellWord::MovI(4, 1)); // 0x38
    program.Add(MaxwellWord::Exit());   // 0x48
    program.Add(MaxwellWord::Exit());   // 0x50
    return program;
}

TEST(BrxPipeline, TableInConstantBufferOne) {
    std::vector<std::int32_t> cb1(0x40 / 4, 0);
    cb1.insert(cb1.end(), {0, 8, 0x20, 0x20});
    FlowControlHarness harness(BrxProgram(), cb1);
    EXPECT_TRUE(harness.Accessor.LogLines.empty());
    ASSERT_EQ(harness.Emitted.size(), 1u);
    EXPECT_EQ(harness.Emitted[0],
              "  L0 = MarkLabel\n"
              "  %0 = MinimumU32 r0, 0x3\n"
              "  %1 = MaximumU32 r0, 0x3\n"
              "  %2 = ConditionalSelect 0xFFFFFFFF, %0, %1\n"
              "  r1 = Copy %2\n"
              "  %3 = ShiftLeft r1, 0x2\n"
              "  %4 = CompareLessU32 0x2, 0x20\n"
              "  %5 = ConditionalSelect %4, %3, 0x0\n"
              "  r2 = Copy %5\n"
              "  %6 = Add r2, 0x40\n"
              "  %7 = ShiftRightU32 %6, 0x2\n"
              "  %8 = Add %7, 0x0\n"
              "  %9 = ShiftRightU32 %8, 0x2\n"
              "  %10 = BitwiseAnd %8, 0x3\n"
              "  %11 = Load [ConstantBuffer] 0x1, 0x0, %9, %10\n"
              "  r3 = Copy %11\n"
              "  %12 = Add r3, 0x30\n"
              "  L1 = Branch\n"
              "  L1 = MarkLabel\n"
              "  %13 = CompareEqual %12, 0x30\n"
              "  L2 = BranchIfFalse %13\n"
              "  Return\n"
              "  L2 = MarkLabel\n"
              "  %14 = CompareEqual %12, 0x38\n"
              "  L3 = BranchIfFalse %14\n"
              "  r4 = Copy 0x1\n"
              "  Return\n"
              "  L3 = MarkLabel\n"
              "  Return\n");
    // The loaded table entry reaches the selector through SSA.
    EXPECT_EQ(harness.Ssa[0],
              "function fun0 in=0 out=0\n"
              "b0: branch=b1\n"
              "  %0 = MinimumU32 undef, 0x3\n"
              "  %1 = MaximumU32 undef, 0x3\n"
              "  %2 = ConditionalSelect 0xFFFFFFFF, %0, %1\n"
              "  %3 = Copy %2\n"
              "  %4 = ShiftLeft %3, 0x2\n"
              "  %5 = CompareLessU32 0x2, 0x20\n"
              "  %6 = ConditionalSelect %5, %4, 0x0\n"
              "  %7 = Copy %6\n"
              "  %8 = Add %7, 0x40\n"
              "  %9 = ShiftRightU32 %8, 0x2\n"
              "  %10 = Add %9, 0x0\n"
              "  %11 = ShiftRightU32 %10, 0x2\n"
              "  %12 = BitwiseAnd %10, 0x3\n"
              "  %13 = Load [ConstantBuffer] 0x1, 0x0, %11, %12\n"
              "  %14 = Copy %13\n"
              "  %15 = Add %14, 0x30\n"
              "  L0 = Branch\n"
              "b1: next=b2 branch=b3\n"
              "  %16 = CompareEqual %15, 0x30\n"
              "  L1 = BranchIfFalse %16\n"
              "b2:\n"
              "  Return\n"
              "b3: next=b4 branch=b5\n"
              "  %17 = CompareEqual %15, 0x38\n"
              "  L2 = BranchIfFalse %17\n"
              "b4:\n"
              "  %18 = Copy 0x1\n"
              "  Return\n"
              "b5:\n"
              "  Return\n");
}

TEST(BrxPipeline, TableNotFoundIsLogged) {
    MaxwellProgram program;
    program.Add(LdcWord(0x40));
    program.Add(MaxwellWord::Brx(3, 0));
    program.Add(MaxwellWord::Exit());
    FlowControlHarness harness(program);
    EXPECT_EQ(harness.Accessor.LogLines,
              std::vector<std::string>{"Failed to find targets for BRX instruction at 0x10."});
    // The BRX keeps no edge: only the table load is emitted.
    ASSERT_EQ(harness.Emitted.size(), 1u);
    EXPECT_EQ(harness.Emitted[0],
              "  L0 = MarkLabel\n"
              "  %0 = Add r2, 0x40\n"
              "  %1 = ShiftRightU32 %0, 0x2\n"
              "  %2 = Add %1, 0x0\n"
              "  %3 = ShiftRightU32 %2, 0x2\n"
              "  %4 = BitwiseAnd %2, 0x3\n"
              "  %5 = Load [ConstantBuffer] 0x1, 0x0, %3, %4\n"
              "  r3 = Copy %5\n");
}

} // namespace
} // namespace EmitTest

namespace EmitTest {
namespace {

// MOV R1, 5; PRMT R1, R2, R3, R4; EXIT: the shader translates, the PRMT is only logged and R1
// keeps the value moved into it.
TEST(UnimplementedPipeline, PrmtIsLoggedAndLeavesItsDestination) {
    MaxwellProgram program;
    program.Add(MaxwellWord::MovI(1, 5));
    program.Add(MaxwellWord("010110111100xx").Dest(1).SrcA(2).SrcB(3).SrcC(4).Pred(7));
    program.Add(MaxwellWord::Exit());
    FlowControlHarness harness(program);
    EXPECT_EQ(harness.Accessor.LogLines, std::vector<std::string>{"Shader instruction PrmtR is not implemented."});
    ASSERT_EQ(harness.Emitted.size(), 1u);
    EXPECT_EQ(harness.Emitted[0],
              "  L0 = MarkLabel\n"
              "  r1 = Copy 0x5\n"
              "  Return\n");
}

} // namespace
} // namespace EmitTest
