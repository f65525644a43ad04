#pragma once

// Wraps function 0 of a task or mesh stage into its own "main" entry (native or as compute).

#include "shader/codegen/spirv/CodeGenContext.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::MeshStageWrapper {

// Not built yet: fails with NotImplementedException.
void Generate(CodeGenContext& context, SpvInstruction* mainFunction, MeshStage& meshStage);

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::MeshStageWrapper
