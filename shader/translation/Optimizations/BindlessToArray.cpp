#include "shader/translation/Optimizations/BindlessToArray.h"

namespace Vesmorn::Graphics::Shader::Translation::Optimizations::BindlessToArray {

void RunPass(IR::IrArena&, IR::BasicBlock*, ResourceManager&, IGpuAccessor&) {}

void RunPassOgl(IR::IrArena&, IR::BasicBlock*, ResourceManager&) {}

}  // namespace Vesmorn::Graphics::Shader::Translation::Optimizations::BindlessToArray
