// The helper manager and the interlock matcher as the translation pipeline's steps.
#include <gtest/gtest.h>

#include <vector>

#include "shader/translator/ResourceManager.h"
#include "shader/translator/ShaderDefinitions.h"
#include "shader/translator/Translation/EmitterContext.h"
#include "shader/translator/Translation/FunctionMatch.h"
#include "shader/translator/Translation/HelperFunctionManager.h"
#include "shader/translator/Translation/PipelineSteps.h"
#include "shader/translator/Translation/TranslatorContext.h"
#include "support/TestGpuAccessor.h"

namespace {

using namespace Vesmorn::Graphics::Shader;
using namespace Vesmorn::Graphics::Shader::Translation;
namespace IR = Vesmorn::Graphics::Shader::IntermediateRepresentation;

// Drives the function-pass stage of a translator context with stub steps and checks where helper
// functions end up. The transform stub asks the shared helper manager for a function id and for
// its cooperative matrix mode, and appends both to this vector. It is at namespace scope because
// the stub lambda captures nothing, and it is cleared just before the run so that it holds that
// run's answers in call order.
std::vector<int> requests;

TEST(HelperPipelineSteps, HelpersLandBehindTheTranslatedFunctionsAndAreShared) {
    Testing::TestGpuAccessor accessor;
    accessor.CooperativeMatrixKhr = true;
    TranslatorContext context(ShaderDefinitions(ShaderStage::Compute, 1, 1, 1), accessor, TranslationOptions());
    PipelineSteps steps;
    steps.OptimizerRunPass = [](TransformContext&) {};
    steps.TransformPassesRunPass = [](TransformContext& transform) {
        ASSERT_NE(transform.Hfm, nullptr);
        // A first request creates the helper and a repeated one must return the same id. With
        // three translated functions at ids 0 to 2, that id is 3.
        requests.push_back(transform.Hfm->GetOrCreateFunctionId(HelperFunctionName::ConvertDoubleToFloat));
        requests.push_back(transform.Hfm->CooperativeMatrixMode());
    };
    context.Steps = &steps;

    std::vector<std::vector<IR::Operation*>> functions;
    for (int i = 0; i < 3; ++i) {
        EmitterContext emitter(context.Arena());
        // A label and a return are the smallest body used here; the passes under test need no real
        // work inside it.
        emitter.Add(IR::Instruction::MarkLabel, emitter.Label(), {});
        emitter.Add(IR::Instruction::Return, nullptr, {});
        functions.push_back(emitter.Operations);
    }
    requests.clear();
    TranslatedShader shader = context.RunFunctionPasses(std::move(functions), context.CreateResourceManager(false),
                                                        FeatureFlags::None, 0, false);

    // Must stop the test on failure, since the checks below index up to element 3.
    ASSERT_EQ(shader.Functions.size(), 4u);
    EXPECT_EQ(shader.Functions[0]->Name, "fun0");
    EXPECT_EQ(shader.Functions[2]->Name, "fun2");
    EXPECT_EQ(shader.Functions[3]->Name, "ConvertDoubleToFloat");
    // Every function's passes get the same helper; the mode comes from the accessor.
    EXPECT_EQ(requests, (std::vector<int>{3, 2, 3, 2, 3, 2}));
}

}  // namespace
