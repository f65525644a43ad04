#pragma once
// Global memory accesses rewritten to storage-buffer accesses, helper calls or memory pool
// table accesses.
#include <span>

#include "shader/translator/IntermediateRepresentation/BasicBlock.h"
#include "shader/translator/IntermediateRepresentation/IrArena.h"
#include "shader/translator/Translation/TranslationOptions.h"

namespace Vesmorn::Graphics::Shader {
class IGpuAccessor;
}

namespace Vesmorn::Graphics::Shader::Translation {
class HelperFunctionManager;
class ResourceManager;
}  // namespace Vesmorn::Graphics::Shader::Translation

namespace Vesmorn::Graphics::Shader::Translation::Optimizations::GlobalToStorage {

namespace IR = IntermediateRepresentation;

// Hook of the optimizer driver: the rewrite is not built yet, so this leaves the function as it
// is. helperFunctions may be null until the driver receives the shader's manager.
void RunPass(IR::IrArena& arena, HelperFunctionManager* helperFunctions, std::span<IR::BasicBlock* const> blocks,
             ResourceManager& resourceManager, IGpuAccessor& gpuAccessor, TargetLanguage targetLanguage);

}  // namespace Vesmorn::Graphics::Shader::Translation::Optimizations::GlobalToStorage
