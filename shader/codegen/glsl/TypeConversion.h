#pragma once

// Moves a value between the types the IR thinks in: bit reinterpretation between floats and
// integers, comparisons with zero for booleans, selects for booleans as integers.

#include <string>
#include <string_view>

#include "shader/codegen/glsl/AstTypes.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Glsl {

class CodeGenContext;

namespace TypeConversion {

// The node as dstType: a constant that has a literal of dstType prints as that literal;
// anything else is the node's expression cast by the text form.
std::string ReinterpretCast(CodeGenContext& context, const AstNode* node, AggregateType srcType, AggregateType dstType);
// expr (the text of node, of type srcType) as dstType. Casts between FP32 and anything but
// Bool, S32 and U32, and other impossible pairs fail with ArgumentException.
std::string ReinterpretCast(std::string_view expr, const AstNode* node, AggregateType srcType, AggregateType dstType);
// "(expr ? -1 : 0)" in the literals of dstType (S32 or U32; another type fails).
std::string ReinterpretBoolToInt(std::string_view expr, const AstNode* node, AggregateType dstType);

}  // namespace TypeConversion
}  // namespace Vesmorn::Graphics::Shader::CodeGen::Glsl
