#include "shader/translator/Translation/TranslatorContext.h"

#include <utility>

namespace Vesmorn::Graphics::Shader::Translation {

TranslatorContext::TranslatorContext(ShaderDefinitions definitions, IGpuAccessor& gpuAccessor,
                                     TranslationOptions options)
    : Definitions(std::move(definitions)), GpuAccessor(gpuAccessor), Options(options) {}

int TranslatorContext::GetDepthRegister() const {
    const auto targets = static_cast<std::uint32_t>(Definitions.OmapTargets);
    int count = 0;
    for (int target = 0; target < 8; target++) {
        if (((targets >> (target * 4)) & 0xFu) != 0) {
            count++;
        }
    }
    return count * 4 + (Definitions.OmapSampleMask ? 1 : 0) + 1;
}

}  // namespace Vesmorn::Graphics::Shader::Translation
