/*
 * Collects the GLSL text line by line and keeps its indentation in step with the scope depth.
 * EnterScope and LeaveScope change the level and rebuild the cached indentation, which AppendLine
 * puts before each non-empty text, so the calls must be paired.
 */
#include "shader/codegen/glsl/CodeGenContext.h"

#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Glsl {

CodeGenContext::CodeGenContext(const StructuredProgramInfo& info, const Translation::CodeGenParameters& parameters)
    : Info(info), AttributeUsage(parameters.AttributeUsage), Definitions(parameters.Definitions),
      Properties(parameters.Properties), HostCapabilities(parameters.HostCapabilities),
      GpuAccessor(parameters.GpuAccessor), TargetApi(parameters.TargetApi) {}

// Only the start of text is indented; lines after an inner line feed keep their own layout.
void CodeGenContext::AppendLine(std::string_view text) {
    if (!text.empty()) {
        text_ += indentation_;
        text_ += text;
    }
    text_ += '\n';
}

void CodeGenContext::EnterScope() {
    AppendLine("{");
    level_++;
    indentation_ = GetIndentation(level_);
}

void CodeGenContext::LeaveScope(std::string_view suffix) {
    if (level_ == 0) {
        return;
    }
    // The level drops before the brace is printed, so "}" lines up with its "{".
    level_--;
    indentation_ = GetIndentation(level_);
    std::string line = "}";
    line += suffix;
    AppendLine(line);
}

const StructuredFunction& CodeGenContext::GetFunction(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= Info.Functions.size()) {
        ThrowIndexOutOfRange();
    }
    return *Info.Functions[static_cast<std::size_t>(index)];
}

std::string CodeGenContext::GetIndentation(int level) {
    std::string text;
    for (int i = 0; i < level; i++) {
        text += "    ";
    }
    return text;
}

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Glsl
