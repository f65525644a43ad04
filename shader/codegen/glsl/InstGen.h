#pragma once

// Expressions of syntax-tree nodes, by the instruction table.

#include <optional>
#include <string>

#include "shader/codegen/glsl/AstTypes.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Glsl {

class CodeGenContext;

namespace InstGen {

// The text of an operation or operand; any other node fails with ArgumentException
// "Invalid node type ...". An operation without text gives the empty text.
std::string GetExpression(CodeGenContext& context, const AstNode* node);

// The operation's expression; none only for the interlock brackets a host cannot print. Rows
// that are empty, operators of more than three operands and special rows without a generator
// fail with InvalidOperationException "Unexpected instruction type ...".
std::optional<std::string> GetExpression(CodeGenContext& context, const AstOperation* operation);

// Source index of operation, bounds-checked (IndexOutOfRange).
const AstNode* Source(const AstOperation* operation, std::size_t index);
// Source index as the type the instruction expects for it.
std::string SourceAsExpected(CodeGenContext& context, const AstOperation* operation, std::size_t index);

}  // namespace InstGen
}  // namespace Vesmorn::Graphics::Shader::CodeGen::Glsl
