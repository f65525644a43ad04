/*
 * Builds the GLSL text that turns a value of one scalar type into another. The node form prints a
 * constant straight as a literal where the formatter can; otherwise it generates the expression
 * and passes its text to the string form, which picks the cast from the pair of types. Booleans
 * travel as integers with all bits set for true, so a boolean going to FP32 first becomes an S32
 * select and then passes through intBitsToFloat.
 */
#include "shader/codegen/glsl/TypeConversion.h"

#include <fmt/format.h>

#include "shader/codegen/glsl/CodeGenContext.h"
#include "shader/codegen/glsl/InstGen.h"
#include "shader/codegen/glsl/InstGenHelper.h"
#include "shader/codegen/glsl/NumberFormatter.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Glsl::TypeConversion {

namespace {
using A = AggregateType;
using I = IR::Instruction;

std::string Wrap(std::string_view expr, const AstNode* node, I parent, bool isLeft) {
    if (InstGenHelper::NeedsParenthesis(node, parent, InstGenHelper::GetInstructionInfo(parent), isLeft)) {
        return fmt::format("({})", expr);
    }
    return std::string(expr);
}
}  // namespace

std::string ReinterpretCast(CodeGenContext& context, const AstNode* node, AggregateType srcType,
                            AggregateType dstType) {
    const AstOperand* operand = StructuredIr::AsOperand(node);
    if (operand != nullptr && operand->Type == IR::OperandType::Constant) {
        std::string literal;
        // The stored 32 bits are formatted as dstType directly, so srcType plays no part for such
        // a constant. When no literal exists, the general path below takes over.
        if (NumberFormatter::TryFormat(operand->Value, dstType, literal)) {
            return literal;
        }
    }
    const std::string expr = InstGen::GetExpression(context, node);
    return ReinterpretCast(expr, node, srcType, dstType);
}

std::string ReinterpretCast(std::string_view expr, const AstNode* node, AggregateType srcType, AggregateType dstType) {
    if (srcType == dstType) {
        return std::string(expr);
    }
    if (srcType == A::FP32) {
        switch (dstType) {
        // This tests the bits and not the number: -0.0 has the bits 0x80000000 and therefore
        // counts as true.
        case A::Bool: return fmt::format("(floatBitsToInt({}) != 0)", expr);
        case A::S32: return fmt::format("floatBitsToInt({})", expr);
        case A::U32: return fmt::format("floatBitsToUint({})", expr);
        default: break;
        }
    } else if (dstType == A::FP32) {
        switch (srcType) {
        case A::Bool: return fmt::format("intBitsToFloat({})", ReinterpretBoolToInt(expr, node, A::S32));
        case A::S32: return fmt::format("intBitsToFloat({})", expr);
        case A::U32: return fmt::format("uintBitsToFloat({})", expr);
        default: break;
        }
    } else if (srcType == A::Bool) {
        return ReinterpretBoolToInt(expr, node, dstType);
    } else if (dstType == A::Bool) {
        // The text becomes the left operand of !=, so it gets parentheses only where that
        // operator's precedence calls for them.
        return fmt::format("({} != 0)", Wrap(expr, node, I::CompareNotEqual, true));
    } else if (dstType == A::S32) {
        return fmt::format("int({})", expr);
    } else if (dstType == A::U32) {
        return fmt::format("uint({})", expr);
    }
    ThrowArgument(
        fmt::format("Invalid reinterpret cast from \"{}\" to \"{}\".", EnumToString(srcType), EnumToString(dstType)));
}

std::string ReinterpretBoolToInt(std::string_view expr, const AstNode* node, AggregateType dstType) {
    const std::string trueText = NumberFormatter::FormatInt(-1, dstType);
    const std::string falseText = NumberFormatter::FormatInt(0, dstType);
    // The outer parentheses let callers put the select inside a larger expression without checking
    // precedence again.
    return fmt::format("({} ? {} : {})", Wrap(expr, node, I::ConditionalSelect, false), trueText, falseText);
}

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Glsl::TypeConversion
