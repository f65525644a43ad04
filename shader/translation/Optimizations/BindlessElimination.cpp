#include "shader/translation/Optimizations/BindlessElimination.h"

namespace Vesmorn::Graphics::Shader::Translation::Optimizations::BindlessElimination {

void RunPass(IR::IrArena&, IR::BasicBlock*, ResourceManager&, IGpuAccessor&) {}

}  // namespace Vesmorn::Graphics::Shader::Translation::Optimizations::BindlessElimination
