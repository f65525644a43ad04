#pragma once
// Evaluation of operations whose sources are all constants.
#include "shader/translator/IntermediateRepresentation/IrArena.h"
#include "shader/translator/IntermediateRepresentation/Operation.h"

namespace Vesmorn::Graphics::Shader::Translation {
class ResourceManager;
}

namespace Vesmorn::Graphics::Shader::Translation::Optimizations {
class DirtyBlocks;
}

namespace Vesmorn::Graphics::Shader::Translation::Optimizations::ConstantFolding {

namespace IR = IntermediateRepresentation;

// When every source of operation is a constant and its instruction (type flag included) is one
// the folder knows, turns it into a Copy of a new constant made in arena. A constant-buffer Load
// with constant indices becomes a Copy of the constant-buffer word (resourceManager maps its
// binding to the slot). Anything else is left as it is.
// Fails (argument error) for a Clamp whose minimum is above its maximum.
void RunPass(IR::IrArena& arena, ResourceManager& resourceManager, IR::Operation* operation);
// The same, reporting the rewrite to dirty (when given).
void RunPass(IR::IrArena& arena, ResourceManager& resourceManager, IR::Operation* operation, DirtyBlocks* dirty);

}  // namespace Vesmorn::Graphics::Shader::Translation::Optimizations::ConstantFolding
