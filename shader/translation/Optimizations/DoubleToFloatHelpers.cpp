// Where FP64 lowering meets the helper-function manager.
#include "shader/translation/Optimizations/DoubleToFloat.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::Translation::Optimizations::DoubleToFloat {

// Captures the manager pointer without owning it. With a null manager the failure waits for the
// first request, so blocks without double packs or unpacks can still be lowered.
HelperFunctionIds HelperFunctionIdsOf(HelperFunctionManager* manager) {
    if (manager == nullptr) {
        // The return type is spelled out because the body has no return statement to deduce int
        // from.
        return [](HelperFunctionName) -> int {
            ThrowInvalidOperation("FP64 lowering needs the helper-function manager.");
        };
    }
    return [manager](HelperFunctionName name) { return manager->GetOrCreateFunctionId(name); };
}

}  // namespace Vesmorn::Graphics::Shader::Translation::Optimizations::DoubleToFloat
