#pragma once

// What stands before the functions of a GLSL program, and the GLSL names of value types.

#include <string>

#include "shader/translator/AggregateType.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Glsl {

class CodeGenContext;

namespace Declarations {

// "float", "ivec3", "bool", ...; FP32 types get "precise " when precise is allowed and the host
// has no reduced precision. Vectors of Void, and any other value (the Array flag included), fail
// with ArgumentException "Invalid variable type ...".
std::string GetVarTypeName(const CodeGenContext& context, AggregateType type, bool precise = true);

}  // namespace Declarations
}  // namespace Vesmorn::Graphics::Shader::CodeGen::Glsl
