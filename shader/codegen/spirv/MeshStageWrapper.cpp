#include "shader/codegen/spirv/MeshStageWrapper.h"

#include "shader/codegen/spirv/MeshStageOps.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::MeshStageWrapper {

void Generate(CodeGenContext& context, SpvInstruction* body, MeshStage& stage) {
    auto stageMemory = context.SharedMemories.find(stage.StageMemoryId);
    if (stageMemory == context.SharedMemories.end()) {
        ThrowInvalidOperation("task or mesh shader without its stage memory");
    }
    if (stage.AsCompute) {
        GenerateAsCompute(context, body, stage, stageMemory->second);
        return;
    }
    ThrowNotImplemented(stage.IsTask ? "Task stage" : "Mesh stage");
}

void AddMeshEntryPoint(CodeGenContext& context, SpvInstruction* function, const MeshStage& stage,
                       int32_t outputVertices) {
    const SG::ExecutionModel model = stage.IsTask ? SG::ExecutionModel::TaskEXT : SG::ExecutionModel::MeshEXT;
    const std::vector<SpvInstruction*>& interfaces = context.GlobalVariables();
    context.AddEntryPoint(model, function, "main", interfaces);
    context.AddExecutionMode(function, SG::ExecutionMode::LocalSize, {SG::Lit(stage.Threads), SG::Lit(1), SG::Lit(1)});
    if (stage.IsTask) {
        return;
    }
    context.AddExecutionMode(function, SG::ExecutionMode::OutputVertices, {SG::Lit(outputVertices)});
    context.AddExecutionMode(function, SG::ExecutionMode::OutputPrimitivesEXT, {SG::Lit(stage.MaxPrimitives)});
    const SG::ExecutionMode topology = stage.PrimitiveVertices == 1   ? SG::ExecutionMode::OutputPoints
                                       : stage.PrimitiveVertices == 2 ? SG::ExecutionMode::OutputLinesEXT
                                                                      : SG::ExecutionMode::OutputTrianglesEXT;
    context.AddExecutionMode(function, topology);
}

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::MeshStageWrapper
