/*
 * Defines the value-to-text tables of the three translation option enums; each row repeats a
 * number from the enum's declaration, so the two must change together.
 */
#include "shader/translator/Translation/TranslationOptions.h"

VESMORN_DEFINE_ENUM_INFO(
    Vesmorn::Graphics::Shader::Translation::TranslationFlags,
    {{0, "None"}, {0x1, "VertexA"}, {0x2, "Compute"}, {0x4, "DebugMode"}, {0x8, "MetalImageAtomics"}, {0x10, "Ampere"}})

VESMORN_DEFINE_ENUM_INFO(Vesmorn::Graphics::Shader::Translation::TargetLanguage,
                         {{0, "Glsl"}, {1, "Spirv"}, {2, "Arb"}})

VESMORN_DEFINE_ENUM_INFO(Vesmorn::Graphics::Shader::Translation::TargetApi, {{0, "OpenGL"}, {1, "Vulkan"}})
