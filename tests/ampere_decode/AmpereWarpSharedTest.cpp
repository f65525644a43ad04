/*
 * Compares the IR that the shared Ampere helpers append, as dumped text. Each dump comes from its
 * own fresh context, so two builds that append the same operations give equal strings. The tests
 * cover the zero register, the first lane of a warp and the forms of a local address.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "shader/instructions/InstEmitAmpere.h"
#include "support/AmpereEncoder.h"
#include "support/EmitFixture.h"
#include "support/IrDump.h"

namespace {

namespace Shader = Vesmorn::Graphics::Shader;
namespace InstEmit = Shader::Instructions::InstEmit;
using QarnTest::AmpereInst;

// The IR that `build` appends in a fresh context of `stage` on a host with `subgroup` lanes.
template <class F>
std::string Emitted(F build, int subgroup = 32, Shader::ShaderStage stage = Shader::ShaderStage::Compute) {
    EmitTest::EmitFixture fixture;
    fixture.Accessor.SubgroupSize = subgroup;
    auto& context = fixture.MakeContext(stage);
    build(context);
    return TestSupport::DumpOperations(context.Operations);
}

// Register 255 must give the same IR as the constant 0, while 254, the last real register, must
// not.
TEST(AmpereWarpShared, RegisterOrZero) {
    EXPECT_EQ(Emitted([](auto& c) { c.Copy(InstEmit::AGpr(c, 255)); }), Emitted([](auto& c) { c.Copy(c.Const(0)); }));
    EXPECT_NE(Emitted([](auto& c) { c.Copy(InstEmit::AGpr(c, 254)); }), Emitted([](auto& c) { c.Copy(c.Const(0)); }));
}

// A 32-lane host needs no warp base; wider hosts take it from the lane id in every stage, so
// lanes 32..63 of a fragment shader address their own warp.
TEST(AmpereWarpShared, WarpFirstInEveryStageOfWideHosts) {
    for (const auto stage :
         {Shader::ShaderStage::Compute, Shader::ShaderStage::Fragment, Shader::ShaderStage::Vertex}) {
        // Both results matter: a null operand, and an empty dump that proves no operation was
        // appended.
        EXPECT_EQ(Emitted([](auto& c) { EXPECT_EQ(InstEmit::AWarpFirst(c), nullptr); }, 32, stage), "");
        const std::string wide = Emitted([](auto& c) { EXPECT_NE(InstEmit::AWarpFirst(c), nullptr); }, 64, stage);
        // The mask clears the low five bits of the lane id, so lane 37 gives 32 and lane 5 gives
        // 0.
        EXPECT_EQ(wide, "  %0 = Load [Input] 0x1C\n  %1 = BitwiseAnd %0, 0xFFFFFFE0\n");
    }
}

TEST(AmpereWarpShared, LocalAddressForms) {
    struct Case {
        const char* Name;
        AmpereInst Inst;
        bool Stride;
        bool HasShift;
        bool HasUniform;
        bool ZeroBase;
    };
    const AmpereInst base = AmpereInst(0x984).Ra(5);
    // Each row changes a single aspect of the address. Bits 78 and 79 hold the stride code, bit 91
    // enables the uniform register and bits 32 to 37 name it, with 63 as its zero register.
    const Case cases[] = {
        {"plain", base, true, false, false, false},
        {"stride code 2 shifts by 3", AmpereInst(base).Set(78, 2, 2), true, true, false, false},
        {"stride ignored when not applied", AmpereInst(base).Set(78, 2, 2), false, false, false, false},
        {"RZ base is zero, no stride", AmpereInst(0x984).Ra(255).Set(78, 2, 1), true, false, false, true},
        {"uniform register added", AmpereInst(base).Set(91, 1, 1).Set(32, 6, 4), true, false, true, false},
        {"URZ adds nothing", AmpereInst(base).Set(91, 1, 1).Set(32, 6, 63), true, false, false, false},
        {"uniform field without bit 91", AmpereInst(base).Set(32, 6, 4), true, false, false, false},
    };
    for (const Case& k : cases) {
        const std::string ir =
            Emitted([&](auto& c) { c.Copy(InstEmit::ALocalAddress(c, k.Inst.Low(), k.Inst.High(), 32, k.Stride)); });
        // The operations are recognised by name in the dump, and a missing "r5" means that the
        // base register was not read.
        EXPECT_EQ(ir.find("ShiftLeft") != std::string::npos, k.HasShift) << k.Name << "\n" << ir;
        EXPECT_EQ(ir.find("Add") != std::string::npos, k.HasUniform) << k.Name << "\n" << ir;
        EXPECT_EQ(ir.find("r5") == std::string::npos, k.ZeroBase) << k.Name << "\n" << ir;
    }
}

}  // namespace
