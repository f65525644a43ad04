// Texture, surface and barrier emitters as IR: source order per variant, result registers,
// queries, refusals, and the one accessor question of a buffer fetch.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ampere_stage/StageFixture.h"

namespace AmpereStageTest {
namespace {

using Shader::SamplerType;

struct TexCase {
    const char* Name;
    AmpereInst Inst;
    const char* Expected; // IR, or "refused: ..."
};

void ExpectCases(const std::vector<TexCase>& cases, SamplerType declared = SamplerType::Texture2D) {
    for (const TexCase& c : cases) {
        StageFixture fixture;
        fixture.Accessor.DefaultSamplerType = declared;
        EXPECT_EQ(fixture.EmitOrRefusal(c.Inst), c.Expected) << c.Name;
    }
}

// Bound texture at c0[0x20] (handle 8): Rd R0, Ra block from R2, Rb block from R8, no residency
// predicate, dimension code `dim`, mask `mask`.
AmpereInst Bound(unsigned opcode, unsigned dim, unsigned mask = 0xF) {
    return AmpereInst(opcode).Rd(0).Ra(2).Rb(8).Set(40, 14, 8).Set(61, 3, dim).Set(64, 8, 255).Set(72, 4, mask).Set(
        81, 3, 7);
}
AmpereInst Lod(AmpereInst inst, unsigned mode) { return inst.Set(87, 3, mode); }

TEST(AmpereTexture, SampleSourcesAndResults) {
    ExpectCases({
        {"TEX.LZ 2D array: x, y, layer, LOD 0", Lod(Bound(0xB60, 5), 1), "TODO"},
        {"TEX.LZ 2D array, Rd2 = R20", Lod(Bound(0xB60, 5), 1).Set(64, 8, 20), "TODO"},
        {"TEX depth compare, bias and offsets: B is bias, offset, reference",
         Lod(Bound(0xB60, 1), 2).Bit(76).Bit(78), "TODO"},
        {"TEX 1D with offsets gains zero y and a zero y offset", Bound(0xB60, 0).Bit(76), "TODO"},
        {"TEX explicit LOD on a cube", Lod(Bound(0xB60, 3, 0x1), 3), "TODO"},
        {"TEX register handle comes first from B", Lod(AmpereInst(Bound(0x361, 1, 0x1)), 1), "TODO"},
        {"TEX uniform handle", Lod(AmpereInst(Bound(0xF60, 1, 0x1)).Set(40, 14, 5), 0), "TODO"},
        {"TEX fp16, mask 7: two packed pairs", Bound(0xB60, 1, 0x7).Bit(79), "TODO"},
        {"TEX .SCR 2D array with LOD: Ra gives layer and x, Rb y and LOD", Lod(Bound(0xB60, 5, 0x1), 3).Bit(60),
         "TODO"},
        {"TLD explicit LOD and multisample", Lod(Bound(0xB66, 1, 0x1), 3).Bit(78), "TODO"},
        {"TLD 1D with an offset stays a widened fetch", Lod(Bound(0xB66, 0, 0x1), 1).Bit(76), "TODO"},
        {"TLD4 two offset registers: 8 offsets", Bound(0xB63, 1).Set(76, 2, 2).Set(87, 2, 2), "TODO"},
        {"TLD4 depth compare has no component", Bound(0xB63, 1).Bit(78), "TODO"},
        {"TXD 2D array with offsets reads layer and offsets from one register", Bound(0xB6C, 5, 0x1).Bit(76),
         "TODO"},
        {"TXD 1D gains zero y and zero derivatives", Bound(0xB6C, 0, 0x1), "TODO"},
        {"TMML mask 3: swapped components in 8.8", Bound(0xB69, 1, 0x3), "TODO"},
        {"TMML ignores a residency predicate", Bound(0xB69, 1, 0x1).Set(81, 3, 0), "TODO"},
    });
}

TEST(AmpereTexture, Refusals) {
    ExpectCases({
        {"dimension 6", Bound(0xB60, 6), "TODO"},
        {".SCR with five sources", Lod(Bound(0xB60, 5), 3).Bit(78).Bit(60), "TODO"},
        {"residency predicate", Bound(0xB60, 1).Set(81, 3, 0), "TODO"},
        {"TEX lod mode 4", Lod(Bound(0xB60, 1), 4), "TODO"},
        {"TLD lod mode 0", Bound(0xB66, 1), "TODO"},
        {"TLD4 offset mode 3", Bound(0xB63, 1).Set(76, 2, 3), "TODO"},
        {"TXQ query 2", AmpereInst(0xB6F).Rd(0).Ra(2).Set(40, 14, 8).Set(62, 2, 2).Set(72, 4, 1), "TODO"},
    });
}

// A 1D TLD.LZ asks the accessor once whether the handle is a buffer: when it is, the fetch has
// one coordinate and no LOD; a 1D TLD with an explicit LOD never asks.
TEST(AmpereTexture, BufferFetchAsksOnce) {
    const AmpereInst lz = Lod(Bound(0xB66, 0, 0x1), 1);
    StageFixture buffer;
    buffer.Accessor.SetSamplerType(8, SamplerType::TextureBuffer);
    EXPECT_EQ(buffer.EmitOrRefusal(lz), "TODO");
    EXPECT_EQ(buffer.Accessor.CallCount("QuerySamplerType"), 1);

    StageFixture plain;
    EXPECT_EQ(plain.EmitOrRefusal(lz), "TODO");

    StageFixture explicitLod;
    explicitLod.Accessor.SetSamplerType(8, SamplerType::TextureBuffer);
    EXPECT_EQ(explicitLod.EmitOrRefusal(Lod(Bound(0xB66, 0, 0x1), 3)), "TODO");
    EXPECT_EQ(explicitLod.Accessor.CallCount("QuerySamplerType"), 0);
}

TEST(AmpereTexture, SizeAndSampleQueries) {
    const AmpereInst size = AmpereInst(0xB6F).Rd(0).Ra(2).Set(40, 14, 8).Set(72, 4, 0xF);
    StageFixture cube;
    cube.Accessor.SetSamplerType(8, SamplerType::TextureCube);
    EXPECT_EQ(cube.EmitOrRefusal(size), "TODO");
    StageFixture samples;
    samples.Accessor.SetSamplerType(8, SamplerType::Texture2D | SamplerType::Multisample);
    EXPECT_EQ(samples.EmitOrRefusal(AmpereInst(size).Set(62, 2, 1).Set(72, 4, 0x6)), "TODO");
    StageFixture bindless;
    EXPECT_EQ(bindless.EmitOrRefusal(AmpereInst(0x370).Rd(0).Ra(2).Set(72, 4, 0x3)), "TODO");
}

// Bound image at c0[0x20]: coordinates from R2, values from R8.
AmpereInst Surface(unsigned opcode, unsigned dim) {
    return AmpereInst(opcode).Rd(0).Ra(2).Rb(8).Set(40, 14, 8).Set(61, 3, dim);
}

TEST(AmpereSurface, LoadsStoresAtomicsAndBarrier) {
    const AmpereInst sured = Surface(0x59F, 3).Set(64, 32, 0x10E000);
    ExpectCases({
        {"SULD typed mask 3 on 2D", Surface(0xB97, 3).Set(72, 4, 0x3), "TODO"},
        {"SULD raw size 5 on 1D", Surface(0xB99, 0).Set(73, 3, 5), "TODO"},
        {"SUST raw size 5 stores two registers", Surface(0xB9D, 3).Set(73, 3, 5), "TODO"},
        {"SUST raw size 7 stores four registers", Surface(0xB9D, 3).Set(73, 3, 7), "TODO"},
        {"SUST typed mask 1 on 3D", Surface(0xB9B, 5).Set(72, 4, 0x1), "TODO"},
        {"SURED with an operation", AmpereInst(sured).Set(87, 4, 3), "TODO"},
        {"SURED form with bit 64", AmpereInst(sured).Bit(64), "TODO"},
        {"SURED fixed bits 59..60", AmpereInst(sured).Bit(59), "TODO"},
        {"SUATOM add", Surface(0x593, 3).Set(81, 3, 7), "TODO"},
        {"SUATOM with a predicate result", Surface(0x593, 3).Set(81, 3, 1), "TODO"},
        {"BAR.SYNC", AmpereInst(0xB1D), "TODO"},
        {"BAR mode 4", AmpereInst(0xB1D).Set(77, 3, 4), "TODO"},
        {"BAR.ARV", AmpereInst(0xB1D).Set(77, 3, 1), "TODO"},
    });
}

} // namespace
} // namespace AmpereStageTest
