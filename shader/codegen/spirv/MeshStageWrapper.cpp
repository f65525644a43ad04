#include "shader/codegen/spirv/MeshStageWrapper.h"

#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::MeshStageWrapper {

void Generate(CodeGenContext& context, SpvInstruction* mainFunction, MeshStage& meshStage) {
    (void)context;
    (void)mainFunction;
    ThrowNotImplemented(meshStage.IsTask ? "Task stage" : "Mesh stage");
}

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::MeshStageWrapper
