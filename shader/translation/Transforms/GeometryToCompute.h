#pragma once
// Rewrites a geometry shader to run as a compute dispatch after the vertex stage did: inputs
// are read from the vertex stage's output buffer, outputs are gathered in the per-invocation
// vertex data, and each emitted vertex is appended to the output vertex and index buffers (an
// ended primitive appends a restart index). Needs VtgAsCompute.
#include "shader/translation/Transforms/VertexToCompute.h"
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

struct GeometryToCompute {
    static bool IsEnabled(IGpuAccessor& gpuAccessor, ShaderStage stage, TargetLanguage targetLanguage,
                          FeatureFlags usedFeatures);
    // Replaces an input or output access, EmitVertex or EndPrimitive of a geometry shader;
    // returns the node after which the walk continues. A shader header without invocations
    // fails (not supported) at the first EmitVertex or EndPrimitive.
    static IntermediateRepresentation::INode* RunPass(TransformContext& context,
                                                      IntermediateRepresentation::INode* node);
    static bool MayRewrite(const IntermediateRepresentation::Operation& operation) {
        const IntermediateRepresentation::Instruction inst = operation.Instruction;
        return inst == IntermediateRepresentation::Instruction::EmitVertex ||
               inst == IntermediateRepresentation::Instruction::EndPrimitive || VertexToCompute::MayRewrite(operation);
    }
};

}  // namespace Vesmorn::Graphics::Shader::Translation::Transforms
