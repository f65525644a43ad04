/*
 * Finds FP32 divisions of constant 1.0 by the result of an FP32 add with a constant, and marks
 * that add as precise. The division stays unchanged and no operation is inserted.
 */
#include "shader/translation/Transforms/ForcePreciseEnable.h"

#include "shader/translator/IGpuAccessor.h"
#include "shader/translator/IntermediateRepresentation/Operation.h"

namespace Vesmorn::Graphics::Shader::Translation::Transforms {

namespace IR = IntermediateRepresentation;
using IR::Instruction;

bool ForcePreciseEnable::IsEnabled(IGpuAccessor& gpuAccessor, ShaderStage stage, TargetLanguage, FeatureFlags) {
    return stage == ShaderStage::Fragment && gpuAccessor.QueryHostReducedPrecision();
}

IR::INode* ForcePreciseEnable::RunPass(TransformContext&, IR::INode* node) {
    IR::Operation* operation = static_cast<IR::Operation*>(node);
    if (operation->Instruction != (Instruction::Divide | Instruction::FP32) || operation->SourcesCount() != 2) {
        return node;
    }
    const IR::Operand* dividend = operation->GetSource(0);
    // The negated comparison also turns away a NaN dividend.
    if (dividend->Type != IR::OperandType::Constant || !(dividend->AsFloat() == 1.0f)) {
        return node;
    }
    // The divisor may have no assigning operation, hence the null check. Only a constant in the
    // second source matches: x + c is marked, c + x is not.
    IR::Operation* add = IR::As<IR::Operation>(operation->GetSource(1)->Assigner);
    if (add != nullptr && add->Instruction == (Instruction::Add | Instruction::FP32) && add->SourcesCount() == 2 &&
        add->GetSource(1)->Type == IR::OperandType::Constant) {
        add->Precise = true;
    }
    return node;
}

}  // namespace Vesmorn::Graphics::Shader::Translation::Transforms
