#pragma once
// The translation result: the generated code and its program information.
#include <cstdint>
#include <string>
#include <vector>

#include "shader/translator/ShaderProgramInfo.h"
#include "shader/translator/Translation/TranslationOptions.h"

namespace Vesmorn::Graphics::Shader::Translation {

class ShaderProgram {
public:
    ShaderProgram(ShaderProgramInfo info, Translation::TargetLanguage language, std::string glslCode)
        : Info(std::move(info)), Language(language), GlslCode(std::move(glslCode)) {}
    ShaderProgram(ShaderProgramInfo info, Translation::TargetLanguage language, std::vector<std::uint8_t> spirvBytes)
        : Info(std::move(info)), Language(language), SpirvBytes(std::move(spirvBytes)) {}

    ShaderProgramInfo Info;
    Translation::TargetLanguage Language;
    std::string GlslCode;                  // set for Glsl
    std::vector<std::uint8_t> SpirvBytes;  // set for Spirv
};

}  // namespace Vesmorn::Graphics::Shader::Translation
