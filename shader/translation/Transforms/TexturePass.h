#pragma once
// Adapts texture operations to the host: render-scale helpers on integer-coordinate fetches,
// image loads and size queries of 2D textures, the gather bias, and non-constant offsets folded
// into the coordinates (a four-offset gather split into one gather per component).
#include "shader/translator/FeatureFlags.h"
#include "shader/translator/IntermediateRepresentation/INode.h"
#include "shader/translator/IntermediateRepresentation/Operation.h"
#include "shader/translator/ShaderStage.h"
#include "shader/translator/Translation/TransformContext.h"
#include "shader/translator/Translation/TranslationOptions.h"

namespace Vesmorn::Graphics::Shader {
class IGpuAccessor;
}

namespace Vesmorn::Graphics::Shader::Translation::Transforms {

struct TexturePass {
    static bool IsEnabled(IGpuAccessor& gpuAccessor, ShaderStage stage, TargetLanguage targetLanguage,
                          FeatureFlags usedFeatures);
    // Rewrites at most the operation of node (new operations go before it); returns the node
    // after which the walk continues.
    static IntermediateRepresentation::INode* RunPass(TransformContext& context,
                                                      IntermediateRepresentation::INode* node);
    // False for operations RunPass returns untouched, without any other effect.
    static bool MayRewrite(const IntermediateRepresentation::Operation& operation) {
        return operation.Kind() == IntermediateRepresentation::NodeKind::TextureOperation;
    }
};

}  // namespace Vesmorn::Graphics::Shader::Translation::Transforms
