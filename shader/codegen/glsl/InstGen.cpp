/*
 * Turns the operations and operands of the syntax tree into GLSL expression text. GetExpression
 * looks up the instruction's InstInfo, and its type flags choose between a function call, an
 * operator and a special form handled by one of the InstGen helpers. Sources are cast to the type
 * that the instruction expects before they are placed in the text. For memory accesses, the
 * leading constant operands are resolved to the buffer field or memory definition they select.
 * Malformed operations end in an exception and not in partial text.
 */
#include "shader/codegen/glsl/InstGen.h"

#include <fmt/format.h>

#include "shader/codegen/glsl/CodeGenContext.h"
#include "shader/codegen/glsl/InstGenHelper.h"
#include "shader/codegen/glsl/InstGenMemory.h"
#include "shader/codegen/glsl/InstGenMisc.h"
#include "shader/codegen/glsl/OperandManager.h"
#include "shader/codegen/glsl/TypeConversion.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Glsl::InstGen {

namespace {
using A = AggregateType;
using I = IR::Instruction;
using SK = IR::StorageKind;
using T = InstType;

[[noreturn]] void ThrowUnexpected(InstType type) {
    ThrowInvalidOperation(fmt::format("Unexpected instruction type \"{}\".", InstTypeName(type)));
}

std::string Cast(CodeGenContext& context, const AstNode* node, A dstType) {
    return TypeConversion::ReinterpretCast(context, node, OperandManager::GetNodeDestType(context, node), dstType);
}

// The arity in the instruction table decides how many arguments are printed. Atomics on storage
// buffers or shared memory take the first branch, because their leading sources together name one
// memory location. Atomics with another storage kind print their sources like a plain call.
std::string CallExpression(CodeGenContext& context, const AstOperation* operation, const InstInfo& info) {
    const int arity = Arity(info.Type);
    std::string args;
    if (HasFlag(info.Type, T::Atomic) &&
        (operation->StorageKind == SK::StorageBuffer || operation->StorageKind == SK::SharedMemory)) {
        // A GLSL atomic function takes the memory itself as its first argument. The load form
        // gives exactly that access, with no value stored.
        args = InstGenMemory::GenerateLoadOrStore(context, operation, false);
        // Signed minimum and maximum need signed values to compare correctly: 0xFFFFFFFF is -1 as
        // S32 but the largest value as U32. The other atomics use U32.
        const A valueType = operation->Inst == I::AtomicMinS32 || operation->Inst == I::AtomicMaxS32 ? A::S32 : A::U32;
        const std::size_t count = operation->Sources.size();
        // Takes the last arity minus 2 sources as values. With arity 3 and four sources, first is
        // 4 + 2 - 3 = 3, so only source 3 is added; with arity 4 and five sources, sources 3 and 4
        // are. The test avoids unsigned wraparound when there are too few sources.
        const std::size_t first =
            count + 2 >= static_cast<std::size_t>(arity) ? count + 2 - static_cast<std::size_t>(arity) : 0;
        for (std::size_t i = first; i < count; i++) {
            args += ", ";
            args += Cast(context, operation->Sources[i], valueType);
        }
    } else {
        for (int i = 0; i < arity; i++) {
            if (i != 0) {
                args += ", ";
            }
            args += SourceAsExpected(context, operation, static_cast<std::size_t>(i));
        }
    }
    return fmt::format("{}({})", info.OpName, args);
}

std::string OperatorExpression(CodeGenContext& context, const AstOperation* operation, const InstInfo& info) {
    // The type of a returned value depends on the function being printed and not on the
    // instruction, so it cannot go through SourceAsExpected. A return without a value continues
    // below like any other operator.
    if (operation->Inst == I::Return && !operation->Sources.empty()) {
        if (context.CurrentFunction == nullptr) {
            ThrowInvalidOperation("A return value is printed outside of a function.");
        }
        return "return " + Cast(context, operation->Sources[0], context.CurrentFunction->ReturnType);
    }
    const int arity = Arity(info.Type);
    // Keeps the loop within the three slots of operands.
    if (arity > 3) {
        ThrowUnexpected(info.Type);
    }
    std::string operands[3];
    for (int i = 0; i < arity; i++) {
        const std::size_t index = static_cast<std::size_t>(i);
        operands[i] = SourceAsExpected(context, operation, index);
        // The last argument is true only for the left operand of a binary operator. The side
        // matters because GLSL reads a - b - c as (a - b) - c, while a - (b - c) needs its
        // parentheses.
        if (InstGenHelper::NeedsParenthesis(operation->Sources[index], operation->Inst, info, arity == 2 && i == 0)) {
            operands[i] = fmt::format("({})", operands[i]);
        }
    }
    const std::string_view name = info.OpName;
    switch (arity) {
    case 0: return std::string(name);
    case 1: return fmt::format("{}{}", name, operands[0]);
    case 2: return fmt::format("{} {} {}", operands[0], name, operands[1]);
    // For three operands OpName holds two characters, each placed between two operands: "?:" with
    // c, x and y gives "c ? x : y".
    default: return fmt::format("{} {} {} {} {}", operands[0], name[0], operands[1], name[1], operands[2]);
    }
}

// The mask removes modifier bits, so variants of an instruction share one case. The helpers that
// take the operation still receive it with those bits. An instruction marked Special but not
// listed here fails.
std::optional<std::string> SpecialExpression(CodeGenContext& context, const AstOperation* operation,
                                             const InstInfo& info) {
    switch (operation->Inst & I::Mask) {
    case I::Load: return InstGenMemory::GenerateLoadOrStore(context, operation, false);
    case I::Store: return InstGenMemory::GenerateLoadOrStore(context, operation, true);
    case I::ImageLoad:
    case I::ImageStore:
    case I::ImageAtomic: return InstGenMemory::ImageLoadOrStore(context, operation);
    case I::Lod: return InstGenMemory::Lod(context, operation);
    case I::TextureSample: return InstGenMemory::TextureSample(context, operation);
    case I::TextureQuerySamples: return InstGenMemory::TextureQuerySamples(context, operation);
    case I::TextureQuerySize: return InstGenMemory::TextureQuerySize(context, operation);
    case I::Ballot: return InstGenBallot::Ballot(context, operation);
    case I::Call: return InstGenCall::Call(context, operation);
    case I::FSIBegin: return InstGenFSI::FSIBegin(context);
    case I::FSIEnd: return InstGenFSI::FSIEnd(context);
    case I::PackDouble2x32: return InstGenPacking::PackDouble2x32(context, operation);
    case I::PackHalf2x16: return InstGenPacking::PackHalf2x16(context, operation);
    case I::UnpackDouble2x32: return InstGenPacking::UnpackDouble2x32(context, operation);
    case I::UnpackHalf2x16: return InstGenPacking::UnpackHalf2x16(context, operation);
    case I::Shuffle: return InstGenShuffle::Shuffle(context, operation);
    case I::VectorExtract: return InstGenVector::VectorExtract(context, operation);
    default: ThrowUnexpected(info.Type);
    }
}
}  // namespace

const AstNode* Source(const AstOperation* operation, std::size_t index) {
    if (index >= operation->Sources.size()) {
        ThrowIndexOutOfRange();
    }
    return operation->Sources[index];
}

// An index past the end, a source that is not an operand and an operand that is not constant all
// fail with the same message. The caller may therefore read Value without further checks.
const AstOperand* ConstantSource(const AstOperation* operation, std::size_t index, const char* which) {
    const AstOperand* operand =
        index < operation->Sources.size() ? StructuredIr::AsOperand(operation->Sources[index]) : nullptr;
    if (operand == nullptr || operand->Type != IR::OperandType::Constant) {
        ThrowInvalidOperation(fmt::format("{} input of {} with {} storage must be a constant operand.", which,
                                          EnumToString(operation->Inst), EnumToString(operation->StorageKind)));
    }
    return operand;
}

// Source 0 is the binding and source 1 the index of the field. With ConstantBuffer storage and
// constants 2 and 1, the result is the constant buffer at binding 2 and its Fields[1]. Any other
// storage kind is looked up among the storage buffers, so callers must pass only buffer accesses.
BufferField AccessedBufferField(const CodeGenContext& context, const AstOperation* operation) {
    const std::int32_t binding = ConstantSource(operation, 0, "First")->Value;
    const std::int32_t field = ConstantSource(operation, 1, "Second")->Value;
    const bool constant = operation->StorageKind == SK::ConstantBuffer;
    const auto& buffers = constant ? context.Properties.ConstantBuffers : context.Properties.StorageBuffers;
    const StructuredIr::BufferDefinition* buffer = buffers.Find(binding);
    if (buffer == nullptr) {
        ThrowInvalidOperation(fmt::format("No {} buffer has binding {}.", constant ? "constant" : "storage", binding));
    }
    if (field < 0 || static_cast<std::size_t>(field) >= buffer->Type.Fields.size()) {
        ThrowIndexOutOfRange();
    }
    return {*buffer, buffer->Type.Fields[static_cast<std::size_t>(field)]};
}

// Source 0 is the memory's id. Any storage kind other than SharedMemory is looked up among the
// local memories.
const StructuredIr::MemoryDefinition& AccessedMemory(const CodeGenContext& context, const AstOperation* operation) {
    const std::int32_t id = ConstantSource(operation, 0, "First")->Value;
    const bool shared = operation->StorageKind == SK::SharedMemory;
    const auto& memories = shared ? context.Properties.SharedMemories : context.Properties.LocalMemories;
    const StructuredIr::MemoryDefinition* memory = memories.Find(id);
    if (memory == nullptr) {
        ThrowInvalidOperation(fmt::format("No {} memory has id {}.", shared ? "shared" : "local", id));
    }
    return *memory;
}

// The expected type depends on both the instruction and the position of the source, so index must
// be the source's real position in the operation.
std::string SourceAsExpected(CodeGenContext& context, const AstOperation* operation, std::size_t index) {
    const AstNode* source = Source(operation, index);
    const A expected = StructuredIr::InstructionInfo::GetSrcVarType(operation->Inst, static_cast<int>(index));
    return Cast(context, source, expected);
}

// Assignments and comments are statements and fail here. An operation that has no text gives an
// empty string, whereas the overload for operations lets the caller tell the two apart.
std::string GetExpression(CodeGenContext& context, const AstNode* node) {
    if (const AstOperation* operation = StructuredIr::AsOperation(node)) {
        return GetExpression(context, operation).value_or(std::string());
    }
    if (const AstOperand* operand = StructuredIr::AsOperand(node)) {
        return context.OperandManager.GetExpression(context, operand);
    }
    ThrowArgument(fmt::format("Invalid node type \"{}\".", NodeClassName(node)));
}

// The call and operator branches always give text, so an empty result can come only from a special
// instruction. A type with none of the three flags fails.
std::optional<std::string> GetExpression(CodeGenContext& context, const AstOperation* operation) {
    const InstInfo& info = InstGenHelper::GetInstructionInfo(operation->Inst);
    if (HasFlag(info.Type, T::Call)) {
        return CallExpression(context, operation, info);
    }
    if (HasFlag(info.Type, T::Op)) {
        return OperatorExpression(context, operation, info);
    }
    if (HasFlag(info.Type, T::Special)) {
        return SpecialExpression(context, operation, info);
    }
    ThrowUnexpected(info.Type);
}

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Glsl::InstGen
