/*
 * Lowers a matrix multiply-add to a call of a helper made for one memory. RunPass accepts just the
 * exact operand layout it can forward, takes the function id from the constant memory id, and lets
 * ReplaceWithCall swap the node.
 */
#include "shader/translation/Transforms/TensorPass.h"

#include <vector>

#include "shader/translation/Transforms/HelperCall.h"

namespace Vesmorn::Graphics::Shader::Translation::Transforms {

namespace IR = IntermediateRepresentation;

namespace {

// Sources after the memory id, so a matching operation has 11 in total.
constexpr int OperandSources = 10;

}  // namespace

bool TensorPass::IsEnabled(IGpuAccessor&, ShaderStage, TargetLanguage, FeatureFlags) { return true; }

IR::INode* TensorPass::RunPass(TransformContext& context, IR::INode* node) {
    IR::Operation* operation = static_cast<IR::Operation*>(node);
    if (operation->Instruction != IR::Instruction::MatrixMultiplyAdd ||
        operation->SourcesCount() != OperandSources + 1 || operation->DestsCount() != 2 ||
        operation->GetSource(0)->Type != IR::OperandType::Constant) {
        return node;
    }
    const int memoryId = operation->GetSource(0)->Value;
    const int function = Helpers(context).GetOrCreateFunctionId(HelperFunctionName::Hmma16816F16, memoryId);
    // Skips source 0, which the function id already stands for.
    const std::vector<IR::Operand*> inputs(operation->Sources().begin() + 1, operation->Sources().end());
    IR::Operand* first = operation->GetDest(0);
    IR::Operand* second = operation->GetDest(1);
    // The first destination is the call's result, the second an output argument.
    return ReplaceWithCall(context, node, function, first, inputs, {second});
}

}  // namespace Vesmorn::Graphics::Shader::Translation::Transforms
