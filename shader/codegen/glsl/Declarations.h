#pragma once

// What stands before the functions of a GLSL program: version, extensions, resources, stage
// layouts, user attributes and helper sources; and the GLSL names of value types.

#include <string>
#include <string_view>
#include <vector>

#include "shader/codegen/glsl/AstTypes.h"
#include "shader/structured_ir/StructuredProgramInfo.h"
#include "shader/translator/AggregateType.h"
#include "shader/translator/ShaderProperties.h"
#include "shader/translator/ShaderStage.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Glsl {

class CodeGenContext;

namespace Declarations {

// "float", "ivec3", "bool", ...; FP32 types get "precise " when precise is allowed and the host
// has no reduced precision. Vectors of Void, and any other value (the Array flag included), fail
// with ArgumentException "Invalid variable type ...".
std::string GetVarTypeName(const CodeGenContext& context, AggregateType type, bool precise = true);

// The whole declaration part, at scope level 0. The header enables the extension of every
// subgroup call the program prints.
void Declare(CodeGenContext& context, const StructuredProgramInfo& info);
// One helper source from the embedded resources, with the host's subgroup names; a missing
// resource fails with InvalidOperationException.
void AppendHelperFunction(CodeGenContext& context, std::string_view resourcePath);

// keyword: "uniform" for constant buffers, "buffer" for storage buffers.
void DeclareBuffers(CodeGenContext& context, const std::vector<const StructuredIr::BufferDefinition*>& buffers,
                    std::string_view keyword);
void DeclareMemories(CodeGenContext& context, const std::vector<const StructuredIr::MemoryDefinition*>& memories,
                     bool isShared);
void DeclareSamplers(CodeGenContext& context, const std::vector<const StructuredIr::TextureDefinition*>& definitions);
void DeclareImages(CodeGenContext& context, const std::vector<const StructuredIr::TextureDefinition*>& definitions);

void DeclareInputAttributes(CodeGenContext& context, const std::vector<StructuredIr::IoDefinition>& inputs);
void DeclareInputAttribute(CodeGenContext& context, int location, int component);
void DeclareInputAttributesPerPatch(CodeGenContext& context, const std::vector<StructuredIr::IoDefinition>& inputs);
void DeclareInputAttributePerPatch(CodeGenContext& context, int index);
void DeclareOutputAttributes(CodeGenContext& context, const std::vector<StructuredIr::IoDefinition>& outputs);
void DeclareOutputAttribute(CodeGenContext& context, int location, int component);
void DeclareOutputDualSourceBlendAttribute(CodeGenContext& context, int location);
void DeclareOutputAttributesPerPatch(CodeGenContext& context, const std::vector<StructuredIr::IoDefinition>& outputs);
void DeclareOutputAttributePerPatch(CodeGenContext& context, int index);

// User attributes of this direction are per-vertex arrays ("[]"): inputs of both tessellation
// stages and geometry, outputs of tessellation control.
bool IsArrayAttributeGlsl(ShaderStage stage, bool isOutput);

}  // namespace Declarations
}  // namespace Vesmorn::Graphics::Shader::CodeGen::Glsl
