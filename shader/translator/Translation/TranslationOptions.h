/*
 * Carries the caller's choices into the translator as one small value: target language, target API
 * and a set of flag bits. The text tables declared at the end are defined in
 * TranslationEnumNames.cpp.
 */
#pragma once
// What the caller of the translator asks for: the target language, the
// binding style and the translation switches.
#include <cstdint>

#include "shader/translator/EnumText.h"

namespace Vesmorn::Graphics::Shader::Translation {

// Each flag owns one bit, so flags combine: Compute with Ampere is 0x12. A new flag needs an
// unused bit, such as 0x20.
enum class TranslationFlags : std::int32_t {
    None = 0,
    VertexA = 0x1,
    Compute = 0x2,
    DebugMode = 0x4,
    MetalImageAtomics = 0x8,
    Ampere = 0x10,
};

VESMORN_ENUM_BITWISE(TranslationFlags)

enum class TargetLanguage : std::int32_t {
    Glsl = 0,
    Spirv = 1,
    Arb = 2,
};

// 1 selects Vulkan-style bindings, 0 OpenGL-style.
enum class TargetApi : std::int32_t {
    OpenGL = 0,
    Vulkan = 1,
};

struct TranslationOptions {
    // The type is qualified because the member has the same name and hides it inside the struct.
    Translation::TargetLanguage TargetLanguage = Translation::TargetLanguage::Spirv;
    Translation::TargetApi TargetApi = Translation::TargetApi::Vulkan;
    TranslationFlags Flags = TranslationFlags::None;

    constexpr TranslationOptions() = default;
    constexpr TranslationOptions(Translation::TargetLanguage language, Translation::TargetApi api,
                                 TranslationFlags flags)
        : TargetLanguage(language), TargetApi(api), Flags(flags) {}
};

}  // namespace Vesmorn::Graphics::Shader::Translation

VESMORN_DECLARE_ENUM_INFO(Vesmorn::Graphics::Shader::Translation::TranslationFlags, true)
VESMORN_DECLARE_ENUM_INFO(Vesmorn::Graphics::Shader::Translation::TargetLanguage, false)
VESMORN_DECLARE_ENUM_INFO(Vesmorn::Graphics::Shader::Translation::TargetApi, false)
