// Memory access: the pointer of a storage kind and its addressing sources, loads and stores.

#include <fmt/format.h>

#include "shader/codegen/spirv/InstructionGenerators.h"
#include "shader/codegen/spirv/IoMap.h"
#include "shader/translator/SupportBuffer.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::Instructions {

using IR::Instruction;
using IR::IoVariable;
using IR::StorageKind;
using SG::Lit;
using SG::StorageClass;
using AT = AggregateType;

namespace {

const AstOperand* ConstantSource(AstOperation* operation, size_t index) {
    if (index >= operation->Sources.size()) {
        return nullptr;
    }
    const AstOperand* operand = StructuredIr::AsOperand(operation->Sources[index]);
    return operand != nullptr && operand->Type == IR::OperandType::Constant ? operand : nullptr;
}

const AstOperand* RequireConstant(AstOperation* operation, size_t index) {
    const AstOperand* operand = ConstantSource(operation, index);
    if (operand == nullptr) {
        ThrowInvalidOperation(fmt::format("{} input of {} with {} storage must be a constant operand.",
                                          index == 0 ? "First" : "Second", operation->Inst, operation->StorageKind));
    }
    return operand;
}

// The key covers storage kind, variable, location and component, so the definition built by the
// caller has to agree in all of them with the one the variable was registered under. A miss
// throws.
SpvInstruction* FindVariable(const InsertionOrderedMap<IoDefinition, SpvInstruction*>& map, const IoDefinition& key) {
    SpvInstruction* const* found = map.Find(key);
    if (found == nullptr) {
        ThrowInvalidOperation(fmt::format("The given key '{}' was not present in the dictionary.", key.ToString()));
    }
    return *found;
}

template <class Map>
SpvInstruction* FindById(const Map& map, int32_t id, const char* what) {
    auto it = map.find(id);
    if (it == map.end()) {
        ThrowInvalidOperation(fmt::format("No {} declared for {}.", what, id));
    }
    return it->second;
}

// Throws on an unknown binding or a field out of range. The null test must stay ahead of the use
// of Type. The returned reference points into the map.
const StructuredIr::StructureField& FindField(const InsertionOrderedMap<int32_t, StructuredIr::BufferDefinition>& map,
                                              int32_t binding, int32_t fieldIndex) {
    const StructuredIr::BufferDefinition* buffer = map.Find(binding);
    if (buffer == nullptr || fieldIndex < 0 || static_cast<size_t>(fieldIndex) >= buffer->Type.Fields.size()) {
        ThrowInvalidOperation(fmt::format("No field {} in the buffer of binding {}.", fieldIndex, binding));
    }
    return buffer->Type.Fields[static_cast<size_t>(fieldIndex)];
}

// Global memory has no declared variable here: sources 0 and 1 are the address itself, and no
// further source is taken as an index. The pointee is one 32-bit element, reported through
// elementType.
SpvInstruction* RawGlobalPointer(CodeGenContext& context, AstOperation* operation, AT& elementType, bool floatAtomic) {
    SpvInstruction* u32 = context.TypeU32();
    SpvInstruction* uvec2 = context.TypeVector(u32, Lit(2));
    SpvInstruction* low = context.Get(AT::U32, Source(operation, 0));
    SpvInstruction* high = context.Get(AT::U32, Source(operation, 1));
    // The bitcast puts component 0 in the low bits, so low must come first: low 0x10 and high 1
    // give the address 0x100000010.
    SpvInstruction* pair = context.CompositeConstruct(uvec2, {low, high});
    elementType = floatAtomic ? AT::FP32 : AT::U32;
    SpvInstruction* pointee = context.GetType(elementType);
    SpvInstruction* pointerType = context.TypePointer(StorageClass::PhysicalStorageBuffer, pointee);
    SpvInstruction* u64 = context.TypeInt(Lit(64), Lit(0));
    SpvInstruction* address = context.Bitcast(u64, pair);
    return context.ConvertUToPtr(pointerType, address);
}

}  // namespace

// Works in two steps: the switch uses the leading constant sources to find the variable, its
// storage class and element type, then the remaining address sources become an access chain.
// elementType is an output the caller must use for its access, as the pointer is typed with it.
SpvInstruction* GetStoragePointer(CodeGenContext& context, AstOperation* operation, AT& elementType, bool floatAtomic) {
    const StorageKind kind = operation->StorageKind;
    const auto& definitions = context.Definitions;
    SpvInstruction* base = nullptr;
    StorageClass storageClass{};
    size_t consumed = 0;
    bool perVertexBlock = false;
    IoVariable member = IoVariable::Invalid;

    switch (kind) {
    case StorageKind::Input:
    case StorageKind::InputPerPatch:
    case StorageKind::Output:
    case StorageKind::OutputPerPatch: {
        IoVariable io = static_cast<IoVariable>(RequireConstant(operation, 0)->Value);
        consumed = 1;
        const bool isOutput = kind == StorageKind::Output || kind == StorageKind::OutputPerPatch;
        const bool isPerPatch = kind == StorageKind::InputPerPatch || kind == StorageKind::OutputPerPatch;
        int32_t location = 0;
        int32_t component = 0;
        if (definitions.HasPerLocationInputOrOutput(io, isOutput)) {
            location = RequireConstant(operation, 1)->Value;
            consumed = 2;
            // A user-defined variable captured by transform feedback as a single component is
            // looked up by that component. Sources (UserDefined, 3, 2) then give location 3,
            // component 2 and three consumed; without such a capture the component stays 0 and the
            // 2 becomes an index into the variable.
            const AstOperand* third = operation->Sources.size() > 2 ? ConstantSource(operation, 2) : nullptr;
            if (third != nullptr && io == IoVariable::UserDefined &&
                definitions.HasTransformFeedbackOutputs(isOutput) &&
                definitions.GetTransformFeedbackOutputComponents(location, third->Value) == 1) {
                component = third->Value;
                consumed = 3;
            }
        }
        AT type;
        if (io == IoVariable::UserDefined) {
            type = definitions.GetUserDefinedType(location, isOutput);
        } else if (io == IoVariable::FragmentOutputColor) {
            type = definitions.GetFragmentOutputColorType(location);
        } else {
            type = IoMap::GetSpirvBuiltIn(io).second;
        }
        // Only the vertex-processing stages keep these in the per-vertex blocks; a fragment
        // shader declares them as variables of their own.
        if ((io == IoVariable::ClipDistance || io == IoVariable::PointSize || io == IoVariable::Position) &&
            context.IsVertexProcessingStage()) {
            // The three built-ins share one block, registered under Position. member keeps the one
            // asked for, to pick the struct field below. The type was taken from the original io,
            // so this must stay after the type lookup.
            perVertexBlock = true;
            member = io;
            io = IoVariable::Position;
        }
        elementType = type & AT::ElementTypeMask;
        storageClass = isOutput ? StorageClass::Output : StorageClass::Input;
        const IoDefinition key(kind, io, location, component);
        const auto& map = isPerPatch ? (isOutput ? context.OutputsPerPatch : context.InputsPerPatch)
                                     : (isOutput ? context.Outputs : context.Inputs);
        base = FindVariable(map, key);
        break;
    }
    case StorageKind::ConstantBuffer:
    case StorageKind::StorageBuffer: {
        const int32_t binding = RequireConstant(operation, 0)->Value;
        const int32_t fieldIndex = RequireConstant(operation, 1)->Value;
        // The field index is checked here but not consumed: it also has to be the first index of
        // the chain, as the buffer is a struct.
        consumed = 1;
        const bool isStorage = kind == StorageKind::StorageBuffer;
        const auto& field = FindField(
            isStorage ? context.Properties.StorageBuffers : context.Properties.ConstantBuffers, binding, fieldIndex);
        // An access chain's pointer type must have the storage class of its base, so this choice
        // has to agree with how the buffer variable was declared.
        storageClass =
            isStorage && context.Properties.MeshStage != nullptr ? StorageClass::StorageBuffer : StorageClass::Uniform;
        elementType = field.Type & AT::ElementTypeMask;
        base = FindById(isStorage ? context.StorageBuffers : context.ConstantBuffers, binding, "buffer");
        if (floatAtomic) {
            // A float atomic needs a float pointee, whereas the field is U32, so the base is
            // swapped for the one StorageBufferF32 gives for this binding. That is accepted for an
            // unbounded array in field 0, where ArrayLength 0 marks the missing bound.
            const bool runtimeArray = HasFlag(field.Type, AT::Array) && field.ArrayLength == 0;
            if (!isStorage || elementType != AT::U32 || fieldIndex != 0 || !runtimeArray) {
                ThrowInvalidOperation(
                    fmt::format("Float atomic add on {} field {} of type {}.", kind, fieldIndex, field.Type));
            }
            elementType = AT::FP32;
            base = StorageBufferF32(context, binding);
        }
        break;
    }
    case StorageKind::LocalMemory:
    case StorageKind::SharedMemory: {
        const int32_t id = RequireConstant(operation, 0)->Value;
        consumed = 1;
        const bool local = kind == StorageKind::LocalMemory;
        const auto& definitions_ = local ? context.Properties.LocalMemories : context.Properties.SharedMemories;
        const StructuredIr::MemoryDefinition* memory = definitions_.Find(id);
        if (memory == nullptr) {
            ThrowInvalidOperation(fmt::format("No memory {} declared.", id));
        }
        storageClass = local ? StorageClass::Private : StorageClass::Workgroup;
        elementType = memory->Type & AT::ElementTypeMask;
        base = FindById(local ? context.LocalMemories : context.SharedMemories, id, "memory");
        break;
    }
    case StorageKind::GlobalMemory: return RawGlobalPointer(context, operation, elementType, floatAtomic);
    default: ThrowInvalidOperation(fmt::format("Invalid storage kind {}.", kind));
    }

    const Instruction base16 = operation->Inst & Instruction::Mask;
    size_t sources = operation->Sources.size();
    // The last source of a store or atomic is a value, not an address. A buffer store with
    // (binding, field, index, value) has 4 - 1 = 3 address sources; less the consumed binding, n =
    // 2, for field and index. The zero test keeps size_t from wrapping.
    if (base16 == Instruction::Store || IR::InstructionExtensions::IsAtomic(operation->Inst)) {
        sources = sources == 0 ? 0 : sources - 1;
    }
    size_t n = sources >= consumed ? sources - consumed : 0;
    std::vector<SpvInstruction*> elements;
    size_t next = consumed;
    if (perVertexBlock) {
        // Here the block is an array over vertices, so the vertex index goes first, then the
        // field, then whatever is left. Without the array, the field leads.
        if (IoMap::IsPerVertexArrayBuiltIn(kind, definitions.Stage)) {
            if (n == 0) {
                ThrowInvalidOperation(fmt::format("{} of {} needs a vertex index.", operation->Inst, member));
            }
            elements.push_back(context.Get(AT::S32, Source(operation, next++)));
            elements.push_back(context.ConstantS32(IoMap::GetPerVertexStructFieldIndex(member)));
            for (size_t i = 1; i < n; i++) {
                elements.push_back(context.Get(AT::S32, Source(operation, next++)));
            }
        } else {
            elements.push_back(context.ConstantS32(IoMap::GetPerVertexStructFieldIndex(member)));
            for (size_t i = 0; i < n; i++) {
                elements.push_back(context.Get(AT::S32, Source(operation, next++)));
            }
        }
    } else {
        // Compare-and-swap carries two values and one was taken off above. With (binding, field,
        // index, compare, new), 5 - 1 - 1 = 3 drops to 2, leaving field and index.
        if (base16 == Instruction::AtomicCompareAndSwap && n > 0) {
            n--;
        }
        if (n == 0) {
            return base;
        }
        for (size_t i = 0; i < n; i++) {
            elements.push_back(context.Get(AT::S32, Source(operation, next++)));
        }
    }
    // The chain is typed as a pointer to the scalar element, so the indices have to lead all the
    // way down to one.
    SpvInstruction* elementSpvType = context.GetType(elementType);
    SpvInstruction* pointerType = context.TypePointer(storageClass, elementSpvType);
    return context.AccessChain(pointerType, base, elements);
}

namespace {

OperationResult GenerateLoadOrStore(CodeGenContext& context, AstOperation* operation, bool isStore) {
    AT elementType = AT::Invalid;
    SpvInstruction* pointer = GetStoragePointer(context, operation, elementType, false);
    const bool global = operation->StorageKind == StorageKind::GlobalMemory;
    if (isStore) {
        // This is the source GetStoragePointer left out of the address. It is fetched after the
        // pointer because that call sets elementType, the type requested here.
        SpvInstruction* value = context.Get(elementType, Source(operation, operation->Sources.size() - 1));
        SpvInstruction* store =
            global ? context.Store(pointer, value, SG::MemoryAccessMask::Aligned) : context.Store(pointer, value);
        if (global) {
            // SPIR-V demands the Aligned operand for access through a PhysicalStorageBuffer
            // pointer, and the mask is followed by the alignment in bytes, here 4 for a 32-bit
            // element. The load below does the same.
            store->AddOperand(Lit(4));
        }
        return OperationResult::Invalid();
    }
    SpvInstruction* type = context.GetType(elementType);
    SpvInstruction* load =
        global ? context.Load(type, pointer, SG::MemoryAccessMask::Aligned) : context.Load(type, pointer);
    if (global) {
        load->AddOperand(Lit(4));
    }
    return {elementType, load};
}

}  // namespace

// A float load that IsShadowSpread accepts is multiplied by the first component of the
// ShadowSpread support vector; other loads pass through unchanged. The type test comes first, so
// integer loads skip the query.
OperationResult GenerateLoad(CodeGenContext& context, AstOperation* operation) {
    OperationResult result = GenerateLoadOrStore(context, operation, false);
    if (result.Type != AT::FP32 || !IsShadowSpread(context, operation)) {
        return result;
    }
    SpvInstruction* spread = LoadSupportBufferVector(context, SupportBuffer::ShadowSpread);
    SpvInstruction* f32 = context.TypeFP32();
    SpvInstruction* factor = context.CompositeExtract(f32, spread, {Lit(0)});
    return {AT::FP32, context.FMul(f32, result.Value, factor)};
}

OperationResult GenerateStore(CodeGenContext& context, AstOperation* operation) {
    // GenerateLoadOrStore takes the last source as the value, so at least one must exist; size() -
    // 1 on an empty list would wrap round.
    if (operation->Sources.empty()) {
        ThrowInvalidOperation(fmt::format("{} has no value to store.", operation->Inst));
    }
    return GenerateLoadOrStore(context, operation, true);
}

// Loads an input without going through an operation's sources. The built-in must be a scalar, as
// the element type is loaded from the variable itself, and it must be registered in Inputs; the
// per-patch map is not searched.
SpvInstruction* GetScalarInput(CodeGenContext& context, IoVariable io) {
    const AT type = IoMap::GetSpirvBuiltIn(io).second & AT::ElementTypeMask;
    SpvInstruction* variable = FindVariable(context.Inputs, IoDefinition(StorageKind::Input, io));
    SpvInstruction* spvType = context.GetType(type);
    return context.Load(spvType, variable);
}

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::Instructions
