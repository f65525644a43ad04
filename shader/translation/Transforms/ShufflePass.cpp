/*
 * Lowers the four shuffle instructions to helper calls. RunPass maps the instruction to a helper
 * name, requests the function for the host's subgroup size and replaces the node with a call that
 * delivers both the shuffled value and the valid flag.
 */
#include "shader/translation/Transforms/ShufflePass.h"

#include "shader/translation/Transforms/HelperCall.h"
#include "shader/translator/IGpuAccessor.h"

namespace Vesmorn::Graphics::Shader::Translation::Transforms {

namespace IR = IntermediateRepresentation;
using IR::Instruction;

bool ShufflePass::IsEnabled(IGpuAccessor&, ShaderStage, TargetLanguage, FeatureFlags usedFeatures) {
    return HasFlag(usedFeatures, FeatureFlags::Shuffle);
}

IR::INode* ShufflePass::RunPass(TransformContext& context, IR::INode* node) {
    IR::Operation* operation = static_cast<IR::Operation*>(node);
    HelperFunctionName name;
    switch (operation->Instruction) {
    case Instruction::Shuffle: name = HelperFunctionName::Shuffle; break;
    case Instruction::ShuffleDown: name = HelperFunctionName::ShuffleDown; break;
    case Instruction::ShuffleUp: name = HelperFunctionName::ShuffleUp; break;
    case Instruction::ShuffleXor: name = HelperFunctionName::ShuffleXor; break;
    default: return node;
    }
    // Checked before Helpers is called, so an operation of another shape creates no function.
    if (operation->SourcesCount() != 3 || operation->DestsCount() != 2) {
        return node;
    }
    // The size goes into the function lookup and not into the arguments.
    const int subgroupSize = context.GpuAccessor.QueryHostSubgroupSize();
    const int function = Helpers(context).GetOrCreateShuffleFunctionId(name, subgroupSize);
    IR::Operand* result = operation->GetDest(0);
    IR::Operand* valid = operation->GetDest(1);
    // A call has one destination here, so the second result is passed as an output argument.
    return ReplaceWithCall(context, node, function, result,
                           {operation->GetSource(0), operation->GetSource(1), operation->GetSource(2)}, {valid});
}

}  // namespace Vesmorn::Graphics::Shader::Translation::Transforms
