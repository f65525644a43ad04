/*
 * Builds a twenty-word program header from a few fields and runs one shader through decoding and
 * translation, handing back either the module bytes or a failure text. The accessor must be given
 * header and code before DecodeShader is called, because the translator gets the shader only
 * through it.
 */
#include "Harness.h"

#include "shader/translator/Translation/Translator.h"
#include "shader/translator/Translation/TranslatorContext.h"
#include "shader/translator/TranslatorException.h"

namespace VtgComputeTest {

using namespace Shader::Translation;

std::array<std::uint32_t, 20> Header(Shader::ShaderStage stage, int invocations, Shader::OutputTopology topology,
                                     int maxVertices) {
    std::array<std::uint32_t, 20> header{};
    header[0] = 1u | 3u << 5 | static_cast<std::uint32_t>(stage) << 10;
    header[2] = static_cast<std::uint32_t>(invocations) << 24;
    header[3] = static_cast<std::uint32_t>(topology) << 24;
    header[4] = static_cast<std::uint32_t>(maxVertices);
    return header;
}

Translation Translate(Shader::Testing::TestGpuAccessor& accessor, const std::array<std::uint32_t, 20>& header,
                      const QarnTest::MaxwellProgram& program, bool asCompute, const PipelineSteps& steps) {
    accessor.SetGraphicsCode(header, program.Words());
    Translation result;
    // Only a TranslatorException is turned into text. Anything else passes through to the calling
    // test, and Module stays empty whenever Failure is set.
    try {
        const TranslationOptions options(TargetLanguage::Spirv, TargetApi::Vulkan, TranslationFlags::None);
        auto context = Translator::DecodeShader(0, accessor, options, steps);
        result.Module = context->Translate(asCompute).SpirvBytes;
    } catch (const Shader::TranslatorException& failure) {
        result.Failure = Shader::DescribeFailure(failure);
    }
    return result;
}

}  // namespace VtgComputeTest
