/*
 * Turns one IR operation into a Call of a generated helper function. A pass takes a function id
 * from the manager that Helpers returns, then hands ReplaceWithCall the operands of the old
 * operation. The new call takes the old node's place in the list and is returned to the pass.
 */
#include "shader/translation/Transforms/HelperCall.h"

#include <vector>

#include "shader/translation/Optimizations/Utils.h"
#include "shader/translator/IntermediateRepresentation/OperandHelper.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::Translation::Transforms {

namespace IR = IntermediateRepresentation;

HelperFunctionManager& Helpers(TransformContext& context) {
    if (context.Hfm == nullptr) {
        throw TranslatorException(FailureKind::InvalidOperation,
                                  "No helper-function manager for the transform passes.");
    }
    return *context.Hfm;
}

IR::INode* ReplaceWithCall(TransformContext& context, IR::INode* node, int functionId, IR::Operand* dest,
                           IR::OperandView sources, IR::OperandView outputs) {
    std::vector<IR::Operand*> all;
    // One extra slot holds the function id: three sources and one output make five call sources.
    all.reserve(sources.size() + outputs.size() + 1);
    all.push_back(IR::OperandHelper::Const(context.Arena, functionId));
    all.insert(all.end(), sources.begin(), sources.end());
    all.insert(all.end(), outputs.begin(), outputs.end());
    IR::Operation* call = dest != nullptr ? IR::Operation::New(context.Arena, IR::Instruction::Call, 0, {dest}, all)
                                          : IR::Operation::New(context.Arena, IR::Instruction::Call, 0, {}, all);
    // Outputs travel among the call's sources, so their assigning node is set by hand here.
    for (IR::Operand* output : outputs) {
        if (output != nullptr && output->Type == IR::OperandType::LocalVariable) {
            output->Assigner = call;
        }
    }
    IR::Operation* operation = static_cast<IR::Operation*>(node);
    // The old node marks the insertion point, so it is deleted last.
    node->List()->AddBefore(node, call);
    Optimizations::Utils::DeleteNode(node, operation);
    return call;
}

}  // namespace Vesmorn::Graphics::Shader::Translation::Transforms
