// MOV, SEL, S2R and NOP; the special registers by stage and host subgroup width.

#include "support/EmitFixture.h"

namespace EmitTest {
namespace {

using Shader::ShaderStage;

// Checks register moves, selects and special-register reads by the exact operations each word
// emits. W fills in r1, r2 and r3, and the cases replace or add fields. Special registers are run
// by stage and host lane count, since the same register number can become an input load, a
// computed value or a constant depending on both.
MaxwellWord W(const char* pattern) { return MaxwellWord(pattern).Dest(1).SrcA(2).SrcB(3); }

TEST(Move, MovAndSel) {
    // The same immediate bits are treated differently: MOV keeps 0xFFFFF, while SEL extends it to
    // 0xFFFFFFFF. A true predicate selects A, so inverted PT takes B. A move into RZ leaves no
    // operation at all.
    ExpectCases({
        {"MOV R", W("0101110010011x"), "  r1 = Copy r3\n"},
        {"MOV I is not sign-extended", W("0011100x10011x").Imm20(0xFFFFF), "  r1 = Copy 0xFFFFF\n"},
        {"MOV C", W("0100110010011x").Cbuf(2, 9), "  r1 = Copy cb2[9]\n"},
        {"MOV32I", MaxwellWord("000000010000xx").Dest(1).Imm32(0xDEADBEEF), "  r1 = Copy 0xDEADBEEF\n"},
        {"MOV into RZ vanishes", W("0101110010011x").Dest(255), ""},
        {"NOP", MaxwellWord("0101000010110x"), ""},
        {"SEL R by P1", W("0101110010100x").Set(39, 3, 1),
         "  %0 = ConditionalSelect p1, r2, r3\n"
         "  r1 = Copy %0\n"},
        {"SEL I, inverted PT, sign-extended B", W("0011100x10100x").Imm20(0xFFFFF).Set(39, 3, 7).Bit(42),
         "  %0 = BitwiseNot 0xFFFFFFFF\n"
         "  %1 = ConditionalSelect %0, r2, 0xFFFFFFFF\n"
         "  r1 = Copy %1\n"},
        {"SEL C by PT", W("0100110010100x").Cbuf(0, 1).Set(39, 3, 7),
         "  %0 = ConditionalSelect 0xFFFFFFFF, r2, cb0[1]\n"
         "  r1 = Copy %0\n"},
    });
}

TEST(Move, SpecialRegisters) {
    struct Case {
        const char* Name;
        ShaderStage Stage;
        int SubgroupSize;
        unsigned SReg;
        const char* Expected;
    };
    // Lane numbers are folded into groups of 32, so lane 37 of 64 reads as 5. Masks follow the
    // same split: with 64 lanes, bit 0x20 of the lane picks the word, so lane 40 takes word 1.
    // With 128, lane 70 gives 70 >> 5 = 2; the chain starts from word 0 and replaces it where the
    // index matches, here with word 2. The packed thread id puts y at bit 16 and z at bit 26, so
    // (3, 2, 1) becomes 0x4020003. Geometry triangles give their 3 vertices shifted left by 16,
    // which is 0x30000.
    const Case cases[] = {
        {"lane id, 32 lanes", ShaderStage::Compute, 32, 0,
         "  %0 = Load [Input] 0x1C\n"
         "  r1 = Copy %0\n"},
        {"lane id, 64 lanes", ShaderStage::Compute, 64, 0,
         "  %0 = Load [Input] 0x1C\n"
         "  %1 = BitwiseAnd %0, 0x1F\n"
         "  r1 = Copy %1\n"},
        {"invocation id", ShaderStage::Geometry, 32, 17,
         "  %0 = Load [Input] 0x12\n"
         "  r1 = Copy %0\n"},
        {"y direction", ShaderStage::Fragment, 32, 18, "  r1 = Copy 0x3F800000\n"},
        {"thread kill outside a fragment shader", ShaderStage::Vertex, 32, 19, "  r1 = Copy 0x0\n"},
        {"thread kill in a fragment shader", ShaderStage::Fragment, 32, 19,
         "  %0 = Load [Input] 0x24\n"
         "  r1 = Copy %0\n"},
        {"invocation info, geometry triangles", ShaderStage::Geometry, 32, 29, "  r1 = Copy 0x30000\n"},
        {"invocation info, compute", ShaderStage::Compute, 32, 29, "  r1 = Copy 0x0\n"},
        {"invocation info, tessellation control", ShaderStage::TessellationControl, 32, 29,
         "  %0 = Load [Input] 0x14\n"
         "  %1 = ShiftLeft %0, 0x10\n"
         "  r1 = Copy %1\n"},
        {"packed thread id", ShaderStage::Compute, 32, 32,
         "  %0 = Load [Input] 0x23, 0x0\n"
         "  %1 = Load [Input] 0x23, 0x1\n"
         "  %2 = Load [Input] 0x23, 0x2\n"
         "  %3 = ShiftLeft %1, 0x10\n"
         "  %4 = ShiftLeft %2, 0x1A\n"
         "  %5 = BitwiseOr %3, %4\n"
         "  %6 = BitwiseOr %0, %5\n"
         "  r1 = Copy %6\n"},
        {"thread id z", ShaderStage::Compute, 32, 35,
         "  %0 = Load [Input] 0x23, 0x2\n"
         "  r1 = Copy %0\n"},
        {"workgroup id x", ShaderStage::Compute, 32, 37,
         "  %0 = Load [Input] 0x6, 0x0\n"
         "  r1 = Copy %0\n"},
        {"equal mask, 32 lanes", ShaderStage::Compute, 32, 56,
         "  %0 = Load [Input] 0x19, 0x0\n"
         "  r1 = Copy %0\n"},
        {"less-than mask, 64 lanes", ShaderStage::Compute, 64, 57,
         "  %0 = Load [Input] 0x1C\n"
         "  %1 = Load [Input] 0x1E, 0x0\n"
         "  %2 = Load [Input] 0x1E, 0x1\n"
         "  %3 = BitwiseAnd %0, 0x20\n"
         "  %4 = ConditionalSelect %3, %2, %1\n"
         "  r1 = Copy %4\n"},
        {"greater-equal mask, 128 lanes", ShaderStage::Compute, 128, 60,
         "  %0 = Load [Input] 0x1C\n"
         "  %1 = ShiftRightU32 %0, 0x5\n"
         "  %2 = Load [Input] 0x1A, 0x0\n"
         "  %3 = CompareEqual %1, 0x1\n"
         "  %4 = Load [Input] 0x1A, 0x1\n"
         "  %5 = ConditionalSelect %3, %4, %2\n"
         "  %6 = CompareEqual %1, 0x2\n"
         "  %7 = Load [Input] 0x1A, 0x2\n"
         "  %8 = ConditionalSelect %6, %7, %5\n"
         "  %9 = CompareEqual %1, 0x3\n"
         "  %10 = Load [Input] 0x1A, 0x3\n"
         "  %11 = ConditionalSelect %9, %10, %8\n"
         "  r1 = Copy %11\n"},
        {"unlisted numbers read 0", ShaderStage::Compute, 32, 40, "  r1 = Copy 0x0\n"},
        {"unlisted numbers read 0 above the masks", ShaderStage::Compute, 32, 61, "  r1 = Copy 0x0\n"},
    };
    for (const Case& c : cases) {
        EmitFixture fixture;
        // The lane count is in place before the context is made, and each case gets a fresh
        // fixture, so numbering restarts at %0 and no state carries over.
        fixture.Accessor.SubgroupSize = c.SubgroupSize;
        fixture.MakeContext(c.Stage);
        // The register number goes into the 8 bits from bit 20, so SReg must stay within 0 to 255.
        // All cases share one instruction pattern, and the name tells which of them failed.
        EXPECT_EQ(fixture.Emit(MaxwellWord("1111000011001x").Dest(1).Set(20, 8, c.SReg)), c.Expected) << c.Name;
    }
}

}  // namespace
}  // namespace EmitTest
