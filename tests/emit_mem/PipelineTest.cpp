// Programs through the translator's own decoding and emission loop up to SSA: an indirect
// branch whose table cannot be found (the table case is with the flow-control tests), and an
// instruction that is only logged.

#include <gtest/gtest.h>

#include "../emit_int/FlowControlHarness.h"
#include "support/IrEvaluator.h"

namespace EmitTest {
namespace {

using QarnTest::MaxwellProgram;
using QarnTest::MaxwellWord;

// LDC R3, c1[R2 + offset], one word.
MaxwellWord LdcWord(unsigned offset) { return MaxwellWord::Ldc(3, 2, 1, offset).Set(48, 3, 4); }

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
    EXPECT_EQ(harness.Emitted[0], "  L0 = MarkLabel\n"
                                  "  %0 = Add r2, 0x40\n"
                                  "  %1 = ShiftRightU32 %0, 0x2\n"
                                  "  %2 = Add %1, 0x0\n"
                                  "  %3 = ShiftRightU32 %2, 0x2\n"
                                  "  %4 = BitwiseAnd %2, 0x3\n"
                                  "  %5 = Load [ConstantBuffer] 0x1, 0x0, %3, %4\n"
                                  "  r3 = Copy %5\n");
}

}  // namespace
}  // namespace EmitTest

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
    EXPECT_EQ(harness.Emitted[0], "  L0 = MarkLabel\n"
                                  "  r1 = Copy 0x5\n"
                                  "  Return\n");
}

}  // namespace
}  // namespace EmitTest
