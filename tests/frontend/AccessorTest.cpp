// The job accessor's answers over job JSON: slot tables, type and format fallbacks with their notes,
// constant buffer 1, graphics state, host switches and the value reading rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shader/translator/TranslatorException.h"
#include "tools/qarn_xlate/Accessor.h"

namespace {

using DorlXlate::Accessor;
using DorlXlate::Json;
using namespace Vesmorn::Graphics::Shader;

// Passes no mesh plan, so AccessorRecords has to call the constructor itself to give one. The code
// may stay empty because outside AccessorCode the job alone answers the queries.
Accessor Make(const Json& job, std::vector<std::uint8_t> code = {}) {
    return Accessor(std::move(code), job, std::nullopt);
}

// The low 14 bits of the handle times 4 give a byte offset; subtracting the table's base and
// dividing by 8 gives the slot. For 0x158 the offset is 0x560, and (0x560 - 0x168) / 8 = 127.
// Ampere keeps this common table and adds one for textures from 0x20 and one for images from
// 0x120.
TEST(AccessorTexSlot, HandleTables) {
    const Json maxwell = Json::object();
    const Json ampere = {{"arch", "sm86"}};
    Accessor m = Make(maxwell);
    Accessor a = Make(ampere);
    struct Case {
        std::int32_t handle, cbufSlot;
        bool image;
        std::int32_t maxwell, ampere;
    };
    // As a constant buffer, -1 selects the same tables as buffer 2; as an answer it means that the
    // handle has no slot.
    const Case cases[] = {
        {0x5A, -1, false, 0, 0},                                     // off 0x168: the common table
        {0x158, -1, false, 127, 127},                                // off 0x560
        {0x5B, -1, false, -1, -1},                                   // off 0x16C: not a multiple of 8
        {0x8, -1, false, -1, 0},                                     // off 0x20: Ampere texture table
        {0x46, -1, false, -1, 31},                                   // off 0x118: last texture slot
        {0x48, -1, false, -1, -1},                                   // off 0x120: image table only as image
        {0x48, -1, true, -1, 0},      {0x58, -1, true, -1, 8},       // off 0x160: last image slot
        {0x5A, 3, false, -1, -1},                                    // another constant buffer
        {0x5A, 2, false, 0, 0},       {0x5A, 0x10002, false, 0, 0},  // only the low 16 bits of the slot count
        {0x4005A, -1, false, 0, 0},                                  // only the low 14 bits of the handle count
    };
    for (const Case& c : cases) {
        // The trace prints the handle in decimal, 90 for 0x5A, and four rows share that handle, so
        // the expected values are needed to tell them apart.
        SCOPED_TRACE(c.handle);
        EXPECT_EQ(m.TexSlot(c.handle, c.cbufSlot, c.image), c.maxwell);
        EXPECT_EQ(a.TexSlot(c.handle, c.cbufSlot, c.image), c.ampere);
    }
}

TEST(AccessorSamplerType, TypeWordsAndFallbacks) {
    // Without "arch" the handles go through the common table, where a step of 2 in the handle is 8
    // bytes and so one slot: 0x5A is slot 0, 0x5C slot 1, 0x66 slot 6. An entry may be a bare type
    // word or an object with "type".
    const Json job = {
        {"tex",
         {{"0", "cube_depth"}, {"1", "2dmsarray"}, {"2", {{"type", "1darray"}}}, {"3", "weird"}, {"5", nullptr}}},
        {"img", {{"4", {{"type", "2darray"}}}, {"5", "3d"}}}};
    Accessor acc = Make(job);
    // The "_depth" part of the word leaves no flag in the answer.
    EXPECT_EQ(acc.QuerySamplerType(0x5A, -1), SamplerType::TextureCube);
    EXPECT_EQ(acc.QuerySamplerType(0x5C, -1), SamplerType::Texture2D | SamplerType::Array | SamplerType::Multisample);
    EXPECT_EQ(acc.QuerySamplerType(0x5E, 2), SamplerType::Texture1D | SamplerType::Array);
    EXPECT_EQ(acc.QuerySamplerType(0x60, -1), SamplerType::Texture2D);                       // unknown word, no note
    EXPECT_EQ(acc.QuerySamplerType(0x62, -1), SamplerType::Texture2D | SamplerType::Array);  // from "img"
    EXPECT_EQ(acc.QuerySamplerType(0x64, -1), SamplerType::Texture3D);  // null "tex" entry: from "img"
    // An unknown word and a missing entry both end as 2D, but only the missing one leaves a note.
    // The check has to stand before the next two calls, which add theirs.
    EXPECT_TRUE(acc.Notes().empty());
    EXPECT_EQ(acc.QuerySamplerType(0x66, -1), SamplerType::Texture2D);  // slot 6: nothing
    EXPECT_EQ(acc.QuerySamplerType(-0x5B, 3), SamplerType::Texture2D);  // no slot
    ASSERT_EQ(acc.Notes().size(), 2u);
    // The handle is printed as 32-bit hex, so -0x5B shows as FFFFFFA5, while buffer and slot are
    // signed decimals.
    EXPECT_EQ(acc.Notes()[0], "贴图句柄 66（常量段 -1，槽 6）无 PC 类型，按 2D");
    EXPECT_EQ(acc.Notes()[1], "贴图句柄 FFFFFFA5（常量段 3，槽 -1）无 PC 类型，按 2D");
    // A slot is recorded even when no entry is found (6), and slots answered from "img" (4 and 5)
    // still count as texture slots. The handle without a slot adds no -1.
    EXPECT_EQ(acc.TexQueried(), (std::set<std::int32_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(acc.ImgQueried().empty());
}

TEST(AccessorSamplerType, AmpereImageTableAndBadEntry) {
    const Json job = {{"arch", "sm86"}, {"img", {{"0", "buffer"}}}, {"tex", {{"1", 7}}}};
    Accessor acc = Make(job);
    // 0x48 * 4 = 0x120 lies past the last texture slot at 0x118, so the sampler query goes on to
    // the image table and records the slot there.
    EXPECT_EQ(acc.QuerySamplerType(0x48, -1), SamplerType::TextureBuffer);  // image slot 0
    EXPECT_EQ(acc.ImgQueried(), (std::set<std::int32_t>{0}));
    EXPECT_TRUE(acc.TexQueried().empty());
    // 0xA is offset 0x28, which is slot (0x28 - 0x20) / 8 = 1. A numeric entry is an error, unlike
    // a null or missing one, which falls back.
    EXPECT_THROW(acc.QuerySamplerType(0xA, -1), TranslatorException);  // "tex" 1 is a number
    const Json badType = {{"tex", {{"0", {{"type", 3}}}}}};
    Accessor bad = Make(badType);
    EXPECT_THROW(bad.QuerySamplerType(0x5A, -1), TranslatorException);
}

TEST(AccessorFormats, ParsedFallbacksAndNotes) {
    const Json job = {{"arch", "sm86"},
                      {"img",
                       {{"0", {{"type", "2d"}}},
                        {"1", {{"fmt", "r32uint"}}},
                        {"2", {{"fmt", "nonsense"}}},
                        {"3", {{"fmt", "11"}}},
                        {"4", "2d"}}}};
    Accessor acc = Make(job);
    EXPECT_EQ(acc.QueryTextureFormat(0x48, -1), TextureFormat::R8G8B8A8Unorm);  // no fmt: note
    // This query separates a format given by the job from the default: where QueryTextureFormat
    // falls back to R8G8B8A8Unorm, it answers Unknown, and it adds no note.
    EXPECT_EQ(acc.QueryAnsweredImageFormat(0x48, -1), TextureFormat::Unknown);
    EXPECT_EQ(acc.QueryTextureFormat(0x4A, -1), TextureFormat::R32Uint);  // any letter case
    EXPECT_EQ(acc.QueryAnsweredImageFormat(0x4A, -1), TextureFormat::R32Uint);
    EXPECT_EQ(acc.QueryTextureFormat(0x4C, -1), TextureFormat::R8G8B8A8Unorm);  // does not parse: no note
    EXPECT_EQ(acc.QueryAnsweredImageFormat(0x4C, -1), TextureFormat::Unknown);
    // The digits are taken as the enumerator's value: "11" gives the same format as "r32uint" in
    // slot 1.
    EXPECT_EQ(acc.QueryTextureFormat(0x4E, -1), TextureFormat::R32Uint);        // a number
    EXPECT_EQ(acc.QueryTextureFormat(0x50, -1), TextureFormat::R8G8B8A8Unorm);  // string entry: no format
    EXPECT_EQ(acc.QueryAnsweredImageFormat(0x5B, -1), TextureFormat::Unknown);  // no slot
    ASSERT_EQ(acc.Notes().size(), 2u);
    EXPECT_EQ(acc.Notes()[0], "图像句柄 48 槽 0 无 PC 格式，按 R8G8B8A8Unorm");
    EXPECT_EQ(acc.Notes()[1], "图像句柄 50 槽 4 无 PC 格式，按 R8G8B8A8Unorm");
    EXPECT_EQ(acc.ImgQueried(), (std::set<std::int32_t>{0, 1, 2, 3, 4}));

    const Json maxwell = {{"img", {{"0", {{"fmt", "R32Uint"}}}}}};
    Accessor m = Make(maxwell);
    // On a Maxwell job this query stays Unknown although "img" 0 has a format, and it records
    // nothing. The record is checked before the next call because QueryTextureFormat records slots
    // itself: 3 and 4 above were asked for only through it.
    EXPECT_EQ(m.QueryAnsweredImageFormat(0x5A, -1), TextureFormat::Unknown);
    EXPECT_TRUE(m.ImgQueried().empty());
    EXPECT_EQ(m.QueryTextureFormat(0x5A, -1), TextureFormat::R32Uint);  // the common table as an image
}

TEST(AccessorConstantBuffer1, WordsAndOutOfRangeNotes) {
    // Two hex digits make one byte, so 16 digits give 8 bytes. A read joins four bytes with the
    // lowest address in the low bits: 01 02 03 04 reads as 0x04030201.
    const Json job = {{"c1", "01020304A0B0C0D0"}};
    Accessor acc = Make(job);
    EXPECT_EQ(acc.ConstantBuffer1Size(), 8);
    EXPECT_EQ(acc.ConstantBuffer1Read(0), 0x04030201);
    EXPECT_EQ(acc.ConstantBuffer1Read(4), static_cast<std::int32_t>(0xD0C0B0A0u));
    EXPECT_EQ(acc.ConstantBuffer1Read(1), static_cast<std::int32_t>(0xA0040302u));  // any alignment
    // All four bytes must lie inside the buffer: 5 + 4 = 9 exceeds 8, so the read gives 0 and a
    // note, not an exception. INT32_MAX checks that the bounds test copes with an offset to which
    // 4 cannot be added in 32 signed bits.
    EXPECT_EQ(acc.ConstantBuffer1Read(5), 0);
    EXPECT_EQ(acc.ConstantBuffer1Read(-4), 0);
    EXPECT_EQ(acc.ConstantBuffer1Read(INT32_MAX), 0);
    ASSERT_EQ(acc.Notes().size(), 3u);
    EXPECT_EQ(acc.Notes()[0], "c1 读越界 +5（c1 长 8）");
    EXPECT_EQ(acc.Notes()[1], "c1 读越界 +FFFFFFFC（c1 长 8）");

    for (const char* bad : {"123", "zz", "0x12"}) {
        const Json badJob = {{"c1", bad}};
        // Make alone has to throw, without a read, so "c1" is decoded during construction. The
        // strings have an odd digit count, letters outside hex, and a 0x prefix.
        EXPECT_THROW(Make(badJob), TranslatorException) << bad;
    }
    const Json numberJob = {{"c1", 12}};
    EXPECT_THROW(Make(numberJob), TranslatorException);
}

TEST(AccessorCode, WordsAndEnds) {
    const std::vector<std::uint8_t> code = {1, 0, 0, 0, 0, 0, 0, 0x80, 2, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0};
    const Json maxwell = Json::object();
    const Json ampere = {{"arch", "sm86"}};
    Accessor m = Make(maxwell, code);
    Accessor a = Make(ampere, code);
    CodeWords words = m.GetCode(0, 8);
    // The second argument is no upper limit: 8 bytes are asked for, yet both whole words of the 19
    // bytes come back.
    ASSERT_EQ(words.size(), 2u);  // whole words only
    EXPECT_EQ(words[0], 0x8000000000000001ull);
    EXPECT_EQ(m.GetCode(8, 0).size(), 1u);
    EXPECT_EQ(m.GetCode(12, 0).size(), 0u);  // a partial word
    // Offset 19 is exactly the end and still valid. From 20 on Maxwell throws, while Ampere
    // answers with no words, even at 0xFFFFFFF0.
    EXPECT_EQ(m.GetCode(19, 0).size(), 0u);
    EXPECT_THROW(m.GetCode(20, 0), TranslatorException);
    EXPECT_EQ(a.GetCode(20, 0).size(), 0u);
    EXPECT_EQ(a.GetCode(0xFFFFFFF0ull, 0).size(), 0u);
}

TEST(AccessorGraphicsState, AttributesOutputsAndFixedFields) {
    // Keys are decimal text that may have blanks around it and a plus sign, so " +31 " is index
    // 31. "unorm", null and a missing key all leave the type at Float.
    const Json job = {{"attr", {{"0", "sint"}, {" +31 ", "uint"}, {"2", "unorm"}, {"3", nullptr}}},
                      {"fout", {{"7", "uint"}}},
                      {"early_fragment_tests", true}};
    Accessor acc = Make(job);
    const GpuGraphicsState s = acc.QueryGraphicsState();
    EXPECT_EQ(s.AttributeTypes[0], AttributeType::Sint);
    EXPECT_EQ(s.AttributeTypes[31], AttributeType::Uint);
    EXPECT_EQ(s.AttributeTypes[2], AttributeType::Float);
    EXPECT_EQ(s.AttributeTypes[3], AttributeType::Float);
    EXPECT_EQ(s.FragmentOutputTypes[7], AttributeType::Uint);
    EXPECT_EQ(s.FragmentOutputTypes[0], AttributeType::Float);
    EXPECT_TRUE(s.EarlyFragmentTests);
    EXPECT_EQ(s.Topology, InputTopology::Triangles);
    EXPECT_EQ(s.TessPatchType, TessPatchType::Triangles);
    EXPECT_EQ(s.PointSize, 1.0f);
    EXPECT_EQ(s.AlphaTest, AlphaTestOp::Always);
    EXPECT_TRUE(s.OriginUpperLeft);
    EXPECT_FALSE(s.YNegate);

    // The last valid index is 31 for attributes and 7 for fragment outputs. Make stands outside
    // EXPECT_THROW, so these jobs must construct without error and fail only when the state is
    // queried.
    const Json bad[] = {
        {{"attr", {{"32", "sint"}}}}, {{"attr", {{"-1", "sint"}}}}, {{"attr", {{"x", "sint"}}}},
        {{"fout", {{"8", "uint"}}}},  {{"attr", {{"1", 5}}}},
    };
    for (const Json& b : bad) {
        Accessor a = Make(b);
        EXPECT_THROW(a.QueryGraphicsState(), TranslatorException) << b.dump();
    }
    // An "attr" that is a string is skipped, although a bad entry inside the object throws. The 1
    // reads as false here, whereas "reduced" refuses a 1.
    const Json ignored = {{"attr", "sint"}, {"early_fragment_tests", 1}};
    Accessor i = Make(ignored);
    EXPECT_FALSE(i.QueryGraphicsState().EarlyFragmentTests);
}

TEST(AccessorSwitches, DefaultsAndPresentValues) {
    const Json none = Json::object();
    Accessor d = Make(none);
    // The answer is the inverse of "softfloat64", so a job without that member supports 64-bit
    // floats.
    EXPECT_TRUE(d.QueryHostSupportsShaderFloat64());
    EXPECT_EQ(d.QueryHostGatherBiasPrecision(), 0);
    EXPECT_FALSE(d.QueryHostReducedPrecision());
    EXPECT_FALSE(d.QueryHasUnalignedStorageBuffer());
    EXPECT_EQ(d.QueryHostStorageBufferOffsetAlignment(), 16);
    EXPECT_EQ(d.QueryHostSubgroupSize(), 32);
    EXPECT_FALSE(d.QueryMotionPrevious());
    EXPECT_FALSE(d.QueryHostSupportsCooperativeMatrix());
    EXPECT_FALSE(d.QueryHostSupportsCooperativeMatrixKhr());
    EXPECT_EQ(d.Local(0), 1);
    EXPECT_EQ(d.Local(2), 1);
    EXPECT_EQ(d.QueryComputeSharedMemorySize(), 0);
    EXPECT_EQ(d.MeshStage(), nullptr);
    EXPECT_FALSE(d.QueryAmpereComputeC0Layout().has_value());

    const Json job = {{"softfloat64", true}, {"gather_bias", 3}, {"reduced", true},     {"sbuf_align", 64},
                      {"subgroup", 16},      {"mvprev", true},   {"zero_locals", true}, {"float_atomics", true},
                      {"coop_matrix", true}, {"gmem_map", true}, {"local", {8, 4}},     {"shared", 1024},
                      {"nvn2_cs", {1, 2}}};
    Accessor a = Make(job);
    EXPECT_FALSE(a.QueryHostSupportsShaderFloat64());
    EXPECT_EQ(a.QueryHostGatherBiasPrecision(), 3);
    EXPECT_TRUE(a.QueryHostReducedPrecision());
    EXPECT_TRUE(a.QueryHasUnalignedStorageBuffer());
    EXPECT_EQ(a.QueryHostStorageBufferOffsetAlignment(), 64);
    EXPECT_EQ(a.QueryHostSubgroupSize(), 16);
    EXPECT_TRUE(a.QueryMotionPrevious());
    EXPECT_TRUE(a.QueryZeroLocals());
    EXPECT_TRUE(a.QueryHostSupportsFloatAtomicAdd());
    EXPECT_TRUE(a.QueryHostSupportsCooperativeMatrix());
    EXPECT_FALSE(a.QueryHostSupportsCooperativeMatrixKhr());
    EXPECT_TRUE(a.QueryGlobalMemoryMap());
    EXPECT_EQ(a.Local(0), 8);
    EXPECT_EQ(a.Local(1), 4);
    // "local" has only two elements here; an index past its end gives 1, as when the member is
    // missing.
    EXPECT_EQ(a.Local(2), 1);
    EXPECT_EQ(a.QueryComputeSharedMemorySize(), 1024);
    EXPECT_FALSE(a.QueryAmpereComputeC0Layout().has_value());  // Maxwell job

    // True turns on only the plain cooperative matrix query, and the exact word "khr" only the Khr
    // one. Another word, such as "KHR", turns on neither and does not throw.
    const Json khr = {{"coop_matrix", "khr"}, {"arch", "sm86"}, {"mvprev", true}, {"nvn2_cs", {5, -6}}};
    Accessor k = Make(khr);
    EXPECT_FALSE(k.QueryHostSupportsCooperativeMatrix());
    EXPECT_TRUE(k.QueryHostSupportsCooperativeMatrixKhr());
    EXPECT_FALSE(k.QueryMotionPrevious());  // Ampere
    EXPECT_EQ(k.QueryAmpereComputeC0Layout(), (std::vector<std::int32_t>{5, -6}));
    const Json upper = {{"coop_matrix", "KHR"}};
    Accessor u = Make(upper);
    EXPECT_FALSE(u.QueryHostSupportsCooperativeMatrix());
    EXPECT_FALSE(u.QueryHostSupportsCooperativeMatrixKhr());

    // A present value of the wrong kind fails; null counts as absent.
    const Json wrong = {{"reduced", 1},   {"subgroup", "32"}, {"gather_bias", 1.5}, {"sbuf_align", 1ll << 31},
                        {"local", {"8"}}, {"shared", true}};
    Accessor w = Make(wrong);
    EXPECT_THROW(w.QueryHostReducedPrecision(), TranslatorException);
    EXPECT_THROW(w.QueryHostSubgroupSize(), TranslatorException);
    EXPECT_THROW(w.QueryHostGatherBiasPrecision(), TranslatorException);
    EXPECT_THROW(w.QueryHostStorageBufferOffsetAlignment(), TranslatorException);
    EXPECT_THROW(w.Local(0), TranslatorException);
    EXPECT_THROW(w.QueryComputeSharedMemorySize(), TranslatorException);
    // A "local" that is no array counts as absent too, so its size is 1.
    const Json nulls = {{"reduced", nullptr}, {"sbuf_align", nullptr}, {"local", "x"}};
    Accessor n = Make(nulls);
    EXPECT_FALSE(n.QueryHostReducedPrecision());
    EXPECT_FALSE(n.QueryHasUnalignedStorageBuffer());
    EXPECT_EQ(n.Local(0), 1);
    // Null stands for absence only as a whole member; as an element of the layout it is an error.
    const Json badLayout = {{"arch", "sm86"}, {"nvn2_cs", {1, nullptr}}};
    Accessor b = Make(badLayout);
    EXPECT_THROW(b.QueryAmpereComputeC0Layout(), TranslatorException);
}

TEST(AccessorRecords, BindingsLogAndMotionPrevious) {
    const Json maxwell = Json::object();
    const Json ampere = {{"arch", "sm86"}};
    Accessor m = Make(maxwell);
    Accessor a = Make(ampere);
    // Each call returns the next free number and reserves as many as asked, starting at 1: 1 + 1 =
    // 2, then 2 + 4 = 6.
    EXPECT_EQ(m.CreateBinding(1), 1);
    EXPECT_EQ(m.CreateBinding(4), 2);
    EXPECT_EQ(m.CreateBinding(0), 6);
    // The message is kept only for the Ampere job, behind a "translator: " prefix.
    m.Log("dropped");
    EXPECT_TRUE(m.Notes().empty());
    a.Log("Invalid OUT encoding.");
    EXPECT_EQ(a.Notes(), (std::vector<std::string>{"translator: Invalid OUT encoding."}));
    EXPECT_EQ(m.MotionPreviousAttribute(), -1);
    m.SetMotionPrevious(5, 0x80000001u);
    EXPECT_EQ(m.MotionPreviousAttribute(), 5);
    EXPECT_EQ(m.MotionPreviousBanks(), 0x80000001u);

    MeshStage plan;
    // Differs from the job's "shared" of 64, so the last check shows that a mesh plan's memory
    // size wins over the job's.
    plan.StageMemory = 272;
    const Json job = {{"shared", 64}};
    Accessor p(std::vector<std::uint8_t>{}, job, plan);
    ASSERT_NE(p.MeshStage(), nullptr);
    EXPECT_EQ(p.QueryComputeSharedMemorySize(), 272);
}

}  // namespace
