#pragma once

// The GLSL variable that holds each IR input or output: a built-in, a subgroup mask or
// invocation id in its KHR or ARB form, or a user attribute variable of the declarations.

#include <cstdint>
#include <string>
#include <utility>

#include "shader/translator/AggregateType.h"
#include "shader/translator/HostCapabilities.h"
#include "shader/translator/IntermediateRepresentation/IoVariable.h"
#include "shader/translator/ShaderDefinitions.h"
#include "shader/translator/ShaderStage.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Glsl::IoMap {

namespace IR = ::Vesmorn::Graphics::Shader::IntermediateRepresentation;

// (name, type) of the variable; an unmapped variable gives an empty name and type Invalid.
// The ARB forms are chosen by host.SubgroupOperations.
std::pair<std::string, AggregateType> GetGlslVariable(const Translation::ShaderDefinitions& definitions,
                                                      const HostCapabilities& host, IR::IoVariable ioVariable,
                                                      std::int32_t location, std::int32_t component, bool isOutput,
                                                      bool isPerPatch);

// True for the built-ins of the per-vertex block (reached through gl_in[] / gl_out[]): outputs
// of tessellation control, inputs of tessellation control, tessellation evaluation and geometry.
bool IsPerVertexBuiltIn(ShaderStage stage, IR::IoVariable ioVariable, bool isOutput);

std::pair<std::string, AggregateType>
GetFragmentOutputColorVariableName(const Translation::ShaderDefinitions& definitions, std::int32_t location);
std::pair<std::string, AggregateType> GetPrimitiveIdVariableName(ShaderStage stage, bool isOutput);
std::pair<std::string, AggregateType> GetSubgroupMaskVariableName(bool arb, const char* cc);
std::pair<std::string, AggregateType> GetSubgroupInvocationIdVariableName(bool arb);
std::pair<std::string, AggregateType> GetUserDefinedVariableName(const Translation::ShaderDefinitions& definitions,
                                                                 std::int32_t location, std::int32_t component,
                                                                 bool isOutput, bool isPerPatch);

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Glsl::IoMap
