/*
 * Detects vertex shader operations that read certain words of constant buffer 0 directly and
 * records that in the feature flags. The IR itself is left as it is, so the walk goes on from the
 * same node.
 */
#include "shader/translation/Transforms/DrawParametersReplace.h"

#include "shader/translator/IntermediateRepresentation/Operation.h"

namespace Vesmorn::Graphics::Shader::Translation::Transforms {

namespace IR = IntermediateRepresentation;

namespace {

// Words of constant buffer 0 holding the base vertex, base instance and draw index.
constexpr int FirstDrawParameterWord = 400;
constexpr int LastDrawParameterWord = 402;

// Null sources are skipped, and both ends of the word range count: 400 and 402 match, 399 and 403
// do not.
bool HasConstantBufferDrawParameters(const IR::Operation* operation) {
    for (const IR::Operand* source : operation->Sources()) {
        if (source != nullptr && source->Type == IR::OperandType::ConstantBuffer && source->GetCbufSlot() == 0 &&
            source->GetCbufOffset() >= FirstDrawParameterWord && source->GetCbufOffset() <= LastDrawParameterWord) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool DrawParametersReplace::IsEnabled(IGpuAccessor&, ShaderStage stage, TargetLanguage, FeatureFlags) {
    return stage == ShaderStage::Vertex;
}

IR::INode* DrawParametersReplace::RunPass(TransformContext& context, IR::INode* node) {
    // The cast is unchecked, so the caller must pass only nodes that are operations.
    if (HasConstantBufferDrawParameters(static_cast<IR::Operation*>(node))) {
        context.UsedFeatures |= FeatureFlags::DrawParameters;
    }
    return node;
}

}  // namespace Vesmorn::Graphics::Shader::Translation::Transforms
