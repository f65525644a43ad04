#include "shader/instructions/InstEmitHelper.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmitHelper {

Operand* GetPredicate(EmitterContext& context, int index, bool invert) {
    Operand* predicate = context.Register(index, Decoders::RegisterType::Predicate);
    if (invert) {
        predicate = context.BitwiseNot(predicate);
    }
    return predicate;
}

void SetDest(EmitterContext& context, Operand* value, int rd, bool isFP64) {
    if (!isFP64) {
        Operand* dest = context.Register(rd, Decoders::RegisterType::General);
        context.Copy(dest, value);
        return;
    }
    Operand* low = context.UnpackDouble2x32(value, 0);
    Operand* lowDest = context.Register(rd, Decoders::RegisterType::General);
    context.Copy(lowDest, low);
    Operand* high = context.UnpackDouble2x32(value, 1);
    Operand* highDest = context.Register(rd | 1, Decoders::RegisterType::General);
    context.Copy(highDest, high);
}

Operand* ZeroExtendTo32(EmitterContext& context, Operand* value, int size) {
    const std::uint32_t mask = 0xFFFFFFFFu >> (static_cast<std::uint32_t>(32 - size) & 31u);
    Operand* maskOperand = context.Const(mask);
    return context.BitwiseAnd(value, maskOperand);
}

} // namespace Vesmorn::Graphics::Shader::Instructions::InstEmitHelper
