#pragma once

// The entry of the GLSL back end: a structured program becomes the source text of one GLSL
// program.

#include <optional>
#include <string>
#include <string_view>

#include "shader/codegen/glsl/CodeGenContext.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Glsl::GlslGenerator {

// The whole program text: declarations, then the functions. The program is only read; what the
// parameters refer to must outlive the call.
std::string Generate(const StructuredProgramInfo& info, const Translation::CodeGenParameters& parameters);

// After the declarations: one prototype per function 1..n-1, then each of them in full under
// its own name after an empty line, one more empty line, and function 0 under the name "main".
// A program without functions fails with IndexOutOfRange.
void PrintFunctions(CodeGenContext& context);

// One function: signature, "{", its locals, its body, "}". funcName, when given, replaces the
// function's name; the body is printed as the entry's when that name is "main".
void PrintFunction(CodeGenContext& context, const StructuredFunction& function,
                   std::optional<std::string_view> funcName = std::nullopt);

// "<return type> <name>(<type> a0, ..., out <type> a<n>)" without a semicolon.
std::string GetFunctionSignature(CodeGenContext& context, const StructuredFunction& function,
                                 std::optional<std::string_view> funcName = std::nullopt);

// The statements of a main block and of every block nested in it. Without divergent barriers,
// a barrier that is not in the entry's own main block before any return is dropped and logged.
void PrintBlock(CodeGenContext& context, AstBlock* block, bool isMainFunction);

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Glsl::GlslGenerator
