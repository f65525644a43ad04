#include "shader/translation/Transforms/TransformPasses.h"

#include "shader/translation/Transforms/DrawParametersReplace.h"
#include "shader/translation/Transforms/ForcePreciseEnable.h"
#include "shader/translation/Transforms/SharedAtomicSignedCas.h"
#include "shader/translation/Transforms/SharedStoreSmallIntCas.h"
#include "shader/translation/Transforms/ShufflePass.h"
#include "shader/translation/Transforms/TensorPass.h"
#include "shader/translation/Transforms/TexturePass.h"
#include "shader/translation/Transforms/VectorComponentSelect.h"
#include "shader/translator/IntermediateRepresentation/Operation.h"

namespace Vesmorn::Graphics::Shader::Translation::Transforms::TransformPasses {

namespace {

namespace IR = IntermediateRepresentation;

template <class Pass>
void Run(TransformContext& context) {
    if (!Pass::IsEnabled(context.GpuAccessor, context.Stage, context.TargetLanguage, context.UsedFeatures)) {
        return;
    }
    for (IR::BasicBlock* block : context.Blocks) {
        for (IR::INode* node = block->Operations.First(); node != nullptr; node = node->ListNext()) {
            if (IR::Is<IR::Operation>(node)) {
                node = Pass::RunPass(context, node);
            }
        }
    }
}

}  // namespace

void RunPass(TransformContext& context) {
    Run<DrawParametersReplace>(context);
    Run<ForcePreciseEnable>(context);
    Run<VectorComponentSelect>(context);
    Run<TexturePass>(context);
    Run<SharedStoreSmallIntCas>(context);
    Run<SharedAtomicSignedCas>(context);
    Run<ShufflePass>(context);
    Run<TensorPass>(context);
    // The vertex and geometry stages run as compute come last; they need VtgAsCompute, which
    // this translator never sets.
}

}  // namespace Vesmorn::Graphics::Shader::Translation::Transforms::TransformPasses
