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

// Binds every bindless texture or image operation of block. A handle traced to constant-buffer
// words (one word, two masked words, a word and a shifted sampler word, or a word and a constant
// sampler part) becomes an ordinary binding; a handle read from an input or a storage buffer
// indexes the 32-entry "direct" texture (and sampler) arrays; any other operation is removed,
// its destinations set to 0 and a warning logged. A Metal image atomic whose handle is not traced
// fails with NotSupported.
void RunPass(IR::IrArena& arena, IR::BasicBlock* block, ResourceManager& resourceManager, IGpuAccessor& gpuAccessor);

}  // namespace Vesmorn::Graphics::Shader::Translation::Optimizations::BindlessElimination
