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

// Vulkan-style bindings: a bindless handle loaded from a constant buffer at a dynamic index (two
// words per handle from word 0, optionally ORed with a sampler word) indexes a 32-entry texture
// array; the index is clamped to 31.
// OpenGL-style bindings: a handle loaded from constant-buffer slot 2 at ((x + k) >> a) >> b
// indexes a 4-entry array at handle k / 4 with x >> 3, clamped to 3.
void RunPass(IR::IrArena& arena, IR::BasicBlock* block, ResourceManager& resourceManager, IGpuAccessor& gpuAccessor);
void RunPassOgl(IR::IrArena& arena, IR::BasicBlock* block, ResourceManager& resourceManager);

}  // namespace Vesmorn::Graphics::Shader::Translation::Optimizations::BindlessToArray
