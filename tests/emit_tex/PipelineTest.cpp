// Texture and surface operations through the whole per-function pipeline: decoding, emission,
// register usage and SSA take their register destinations and sources like any other.

#include "SurfWords.h"
#include "TexFixture.h"
#include "TexWords.h"
#include "shader/decoders/Decoder.h"

namespace EmitTexTest {
namespace {

TEST(TexturePipeline, RegistersOfTextureOperationsBecomeSsaValues) {
    Shader::Testing::TestGpuAccessor accessor;
    QarnTest::MaxwellProgram program;
    program.Add(Texs(1, 4, 20).Dest(255).Pred(7));
    program.Add(Tex(2, 0x3, 0).Dest(2).SrcA(20).Pred(7));
    program.Add(Sust(3, 3).Dest(2).SrcA(21).Pred(7));
    program.Add(MaxwellWord::Exit());
    accessor.Code = program.Bytes();
    Translation::ShaderDefinitions definitions(Shader::ShaderStage::Compute, 32, 1, 1);
    Shader::Decoders::DecodedProgram decoded = Shader::Decoders::Decoder::Decode(definitions, accessor, 0);
    Translation::TranslatorContext context(std::move(definitions), accessor, 0,
                                           static_cast<std::int32_t>(accessor.Code.size()), 0, std::move(decoded),
                                           Translation::TranslationOptions());
    Translation::TranslatedShader shader = context.TranslateFunctions(false);
    ASSERT_FALSE(shader.Functions.empty());
    // TEXS writes r20, r21 (its Dest half is RZ); TEX reads them and writes r2, r3; SUST
    // stores r2, r3 at (r21, r22).
    EXPECT_EQ(TestSupport::DumpFunction(*shader.Functions[0]),
              "function fun0 in=0 out=0\n"
              "b0:\n"
              "  0x0, 0x0, %0, %1 = TextureSample {Texture2D fmt=Unknown flags=None binding=0:1} idx=15 undef, undef\n"
              "  %2, %3 = TextureSample {Texture2D fmt=Unknown flags=None binding=0:1} idx=3 %0, %1\n"
              "  ImageStore {Texture2D fmt=Unknown flags=None binding=0:2} %1, undef, %2, %3\n"
              "  Return\n");
}

}  // namespace
}  // namespace EmitTexTest
