#pragma once
// Bindless texture handles read from a constant-buffer array turned into indexed texture arrays.
#include "shader/translator/IntermediateRepresentation/BasicBlock.h"
#include "shader/translator/IntermediateRepresentation/IrArena.h"

namespace Vesmorn::Graphics::Shader {
class IGpuAccessor;
}

namespace Vesmorn::Graphics::Shader::Translation {
class ResourceManager;
}

namespace Vesmorn::Graphics::Shader::Translation::Optimizations::BindlessToArray {

namespace IR = IntermediateRepresentation;

// Hooks of the optimizer driver (Vulkan-style and OpenGL-style bindings): the rewrite is not
// built yet, so these leave the block as it is.
void RunPass(IR::IrArena& arena, IR::BasicBlock* block, ResourceManager& resourceManager, IGpuAccessor& gpuAccessor);
void RunPassOgl(IR::IrArena& arena, IR::BasicBlock* block, ResourceManager& resourceManager);

}  // namespace Vesmorn::Graphics::Shader::Translation::Optimizations::BindlessToArray
