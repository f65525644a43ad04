/*
 * Runs one Maxwell program through decoding, emission and the function passes inside the
 * constructor, so a test builds a harness and then inspects its members. Code words and constant
 * buffer go into the accessor first, the decoder reads them from there, and the emitted lists then
 * move on into the function passes. Text dumps are taken after emission and again after those
 * passes. The translator stays alive so that tests can call single emitters again.
 */
#pragma once
// Takes a small Maxwell compute program through the translator up to SSA: decoding, the
// emission of every function, the control-flow graphs, register usage, dominance and SSA
// renaming, with no optimizer or later step connected unless the caller passes steps.

#include <memory>
#include <string>
#include <vector>

#include "shader/decoders/DecodedProgram.h"
#include "shader/decoders/Decoder.h"
#include "shader/translator/IntermediateRepresentation/Function.h"
#include "shader/translator/ResourceManager.h"
#include "shader/translator/Translation/EmitterContext.h"
#include "shader/translator/Translation/PipelineSteps.h"
#include "shader/translator/Translation/Translator.h"
#include "shader/translator/Translation/TranslatorContext.h"
#include "shader/translator/TranslatorException.h"
#include "support/IrDump.h"
#include "support/MaxwellEncoder.h"
#include "support/TestGpuAccessor.h"

namespace EmitTest {

namespace Shader = Vesmorn::Graphics::Shader;
namespace Translation = Vesmorn::Graphics::Shader::Translation;

class FlowControlHarness {
public:
    // Declared before `Translator`, so it is destroyed after it. Tests also read the logged
    // refusals here.
    Shader::Testing::TestGpuAccessor Accessor;
    std::unique_ptr<Translation::TranslatorContext> Translator;
    // Per function, in id order: the emitted operations and the SSA form, dumped.
    std::vector<std::string> Emitted;
    std::vector<std::string> Ssa;
    // Shares its name with the namespace alias; `Shader::` still finds the namespace, because
    // lookup before `::` ignores data members.
    Translation::TranslatedShader Shader;

    explicit FlowControlHarness(const QarnTest::MaxwellProgram& program, std::vector<std::int32_t> cb1 = {},
                                const Translation::PipelineSteps& steps = Steps()) {
        Accessor.SetCodeWords(program.Words());
        Accessor.ConstantBuffer1Words = std::move(cb1);
        const Translation::TranslationOptions options(
            Translation::TargetLanguage::Spirv, Translation::TargetApi::Vulkan, Translation::TranslationFlags::Compute);
        Translator = Translation::Translator::DecodeShader(0, Accessor, options, steps);

        std::unique_ptr<Translation::ResourceManager> resources = Translator->CreateResourceManager(false);
        int initializationOps = 0;
        std::vector<std::vector<Shader::IntermediateRepresentation::Operation*>> functions =
            Translation::Translator::EmitShader(*Translator, *resources, false, true, Translator->Program,
                                                initializationOps);
        // Dump now: the lists are moved into RunFunctionPasses below and cannot be read
        // afterwards.
        for (const auto& ops : functions) {
            Emitted.push_back(TestSupport::DumpOperations(ops));
        }
        Shader = Translator->RunFunctionPasses(std::move(functions), std::move(resources),
                                               Translator->Program.UsedFeatures(),
                                               Translator->Program.ClipDistanceMask(), false);
        for (auto* function : Shader.Functions) {
            Ssa.push_back(TestSupport::DumpFunction(*function));
        }
    }

    Shader::Decoders::DecodedProgram& Program() { return Translator->Program; }

private:
    // Nothing after SSA.
    static const Translation::PipelineSteps& Steps() {
        // Built once and shared by each harness that takes the default argument. The three steps
        // are empty callables, so invoking them changes nothing.
        static const Translation::PipelineSteps steps = [] {
            Translation::PipelineSteps s;
            s.MatchFunctions = [](Shader::Decoders::DecodedProgram&) {};
            s.OptimizerRunPass = [](Translation::TransformContext&) {};
            s.TransformPassesRunPass = [](Translation::TransformContext&) {};
            return s;
        }();
        return steps;
    }
};

}  // namespace EmitTest
