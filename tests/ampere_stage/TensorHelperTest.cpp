// HMMA of the 16x8x16 shape with a half accumulator in a compute shader becomes one matrix
// multiply-add over a per-warp scratch area; every other HMMA, and wrong encodings, stay off
// that path.

#include <gtest/gtest.h>

#include <string>

#include "ampere_stage/StageFixture.h"

namespace AmpereStageTest {
namespace {

// The 16x8x16 half-accumulator HMMA: A R4..R7, B R8, R9, C R10, R11, D R16, R17.
AmpereInst Hmma16816() { return AmpereInst(0x23C).Rd(16).Ra(4).Rb(8).Rc(10).Bit(75); }

// The length of "hmma_scratch", or -1 when none was declared.
int ScratchWords(const StageFixture& fixture) {
    // The map is keyed by resource id, which the tests do not know beforehand, so the lookup goes
    // by name. No declared length can be mistaken for -1.
    for (const auto& [id, memory] : fixture.Resources->Properties().SharedMemories) {
        if (memory.Name == "hmma_scratch") {
            return memory.ArrayLength;
        }
    }
    return -1;
}

// A warp is 32 threads, so the scratch holds one slice per started warp: 256 words each, or 384
// when KHR cooperative matrices are on. 33 threads need two slices and give 512 words; 8 threads
// still need a whole slice and give 384 with KHR.
TEST(AmpereTensorHelper, ScratchPerWarpForEveryMatrixMode) {
    struct Case {
        const char* Name;
        bool Nv;
        bool Khr;
        int Threads;
        int Words;
    };
    const Case cases[] = {
        {"no cooperative matrices, 64 threads", false, false, 64, 2 * 256},
        {"NV cooperative matrices, 64 threads", true, false, 64, 2 * 256},
        {"KHR cooperative matrices, 64 threads", false, true, 64, 2 * 384},
        {"a partial warp counts as one", false, false, 33, 2 * 256},
        {"fewer threads than a warp", false, true, 8, 384},
    };
    for (const Case& c : cases) {
        StageFixture fixture;
        fixture.Accessor.CooperativeMatrix = c.Nv;
        fixture.Accessor.CooperativeMatrixKhr = c.Khr;
        fixture.LocalSizeX = c.Threads;
        const std::string ir = fixture.Emit(Hmma16816());
        EXPECT_EQ(ScratchWords(fixture), c.Words) << c.Name;
        // With slices of 256 words the warp index turns into a base offset by a shift of 8, so a
        // ShiftLeft has to appear in the IR.
        EXPECT_NE(ir.find(c.Khr ? "Multiply %" : "ShiftLeft %"), std::string::npos) << c.Name << "\n" << ir;
    }
}

// The sources are a constant, the lane id (input 0x1C), the scratch base, four registers of A, two
// of B and two of C: 3 + 8 = 11. The base comes from the flattened thread index: thread 40 lies in
// warp 40 >> 5 = 1, whose slice starts at word 1 << 8 = 256.
TEST(AmpereTensorHelper, OneMultiplyAddWithElevenSources) {
    StageFixture fixture;
    fixture.LocalSizeX = 64;
    EXPECT_EQ(fixture.Emit(Hmma16816()),
              "  %0 = Load [Input] 0x23, 0x0\n"
              "  %1 = Load [Input] 0x23, 0x1\n"
              "  %2 = Load [Input] 0x23, 0x2\n"
              "  %3 = Multiply %1, 0x40\n"
              "  %4 = Multiply %2, 0x40\n"
              "  %5 = Add %3, %4\n"
              "  %6 = Add %0, %5\n"
              "  %7 = ShiftRightU32 %6, 0x5\n"
              "  %8 = ShiftLeft %7, 0x8\n"
              "  %9 = Load [Input] 0x1C\n"
              "  %10, %11 = MatrixMultiplyAdd 0x1, %9, %8, r4, r5, r6, r7, r8, r9, r10, r11\n"
              "  r16 = Copy %10\n"
              "  r17 = Copy %11\n");
    // D at R254 writes only R254.
    EXPECT_EQ(fixture.Emit(AmpereInst(Hmma16816()).Rd(254)).find("r255"), std::string::npos);
}

TEST(AmpereTensorHelper, OtherShapesStagesAndRefusals) {
    struct Case {
        const char* Name;
        AmpereInst Inst;
        Shader::ShaderStage Stage;
        const char* Expect;  // a refusal, or empty for an inline emulation
    };
    // Bit 75 is the low bit of the HMMA size code and bit 78 the high one, so clearing 75 and
    // setting 78 gives size 2. The LDSM count field is an exponent: 3 stands for 1 << 3 = 8
    // matrices. LDSM and MOVM both keep their mode at bit 78.
    const Case cases[] = {
        {"K 8 is emulated", AmpereInst(Hmma16816()).Bit(75, false), Shader::ShaderStage::Compute, ""},
        {"single accumulator is emulated", AmpereInst(Hmma16816()).Bit(76), Shader::ShaderStage::Compute, ""},
        {"fragment stage is emulated", Hmma16816(), Shader::ShaderStage::Fragment, ""},
        {"size code 2", AmpereInst(Hmma16816()).Bit(75, false).Bit(78), Shader::ShaderStage::Compute,
         "HMMA size 2 source type 0"},
        {"source type 1", AmpereInst(Hmma16816()).Set(82, 2, 1), Shader::ShaderStage::Compute,
         "HMMA size 1 source type 1"},
        {"LDSM of eight matrices", AmpereInst(0x83B).Rd(4).Ra(2).Set(72, 2, 3), Shader::ShaderStage::Compute,
         "LDSM mode 0 count 8"},
        {"LDSM mode 2", AmpereInst(0x83B).Rd(4).Ra(2).Set(78, 2, 2), Shader::ShaderStage::Compute,
         "LDSM mode 2 count 1"},
        {"MOVM mode 1", AmpereInst(0x23A).Rd(4).Ra(2).Set(78, 2, 1), Shader::ShaderStage::Compute, "MOVM mode 1"},
    };
    for (const Case& c : cases) {
        StageFixture fixture;
        fixture.Stage = c.Stage;
        const std::string ir = fixture.EmitOrRefusal(c.Inst);
        if (*c.Expect == '\0') {
            // The emulation moves elements between lanes with shuffles, so it must not declare the
            // scratch area either.
            EXPECT_EQ(ir.find("MatrixMultiplyAdd"), std::string::npos) << c.Name;
            EXPECT_NE(ir.find("Shuffle"), std::string::npos) << c.Name;
            EXPECT_EQ(ScratchWords(fixture), -1) << c.Name;
        } else {
            // A refusal prints the raw encoding in parentheses after its reason. Matching up to
            // the bracket keeps "count 1" from passing for a longer number such as "count 16".
            EXPECT_NE(ir.find(std::string(c.Expect) + " ("), std::string::npos) << c.Name << ": " << ir;
        }
    }
}

}  // namespace
}  // namespace AmpereStageTest
