#pragma once
// The per-function bundle handed to the optimizer and the transform passes.
#include <cstdint>
#include <span>
#include <vector>

#include "shader/translator/FeatureFlags.h"
#include "shader/translator/IntermediateRepresentation/BasicBlock.h"
#include "shader/translator/IntermediateRepresentation/IrArena.h"
#include "shader/translator/ShaderStage.h"
#include "shader/translator/Translation/TranslationOptions.h"

namespace Vesmorn::Graphics::Shader {
class IGpuAccessor;
}

namespace Vesmorn::Graphics::Shader::Translation {

class HelperFunctionManager;
class ResourceManager;
class ShaderDefinitions;

struct TransformContext {
    // Null until helper functions are available to the pipeline.
    HelperFunctionManager* Hfm;
    std::span<IntermediateRepresentation::BasicBlock* const> Blocks;
    const ShaderDefinitions& Definitions;
    Translation::ResourceManager& ResourceManager;
    IGpuAccessor& GpuAccessor;
    // The shader's used features; passes may add bits.
    FeatureFlags& UsedFeatures;
    Translation::TargetApi TargetApi;
    Translation::TargetLanguage TargetLanguage;
    ShaderStage Stage;
    // Where the pass makes its operands and nodes.
    IntermediateRepresentation::IrArena& Arena;
    // Left by the optimizer for the transform passes, one entry per block: which of them may
    // rewrite one of the block's nodes (TransformPasses::CandidatesOf). Empty when not known.
    std::vector<std::uint16_t> TransformCandidates{};
};

}  // namespace Vesmorn::Graphics::Shader::Translation
