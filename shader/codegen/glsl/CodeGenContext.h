#pragma once

// The state of one GLSL generation: the program and the code-generator inputs every printer
// reads, the local names, and the output text with its indentation.

#include <string>
#include <string_view>

#include "shader/codegen/glsl/OperandManager.h"
#include "shader/structured_ir/StructuredProgramInfo.h"
#include "shader/translator/AttributeUsage.h"
#include "shader/translator/HostCapabilities.h"
#include "shader/translator/IGpuAccessor.h"
#include "shader/translator/ShaderDefinitions.h"
#include "shader/translator/ShaderProperties.h"
#include "shader/translator/Translation/CodeGenParameters.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Glsl {

class CodeGenContext {
public:
    // What the parameters and the program refer to must outlive the context.
    CodeGenContext(const StructuredProgramInfo& info, const Translation::CodeGenParameters& parameters);

    // The function being printed (argument types are looked up in it); set by PrintFunction.
    const StructuredFunction* CurrentFunction = nullptr;
    const StructuredProgramInfo& Info;
    const Translation::AttributeUsage& AttributeUsage;
    const Translation::ShaderDefinitions& Definitions;
    const StructuredIr::ShaderProperties& Properties;
    const Shader::HostCapabilities HostCapabilities;
    IGpuAccessor& GpuAccessor;
    const Translation::TargetApi TargetApi;
    // Local names, numbered across the whole program in printing order.
    Glsl::OperandManager OperandManager;

    // Indentation + text + line feed; an empty text is a bare line feed.
    void AppendLine(std::string_view text = {});
    // The line "{", then one level deeper.
    void EnterScope();
    // One level up, then the line "}" + suffix; nothing at all at level 0.
    void LeaveScope(std::string_view suffix = {});

    // Function index of the program; an index outside the list fails with IndexOutOfRange.
    const StructuredFunction& GetFunction(int index) const;

    const std::string& Text() const { return text_; }
    int Level() const { return level_; }

    // level copies of four spaces.
    static std::string GetIndentation(int level);

private:
    std::string text_;
    std::string indentation_;
    int level_ = 0;
};

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Glsl
