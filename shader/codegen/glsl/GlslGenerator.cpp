/*
 * Writes a structured program as GLSL text by appending lines to a single CodeGenContext: the
 * declarations first, then the functions, then the entry as "main". Each function body is a tree
 * of blocks. While PrintBlock walks it, callbacks write the control keywords and braces, and the
 * loop writes the statements that fall between them. Expression text comes from InstGen and type
 * changes from TypeConversion. PrintFunction has to set context.CurrentFunction before the body is
 * printed, because InstGen reads the return type from it when it prints a returned value.
 */
#include "shader/codegen/glsl/GlslGenerator.h"

#include <fmt/format.h>

#include "shader/codegen/glsl/Declarations.h"
#include "shader/codegen/glsl/InstGen.h"
#include "shader/codegen/glsl/NumberFormatter.h"
#include "shader/codegen/glsl/OperandManager.h"
#include "shader/codegen/glsl/TypeConversion.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Glsl::GlslGenerator {

namespace {
using A = AggregateType;
using I = IR::Instruction;

// A constant condition is formatted directly as a Bool from its raw value, so no conversion is
// wrapped around it. Any other condition is cast from its own type, because GLSL accepts only a
// bool in "if" and "while".
std::string ConditionText(CodeGenContext& context, const AstNode* condition) {
    const AstOperand* operand = StructuredIr::AsOperand(condition);
    if (operand != nullptr && operand->Type == IR::OperandType::Constant) {
        std::string text;
        NumberFormatter::TryFormat(operand->Value, A::Bool, text);
        return text;
    }
    return TypeConversion::ReinterpretCast(context, condition, OperandManager::GetNodeDestType(context, condition),
                                           A::Bool);
}

[[noreturn]] void ThrowUnexpectedBlock(AstBlockType type) {
    ThrowInvalidOperation(fmt::format("Found unexpected block type \"{}\".", StructuredIr::ToString(type)));
}

// Accepts the four nested block kinds only. A Main block would end in the default branch, since
// its braces come from PrintFunction. The header line is written before EnterScope so that it
// stays at the outer level.
void BlockEntered(CodeGenContext& context, const AstBlock* block) {
    switch (block->Type) {
    // The condition of a do-while is not read here. BlockLeft prints it, once the body is
    // complete.
    case AstBlockType::DoWhile: context.AppendLine("do"); break;
    case AstBlockType::If:
        context.AppendLine(fmt::format("if ({})", ConditionText(context, block->Condition())));
        break;
    case AstBlockType::Else: context.AppendLine("else"); break;
    case AstBlockType::ElseIf:
        context.AppendLine(fmt::format("else if ({})", ConditionText(context, block->Condition())));
        break;
    default: ThrowUnexpectedBlock(block->Type);
    }
    context.EnterScope();
}

void BlockLeft(CodeGenContext& context, const AstBlock* block) {
    context.LeaveScope();
    // The condition stands outside the body's braces, where names declared inside them would be
    // out of scope. It can still use the function's locals, because PrintFunction declares those
    // at the top of the function.
    if (block->Type == AstBlockType::DoWhile) {
        context.AppendLine(fmt::format("while ({});", ConditionText(context, block->Condition())));
    }
}

// The destination's type decides the form of the source. GLSL would turn an int assigned to a
// float into the nearest number, so a differing type goes through ReinterpretCast and is not left
// to implicit conversion.
void PrintAssignment(CodeGenContext& context, const AstAssignment* assignment) {
    const A dstType = OperandManager::GetNodeDestType(context, assignment->Destination);
    const A srcType = OperandManager::GetNodeDestType(context, assignment->Source());
    const std::string destination = InstGen::GetExpression(context, assignment->Destination);
    const std::string source = TypeConversion::ReinterpretCast(context, assignment->Source(), srcType, dstType);
    context.AppendLine(fmt::format("{} = {};", destination, source));
}
}  // namespace

std::string Generate(const StructuredProgramInfo& info, const Translation::CodeGenParameters& parameters) {
    CodeGenContext context(info, parameters);
    Declarations::Declare(context, info);
    PrintFunctions(context);
    return context.Text();
}

// GLSL needs a function to be declared before it is called, so the prototypes let functions 1 and
// up call each other in any order. With three functions the output is prototypes 1 and 2, bodies 1
// and 2, then "main". With one function both loops are skipped.
void PrintFunctions(CodeGenContext& context) {
    const std::size_t count = context.Info.Functions.size();
    for (std::size_t i = 1; i < count; i++) {
        context.AppendLine(GetFunctionSignature(context, *context.Info.Functions[i]) + ";");
    }
    for (std::size_t i = 1; i < count; i++) {
        context.AppendLine();
        PrintFunction(context, *context.Info.Functions[i]);
    }
    if (count > 0) {
        context.AppendLine();
    }
    PrintFunction(context, context.GetFunction(0), "main");
}

void PrintFunction(CodeGenContext& context, const StructuredFunction& function,
                   std::optional<std::string_view> funcName) {
    context.CurrentFunction = &function;
    context.AppendLine(GetFunctionSignature(context, function, funcName));
    context.EnterScope();
    // Locals are declared ahead of all statements, so a value assigned in one nested block can
    // still be read in another.
    for (const AstOperand* local : function.Locals) {
        const std::string name = context.OperandManager.DeclareLocal(local);
        context.AppendLine(fmt::format("{} {};", Declarations::GetVarTypeName(context, local->VarType), name));
    }
    // The entry is recognised by the name passed in, not by function.Name. A function printed
    // under its own name is never treated as the entry, even if that name is "main".
    PrintBlock(context, function.MainBlock, funcName.has_value() && *funcName == "main");
    context.LeaveScope();
}

std::string GetFunctionSignature(CodeGenContext& context, const StructuredFunction& function,
                                 std::optional<std::string_view> funcName) {
    std::string args;
    const std::size_t inCount = function.InArguments.size();
    for (std::size_t i = 0; i < inCount; i++) {
        if (!args.empty()) {
            args += ", ";
        }
        args += fmt::format("{} {}", Declarations::GetVarTypeName(context, function.InArguments[i]),
                            OperandManager::GetArgumentName(static_cast<int>(i)));
    }
    // Out arguments continue the numbering of the in arguments: with two in and one out, the out
    // argument has index 2 and not 0.
    for (std::size_t j = 0; j < function.OutArguments.size(); j++) {
        if (!args.empty()) {
            args += ", ";
        }
        args += fmt::format("out {} {}", Declarations::GetVarTypeName(context, function.OutArguments[j]),
                            OperandManager::GetArgumentName(static_cast<int>(inCount + j)));
    }
    const std::string_view name = funcName.has_value() ? *funcName : std::string_view(function.Name);
    return fmt::format("{} {}({})", Declarations::GetVarTypeName(context, function.ReturnType), name, args);
}

// Both callbacks must be registered before Visit starts, because they write the block headers and
// closing lines as the walk moves from one block to the next.
void PrintBlock(CodeGenContext& context, AstBlock* block, bool isMainFunction) {
    StructuredIr::AstBlockVisitor visitor(block);
    visitor.OnBlockEntered(
        [&context](StructuredIr::AstBlockVisitor&, const StructuredIr::AstBlockVisitor::BlockVisitationEventArgs& e) {
            BlockEntered(context, e.Block);
        });
    visitor.OnBlockLeft(
        [&context](StructuredIr::AstBlockVisitor&, const StructuredIr::AstBlockVisitor::BlockVisitationEventArgs& e) {
            BlockLeft(context, e.Block);
        });

    const bool divergentBarriers = context.HostCapabilities.DivergentBarriers;
    bool returnSeen = false;
    for (AstNode* node : visitor.Visit()) {
        if (const AstOperation* operation = StructuredIr::AsOperation(node)) {
            if (!divergentBarriers) {
                // A barrier directly in the entry's Main block is kept until the first return. One
                // inside an "if", or anywhere in another function, is dropped, since some
                // invocations might not reach it.
                if (operation->Inst == I::Barrier &&
                    (visitor.Block->Type != AstBlockType::Main || returnSeen || !isMainFunction)) {
                    context.GpuAccessor.Log(
                        "Shader has barrier on potentially divergent block, the barrier will be removed.");
                    continue;
                }
                if (operation->Inst == I::Return) {
                    // A return inside a nested block counts as well: some invocations may have
                    // left by then, so later barriers in the Main block are dropped too. The flag
                    // is not reset.
                    returnSeen = true;
                }
            }
            // An operation without text adds no line, so no lone semicolon is printed.
            const std::optional<std::string> expression = InstGen::GetExpression(context, operation);
            if (expression.has_value()) {
                context.AppendLine(*expression + ";");
            }
        } else if (const AstAssignment* assignment = StructuredIr::AsAssignment(node)) {
            PrintAssignment(context, assignment);
        } else if (const AstComment* comment = StructuredIr::AsComment(node)) {
            context.AppendLine(fmt::format("// {}", comment->Comment));
        } else {
            ThrowInvalidOperation(fmt::format("Found unexpected node type \"{}\".", NodeClassName(node)));
        }
    }
}

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Glsl::GlslGenerator
