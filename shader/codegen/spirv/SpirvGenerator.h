#pragma once

// The entry of the SPIR-V back end: a structured program becomes the bytes of one SPIR-V module
// for Vulkan (1.3; 1.4 with a task or mesh stage).

#include <cstdint>
#include <vector>

#include "shader/codegen/spirv/CodeGenContext.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::SpirvGenerator {

// Builds the whole module on the calling thread and writes it. The builder pools are rented
// for the call and returned after success. Fails with the typed failures of the generators.
// The program is only read; what the parameters refer to must outlive the call.
std::vector<uint8_t> Generate(const StructuredProgramInfo& program, const Translation::CodeGenParameters& parameters);

// Generates program function `index` (its OpFunction was declared); for function 0 of a stage
// without a mesh plan it also adds the entry point and execution modes.
void GenerateFunction(CodeGenContext& context, const StructuredProgramInfo& program, int index);

// The body of one main block: statements, labels and structured branches.
void GenerateBlock(CodeGenContext& context, AstBlock* mainBlock);

// Shader stage to execution model; another stage fails with ArgumentException.
SG::ExecutionModel ConvertStage(ShaderStage stage);

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::SpirvGenerator
