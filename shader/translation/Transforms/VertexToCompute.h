#pragma once
// Rewrites a vertex shader to run as a compute dispatch: attributes are fetched from texel
// buffers, draw parameters and indexes come from the vertex-info buffer and from the words the
// prologue stored, and outputs go to the per-invocation vertex data. Needs VtgAsCompute.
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

struct VertexToCompute {
    static bool IsEnabled(IGpuAccessor& gpuAccessor, ShaderStage stage, TargetLanguage targetLanguage,
                          FeatureFlags usedFeatures);
    // Replaces an input or output access of a vertex shader; returns the node after which the
    // walk continues (the last inserted one, or node itself when it stays).
    static IntermediateRepresentation::INode* RunPass(TransformContext& context,
                                                      IntermediateRepresentation::INode* node);
    static bool MayRewrite(const IntermediateRepresentation::Operation& operation) {
        // Loads of inputs and outputs, stores to outputs.
        const IntermediateRepresentation::StorageKind kind = operation.StorageKind;
        const bool output = kind == IntermediateRepresentation::StorageKind::Output;
        switch (operation.Instruction) {
        case IntermediateRepresentation::Instruction::Load:
            return output || kind == IntermediateRepresentation::StorageKind::Input;
        case IntermediateRepresentation::Instruction::Store: return output;
        default: return false;
        }
    }
};

}  // namespace Vesmorn::Graphics::Shader::Translation::Transforms
