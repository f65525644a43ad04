/*
 * Builds GLSL expression text for subgroup ballot and shuffle, packing, vector element access,
 * calls and the interlock brackets. An operation generator first turns the operation's sources
 * into text, converted where a type is required, and then places that text in a GLSL built-in or
 * function call. Host capabilities select between the ARB and KHR spellings and decide whether
 * there is any interlock text. Bad component indices and a call without a callee operand end in an
 * exception rather than in malformed text.
 */
#include "shader/codegen/glsl/InstGenMisc.h"

#include <fmt/format.h>

#include "shader/codegen/glsl/CodeGenContext.h"
#include "shader/codegen/glsl/InstGen.h"
#include "shader/codegen/glsl/OperandManager.h"
#include "shader/codegen/glsl/TypeConversion.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Glsl {

namespace {
using A = AggregateType;

const char* const ComponentLetters[] = {"x", "y", "z", "w"};

// Turns a component number into its swizzle letter, so 2 gives "z". The range check must come
// first because the index goes straight into a four-entry table; parameter only names the argument
// in the exception.
const char* ComponentLetter(std::int32_t index, std::string_view parameter) {
    if (index < 0 || index > 3) {
        ThrowArgumentOutOfRange(parameter);
    }
    return ComponentLetters[index];
}

// The source type comes from GetNodeDestType, so a caller names only the type it wants.
std::string Cast(CodeGenContext& context, const AstNode* node, A dstType) {
    return TypeConversion::ReinterpretCast(context, node, OperandManager::GetNodeDestType(context, node), dstType);
}

std::string Expected(CodeGenContext& context, const AstOperation* operation, std::size_t index) {
    return InstGen::SourceAsExpected(context, operation, index);
}
}  // namespace

namespace InstGenBallot {
std::string Ballot(CodeGenContext& context, const AstOperation* operation) {
    const std::string value = Expected(context, operation, 0);
    const char* letter = ComponentLetter(operation->Index, "index");
    if (context.HostCapabilities.SubgroupOperations) {
        // ballotARB yields one 64-bit mask, which has to be split into 32-bit words before a
        // letter can select one; subgroupBallot already yields a uvec4.
        return fmt::format("unpackUint2x32(ballotARB({})).{}", value, letter);
    }
    return fmt::format("subgroupBallot({}).{}", value, letter);
}
}  // namespace InstGenBallot

namespace InstGenShuffle {
std::string Shuffle(CodeGenContext& context, const AstOperation* operation) {
    // Reading both sources into locals fixes the order, value before lane; as arguments of a
    // single call their evaluation order would be unspecified.
    const std::string value = Cast(context, InstGen::Source(operation, 0), A::FP32);
    const std::string lane = Cast(context, InstGen::Source(operation, 1), A::U32);
    if (context.HostCapabilities.SubgroupOperations) {
        return fmt::format("readInvocationARB({}, {})", value, lane);
    }
    return fmt::format("subgroupShuffle({}, {})", value, lane);
}
}  // namespace InstGenShuffle

namespace InstGenPacking {
std::string PackDouble2x32(CodeGenContext& context, const AstOperation* operation) {
    const std::string low = Expected(context, operation, 0);
    const std::string high = Expected(context, operation, 1);
    // Source 0 becomes the x component and therefore the low 32 bits of the double.
    return fmt::format("packDouble2x32(uvec2({}, {}))", low, high);
}

std::string PackHalf2x16(CodeGenContext& context, const AstOperation* operation) {
    const std::string low = Expected(context, operation, 0);
    const std::string high = Expected(context, operation, 1);
    // As with doubles, x is the low part: source 0 fills bits 0 to 15 and source 1 bits 16 to 31.
    return fmt::format("packHalf2x16(vec2({}, {}))", low, high);
}

std::string UnpackDouble2x32(CodeGenContext& context, const AstOperation* operation) {
    const std::string value = Expected(context, operation, 0);
    // The built-in returns both words, so the suffix picks one: Index 1 gives
    // "unpackDouble2x32(v).y", the high word.
    return fmt::format("unpackDouble2x32({}){}", value, GetMask(operation->Index));
}

std::string UnpackHalf2x16(CodeGenContext& context, const AstOperation* operation) {
    const std::string value = Expected(context, operation, 0);
    return fmt::format("unpackHalf2x16({}){}", value, GetMask(operation->Index));
}

std::string GetMask(int index) {
    if (index < 0 || index > 1) {
        ThrowArgumentOutOfRange("index");
    }
    return index == 0 ? ".x" : ".y";
}
}  // namespace InstGenPacking

namespace InstGenVector {
std::string VectorExtract(CodeGenContext& context, const AstOperation* operation) {
    const AstNode* vectorNode = InstGen::Source(operation, 0);
    const std::string vector = InstGen::GetExpression(context, vectorNode);
    const AstNode* indexNode = InstGen::Source(operation, 1);
    const AstOperand* index = StructuredIr::AsOperand(indexNode);
    // A constant index can be checked now: 3 gives "v.w" and 4 throws. A computed index is known
    // only when the shader runs, so it takes the bracket form without a check.
    if (index != nullptr && index->Type == IR::OperandType::Constant) {
        return fmt::format("{}.{}", vector, ComponentLetter(index->Value, "index"));
    }
    return fmt::format("{}[{}]", vector, Expected(context, operation, 1));
}
}  // namespace InstGenVector

namespace InstGenCall {
std::string Call(CodeGenContext& context, const AstOperation* operation) {
    // An empty source list and a first source that is not an operand both end up as null, so one
    // check covers them.
    const AstOperand* callee = operation->Sources.empty() ? nullptr : StructuredIr::AsOperand(operation->Sources[0]);
    if (callee == nullptr) {
        ThrowInvalidOperation("The first source of a call must be the function's index.");
    }
    const StructuredFunction& function = context.GetFunction(callee->Value);
    std::string args;
    for (std::size_t i = 1; i < operation->Sources.size(); i++) {
        if (i != 1) {
            args += ", ";
        }
        // Source 0 is the callee, so source i supplies argument i - 1. With sources callee, p and
        // q the result is "name(p, q)"; with the callee alone it is "name()".
        args += Cast(context, operation->Sources[i], function.GetArgumentType(static_cast<int>(i - 1)));
    }
    return fmt::format("{}({})", function.Name, args);
}
}  // namespace InstGenCall

namespace InstGenFSI {
std::optional<std::string> FSIBegin(CodeGenContext& context) {
    // Interlock is tested before ordering, and FSIEnd tests interlock alone. This keeps the
    // brackets paired: an end is produced exactly when the begin was the interlock form, since the
    // ordering form has no closing call.
    if (context.HostCapabilities.FragmentInterlock) {
        return "beginInvocationInterlockARB()";
    }
    if (context.HostCapabilities.FragmentOrdering) {
        return "beginFragmentShaderOrderingINTEL()";
    }
    return std::nullopt;
}

std::optional<std::string> FSIEnd(CodeGenContext& context) {
    if (context.HostCapabilities.FragmentInterlock) {
        return "endInvocationInterlockARB()";
    }
    return std::nullopt;
}
}  // namespace InstGenFSI

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Glsl
