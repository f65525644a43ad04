// Atomic operations on buffers and memories, and the float view of a storage buffer that the
// float atomic add addresses.

#include <fmt/format.h>

#include "shader/codegen/spirv/InstructionGenerators.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::Instructions {

using IR::Instruction;
using SG::Lit;
using SG::Module;
using SG::StorageClass;
using AT = AggregateType;

namespace {

using AtomicBuilder = SpvInstruction* (Module::*)(SpvInstruction*, SG::IOperand*, SG::IOperand*, SG::IOperand*,
                                                  SG::IOperand*);

// Value of Device in SPIR-V's Scope enumeration. Scope and semantics operands are ids of constants
// and not literals, hence the ConstantU32 calls in each generator.
constexpr uint32_t DeviceScope = 1;
// The access itself is atomic but orders no other memory access around it. Shaders that need such
// ordering get it from the separate barrier instructions.
constexpr uint32_t NoSemantics = 0;

// Counts from the end because the value operands come last, after the sources that form the
// address. With four sources, 1 picks index 3 and 2 picks index 2. The size test comes before the
// subtraction, which is unsigned and would wrap to a huge index.
AstNode* LastSource(AstOperation* operation, size_t fromEnd) {
    if (operation->Sources.size() < fromEnd) {
        ThrowInvalidOperation(fmt::format("{} has too few sources.", operation->Inst));
    }
    return Source(operation, operation->Sources.size() - fromEnd);
}

}  // namespace

// Shared body of the integer read-modify-write operations. As SPIR-V atomics do, the emitted
// instruction yields the value memory held before the change.
OperationResult GenerateAtomicMemoryBinary(CodeGenContext& context, AstOperation* operation, AtomicBuilder op) {
    AT elementType = AT::Invalid;
    // Has to run before the value is fetched: it fills elementType, which decides the type of the
    // operand and of the result.
    SpvInstruction* pointer = GetStoragePointer(context, operation, elementType, false);
    SpvInstruction* value = context.Get(elementType, LastSource(operation, 1));
    SpvInstruction* scope = context.ConstantU32(DeviceScope);
    SpvInstruction* semantics = context.ConstantU32(NoSemantics);
    SpvInstruction* resultType = context.GetType(elementType);
    return {elementType, (context.*op)(resultType, pointer, scope, semantics, value)};
}

// Compare-and-swap ends in two value operands, the comparator second to last and the new value
// last.
OperationResult GenerateAtomicMemoryCas(CodeGenContext& context, AstOperation* operation) {
    AT elementType = AT::Invalid;
    SpvInstruction* pointer = GetStoragePointer(context, operation, elementType, false);
    SpvInstruction* comparator = context.Get(elementType, LastSource(operation, 2));
    SpvInstruction* value = context.Get(elementType, LastSource(operation, 1));
    SpvInstruction* scope = context.ConstantU32(DeviceScope);
    SpvInstruction* semantics = context.ConstantU32(NoSemantics);
    SpvInstruction* resultType = context.GetType(elementType);
    // SPIR-V wants the new value before the comparator, the reverse of the source order. Both have
    // the same C++ type, so swapping them would still compile. The semantics appear twice, for the
    // equal and the unequal outcome.
    SpvInstruction* result =
        context.AtomicCompareExchange(resultType, pointer, scope, semantics, semantics, value, comparator);
    return {elementType, result};
}

OperationResult GenerateAtomicFloatAdd(CodeGenContext& context, AstOperation* operation) {
    // The capability and the extension are declared once per module, on the first float atomic, so
    // shaders without one do not require them of the host.
    if (!context.FloatAtomicAddAdded) {
        context.FloatAtomicAddAdded = true;
        context.AddCapability(SG::Capability::AtomicFloat32AddEXT);
        context.AddExtension("SPV_EXT_shader_atomic_float_add");
    }
    AT elementType = AT::Invalid;
    // Passing true asks for a float pointer, since AtomicFAddEXT needs one. The type is fixed to
    // FP32 from here on, so elementType is not read afterwards.
    SpvInstruction* pointer = GetStoragePointer(context, operation, elementType, true);
    SpvInstruction* value = context.Get(AT::FP32, LastSource(operation, 1));
    SpvInstruction* scope = context.ConstantU32(DeviceScope);
    SpvInstruction* semantics = context.ConstantU32(NoSemantics);
    SpvInstruction* resultType = context.TypeFP32();
    return {AT::FP32, context.AtomicFAddEXT(resultType, pointer, scope, semantics, value)};
}

// Returns a second variable over the same descriptor as the storage buffer, with its contents
// declared as a runtime array of floats. It is created on first use and kept per binding, so later
// atomics on that buffer reuse it.
SpvInstruction* StorageBufferF32(CodeGenContext& context, int32_t binding) {
    auto found = context.StorageBuffersF32.find(binding);
    if (found != context.StorageBuffersF32.end()) {
        return found->second;
    }
    const StructuredIr::BufferDefinition* definition = context.Properties.StorageBuffers.Find(binding);
    if (definition == nullptr) {
        ThrowInvalidOperation(fmt::format("No storage buffer declared for binding {}.", binding));
    }
    const bool mesh = context.Properties.MeshStage != nullptr;
    // Storage class and block decoration go together: StorageBuffer with Block, or the older
    // Uniform with BufferBlock. Changing one of the two choices without the other gives an invalid
    // module.
    const StorageClass storageClass = mesh ? StorageClass::StorageBuffer : StorageClass::Uniform;
    SpvInstruction* f32 = context.TypeFP32();
    SpvInstruction* array = context.TypeRuntimeArray(f32, true);
    // Elements are packed 4 bytes apart, so index 3 lies at byte 12.
    context.Decorate(array, SG::Decoration::ArrayStride, Lit(4));
    SpvInstruction* block = context.TypeStruct(true, {array});
    context.Decorate(block, mesh ? SG::Decoration::Block : SG::Decoration::BufferBlock);
    context.MemberDecorate(block, Lit(0), SG::Decoration::Offset, Lit(0));
    SpvInstruction* pointerType = context.TypePointer(storageClass, block);
    SpvInstruction* variable = context.Variable(pointerType, storageClass);
    context.Name(variable, definition->Name + "_f32");
    // Descriptor sets are a Vulkan notion; for another target API the set is 0.
    const int32_t set = context.TargetApi == Translation::TargetApi::Vulkan ? definition->Set : 0;
    context.Decorate(variable, SG::Decoration::DescriptorSet, Lit(set));
    context.Decorate(variable, SG::Decoration::Binding, Lit(definition->Binding));
    context.AddGlobalVariable(variable);
    context.StorageBuffersF32.emplace(binding, variable);
    return variable;
}

// Float addition is a different SPIR-V instruction with its own pointer type, so the FP32 flag is
// tested before the integer path is taken.
OperationResult GenerateAtomicAdd(CodeGenContext& context, AstOperation* operation) {
    if (HasFlag(operation->Inst, Instruction::FP32)) {
        return GenerateAtomicFloatAdd(context, operation);
    }
    return GenerateAtomicMemoryBinary(context, operation, &Module::AtomicIAdd);
}

OperationResult GenerateAtomicAnd(CodeGenContext& c, AstOperation* o) {
    return GenerateAtomicMemoryBinary(c, o, &Module::AtomicAnd);
}
OperationResult GenerateAtomicOr(CodeGenContext& c, AstOperation* o) {
    return GenerateAtomicMemoryBinary(c, o, &Module::AtomicOr);
}
OperationResult GenerateAtomicXor(CodeGenContext& c, AstOperation* o) {
    return GenerateAtomicMemoryBinary(c, o, &Module::AtomicXor);
}
// Exchange stores the operand unconditionally and returns the old contents.
OperationResult GenerateAtomicSwap(CodeGenContext& c, AstOperation* o) {
    return GenerateAtomicMemoryBinary(c, o, &Module::AtomicExchange);
}
// Signedness lies in the builder: between 0xFFFFFFFF and 1 the signed minimum keeps 0xFFFFFFFF,
// being -1, while the unsigned one keeps 1.
OperationResult GenerateAtomicMinS32(CodeGenContext& c, AstOperation* o) {
    return GenerateAtomicMemoryBinary(c, o, &Module::AtomicSMin);
}
OperationResult GenerateAtomicMinU32(CodeGenContext& c, AstOperation* o) {
    return GenerateAtomicMemoryBinary(c, o, &Module::AtomicUMin);
}
OperationResult GenerateAtomicMaxS32(CodeGenContext& c, AstOperation* o) {
    return GenerateAtomicMemoryBinary(c, o, &Module::AtomicSMax);
}
OperationResult GenerateAtomicMaxU32(CodeGenContext& c, AstOperation* o) {
    return GenerateAtomicMemoryBinary(c, o, &Module::AtomicUMax);
}
OperationResult GenerateAtomicCompareAndSwap(CodeGenContext& c, AstOperation* o) {
    return GenerateAtomicMemoryCas(c, o);
}

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::Instructions
