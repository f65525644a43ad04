// Attribute, interpolation, geometry output, task/mesh stage memory and LEPC emitters as IR.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ampere_stage/StageFixture.h"
#include "shader/translator/MeshStage.h"

namespace AmpereStageTest {
namespace {

// Compares the IR text emitted for a single stage input, output or address instruction, or its
// refusal message, with a literal expectation, character for character. ExpectCases gives each row
// of a table its own StageFixture, sets the stage and, if asked, the mesh plan, and only then
// emits, because the fixture builds its translator from those settings. Temporaries therefore
// start again at %0 in each row. The dump is taken straight from the emitter, so operations whose
// results nothing reads belong in the expected text.
struct IrCase {
    const char* Name;
    AmpereInst Inst;
    Shader::ShaderStage Stage;
    // With a plan, the same ISBERD that would otherwise just copy r2 loads from shared memory.
    bool WithPlan;
    // An empty string means that nothing is emitted, as for a dropped store.
    const char* Expected;  // IR, or "refused: ..."
};

Shader::MeshStage MeshPlan() {
    Shader::MeshStage plan;
    // Byte offsets into shared memory of the header, payload, outputs and indices. They all
    // differ, so an access that picks the wrong area shows up as another constant in the IR.
    plan.Layout = {0, 16, 0x40, 0x300};
    return plan;
}

void ExpectCases(const std::vector<IrCase>& cases) {
    for (const IrCase& c : cases) {
        StageFixture fixture;
        fixture.Stage = c.Stage;
        if (c.WithPlan) {
            fixture.Accessor.Plan = MeshPlan();
        }
        EXPECT_EQ(fixture.EmitOrRefusal(c.Inst), c.Expected) << c.Name;
    }
}

// Compute also serves the task and mesh rows: the fixture gives only this stage the shared memory
// that the plan's offsets refer to.
constexpr auto Compute = Shader::ShaderStage::Compute;
constexpr auto Fragment = Shader::ShaderStage::Fragment;
constexpr auto Vertex = Shader::ShaderStage::Vertex;
constexpr auto Geometry = Shader::ShaderStage::Geometry;

// The 24-bit offset 0xFFFFFC is -4 once sign-extended, so with the payload at 16 the expected
// constant is 0xC, and with the outputs at 0x40 it is 0x3C.
AmpereInst Isberd(unsigned mode) { return AmpereInst(0x923).Rd(1).Ra(2).Set(40, 24, 0xFFFFFC).Set(72, 8, mode); }
// The offset is +8, giving 0x48 in the outputs and 0x308 in the indices.
AmpereInst StageOut(unsigned mode, unsigned rb = 3) {
    return AmpereInst(0x927).Ra(2).Rb(rb).Set(40, 24, 8).Set(72, 8, mode);
}

// Word accesses shift the byte address right by two: with r2 = 4, store mode b8 reaches byte 0x4C,
// which is word 0x13. Byte stores hand the unshifted address to SharedMemory8. Mode 88 drops a
// store of RZ where mode 80 writes a zero.
TEST(AmpereStageIo, StageMemory) {
    // Refusals print the 128-bit encoding, high word first, so changing a field in the helpers
    // changes these strings too: fffffc0002017923 holds the offset fffffc, Ra 02, Rd 01 and opcode
    // 923.
    ExpectCases({
        {"ISBERD without a plan is a move", Isberd(0x38), Vertex, false, "  r1 = Copy r2\n"},
        {"ISBERD of RZ without a plan gives 0", AmpereInst(Isberd(0x38)).Ra(255), Compute, false, "  r1 = Copy 0x0\n"},
        {"ISBERD mode 78 reads the header word, ignoring Ra and the offset", Isberd(0x78), Compute, true,
         "  %0 = Copy 0x0\n"
         "  %1 = Add %0, 0x0\n"
         "  %2 = ShiftRightU32 %1, 0x2\n"
         "  %3 = BitwiseAnd %1, 0x3\n"
         "  %4 = ShiftLeft %3, 0x3\n"
         "  %5 = Load [SharedMemory] 0x0, %2\n"
         "  r1 = Copy %5\n"},
        {"ISBERD mode 38: payload + offset", Isberd(0x38), Compute, true,
         "  %0 = Add r2, 0xC\n"
         "  %1 = Copy %0\n"
         "  %2 = Add %1, 0x0\n"
         "  %3 = ShiftRightU32 %2, 0x2\n"
         "  %4 = BitwiseAnd %2, 0x3\n"
         "  %5 = ShiftLeft %4, 0x3\n"
         "  %6 = Load [SharedMemory] 0x0, %3\n"
         "  r1 = Copy %6\n"},
        {"ISBERD mode b8: outputs + offset", Isberd(0xb8), Compute, true,
         "  %0 = Add r2, 0x3C\n"
         "  %1 = Copy %0\n"
         "  %2 = Add %1, 0x0\n"
         "  %3 = ShiftRightU32 %2, 0x2\n"
         "  %4 = BitwiseAnd %2, 0x3\n"
         "  %5 = ShiftLeft %4, 0x3\n"
         "  %6 = Load [SharedMemory] 0x0, %3\n"
         "  r1 = Copy %6\n"},
        {"ISBERD other mode refused", Isberd(0x10), Compute, true,
         "refused: Ampere 923 at 0x0: ISBERD mode 10 in a task or mesh shader (0001c00000001000fffffc0002017923)"},
        {"store mode b8: a word into the outputs", StageOut(0xb8), Compute, true,
         "  %0 = Add r2, 0x48\n"
         "  %1 = Copy %0\n"
         "  %2 = Add %1, 0x0\n"
         "  %3 = ShiftRightU32 %2, 0x2\n"
         "  %4 = BitwiseAnd %2, 0x3\n"
         "  %5 = ShiftLeft %4, 0x3\n"
         "  Store [SharedMemory] 0x0, %3, r3\n"},
        {"store mode f8: a word into the outputs", StageOut(0xf8), Compute, true,
         "  %0 = Add r2, 0x48\n"
         "  %1 = Copy %0\n"
         "  %2 = Add %1, 0x0\n"
         "  %3 = ShiftRightU32 %2, 0x2\n"
         "  %4 = BitwiseAnd %2, 0x3\n"
         "  %5 = ShiftLeft %4, 0x3\n"
         "  Store [SharedMemory] 0x0, %3, r3\n"},
        {"store mode 80: a byte into the indices", StageOut(0x80), Compute, true,
         "  %0 = Add r2, 0x308\n"
         "  %1 = Copy %0\n"
         "  %2 = Add %1, 0x0\n"
         "  %3 = ShiftRightU32 %2, 0x2\n"
         "  %4 = BitwiseAnd %2, 0x3\n"
         "  %5 = ShiftLeft %4, 0x3\n"
         "  Store [SharedMemory8] 0x0, %2, r3\n"},
        {"store mode 80 of RZ stores a zero byte", StageOut(0x80, 255), Compute, true,
         "  %0 = Add r2, 0x308\n"
         "  %1 = Copy %0\n"
         "  %2 = Add %1, 0x0\n"
         "  %3 = ShiftRightU32 %2, 0x2\n"
         "  %4 = BitwiseAnd %2, 0x3\n"
         "  %5 = ShiftLeft %4, 0x3\n"
         "  Store [SharedMemory8] 0x0, %2, 0x0\n"},
        {"store mode 88 of RZ is dropped", StageOut(0x88, 255), Compute, true, ""},
        {"store mode 88: a byte", StageOut(0x88), Compute, true,
         "  %0 = Add r2, 0x308\n"
         "  %1 = Copy %0\n"
         "  %2 = Add %1, 0x0\n"
         "  %3 = ShiftRightU32 %2, 0x2\n"
         "  %4 = BitwiseAnd %2, 0x3\n"
         "  %5 = ShiftLeft %4, 0x3\n"
         "  Store [SharedMemory8] 0x0, %2, r3\n"},
        {"store without a plan refused", StageOut(0xb8), Fragment, false,
         "refused: Ampere 927 at 0x0: stage output store mode b8 outside a task or mesh shader "
         "(0001c0000000b8000000080302007927)"},
        {"store in another mode refused", StageOut(0x40), Compute, true,
         "refused: Ampere 927 at 0x0: stage output store mode 40 outside a task or mesh shader "
         "(0001c000000040000000080302007927)"},
    });
}

// Attribute byte addresses from 0x80 on split into index and component: 0x90 is 0x10 past the
// start, hence index 1, component 0. IPA holds its address in words, so 0x20 means 0x80, and with
// ur4 = 0x14 the indexed form reaches index 1, component 1. For ALD and AST, bits 74 and 75 hold
// the word count less one.
TEST(AmpereStageIo, AttributesInterpolationAndOutput) {
    // OUT mode 3 emits the vertex before it ends the primitive, mode 0 does neither, and both
    // still perform the move. LEPC writes a register pair, but the upper partner of R254 would be
    // RZ, so its high word is left out.
    ExpectCases({
        {"IPA of attribute 0x20 (user attribute 0.x)", AmpereInst(0x326).Rd(1).Set(64, 8, 0x20), Fragment, false,
         "  %0 = Load [Input] 0x25, 0x0, 0x0\n"
         "  r1 = Copy %0\n"},
        {"IPA.IDX adds the uniform register", AmpereInst(0x526).Rd(1).Set(24, 6, 4).Set(64, 8, 0x20), Fragment, false,
         "  %0 = Add ur4, 0x80\n"
         "  %1 = Subtract %0, 0x80\n"
         "  %2 = ShiftRightU32 %1, 0x4\n"
         "  %3 = ShiftRightU32 %1, 0x2\n"
         "  %4 = BitwiseAnd %3, 0x3\n"
         "  %5 = Load [Input] 0x25, %2, %4\n"
         "  %6 = Load [Input] 0x9, 0x3\n"
         "  %7 = Multiply|FP32 %5, %6\n"
         "  r1 = Copy %7\n"},
        {"IPA constant interpolation", AmpereInst(0x326).Rd(1).Set(64, 8, 0x20).Set(78, 2, 1), Fragment, false,
         "  %0 = Load [Input] 0x25, 0x0, 0x0\n"
         "  r1 = Copy %0\n"},
        {"IPA at an offset refused", AmpereInst(0x326).Rd(1).Set(64, 8, 0x20).Set(76, 2, 2), Fragment, false,
         "refused: Ampere 326 at 0x0: IPA at an offset (0001c000000020200000000000017326)"},
        {"ALD of two words by offset", AmpereInst(0x321).Rd(4).Ra(255).Rb(255).Set(40, 10, 0x80).Set(74, 2, 1), Vertex,
         false,
         "  %0 = Load [Input] 0x25, 0x0, 0x0\n"
         "  r4 = Copy %0\n"
         "  %1 = Load [Input] 0x25, 0x0, 0x1\n"
         "  r5 = Copy %1\n"},
        {"ALD with an address and Ra refused", AmpereInst(0x321).Rd(4).Ra(2).Set(40, 10, 0x80), Vertex, false,
         "refused: Ampere 321 at 0x0: ALD with an offset register and an address (0001c000000000000000800002047321)"},
        {"AST of one word by offset", AmpereInst(0x322).Ra(255).Rb(6).Set(40, 10, 0x90), Vertex, false,
         "  Store [Output] 0x25, 0x1, 0x0, r6\n"},
        {"AST with an address and Ra refused", AmpereInst(0x322).Ra(2).Rb(6).Set(40, 10, 0x90), Vertex, false,
         "refused: Ampere 322 at 0x0: AST with an offset register and an address (0001c000000000000000900602007322)"},
        {"OUT emit and cut, then Rd = Ra", AmpereInst(0x124).Rd(1).Ra(2).Set(78, 2, 3), Geometry, false,
         "  EmitVertex\n"
         "  EndPrimitive\n"
         "  r1 = Copy r2\n"},
        {"OUT without a mode only moves", AmpereInst(0x124).Rd(1).Ra(255), Geometry, false, "  r1 = Copy 0x0\n"},
        {"LEPC into R254 writes only R254", AmpereInst(0x34E).Rd(254), Compute, false, "  r254 = Copy 0x0\n"},
    });
}

TEST(AmpereStageIo, LepcWritesItsAddress) {
    StageFixture fixture;
    // A nonzero address is needed to tell the low word in r4 from the high word in r5; 0x1230 fits
    // in 32 bits, so r5 gets 0.
    EXPECT_EQ(fixture.Emit(AmpereInst(0x34E).Rd(4), 0x1230), "  r4 = Copy 0x1230\n"
                                                             "  r5 = Copy 0x0\n");
}

}  // namespace
}  // namespace AmpereStageTest
