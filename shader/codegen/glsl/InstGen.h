#pragma once

// Expressions of syntax-tree nodes, by the instruction table.

#include <optional>
#include <string>

#include "shader/codegen/glsl/AstTypes.h"
#include "shader/translator/ShaderProperties.h"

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
// Source index, which must be a constant operand; otherwise InvalidOperationException naming
// the input ("which") and the operation.
const AstOperand* ConstantSource(const AstOperation* operation, std::size_t index, const char* which);

// The field a constant or storage buffer access names by its sources 0 (binding) and 1 (field):
// no buffer with the binding fails with InvalidOperationException "No ... buffer has binding
// ...", a field outside the buffer with IndexOutOfRange.
struct BufferField {
    const StructuredIr::BufferDefinition& Buffer;
    const StructuredIr::StructureField& Field;
};
BufferField AccessedBufferField(const CodeGenContext& context, const AstOperation* operation);
// The local or shared memory an access names by its source 0; none with that id fails with
// InvalidOperationException "No ... memory has id ...".
const StructuredIr::MemoryDefinition& AccessedMemory(const CodeGenContext& context, const AstOperation* operation);

// Source index as the type the instruction expects for it.
std::string SourceAsExpected(CodeGenContext& context, const AstOperation* operation, std::size_t index);

}  // namespace InstGen
}  // namespace Vesmorn::Graphics::Shader::CodeGen::Glsl
