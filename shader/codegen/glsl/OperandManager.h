#pragma once

// Names of syntax-tree operands, and the value type of every node.

#include <string>
#include <unordered_map>

#include "shader/codegen/glsl/AstTypes.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Glsl {

class CodeGenContext;

class OperandManager {
public:
    // "temp_" + the number of locals named so far; naming an operand twice fails with
    // ArgumentException.
    std::string DeclareLocal(const AstOperand* operand);

    // Argument "a<n>", constant an int literal, local its name (an undeclared one fails with
    // InvalidOperationException), undefined "undef"; other operand types fail with
    // ArgumentException "Invalid operand type ...".
    std::string GetExpression(const CodeGenContext& context, const AstOperand* operand) const;

    static std::string GetArgumentName(int index);

    // The value type of any node: memory accesses by what they access, calls by the callee,
    // other operations by the instruction table, arguments by the current function.
    static AggregateType GetNodeDestType(const CodeGenContext& context, const AstNode* node);

private:
    std::unordered_map<const AstOperand*, std::string> locals_;
};

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Glsl
