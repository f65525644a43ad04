// Texture, surface and barrier emitters as IR: source order per variant, result registers,
// queries, refusals, and the one accessor question of a buffer fetch.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ampere_stage/StageFixture.h"
#include "tools/qarn_xlate/Accessor.h"

namespace AmpereStageTest {
namespace {

using Shader::SamplerType;

struct TexCase {
    const char* Name;
    AmpereInst Inst;
    const char* Expected;  // IR, or "refused: ..."
};

void ExpectCases(const std::vector<TexCase>& cases, SamplerType declared = SamplerType::Texture2D) {
    for (const TexCase& c : cases) {
        // A new fixture per case restarts the numbering at %0 and leaves no resources behind from
        // the case before. EmitOrRefusal gives either the IR or a text that begins with "refused:
        // ", so one exact comparison serves both kinds and fixes operand order, numbering and
        // result registers together.
        StageFixture fixture;
        fixture.Accessor.DefaultSamplerType = declared;
        EXPECT_EQ(fixture.EmitOrRefusal(c.Inst), c.Expected) << c.Name;
    }
}

// Bound texture at c0[0x20] (handle 8): Rd R0, Ra block from R2, Rb block from R8, no residency
// predicate, dimension code `dim`, mask `mask`.
AmpereInst Bound(unsigned opcode, unsigned dim, unsigned mask = 0xF) {
    // The handle counts 4-byte words, hence 0x20 / 4 = 8 in the field at bit 40. The 255 at bit 64
    // is the second destination: with it the results run on from R0, while a real register there
    // takes the third and fourth result. The 7 at bit 81 means no predicate is written. Cases
    // change single fields by calling Set again on the finished instruction.
    return AmpereInst(opcode)
        .Rd(0)
        .Ra(2)
        .Rb(8)
        .Set(40, 14, 8)
        .Set(61, 3, dim)
        .Set(64, 8, 255)
        .Set(72, 4, mask)
        .Set(81, 3, 7);
}
// As the cases below show, mode 0 adds no LOD source, 1 samples at LOD zero, 2 takes a bias from
// the B registers and 3 an explicit LOD from them. TEX refuses mode 4, and TLD refuses mode 0.
AmpereInst Lod(AmpereInst inst, unsigned mode) { return inst.Set(87, 3, mode); }

// Register order and IR order differ, and these cases tie one to the other. An array layer comes
// first in the A registers but follows x and y in the IR; a bias comes first in B but ends up
// last. A 1D access is widened to 2D, so it gains a zero for y, and for the y offset and y
// derivatives where those exist. The idx value is the component mask, and the operation has one
// result per set bit.
TEST(AmpereTexture, SampleSourcesAndResults) {
    // Offsets are signed fields: 0x2F in the offset register gives x = -1 and y = 2 from 4 bits
    // each, while TLD4 with two registers takes 6 bits from each byte. For TXD on an array,
    // 0x002F0005 is layer 5 with those same offsets. TMML multiplies by 0x43800000, which is
    // 256.0, so an LOD of 1.5 becomes 384. With fp16 results an odd third component is packed with
    // a zero upper half.
    ExpectCases({
        {"TEX.LZ 2D array: x, y, layer, LOD 0", Lod(Bound(0xB60, 5), 1),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r4\n"
         "  %3, %4, %5, %6 = TextureSample {Texture2D|Array fmt=Unknown flags=LodLevel binding=0:1} idx=15 %1, %2, "
         "%0, 0x0\n"
         "  r0 = Copy %3\n"
         "  r1 = Copy %4\n"
         "  r2 = Copy %5\n"
         "  r3 = Copy %6\n"},
        {"TEX.LZ 2D array, Rd2 = R20", Lod(Bound(0xB60, 5), 1).Set(64, 8, 20),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r4\n"
         "  %3, %4, %5, %6 = TextureSample {Texture2D|Array fmt=Unknown flags=LodLevel binding=0:1} idx=15 %1, %2, "
         "%0, 0x0\n"
         "  r0 = Copy %3\n"
         "  r1 = Copy %4\n"
         "  r20 = Copy %5\n"
         "  r21 = Copy %6\n"},
        {"TEX depth compare, bias and offsets: B is bias, offset, reference", Lod(Bound(0xB60, 1), 2).Bit(76).Bit(78),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  %3 = Copy r9\n"
         "  %4 = Copy r10\n"
         "  %5 = BitfieldExtractS32 %3, 0x0, 0x4\n"
         "  %6 = BitfieldExtractS32 %3, 0x4, 0x4\n"
         "  %7, %8, %9, %10 = TextureSample {Texture2D|Shadow fmt=Unknown flags=LodBias|Offset binding=0:1} "
         "idx=15 %0, %1, %4, %5, %6, %2\n"
         "  r0 = Copy %7\n"
         "  r1 = Copy %8\n"
         "  r2 = Copy %9\n"
         "  r3 = Copy %10\n"},
        {"TEX 1D with offsets gains zero y and a zero y offset", Bound(0xB60, 0).Bit(76),
         "  %0 = Copy r2\n"
         "  %1 = Copy r8\n"
         "  %2 = BitfieldExtractS32 %1, 0x0, 0x4\n"
         "  %3, %4, %5, %6 = TextureSample {Texture2D fmt=Unknown flags=Offset binding=0:1} idx=15 %0, 0x0, %2, "
         "0x0\n"
         "  r0 = Copy %3\n"
         "  r1 = Copy %4\n"
         "  r2 = Copy %5\n"
         "  r3 = Copy %6\n"},
        {"TEX explicit LOD on a cube", Lod(Bound(0xB60, 3, 0x1), 3),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r4\n"
         "  %3 = Copy r8\n"
         "  %4 = TextureSample {TextureCube fmt=Unknown flags=LodLevel binding=0:1} idx=1 %0, %1, %2, %3\n"
         "  r0 = Copy %4\n"},
        {"TEX register handle comes first from B", Lod(AmpereInst(Bound(0x361, 1, 0x1)), 1),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  %3 = TextureSample {Texture2D fmt=Unknown flags=Bindless|LodLevel binding=0:0} idx=1 %2, %0, %1, 0x0\n"
         "  r0 = Copy %3\n"},
        {"TEX uniform handle", Lod(AmpereInst(Bound(0xF60, 1, 0x1)).Set(40, 14, 5), 0),
         "  %0 = Copy ur5\n"
         "  %1 = Copy r2\n"
         "  %2 = Copy r3\n"
         "  %3 = TextureSample {Texture2D fmt=Unknown flags=Bindless binding=0:0} idx=1 %0, %1, %2\n"
         "  r0 = Copy %3\n"},
        {"TEX fp16, mask 7: two packed pairs", Bound(0xB60, 1, 0x7).Bit(79),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2, %3, %4 = TextureSample {Texture2D fmt=Unknown flags=None binding=0:1} idx=7 %0, %1\n"
         "  %5 = PackHalf2x16 %2, %3\n"
         "  r0 = Copy %5\n"
         "  %6 = PackHalf2x16 %4, 0x0\n"
         "  r1 = Copy %6\n"},
        {"TEX .SCR 2D array with LOD: Ra gives layer and x, Rb y and LOD", Lod(Bound(0xB60, 5, 0x1), 3).Bit(60),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  %3 = Copy r9\n"
         "  %4 = TextureSample {Texture2D|Array fmt=Unknown flags=LodLevel binding=0:1} idx=1 %1, %2, %0, %3\n"
         "  r0 = Copy %4\n"},
        {"TLD explicit LOD and multisample", Lod(Bound(0xB66, 1, 0x1), 3).Bit(78),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  %3 = Copy r9\n"
         "  %4 = TextureSample {Texture2D|Multisample fmt=Unknown flags=IntCoords binding=0:1} idx=1 %0, %1, %3\n"
         "  r0 = Copy %4\n"},
        {"TLD 1D with an offset stays a widened fetch", Lod(Bound(0xB66, 0, 0x1), 1).Bit(76),
         "  %0 = Copy r2\n"
         "  %1 = Copy r8\n"
         "  %2 = BitfieldExtractS32 %1, 0x0, 0x4\n"
         "  %3 = TextureSample {Texture2D fmt=Unknown flags=IntCoords|LodLevel|Offset binding=0:1} idx=1 %0, 0x0, "
         "0x0, %2, 0x0\n"
         "  r0 = Copy %3\n"},
        {"TLD4 two offset registers: 8 offsets", Bound(0xB63, 1).Set(76, 2, 2).Set(87, 2, 2),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  %3 = Copy r9\n"
         "  %4 = BitfieldExtractS32 %2, 0x0, 0x6\n"
         "  %5 = BitfieldExtractS32 %2, 0x8, 0x6\n"
         "  %6 = BitfieldExtractS32 %2, 0x10, 0x6\n"
         "  %7 = BitfieldExtractS32 %2, 0x18, 0x6\n"
         "  %8 = BitfieldExtractS32 %3, 0x0, 0x6\n"
         "  %9 = BitfieldExtractS32 %3, 0x8, 0x6\n"
         "  %10 = BitfieldExtractS32 %3, 0x10, 0x6\n"
         "  %11 = BitfieldExtractS32 %3, 0x18, 0x6\n"
         "  %12, %13, %14, %15 = TextureSample {Texture2D fmt=Unknown flags=Gather|Offsets binding=0:1} idx=15 %0, "
         "%1, %4, %5, %6, %7, %8, %9, %10, %11, 0x2\n"
         "  r0 = Copy %12\n"
         "  r1 = Copy %13\n"
         "  r2 = Copy %14\n"
         "  r3 = Copy %15\n"},
        {"TLD4 depth compare has no component", Bound(0xB63, 1).Bit(78),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  %3, %4, %5, %6 = TextureSample {Texture2D|Shadow fmt=Unknown flags=Gather binding=0:1} idx=15 %0, %1, "
         "%2\n"
         "  r0 = Copy %3\n"
         "  r1 = Copy %4\n"
         "  r2 = Copy %5\n"
         "  r3 = Copy %6\n"},
        {"TXD 2D array with offsets reads layer and offsets from one register", Bound(0xB6C, 5, 0x1).Bit(76),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r4\n"
         "  %3 = Copy r8\n"
         "  %4 = Copy r9\n"
         "  %5 = Copy r10\n"
         "  %6 = Copy r11\n"
         "  %7 = BitwiseAnd %2, 0xFFFF\n"
         "  %8 = BitfieldExtractS32 %2, 0x10, 0x4\n"
         "  %9 = BitfieldExtractS32 %2, 0x14, 0x4\n"
         "  %10 = TextureSample {Texture2D|Array fmt=Unknown flags=Derivatives|Offset binding=0:1} idx=1 %0, %1, "
         "%7, %3, %4, %5, %6, %8, %9\n"
         "  r0 = Copy %10\n"},
        {"TXD 1D gains zero y and zero derivatives", Bound(0xB6C, 0, 0x1),
         "  %0 = Copy r2\n"
         "  %1 = Copy r8\n"
         "  %2 = Copy r9\n"
         "  %3 = TextureSample {Texture2D fmt=Unknown flags=Derivatives binding=0:1} idx=1 %0, 0x0, %1, %2, 0x0, "
         "0x0\n"
         "  r0 = Copy %3\n"},
        {"TMML mask 3: swapped components in 8.8", Bound(0xB69, 1, 0x3),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Lod {Texture2D fmt=Unknown flags=None binding=0:1} idx=1 %0, %1\n"
         "  %3 = Multiply|FP32 %2, 0x43800000\n"
         "  %4 = ConvertFP32ToS32 %3\n"
         "  %5 = Lod {Texture2D fmt=Unknown flags=None binding=0:1} %0, %1\n"
         "  %6 = Multiply|FP32 %5, 0x43800000\n"
         "  %7 = ConvertFP32ToS32 %6\n"
         "  r0 = Copy %4\n"
         "  r1 = Copy %7\n"},
        {"TMML ignores a residency predicate", Bound(0xB69, 1, 0x1).Set(81, 3, 0),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Lod {Texture2D fmt=Unknown flags=None binding=0:1} idx=1 %0, %1\n"
         "  %3 = Multiply|FP32 %2, 0x43800000\n"
         "  %4 = ConvertFP32ToS32 %3\n"
         "  r0 = Copy %4\n"},
    });
}

// Each refusal names the opcode, the address, the reason and the whole 128-bit encoding, high word
// first. The encoding is part of the compared text, so a changed default in Bound or AmpereInst
// alters these strings even when the reason stays the same.
TEST(AmpereTexture, Refusals) {
    // The .SCR case counts its sources: layer, x, y, LOD and depth reference make five, one more
    // than the two register pairs can carry. The residency case replaces the 7 at bit 81 with 0,
    // which names a real predicate; TMML accepts that same field in the test above.
    ExpectCases({
        {"dimension 6", Bound(0xB60, 6),
         "refused: Ampere b60 at 0x0: texture dimension 6 (0001c000000e0fffc000080802007b60)"},
        {".SCR with five sources", Lod(Bound(0xB60, 5), 3).Bit(78).Bit(60),
         "refused: Ampere b60 at 0x0: texture .SCR with more than four sources (0001c000018e4fffb000080802007b60)"},
        {"residency predicate", Bound(0xB60, 1).Set(81, 3, 0),
         "refused: Ampere b60 at 0x0: texture residency predicate (0001c00000000fff2000080802007b60)"},
        {"TEX lod mode 4", Lod(Bound(0xB60, 1), 4),
         "refused: Ampere b60 at 0x0: TEX lod mode 4 (0001c000020e0fff2000080802007b60)"},
        {"TLD lod mode 0", Bound(0xB66, 1),
         "refused: Ampere b66 at 0x0: TLD lod mode 0 (0001c000000e0fff2000080802007b66)"},
        {"TLD4 offset mode 3", Bound(0xB63, 1).Set(76, 2, 3),
         "refused: Ampere b63 at 0x0: TLD4 offset mode 3 (0001c000000e3fff2000080802007b63)"},
        {"TXQ query 2", AmpereInst(0xB6F).Rd(0).Ra(2).Set(40, 14, 8).Set(62, 2, 2).Set(72, 4, 1),
         "refused: Ampere b6f at 0x0: TXQ query 2 (0001c000000001008000080002007b6f)"},
    });
}

// A 1D TLD.LZ asks the accessor once whether the handle is a buffer: when it is, the fetch has
// one coordinate and no LOD; a 1D TLD with an explicit LOD never asks.
TEST(AmpereTexture, BufferFetchAsksOnce) {
    // Dimension 0 with LOD mode 1 is the one form here that could be a buffer fetch, so its
    // sampler type has to be known before the sources are built.
    const AmpereInst lz = Lod(Bound(0xB66, 0, 0x1), 1);
    StageFixture buffer;
    buffer.Accessor.SetSamplerType(8, SamplerType::TextureBuffer);
    EXPECT_EQ(buffer.EmitOrRefusal(lz),
              "  %0 = Copy r2\n"
              "  %1 = TextureSample {TextureBuffer fmt=Unknown flags=IntCoords binding=0:1} idx=1 %0\n"
              "  r0 = Copy %1\n");
    // A second query would leave the IR unchanged, so only the call count can reveal it.
    EXPECT_EQ(buffer.Accessor.CallCount("QuerySamplerType"), 1);

    // Without a declared type the same instruction becomes a 2D fetch: the one coordinate is
    // followed by a zero y and a zero LOD.
    StageFixture plain;
    EXPECT_EQ(plain.EmitOrRefusal(lz),
              "  %0 = Copy r2\n"
              "  %1 = TextureSample {Texture2D fmt=Unknown flags=IntCoords|LodLevel binding=0:1} idx=1 %0, 0x0, 0x0\n"
              "  r0 = Copy %1\n");

    // The handle is declared as a buffer here as well, yet the fetch stays 2D with its LOD from
    // R8, because an explicit LOD rules a buffer out before the accessor is asked.
    StageFixture explicitLod;
    explicitLod.Accessor.SetSamplerType(8, SamplerType::TextureBuffer);
    EXPECT_EQ(explicitLod.EmitOrRefusal(Lod(Bound(0xB66, 0, 0x1), 3)),
              "  %0 = Copy r2\n"
              "  %1 = Copy r8\n"
              "  %2 = TextureSample {Texture2D fmt=Unknown flags=IntCoords|LodLevel binding=0:1} idx=1 %0, 0x0, %1\n"
              "  r0 = Copy %2\n");
    EXPECT_EQ(explicitLod.Accessor.CallCount("QuerySamplerType"), 0);
}

// The front end's accessor answers the buffer question from the job's "tex" table, and notes a
// handle the job gives no type for; a fetch that cannot be a buffer fetch asks nothing.
TEST(AmpereTexture, BufferQuestionThroughTheJob) {
    using DorlXlate::Json;
    // Type is only searched for in the IR, since the operand order is already fixed by the test
    // above. Notes is the exact number of notes the accessor holds after the emit.
    struct Case {
        const char* Name;
        Json Job;
        unsigned LodMode;
        const char* Type;
        std::size_t Notes;
    };
    // The job's key "0" has to lead to the texture that Bound places at c0[0x20], which the
    // fixture's own accessor knows as handle 8. The last two jobs are the same and differ only in
    // LOD mode, so the note can come only from asking the question.
    const Case cases[] = {
        {"declared buffer", {{"arch", "sm86"}, {"tex", {{"0", "buffer"}}}}, 1, "{TextureBuffer", 0},
        {"no type: noted, sampled as 2D", {{"arch", "sm86"}}, 1, "{Texture2D", 1},
        {"explicit LOD: not asked", {{"arch", "sm86"}}, 3, "{Texture2D", 0},
    };
    for (const Case& c : cases) {
        // The fixture keeps just the address of this accessor. Declared first, the accessor is
        // destroyed last and outlives every use the fixture makes of it.
        DorlXlate::Accessor accessor({}, c.Job, std::nullopt);
        StageFixture fixture;
        fixture.Gpu = &accessor;
        const std::string ir = fixture.EmitOrRefusal(Lod(Bound(0xB66, 0, 0x1), c.LodMode));
        EXPECT_NE(ir.find(c.Type), std::string::npos) << c.Name << "\n" << ir;
        // Notes are read after the emit, as it is the emitter's question that adds them.
        EXPECT_EQ(accessor.Notes().size(), c.Notes) << c.Name;
    }
}

TEST(AmpereTexture, SizeAndSampleQueries) {
    // Query field 0 asks for the size, and mask 0xF asks for all four components. The copy made
    // further down changes the query and the mask and keeps the rest.
    const AmpereInst size = AmpereInst(0xB6F).Rd(0).Ra(2).Set(40, 14, 8).Set(64, 8, 255).Set(72, 4, 0xF);
    StageFixture cube;
    // A cube has no depth to ask for, so the third component is the constant 1 and only components
    // 0, 1 and 3 turn into queries.
    cube.Accessor.SetSamplerType(8, SamplerType::TextureCube);
    EXPECT_EQ(cube.EmitOrRefusal(size),
              "  %0 = Copy r2\n"
              "  %1 = TextureQuerySize {TextureCube fmt=Unknown flags=None binding=0:1} %0\n"
              "  %2 = TextureQuerySize {TextureCube fmt=Unknown flags=None binding=0:1} idx=1 %0\n"
              "  %3 = TextureQuerySize {TextureCube fmt=Unknown flags=None binding=0:1} idx=3 %0\n"
              "  r0 = Copy %1\n"
              "  r1 = Copy %2\n"
              "  r2 = Copy 0x1\n"
              "  r3 = Copy %3\n");
    StageFixture samples;
    samples.Accessor.SetSamplerType(8, SamplerType::Texture2D | SamplerType::Multisample);
    // Mask 0x6 selects components 1 and 2, and selected components fill registers from Rd without
    // gaps. Component 1 therefore lands in R0 as a constant zero and component 2, the sample
    // count, in R1.
    EXPECT_EQ(samples.EmitOrRefusal(AmpereInst(size).Set(62, 2, 1).Set(72, 4, 0x6)),
              "  %0 = Copy r2\n"
              "  %1 = TextureQuerySamples {Texture2D|Multisample fmt=Unknown flags=None binding=0:1} %0\n"
              "  r0 = Copy 0x0\n"
              "  r1 = Copy %1\n");
    // Opcode 0x370 takes its handle from a register: R2 is the handle, passed as the first source,
    // and the operand that sat in R2 for the bound form moves up to R3.
    StageFixture bindless;
    EXPECT_EQ(bindless.EmitOrRefusal(AmpereInst(0x370).Rd(0).Ra(2).Set(64, 8, 255).Set(72, 4, 0x3)),
              "  %0 = Copy r2\n"
              "  %1 = Copy r3\n"
              "  %2 = TextureQuerySize {Texture2D fmt=Unknown flags=Bindless binding=0:0} %0, %1\n"
              "  %3 = TextureQuerySize {Texture2D fmt=Unknown flags=Bindless binding=0:0} idx=1 %0, %1\n"
              "  r0 = Copy %2\n"
              "  r1 = Copy %3\n");
}

// Bound image at c0[0x20]: coordinates from R2, values from R8.
AmpereInst Surface(unsigned opcode, unsigned dim) {
    // The dimension codes are not those of Bound: for surfaces 0 is 1D, 3 is 2D and 5 is 3D,
    // whereas 3 is a cube and 5 a 2D array for textures. The second destination and the predicate
    // field are not set here, so a case that needs them sets them itself.
    return AmpereInst(opcode).Rd(0).Ra(2).Rb(8).Set(40, 14, 8).Set(61, 3, dim);
}

TEST(AmpereSurface, LoadsStoresAtomicsAndBarrier) {
    // Bits 64..95 of SURED have to match this pattern apart from the operation at bit 87, where 3
    // selects an increment. Setting bit 64 makes the word 0x10E001, which is refused. Bits 59 and
    // 60 lie outside the word but are checked too, so that refusal prints the unchanged 0x10E000.
    const AmpereInst sured = Surface(0x59F, 3).Set(64, 32, 0x10E000);
    // Typed accesses go by the component mask and leave the format Unknown; raw ones derive both
    // from the size code, where 5 means two 32-bit registers and 7 means four. A load writes its
    // destination registers directly, without the copies texture samples use. SURED discards the
    // atomic's result, while SUATOM copies it to R0 and needs the 7 at bit 81 that says no
    // predicate is written. BAR modes 0 and 4 give the same Barrier, and mode 1 is refused.
    ExpectCases({
        {"SULD typed mask 3 on 2D", Surface(0xB97, 3).Set(72, 4, 0x3),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  r0, r1 = ImageLoad {Texture2D fmt=Unknown flags=None binding=0:1} idx=3 %0, %1\n"},
        {"SULD raw size 5 on 1D", Surface(0xB99, 0).Set(73, 3, 5),
         "  %0 = Copy r2\n"
         "  r0, r1 = ImageLoad {Texture2D fmt=R32G32Uint flags=None binding=0:1} idx=3 %0, 0x0\n"},
        {"SUST raw size 5 stores two registers", Surface(0xB9D, 3).Set(73, 3, 5),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  %3 = Copy r9\n"
         "  ImageStore {Texture2D fmt=R32G32Uint flags=None binding=0:1} %0, %1, %2, %3\n"},
        {"SUST raw size 7 stores four registers", Surface(0xB9D, 3).Set(73, 3, 7),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  %3 = Copy r9\n"
         "  %4 = Copy r10\n"
         "  %5 = Copy r11\n"
         "  ImageStore {Texture2D fmt=R32G32B32A32Uint flags=None binding=0:1} %0, %1, %2, %3, %4, %5\n"},
        {"SUST typed mask 1 on 3D", Surface(0xB9B, 5).Set(72, 4, 0x1),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r4\n"
         "  %3 = Copy r8\n"
         "  ImageStore {Texture3D fmt=Unknown flags=None binding=0:1} %0, %1, %2, %3\n"},
        {"SURED with an operation", AmpereInst(sured).Set(87, 4, 3),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  %3 = ImageAtomic {Texture2D fmt=R32Uint flags=Increment|AtomicDiscardResult binding=0:1} %0, %1, %2\n"},
        {"SURED form with bit 64", AmpereInst(sured).Bit(64),
         "refused: Ampere 59f at 0x0: SURED form 0010e001 (0001c0000010e001600008080200759f)"},
        {"SURED fixed bits 59..60", AmpereInst(sured).Bit(59),
         "refused: Ampere 59f at 0x0: SURED form 0010e000 (0001c0000010e000680008080200759f)"},
        {"SUATOM add", Surface(0x593, 3).Set(81, 3, 7),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  %3 = ImageAtomic {Texture2D fmt=R32Uint flags=None binding=0:1} %0, %1, %2\n"
         "  r0 = Copy %3\n"},
        {"SUATOM with a predicate result", Surface(0x593, 3).Set(81, 3, 1),
         "refused: Ampere 593 at 0x0: SUATOM with a predicate result (0001c000000200006000080802007593)"},
        {"BAR.SYNC", AmpereInst(0xB1D), "  Barrier\n"},
        {"BAR mode 4", AmpereInst(0xB1D).Set(77, 3, 4), "  Barrier\n"},
        {"BAR.ARV", AmpereInst(0xB1D).Set(77, 3, 1),
         "refused: Ampere b1d at 0x0: BAR mode 1 (0001c000000020000000000000007b1d)"},
    });
}

}  // namespace
}  // namespace AmpereStageTest
