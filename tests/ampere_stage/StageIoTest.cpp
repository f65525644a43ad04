// Attribute, interpolation, geometry output, task/mesh stage memory and LEPC emitters as IR.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ampere_stage/StageFixture.h"
#include "shader/translator/MeshStage.h"

namespace AmpereStageTest {
namespace {

struct IrCase {
    const char* Name;
    AmpereInst Inst;
    Shader::ShaderStage Stage;
    bool WithPlan;
    const char* Expected; // IR, or "refused: ..."
};

Shader::MeshStage MeshPlan() {
    Shader::MeshStage plan;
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

constexpr auto Compute = Shader::ShaderStage::Compute;
constexpr auto Fragment = Shader::ShaderStage::Fragment;
constexpr auto Vertex = Shader::ShaderStage::Vertex;
constexpr auto Geometry = Shader::ShaderStage::Geometry;

AmpereInst Isberd(unsigned mode) { return AmpereInst(0x923).Rd(1).Ra(2).Set(40, 24, 0xFFFFFC).Set(72, 8, mode); }
AmpereInst StageOut(unsigned mode, unsigned rb = 3) {
    return AmpereInst(0x927).Ra(2).Rb(rb).Set(40, 24, 8).Set(72, 8, mode);
}

TEST(AmpereStageIo, StageMemory) {
    ExpectCases({
        {"ISBERD without a plan is a move", Isberd(0x38), Vertex, false, "TODO"},
        {"ISBERD of RZ without a plan gives 0", AmpereInst(Isberd(0x38)).Ra(255), Compute, false, "TODO"},
        {"ISBERD mode 78 reads the header word, ignoring Ra and the offset", Isberd(0x78), Compute, true, "TODO"},
        {"ISBERD mode 38: payload + offset", Isberd(0x38), Compute, true, "TODO"},
        {"ISBERD mode b8: outputs + offset", Isberd(0xb8), Compute, true, "TODO"},
        {"ISBERD other mode refused", Isberd(0x10), Compute, true, "TODO"},
        {"store mode b8: a word into the outputs", StageOut(0xb8), Compute, true, "TODO"},
        {"store mode f8: a word into the outputs", StageOut(0xf8), Compute, true, "TODO"},
        {"store mode 80: a byte into the indices", StageOut(0x80), Compute, true, "TODO"},
        {"store mode 80 of RZ stores a zero byte", StageOut(0x80, 255), Compute, true, "TODO"},
        {"store mode 88 of RZ is dropped", StageOut(0x88, 255), Compute, true, "TODO"},
        {"store mode 88: a byte", StageOut(0x88), Compute, true, "TODO"},
        {"store without a plan refused", StageOut(0xb8), Fragment, false, "TODO"},
        {"store in another mode refused", StageOut(0x40), Compute, true, "TODO"},
    });
}

TEST(AmpereStageIo, AttributesInterpolationAndOutput) {
    ExpectCases({
        {"IPA of attribute 0x20 (user attribute 0.x)", AmpereInst(0x326).Rd(1).Set(64, 8, 0x20), Fragment, false,
         "TODO"},
        {"IPA.IDX adds the uniform register", AmpereInst(0x526).Rd(1).Set(24, 6, 4).Set(64, 8, 0x20), Fragment,
         false, "TODO"},
        {"IPA constant interpolation", AmpereInst(0x326).Rd(1).Set(64, 8, 0x20).Set(78, 2, 1), Fragment, false,
         "TODO"},
        {"IPA at an offset refused", AmpereInst(0x326).Rd(1).Set(64, 8, 0x20).Set(76, 2, 2), Fragment, false,
         "TODO"},
        {"ALD of two words by offset", AmpereInst(0x321).Rd(4).Ra(255).Rb(255).Set(40, 10, 0x80).Set(74, 2, 1),
         Vertex, false, "TODO"},
        {"ALD with an address and Ra refused", AmpereInst(0x321).Rd(4).Ra(2).Set(40, 10, 0x80), Vertex, false,
         "TODO"},
        {"AST of one word by offset", AmpereInst(0x322).Ra(255).Rb(6).Set(40, 10, 0x90), Vertex, false, "TODO"},
        {"AST with an address and Ra refused", AmpereInst(0x322).Ra(2).Rb(6).Set(40, 10, 0x90), Vertex, false,
         "TODO"},
        {"OUT emit and cut, then Rd = Ra", AmpereInst(0x124).Rd(1).Ra(2).Set(78, 2, 3), Geometry, false, "TODO"},
        {"OUT without a mode only moves", AmpereInst(0x124).Rd(1).Ra(255), Geometry, false, "TODO"},
        {"LEPC into R254 writes only R254", AmpereInst(0x34E).Rd(254), Compute, false, "TODO"},
        {"LEPC writes the address and a zero high word", AmpereInst(0x34E).Rd(4), Compute, false, "TODO"},
    });
}

} // namespace
} // namespace AmpereStageTest
