// Texture size, level count, sample count and LOD queries.

#include "TextureFixture.h"

namespace CodeGenTest {
namespace {

struct SizeCase {
    SamplerType type;
    int index;
    bool readsLod;
    std::vector<std::string> line;  // the query line
    bool extracts;
};

TEST(TextureQuery, SizeComponentsFollowTheDeclaredType) {
    const SizeCase cases[] = {
        {SamplerType::TextureCube, 1, true, {"OpImageQuerySizeLod %v2int", "%int_2"}, true},
        {SamplerType::TextureCube | SamplerType::Array, 2, true, {"OpImageQuerySizeLod %v3int"}, true},
        {SamplerType::TextureBuffer, 0, false, {"OpImageQuerySize %int"}, false},
        {SamplerType::Texture2D | SamplerType::Multisample, 1, false, {"OpImageQuerySize %v2int"}, true},
        // A 1D size is the scalar itself, whatever the index.
        {SamplerType::Texture1D, 2, true, {"OpImageQuerySizeLod %int"}, false},
        {SamplerType::Texture3D, 3, false, {"OpImageQueryLevels %int"}, false},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(Sh::EnumToString(c.type));
        TextureShader s(ShaderStage::Compute);
        s.Texture(c.type);
        std::vector<AstNode*> sources;
        if (c.readsLod) {
            sources.push_back(s.b.Const(2));
        }
        // The operation's own type is ignored: the declared one counts.
        s.Keep(s.Op(Instruction::TextureQuerySize, SamplerType::Texture2D, TextureFlags::None, c.index, sources));
        const std::string dis = s.Disassembly();
        EXPECT_TRUE(HasLineWithAll(dis, c.line)) << dis;
        EXPECT_EQ(HasLineWithAll(dis, {"OpCompositeExtract %int", " " + std::to_string(c.index)}), c.extracts);
    }
}

TEST(TextureQuery, SamplesAndLod) {
    TextureShader samples(ShaderStage::Compute);
    samples.Texture(SamplerType::Texture2D | SamplerType::Multisample);
    samples.Keep(samples.Op(Instruction::TextureQuerySamples, SamplerType::Texture2D | SamplerType::Multisample,
                            TextureFlags::None, 0, {}));
    EXPECT_TRUE(HasLineWithAll(samples.Disassembly(), {"OpImageQuerySamples %int"}));

    // A 2D array reads two coordinates, not the layer: a third source would be left unread.
    TextureShader lod(ShaderStage::Fragment);
    lod.Texture(SamplerType::Texture2D | SamplerType::Array);
    lod.Keep(lod.Op(Instruction::Lod, SamplerType::Texture2D | SamplerType::Array, TextureFlags::None, 1,
                    {lod.b.ConstF(0.25f), lod.b.ConstF(0.75f)}));
    const std::string dis = lod.Disassembly();
    EXPECT_TRUE(HasLineWithAll(dis, {"OpCompositeConstruct %v2float %float_0_25 %float_0_75"}));
    EXPECT_TRUE(HasLineWithAll(dis, {"OpImageQueryLod %v2float"}));
    EXPECT_TRUE(HasLineWithAll(dis, {"OpCompositeExtract %float", " 1"}));
}

}  // namespace
}  // namespace CodeGenTest
