#pragma once

// Wraps function 0 of a task or mesh stage into its own "main" entry: a native task or mesh
// shader (SPV_EXT_mesh_shader), or a compute shader writing the emulation buffer.

#include <cstdint>

#include "shader/codegen/spirv/CodeGenContext.h"
#include "shader/translator/MeshStage.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::MeshStageWrapper {

// Called once after every program function is generated. body is function 0's OpFunction. Adds
// the stage's outputs, the wrapper "main" (zero the stage memory, copy the task payload in, call
// body, copy the stage memory out) and its entry point. Fails with InvalidOperationException
// when the shared memory StageMemoryId or the ThreadId input was not declared. Hands a plan with
// AsCompute to GenerateAsCompute.
void Generate(CodeGenContext& context, SpvInstruction* body, MeshStage& stage);

// The emulation as a GLCompute shader; stageMemory is the Workgroup variable Generate found.
void GenerateAsCompute(CodeGenContext& context, SpvInstruction* body, MeshStage& stage, SpvInstruction* stageMemory);

// OpEntryPoint "main" (TaskEXT or MeshEXT) over every global variable in declaration order,
// LocalSize (Threads, 1, 1) and, for a mesh, OutputVertices (outputVertices), OutputPrimitivesEXT
// and the output topology.
void AddMeshEntryPoint(CodeGenContext& context, SpvInstruction* function, const MeshStage& stage,
                       int32_t outputVertices);

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::MeshStageWrapper
