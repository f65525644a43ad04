#include "shader/translation/Optimizations/GlobalToStorage.h"

namespace Vesmorn::Graphics::Shader::Translation::Optimizations::GlobalToStorage {

void RunPass(IR::IrArena&, HelperFunctionManager*, std::span<IR::BasicBlock* const>, ResourceManager&, IGpuAccessor&,
             TargetLanguage) {}

}  // namespace Vesmorn::Graphics::Shader::Translation::Optimizations::GlobalToStorage
