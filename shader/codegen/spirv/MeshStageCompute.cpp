#include "shader/codegen/spirv/MeshStageWrapper.h"

#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::MeshStageWrapper {

// Not built yet: fails with NotImplementedException.
void GenerateAsCompute(CodeGenContext& context, SpvInstruction* body, MeshStage& stage, SpvInstruction* stageMemory) {
    (void)context;
    (void)body;
    (void)stageMemory;
    ThrowNotImplemented(stage.IsTask ? "Task stage as compute" : "Mesh stage as compute");
}

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::MeshStageWrapper
