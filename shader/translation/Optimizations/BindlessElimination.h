#pragma once
// Bindless texture and image handles traced to constant-buffer words and bound statically.
#include "shader/translator/IntermediateRepresentation/BasicBlock.h"
#include "shader/translator/IntermediateRepresentation/IrArena.h"

namespace Vesmorn::Graphics::Shader {
class IGpuAccessor;
}

namespace Vesmorn::Graphics::Shader::Translation {
class ResourceManager;
}

namespace Vesmorn::Graphics::Shader::Translation::Optimizations::BindlessElimination {

namespace IR = IntermediateRepresentation;

// Hook of the optimizer driver: the rewrite is not built yet, so this leaves the block as it is.
void RunPass(IR::IrArena& arena, IR::BasicBlock* block, ResourceManager& resourceManager, IGpuAccessor& gpuAccessor);

}  // namespace Vesmorn::Graphics::Shader::Translation::Optimizations::BindlessElimination
