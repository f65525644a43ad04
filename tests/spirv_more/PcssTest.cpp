// Soft-shadow sampling of 2D array depth textures and the shadow-spread constant, both steered
// by the support buffer.

#include <array>
#include <map>
#include <sstream>

#include "TextureFixture.h"
#include "shader/translator/TranslatorException.h"
#include "support/VulkanRunner.h"

namespace CodeGenTest {
namespace {

constexpr SamplerType Shadow2DArray = SamplerType::Texture2D | SamplerType::Array | SamplerType::Shadow;

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    std::string word;
    while (in >> word) {
        words.push_back(word);
    }
    return words;
}

// The disassembly as lines, with each result id's instruction (the words after "=").
struct Listing {
    std::vector<std::string> lines;
    std::map<std::string, std::vector<std::string>> defs;

    explicit Listing(const std::string& dis) {
        std::istringstream in(dis);
        std::string line;
        while (std::getline(in, line)) {
            lines.push_back(line);
            std::vector<std::string> words = Words(line);
            if (words.size() > 2 && words[1] == "=") {
                defs[words[0]] = std::vector<std::string>(words.begin() + 2, words.end());
            }
        }
    }

    // The instruction of the id; an unknown id fails the test and gives an empty list.
    const std::vector<std::string>& Def(const std::string& id) const {
        static const std::vector<std::string> none;
        auto it = defs.find(id);
        EXPECT_NE(it, defs.end()) << id;
        return it == defs.end() ? none : it->second;
    }
    // The lines from the label's own line up to the next label (excluded).
    std::vector<std::vector<std::string>> Block(const std::string& label) const {
        std::vector<std::vector<std::string>> block;
        bool inside = false;
        for (const std::string& line : lines) {
            std::vector<std::string> words = Words(line);
            const bool isLabel = words.size() == 3 && words[2] == "OpLabel";
            if (isLabel && inside) {
                break;
            }
            inside = inside || (isLabel && words[0] == label);
            if (inside) {
                block.push_back(words);
            }
        }
        EXPECT_FALSE(block.empty()) << label;
        return block;
    }
    float Float(const std::string& id) const {
        const std::vector<std::string>& def = Def(id);
        EXPECT_TRUE(def.size() == 3 && def[0] == "OpConstant" && def[1] == "%float") << id;
        return def.size() == 3 ? std::stof(def[2]) : 0.0f;
    }
};

using Line = std::vector<std::string>;

std::vector<Line> WithOpcode(const std::vector<Line>& block, const std::string& opcode) {
    std::vector<Line> found;
    for (const Line& words : block) {
        if (words.size() > 2 && words[1] == "=" && words[2] == opcode) {
            found.push_back(words);
        }
    }
    return found;
}

// A PCSS sample (0.5, 0.25, layer 2, reference 0.5, LOD 1.5) of a 2D array depth texture.
void AddPcssSample(TextureShader& s, bool separate) {
    s.Keep(s.Op(Instruction::TextureSample, Shadow2DArray, TextureFlags::LodLevel, 1,
                {s.b.ConstF(0.5f), s.b.ConstF(0.25f), s.b.Const(2), s.b.ConstF(0.5f), s.b.ConstF(1.5f)}, separate));
}

// The selection on pcss.x > 0: the plain compare first, then blocker search and filter, joined
// by a phi. Checked with a combined and with a separate sampler (which each block joins again:
// a sampled image may only be used in the block that made it).
TEST(Pcss, SelectionPlainBlockFirstThenSearchAndFilter) {
    for (bool separate : {false, true}) {
        SCOPED_TRACE(separate ? "separate sampler" : "combined sampler");
        TextureShader s(ShaderStage::Compute);
        s.Texture(Shadow2DArray, 1, separate);
        AddPcssSample(s, separate);
        const std::string dis = s.Disassembly();
        const Listing l(dis);
        EXPECT_EQ(Count(dis, "OpSampledImage"), separate ? 3 : 0);

        // pcss = support_buffer member 9; the switch is x > 0.
        size_t branchAt = 0;
        while (branchAt < l.lines.size() && l.lines[branchAt].rfind("OpBranchConditional", 0) != 0) {
            branchAt++;
        }
        ASSERT_LT(branchAt, l.lines.size()) << dis;
        const Line branch = Words(l.lines[branchAt]);
        const Line merge = Words(l.lines[branchAt - 1]);
        ASSERT_EQ(branch.size(), 4u);
        ASSERT_EQ(merge.size(), 3u);
        EXPECT_EQ(merge[0], "OpSelectionMerge");
        EXPECT_EQ(merge[2], "None");
        const std::string filterLabel = branch[2];
        const std::string plainLabel = branch[3];
        const std::string mergeLabel = merge[1];
        const Line& condition = l.Def(branch[1]);
        ASSERT_EQ(condition.size(), 4u);
        EXPECT_EQ(condition[0], "OpFOrdGreaterThan");
        EXPECT_EQ(condition[3], "%float_0");
        const Line& x = l.Def(condition[2]);
        ASSERT_EQ(x.size(), 4u);
        EXPECT_EQ(x[0], "OpCompositeExtract");
        EXPECT_EQ(x[3], "0");
        const Line& pcss = l.Def(x[2]);
        ASSERT_EQ(pcss.size(), 3u);
        EXPECT_EQ(pcss[0], "OpLoad");
        EXPECT_EQ(l.Def(pcss[2]), (Line{"OpAccessChain", "%_ptr_Uniform_v4float", "%support_buffer", "%int_9"}));

        // The plain block is placed first and holds the one plain compare.
        EXPECT_EQ(Words(l.lines[branchAt + 1]), (Line{plainLabel, "=", "OpLabel"}));
        const std::vector<Line> plainBlock = l.Block(plainLabel);
        const std::vector<Line> plain = WithOpcode(plainBlock, "OpImageSampleDrefExplicitLod");
        ASSERT_EQ(plain.size(), 1u);
        EXPECT_EQ(std::vector<std::string>(plain[0].end() - 2, plain[0].end()), (Line{"Lod", "%float_1_5"}));
        EXPECT_EQ(plainBlock.back(), (Line{"OpBranch", mergeLabel}));
        const std::string coordinates = plain[0][5];
        const std::string reference = plain[0][6];

        const std::vector<Line> filter = l.Block(filterLabel);
        EXPECT_EQ(filter.back(), (Line{"OpBranch", mergeLabel}));
        // Eight fetches at clamped texel positions and the truncated layer, LOD 0.
        const std::vector<Line> fetches = WithOpcode(filter, "OpImageFetch");
        ASSERT_EQ(fetches.size(), 8u);
        std::string layerI;
        for (const Line& fetch : fetches) {
            ASSERT_EQ(fetch.size(), 8u);
            EXPECT_EQ(std::vector<std::string>(fetch.begin() + 6, fetch.end()), (Line{"Lod", "%int_0"}));
            const Line& at = l.Def(fetch[5]);
            ASSERT_EQ(at.size(), 5u);
            EXPECT_EQ(at[1], "%v3int");
            layerI = at[4];
            const Line& texelX = l.Def(at[2]);
            ASSERT_EQ(texelX.size(), 4u);
            const Line& clamp = l.Def(texelX[2]);
            ASSERT_EQ(clamp.size(), 7u);
            EXPECT_EQ(clamp[3], "SClamp");
            EXPECT_EQ(l.Def(clamp[5]), (Line{"OpConstantComposite", "%v2int", "%int_0", "%int_0"}));
            const Line& maxTexel = l.Def(clamp[6]);
            ASSERT_EQ(maxTexel.size(), 4u);
            EXPECT_EQ(maxTexel[0], "OpISub");
            EXPECT_EQ(l.Def(maxTexel[3]), (Line{"OpConstantComposite", "%v2int", "%int_1", "%int_1"}));
        }
        const Line& truncated = l.Def(layerI);
        ASSERT_EQ(truncated.size(), 3u);
        EXPECT_EQ(truncated[0], "OpConvertFToS");
        const std::string layerF = truncated[2];
        EXPECT_EQ(l.Def(layerF), (Line{"OpCompositeExtract", "%float", coordinates, "2"}));

        // Eight compares at (u, v) moved by the filter offsets, each keeping the float layer.
        const std::vector<Line> samples = WithOpcode(filter, "OpImageSampleDrefExplicitLod");
        ASSERT_EQ(samples.size(), 8u);
        for (const Line& sample : samples) {
            ASSERT_EQ(sample.size(), 9u);
            EXPECT_EQ(sample[6], reference);
            EXPECT_EQ(sample[8], "%float_1_5");
            const Line& at = l.Def(sample[5]);
            ASSERT_EQ(at.size(), 5u);
            EXPECT_EQ(at[1], "%v3float");
            EXPECT_EQ(at[4], layerF);
        }

        // The two offset tables, in order: the vector products with a constant offset.
        const std::vector<float> expected = {
            -0.7f,  -0.7f,   0.7f,     -0.7f,   -0.7f,    0.7f,     0.7f,     0.7f,    0.0f,     -1.0f,    0.0f,
            1.0f,   -1.0f,   0.0f,     1.0f,    0.0f,     -0.942f,  -0.3991f, 0.9456f, -0.7689f, -0.0942f, -0.9294f,
            0.345f, 0.2939f, -0.9159f, 0.4577f, -0.8154f, -0.8791f, -0.3828f, 0.2768f, 0.9748f,  0.7565f};
        std::vector<float> offsets;
        for (const Line& product : WithOpcode(filter, "OpFMul")) {
            const Line& first = l.Def(product[4]);
            if (product[3] == "%v2float" && !first.empty() && first[0] == "OpConstantComposite") {
                offsets.push_back(l.Float(first[2]));
                offsets.push_back(l.Float(first[3]));
            }
        }
        EXPECT_EQ(offsets, expected);

        // The radius: FClamp(select(found, (ref - average) * x, 0), y, z).
        const std::vector<Line> clamps = WithOpcode(filter, "OpExtInst");
        bool radiusSeen = false;
        for (const Line& c : clamps) {
            if (c[5] == "FClamp") {
                radiusSeen = true;
                EXPECT_EQ(l.Def(c[7]), (Line{"OpCompositeExtract", "%float", x[2], "1"}));
                EXPECT_EQ(l.Def(c[8]), (Line{"OpCompositeExtract", "%float", x[2], "2"}));
                const Line& chosen = l.Def(c[6]);
                ASSERT_EQ(chosen.size(), 5u);
                EXPECT_EQ(chosen[0], "OpSelect");
                EXPECT_EQ(chosen[4], "%float_0");
            }
        }
        EXPECT_TRUE(radiusSeen);

        // The mean of the eight compares meets the plain result in the merge block.
        const Line phiLine = Words(LinesWith(dis, {"OpPhi"}));
        ASSERT_EQ(phiLine.size(), 8u) << dis;
        EXPECT_EQ(phiLine[3], "%float");
        EXPECT_EQ(phiLine[5], filterLabel);
        EXPECT_EQ(phiLine[6], plain[0][0]);
        EXPECT_EQ(phiLine[7], plainLabel);
        const Line& mean = l.Def(phiLine[4]);
        ASSERT_EQ(mean.size(), 4u);
        EXPECT_EQ(mean[0], "OpFMul");
        EXPECT_EQ(mean[3], "%float_0_125");
        EXPECT_EQ(l.Block(mergeLabel).front(), (Line{mergeLabel, "=", "OpLabel"}));
    }
}

// An indexed texture with a separate sampler: each block's joined sampled image is marked
// non-uniform like the one it repeats.
TEST(Pcss, RejoinedSampledImagesStayNonUniform) {
    TextureShader s(ShaderStage::Compute);
    s.b.Host.NonUniformMarking = true;
    s.Texture(Shadow2DArray, 4, true);
    s.Keep(s.Op(Instruction::TextureSample, Shadow2DArray, TextureFlags::LodLevel, 1,
                {s.nonConstant, s.b.ConstF(0.5f), s.b.ConstF(0.25f), s.b.Const(2), s.b.ConstF(0.5f), s.b.ConstF(0.0f)},
                true));
    const std::string dis = s.Disassembly();
    EXPECT_EQ(Count(dis, "OpSampledImage"), 3);
    // The chain, the image load and the three joined sampled images.
    EXPECT_EQ(Count(dis, " NonUniform\n"), 5);
}

TEST(Pcss, MissingSupportBufferFails) {
    ProgramBuilder b;
    AddStorage(b, 1);
    b.Properties.AddOrUpdateTexture(
        TextureDefinition(2, 0, 1, false, "tex", Shadow2DArray, TextureFormat::Unknown, TextureUsageFlags::None));
    StructuredFunction& main = b.AddFunction();
    const std::vector<AstNode*> sources = {b.ConstF(0.5f), b.ConstF(0.5f), b.Const(0), b.ConstF(0.5f), b.ConstF(0.0f)};
    AstTextureOperation* sample =
        b.Program->Arena->NewTextureOperation(Instruction::TextureSample, Shadow2DArray, TextureFormat::Unknown,
                                              TextureFlags::LodLevel, 2, 0, -1, -1, 1, sources);
    b.Add(main.MainBlock,
          b.Mem(Instruction::Store, StorageKind::StorageBuffer, {b.Const(1), b.Const(0), b.Const(0), sample}));
    try {
        b.Generate();
        ADD_FAILURE() << "generated";
    } catch (const Sh::TranslatorException& e) {
        EXPECT_EQ(e.Kind(), Sh::FailureKind::InvalidOperation);
        EXPECT_STREQ(e.what(), "The given key '0' was not present in the dictionary.");
    }
}

// On lavapipe: layer 1 of a 16 x 16 depth array, the sample at (0.25, 0.5) (column 4 of the
// left half). Texture A is 1.0 on the left half and 0.0 on the right; texture B is 0.2 on the
// left and 1.0 on the right; layer 0 is 1.0 everywhere (no blockers, every compare passes). The sampler passes a texel
// when reference <= depth and filters nearest. With a search radius of 0.01 every blocker fetch reads the left half;
// the filter taps land at u = 0.25 + radius * (filter offset x).
struct RunCase {
    const char* name;
    float leftDepth;
    float rightDepth;
    float reference;
    std::array<float, 4> pcss;
    float expected;
};

const RunCase RunCases[] = {
    // pcss.x = 0: the plain compare at the centre.
    {"A, switched off: plain compare passes", 1.0f, 0.0f, 0.5f, {0.0f, 0.3f, 0.9f, 0.01f}, 1.0f},
    {"B, switched off: plain compare fails", 0.2f, 1.0f, 0.5f, {0.0f, 0.3f, 0.9f, 0.01f}, 0.0f},
    // No blocker: the radius is the lower bound 0.3; taps 1 and 7 (u 0.53, 0.54) reach the
    // right half, 6 of 8 pass. The upper bound 0.9 would also move tap 3 (u 0.56) over.
    {"A, no blocker: radius is the lower bound", 1.0f, 0.0f, 0.5f, {1.0f, 0.3f, 0.9f, 0.01f}, 0.75f},
    {"A, no blocker, other reference: same radius", 1.0f, 0.0f, 0.7f, {1.0f, 0.3f, 0.9f, 0.01f}, 0.75f},
    // Eight blockers at 0.2: radius = (0.5 - 0.2) * x; only taps on the right half pass.
    {"B, radius 0.3: taps 1 and 7 pass", 0.2f, 1.0f, 0.5f, {1.0f, 0.0f, 1.0f, 0.01f}, 0.25f},
    {"B, radius 0.9: taps 1, 3 and 7 pass", 0.2f, 1.0f, 0.5f, {3.0f, 0.0f, 1.0f, 0.01f}, 0.375f},
    {"B, radius clamped to the upper bound 0.3", 0.2f, 1.0f, 0.5f, {3.0f, 0.0f, 0.3f, 0.01f}, 0.25f},
};

TEST(Pcss, RunsOnLavapipe) {
    VulkanTest::VulkanRunner& runner = VulkanTest::VulkanRunner::Get();
    ASSERT_TRUE(runner.Available()) << runner.Error();
    constexpr uint32_t Size = 16;
    for (const RunCase& c : RunCases) {
        SCOPED_TRACE(c.name);
        TextureShader s(ShaderStage::Compute);
        s.Texture(Shadow2DArray);
        s.Keep(s.Op(Instruction::TextureSample, Shadow2DArray, TextureFlags::LodLevel, 1,
                    {s.b.ConstF(0.25f), s.b.ConstF(0.5f), s.b.Const(1), s.b.ConstF(c.reference), s.b.ConstF(0.0f)}));
        std::vector<uint8_t> module;
        ValidDisassembly(s.b, &module);

        std::vector<uint32_t> support(Sh::SupportBuffer::RequiredSize / 4, 0);
        for (size_t i = 0; i < 4; i++) {
            uint32_t bits;
            __builtin_memcpy(&bits, &c.pcss[i], sizeof bits);
            support[Sh::SupportBuffer::PcssOffset / 4 + i] = bits;
        }
        VulkanTest::DepthArrayBinding image;
        image.Set = 2;
        image.Width = Size;
        image.Height = Size;
        image.Layers = 2;
        image.Depths.assign(Size * Size, 1.0f);
        for (uint32_t y = 0; y < Size; y++) {
            for (uint32_t x = 0; x < Size; x++) {
                image.Depths.push_back(x < Size / 2 ? c.leftDepth : c.rightDepth);
            }
        }
        std::vector<VulkanTest::BufferBinding> buffers = {
            {0, 0, VulkanTest::BufferKind::Uniform, support},
            {0, 1, VulkanTest::BufferKind::Storage, std::vector<uint32_t>(16, 0xDEADBEEFu)},
        };
        ASSERT_EQ(runner.RunWithDepthArrays(SpirvTest::Words(module), buffers, {image}, 1), "") << runner.DeviceName();
        float result;
        __builtin_memcpy(&result, &buffers[1].Data[0], sizeof result);
        EXPECT_EQ(result, c.expected);
    }
}

struct SpreadCase {
    const char* name;
    ShaderStage stage;
    StorageKind kind;
    const char* bufferName;
    AggregateType element;  // of the buffer's vector array
    int elementIndex;       // -1: not a constant
    int component;
    std::vector<SamplerType> textures;
    bool adjusted;
};

constexpr AggregateType F32 = AggregateType::FP32;
constexpr SamplerType MsShadow2DArray = Shadow2DArray | SamplerType::Multisample;

const SpreadCase SpreadCases[] = {
    {"fragment, component x",
     ShaderStage::Fragment,
     StorageKind::ConstantBuffer,
     "fp_c1",
     F32,
     56,
     0,
     {Shadow2DArray},
     true},
    {"fragment, component y",
     ShaderStage::Fragment,
     StorageKind::ConstantBuffer,
     "fp_c1",
     F32,
     56,
     1,
     {Shadow2DArray},
     true},
    {"any one texture of the shader counts",
     ShaderStage::Fragment,
     StorageKind::ConstantBuffer,
     "fp_c1",
     F32,
     56,
     0,
     {SamplerType::Texture2D, Shadow2DArray},
     true},
    {"multisampled shadow array counts",
     ShaderStage::Fragment,
     StorageKind::ConstantBuffer,
     "fp_c1",
     F32,
     56,
     0,
     {MsShadow2DArray},
     true},
    {"not a fragment shader",
     ShaderStage::Compute,
     StorageKind::ConstantBuffer,
     "fp_c1",
     F32,
     56,
     0,
     {Shadow2DArray},
     false},
    {"storage buffer", ShaderStage::Fragment, StorageKind::StorageBuffer, "fp_s1", F32, 56, 0, {Shadow2DArray}, false},
    {"component z", ShaderStage::Fragment, StorageKind::ConstantBuffer, "fp_c1", F32, 56, 2, {Shadow2DArray}, false},
    {"element 57", ShaderStage::Fragment, StorageKind::ConstantBuffer, "fp_c1", F32, 57, 0, {Shadow2DArray}, false},
    {"element not a constant",
     ShaderStage::Fragment,
     StorageKind::ConstantBuffer,
     "fp_c1",
     F32,
     -1,
     0,
     {Shadow2DArray},
     false},
    {"buffer fp_c4", ShaderStage::Fragment, StorageKind::ConstantBuffer, "fp_c4", F32, 56, 0, {Shadow2DArray}, false},
    {"no texture", ShaderStage::Fragment, StorageKind::ConstantBuffer, "fp_c1", F32, 56, 0, {}, false},
    {"shadow texture without array",
     ShaderStage::Fragment,
     StorageKind::ConstantBuffer,
     "fp_c1",
     F32,
     56,
     0,
     {SamplerType::Texture2D | SamplerType::Shadow},
     false},
    {"2D array without shadow",
     ShaderStage::Fragment,
     StorageKind::ConstantBuffer,
     "fp_c1",
     F32,
     56,
     0,
     {SamplerType::Texture2D | SamplerType::Array},
     false},
    {"shadow cube array",
     ShaderStage::Fragment,
     StorageKind::ConstantBuffer,
     "fp_c1",
     F32,
     56,
     0,
     {SamplerType::TextureCube | SamplerType::Array | SamplerType::Shadow},
     false},
    {"integer load",
     ShaderStage::Fragment,
     StorageKind::ConstantBuffer,
     "fp_c1",
     AggregateType::U32,
     56,
     0,
     {Shadow2DArray},
     false},
};

// The load of component x or y of element 56 of a fragment shader's guest constant buffer is
// multiplied by shadow_spread.x when the shader samples a 2D array depth texture.
TEST(ShadowSpread, DecisionTable) {
    for (const SpreadCase& c : SpreadCases) {
        SCOPED_TRACE(c.name);
        TextureShader s(c.stage);
        const StructureType fields({StructureField(AggregateType::Array | AggregateType::Vector4 | c.element, "data",
                                                   c.kind == StorageKind::StorageBuffer ? 0 : 4096)});
        if (c.kind == StorageKind::StorageBuffer) {
            s.b.Properties.AddOrUpdateStorageBuffer(BufferDefinition(c.bufferName, 0, 2, BufferLayout::Std430, fields));
        } else {
            s.b.Properties.AddOrUpdateConstantBuffer(
                BufferDefinition(c.bufferName, 0, 2, BufferLayout::Std140, fields));
        }
        int binding = 0;
        for (SamplerType type : c.textures) {
            s.b.Properties.AddOrUpdateTexture(TextureDefinition(2, binding, 1, false, "tex" + std::to_string(binding),
                                                                type, TextureFormat::Unknown, TextureUsageFlags::None));
            binding++;
        }
        AstNode* element = c.elementIndex < 0 ? static_cast<AstNode*>(s.nonConstant) : s.b.Const(c.elementIndex);
        AstOperation* load =
            s.b.Mem(Instruction::Load, c.kind, {s.b.Const(2), s.b.Const(0), element, s.b.Const(c.component)});
        s.Keep(load);
        const std::string dis = s.Disassembly();
        const Listing l(dis);
        std::string loaded;
        for (const auto& [id, def] : l.defs) {
            if (def[0] == "OpLoad" && l.Def(def[2])[0] == "OpAccessChain" &&
                l.Def(def[2])[2] == "%" + std::string(c.bufferName)) {
                loaded = id;
            }
        }
        ASSERT_FALSE(loaded.empty()) << dis;
        const std::string products = LinesWith(dis, {"OpFMul %float " + loaded + " "});
        if (!c.adjusted) {
            EXPECT_EQ(products, "");
            EXPECT_EQ(Count(dis, "%support_buffer %int_10"), 0);
            continue;
        }
        const Line product = Words(products);
        ASSERT_EQ(product.size(), 6u) << dis;
        const Line& factor = l.Def(product[5]);
        ASSERT_EQ(factor.size(), 4u);
        EXPECT_EQ(factor[0], "OpCompositeExtract");
        EXPECT_EQ(factor[3], "0");
        const Line& spread = l.Def(factor[2]);
        ASSERT_EQ(spread.size(), 3u);
        EXPECT_EQ(spread[1], "%v4float");
        EXPECT_EQ(l.Def(spread[2]), (Line{"OpAccessChain", "%_ptr_Uniform_v4float", "%support_buffer", "%int_10"}));
        // The product, not the raw load, is what the shader stores.
        EXPECT_NE(LinesWith(dis, {"OpBitcast %uint " + product[0]}), "") << dis;
    }
}

}  // namespace
}  // namespace CodeGenTest
