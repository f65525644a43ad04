// Where FP64 lowering meets the helper-function manager.
#include "shader/translation/Optimizations/DoubleToFloat.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::Translation::Optimizations::DoubleToFloat {

// Hook: the helper-function manager is not built yet, so every request fails until it is and
// this returns manager->GetOrCreateFunctionId(name).
HelperFunctionIds HelperFunctionIdsOf(HelperFunctionManager* manager) {
    (void)manager;
    return [](HelperFunctionName) -> int {
        ThrowNotImplemented("FP64 lowering needs helper functions, which are not available.");
    };
}

}  // namespace Vesmorn::Graphics::Shader::Translation::Optimizations::DoubleToFloat
