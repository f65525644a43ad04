/*
 * Supplies the GLSL text of operands and works out the type that an AST node yields. A local must
 * go through DeclareLocal before GetExpression sees it, because its name is looked up in locals_
 * and not created on use. Types take a separate path: GetNodeDestType hands operations to
 * OperationType, which asks the accessed memory, the callee, the source vector or the image
 * format, and otherwise falls back to the instruction's own type. The context's CurrentFunction
 * must be set while the type of an argument is requested.
 */
#include "shader/codegen/glsl/OperandManager.h"

#include <fmt/format.h>

#include "shader/codegen/glsl/CodeGenContext.h"
#include "shader/codegen/glsl/InstGen.h"
#include "shader/codegen/glsl/IoMap.h"
#include "shader/codegen/glsl/NumberFormatter.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Glsl {

namespace {
using A = AggregateType;
using I = IR::Instruction;
using SK = IR::StorageKind;

// Drops the vector and array flags, so FP32 | Vector4 becomes FP32.
A ElementType(A type) { return type & A::ElementTypeMask; }

A IoType(const CodeGenContext& context, const AstOperation* operation) {
    const SK storage = operation->StorageKind;
    const auto ioVariable = static_cast<IR::IoVariable>(InstGen::ConstantSource(operation, 0, "First")->Value);
    const bool isOutput = storage == SK::Output || storage == SK::OutputPerPatch;
    const bool isPerPatch = storage == SK::InputPerPatch || storage == SK::OutputPerPatch;
    std::int32_t location = 0;
    std::int32_t component = 0;
    // For a variable without locations, source 1 is not read as a location and both numbers stay
    // 0.
    if (context.Definitions.HasPerLocationInputOrOutput(ioVariable, isOutput)) {
        location = InstGen::ConstantSource(operation, 1, "Second")->Value;
        if (operation->Sources.size() >= 3) {
            const AstOperand* third = StructuredIr::AsOperand(operation->Sources[2]);
            // Source 2 counts as the component only when it is a constant, the variable is
            // user-defined and transform feedback captures that component alone. This is the same
            // condition under which IoMap adds a component letter; it shapes the name and leaves
            // the type as it is.
            if (third != nullptr && third->Type == IR::OperandType::Constant &&
                ioVariable == IR::IoVariable::UserDefined &&
                context.Definitions.HasTransformFeedbackOutputs(isOutput) &&
                context.Definitions.GetTransformFeedbackOutputComponents(location, third->Value) == 1) {
                component = third->Value;
            }
        }
    }
    return ElementType(IoMap::GetGlslVariable(context.Definitions, context.HostCapabilities, ioVariable, location,
                                              component, isOutput, isPerPatch)
                           .second);
}

// The type of a load or atomic by its storage; none for a storage without a typed declaration.
bool TryGetMemoryType(const CodeGenContext& context, const AstOperation* operation, A& type) {
    switch (operation->StorageKind) {
    case SK::Input:
    case SK::InputPerPatch:
    case SK::Output:
    case SK::OutputPerPatch: type = IoType(context, operation); return true;
    case SK::ConstantBuffer:
    case SK::StorageBuffer:
        type = ElementType(InstGen::AccessedBufferField(context, operation).Field.Type);
        return true;
    case SK::LocalMemory:
    case SK::SharedMemory: type = ElementType(InstGen::AccessedMemory(context, operation).Type); return true;
    // Returning false leaves type unset and sends OperationType on to its remaining cases.
    default: return false;
    }
}

A OperationType(const CodeGenContext& context, const AstOperation* operation) {
    const I inst = operation->Inst;
    // The result type of a load or atomic depends on what is accessed, so storage is consulted
    // before the instruction.
    if (inst == I::Load || IR::InstructionExtensions::IsAtomic(inst)) {
        A type;
        if (TryGetMemoryType(context, operation, type)) {
            return type;
        }
    }
    if (inst == I::Call) {
        const AstOperand* callee =
            operation->Sources.empty() ? nullptr : StructuredIr::AsOperand(operation->Sources[0]);
        if (callee == nullptr) {
            ThrowInvalidOperation("The first source of a call must be the function's index.");
        }
        return context.GetFunction(callee->Value).ReturnType;
    }
    if (inst == I::VectorExtract) {
        if (operation->Sources.empty()) {
            ThrowIndexOutOfRange();
        }
        // Clearing the element count turns the vector's type into that of one element: FP32 |
        // Vector3 becomes FP32. The source may itself be an operation, in which case this
        // recurses.
        return OperandManager::GetNodeDestType(context, operation->Sources[0]) & ~A::ElementCountMask;
    }
    // The node kind is checked because the cast below reads Format, which needs an
    // AstTextureOperation. An image instruction held in another node takes the instruction's own
    // type.
    if (IR::InstructionExtensions::IsImage(inst) && StructuredIr::IsTextureOperation(operation)) {
        const auto* texture = static_cast<const AstTextureOperation*>(operation);
        return operation->GetVectorType(TextureFormatExtensions::GetComponentType(texture->Format));
    }
    if (inst == I::TextureSample) {
        return operation->GetVectorType(StructuredIr::InstructionInfo::GetDestVarType(inst));
    }
    return StructuredIr::InstructionInfo::GetDestVarType(inst);
}
}  // namespace

std::string OperandManager::DeclareLocal(const AstOperand* operand) {
    // The number is the count of locals declared so far: temp_0, then temp_1. Names stay distinct
    // as long as nothing is removed from the map.
    std::string name = fmt::format("temp_{}", locals_.size());
    // emplace keeps an existing entry, so without this check a second declaration would return a
    // name that later lookups never give.
    if (!locals_.emplace(operand, name).second) {
        ThrowArgument("An item with the same key has already been added.");
    }
    return name;
}

std::string OperandManager::GetExpression(const CodeGenContext& context, const AstOperand* operand) const {
    (void)context;
    switch (operand->Type) {
    case IR::OperandType::Argument: return GetArgumentName(operand->Value);
    // Constants are written as signed integers whatever they stand for: the bits of 1.0f come out
    // as "0x3F800000". A literal of a particular type comes from NumberFormatter::TryFormat.
    case IR::OperandType::Constant: return NumberFormatter::FormatInt(operand->Value);
    case IR::OperandType::LocalVariable: {
        auto it = locals_.find(operand);
        // Throwing here exposes a missing or late DeclareLocal at generation time, before an
        // unknown name reaches the shader text.
        if (it == locals_.end()) {
            ThrowInvalidOperation("A local variable is used but was never declared.");
        }
        return it->second;
    }
    case IR::OperandType::Undefined: return "undef";
    default: ThrowArgument(fmt::format("Invalid operand type \"{}\".", EnumToString(operand->Type)));
    }
}

std::string OperandManager::GetArgumentName(int index) { return fmt::format("a{}", index); }

AggregateType OperandManager::GetNodeDestType(const CodeGenContext& context, const AstNode* node) {
    if (const AstOperation* operation = StructuredIr::AsOperation(node)) {
        return OperationType(context, operation);
    }
    if (const AstOperand* operand = StructuredIr::AsOperand(node)) {
        if (operand->Type == IR::OperandType::Argument) {
            // An argument operand holds only its index, so its type has to come from the function
            // being generated. Its name needs no function, as index 2 is simply "a2".
            if (context.CurrentFunction == nullptr) {
                ThrowInvalidOperation("An argument is used outside of a function.");
            }
            return context.CurrentFunction->GetArgumentType(operand->Value);
        }
        return StructuredIr::OperandInfo::GetVarType(operand);
    }
    ThrowArgument(fmt::format("Invalid node type \"{}\".", NodeClassName(node)));
}

const char* NodeClassName(const AstNode* node) {
    // Null is handled first so that an error message can be built for a missing node without
    // reading its Kind.
    if (node == nullptr) {
        return "null";
    }
    switch (node->Kind) {
    case StructuredIr::AstNodeKind::Block: return "AstBlock";
    case StructuredIr::AstNodeKind::Operand: return "AstOperand";
    case StructuredIr::AstNodeKind::Operation: return "AstOperation";
    case StructuredIr::AstNodeKind::TextureOperation: return "AstTextureOperation";
    case StructuredIr::AstNodeKind::Assignment: return "AstAssignment";
    case StructuredIr::AstNodeKind::Comment: return "AstComment";
    }
    // Reached only if Kind holds a value outside the cases. With no default label, compilers can
    // warn when a new kind is left out of the switch.
    return "AstNode";
}

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Glsl
