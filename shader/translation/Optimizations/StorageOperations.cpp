// Storage-buffer accesses and storage helper functions in place of global-memory operations.
#include <algorithm>
#include <deque>
#include <set>

#include <fmt/format.h>

#include "shader/translation/Optimizations/GlobalToStorage.h"
#include "shader/translation/Optimizations/StorageHelpers.h"
#include "shader/translation/Optimizations/Utils.h"
#include "shader/translator/IGpuAccessor.h"
#include "shader/translator/IntermediateRepresentation/PhiNode.h"
#include "shader/translator/ResourceManager.h"
#include "shader/translator/Translation/EmitterContext.h"
#include "shader/translator/Translation/HelperFunctionManager.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::Translation::Optimizations::GlobalToStorage {

namespace {

using IR::Instruction;
using IR::OperandType;
using IR::StorageKind;

const char* SmallIntegerSuffix(StorageKind kind) {
    switch (kind) {
    case StorageKind::GlobalMemoryS8: return "S8";
    case StorageKind::GlobalMemoryS16: return "S16";
    case StorageKind::GlobalMemoryU8: return "U8";
    case StorageKind::GlobalMemoryU16: return "U16";
    default: return "";
    }
}

}  // namespace

// ---- Shared pieces of the helper builders --------------------------------------------------------

bool IsWriteAccess(Instruction instruction) {
    // The result also serves as the write flag given to TryGetStorageBufferBinding, so an atomic
    // asks for a writable buffer even when its result is unused.
    return instruction == Instruction::Store || IR::InstructionExtensions::IsAtomic(instruction);
}

// Numbers the value arguments from first: single-target helpers pass 1 (one offset), multi-target
// helpers pass 2 (low and high address). A compare-and-swap with first = 2 gets Compare from
// argument 2, Value from argument 3 and Count 4; a load with first = 1 gets no operands and Count
// 1.
HelperArguments HelperArgumentsFor(EmitterContext& emitter, Instruction instruction, int first) {
    HelperArguments arguments;
    if (IR::BaseInstruction(instruction) == Instruction::AtomicCompareAndSwap) {
        arguments.Compare = emitter.Argument(first);
        arguments.Value = emitter.Argument(first + 1);
        arguments.Count = first + 2;
    } else if (IsWriteAccess(instruction)) {
        arguments.Value = emitter.Argument(first);
        arguments.Count = first + 1;
    } else {
        arguments.Count = first;
    }
    return arguments;
}

void MarkLabel(EmitterContext& emitter, IR::Operand* label) { emitter.Add(Instruction::MarkLabel, label, {}); }

void ReturnVoid(EmitterContext& emitter) { emitter.Add(Instruction::Return, nullptr, {}); }

IR::Function* MakeFunction(EmitterContext& emitter, std::string name, bool returnsValue, int inputs, int outputs) {
    ControlFlowGraph graph = ControlFlowGraph::Create(emitter.Arena(), emitter.Operations);
    return IR::Function::New(emitter.Arena(), std::move(graph.Blocks), std::move(name), returnsValue, inputs, outputs);
}

// The wanted bits are shifted down to bit 0 and then cut to width. With word 0x1234F678 and
// bitOffset 8 the low byte becomes 0xF6: S8 extracts it with its sign as -10, U8 masks it to 246.
// Other kinds return word unchanged and emit nothing.
IR::Operand* ExtractSmallInteger(EmitterContext& emitter, StorageKind kind, IR::Operand* word, IR::Operand* bitOffset) {
    switch (kind) {
    case StorageKind::GlobalMemoryS8:
    case StorageKind::GlobalMemoryS16: {
        IR::Operand* shifted = emitter.ShiftRightS32(word, bitOffset);
        IR::Operand* zero = emitter.Const(0);
        IR::Operand* bits = emitter.Const(SmallIntegerBitCount(kind));
        return emitter.BitfieldExtractS32(shifted, zero, bits);
    }
    case StorageKind::GlobalMemoryU8:
    case StorageKind::GlobalMemoryU16: {
        IR::Operand* shifted = emitter.ShiftRightU32(word, bitOffset);
        IR::Operand* mask = emitter.Const(kind == StorageKind::GlobalMemoryU8 ? 0xFF : 0xFFFF);
        return emitter.BitwiseAnd(shifted, mask);
    }
    default: return word;
    }
}

int SmallIntegerBitCount(StorageKind kind) {
    switch (kind) {
    case StorageKind::GlobalMemoryS8:
    case StorageKind::GlobalMemoryU8: return 8;
    case StorageKind::GlobalMemoryS16:
    case StorageKind::GlobalMemoryU16: return 16;
    default: return 32;
    }
}

void InsertEmittedBefore(IR::INode* node, EmitterContext& emitter) {
    IR::NodeList* list = node->List();
    // Every operation goes directly before the same anchor, so each lands between its predecessor
    // and node and the emitted order holds. node must already be in a list.
    for (IR::Operation* operation : emitter.Operations) {
        list->AddBefore(node, operation);
    }
    emitter.Operations.clear();
}

// ---- Inline and call sites ---------------------------------------------------------------------

bool CanUseInlineStorageOp(const IR::Operation* operation, TargetLanguage targetLanguage) {
    // An inline access is a single storage operation. Small integers need bits cut out of a word
    // or a compare-and-swap loop, so they are refused here.
    if (operation->StorageKind != StorageKind::GlobalMemory) {
        return false;
    }
    // Outside SPIR-V, TryGenerateStorageOp builds signed minimum and maximum as a loop with a
    // label and a branch, which cannot be placed in the middle of an existing block.
    const bool signedMinMax =
        operation->Instruction == Instruction::AtomicMinS32 || operation->Instruction == Instruction::AtomicMaxS32;
    return !signedMinMax || targetLanguage == TargetLanguage::Spirv;
}

// Rewrites the access in place, with offset counted in bytes. Without a binding it returns null
// before emitting anything and operation stays as it was; otherwise operation is unlinked and the
// returned node stands in its place.
IR::INode* GenerateInlineStorageOp(GtsContext& context, ResourceManager& resourceManager, IR::INode* node,
                                   IR::Operation* operation, IR::Operand* offset, const SearchResult& result) {
    const bool write = IsWriteAccess(operation->Instruction);
    int binding = 0;
    if (!resourceManager.TryGetStorageBufferBinding(result.CbSlot, result.CbOffset, write, binding)) {
        return nullptr;
    }
    EmitterContext emitter(context.Arena());
    IR::Operand* two = emitter.Const(2);
    // Storage buffers are indexed in 32-bit words: byte offset 20 gives word 5.
    IR::Operand* word = emitter.ShiftRightU32(offset, two);
    IR::Operand* id = emitter.Const(binding);
    IR::Operand* field = emitter.Const(0);
    std::vector<IR::Operand*> sources{id, field, word};
    const int count = operation->SourcesCount();
    if (IR::BaseInstruction(operation->Instruction) == Instruction::AtomicCompareAndSwap) {
        sources.push_back(operation->GetSource(count - 2));
        sources.push_back(operation->GetSource(count - 1));
    } else if (write) {
        sources.push_back(operation->GetSource(count - 1));
    }
    // The new operation takes over the original instruction and destination, so readers of the
    // result need no change. It has to be built before DeleteNode, which clears the sources and
    // destination read here.
    emitter.Add(operation->Instruction, StorageKind::StorageBuffer, operation->Dest(), sources);
    IR::Operation* access = emitter.Operations.back();
    InsertEmittedBefore(node, emitter);
    Utils::DeleteNode(node, operation);
    return access;
}

// Builds the call in the shape its helper expects. With an offset, a store of (low, high, value)
// becomes (id, offset, value) for a single-target helper; with a null offset all sources pass
// through as (id, low, high, value) for a multi-target one.
IR::INode* GenerateCallStorageOp(GtsContext& context, IR::INode* node, IR::Operation* operation, IR::Operand* offset,
                                 int functionId) {
    EmitterContext emitter(context.Arena());
    std::vector<IR::Operand*> sources{emitter.Const(functionId)};
    if (offset != nullptr) {
        sources.push_back(offset);
        for (int i = 2; i < operation->SourcesCount(); ++i) {
            sources.push_back(operation->GetSource(i));
        }
    } else {
        for (IR::Operand* source : operation->Sources()) {
            sources.push_back(source);
        }
    }
    IR::Operand* result = operation->Dest() != nullptr ? emitter.Local() : nullptr;
    emitter.Add(Instruction::Call, result, sources);
    IR::Operation* call = emitter.Operations.back();
    InsertEmittedBefore(node, emitter);
    if (result != nullptr) {
        // The call writes a fresh local and the original operation stays on as a copy from it, so
        // node is still valid and is returned. A call without a result replaces node and is
        // returned itself.
        operation->TurnInto(Instruction::Copy, result);
        return node;
    }
    Utils::DeleteNode(node, operation);
    return call;
}

// ---- Helper functions --------------------------------------------------------------------------

bool TryGenerateSingleTargetStorageOp(GtsContext& context, ResourceManager& resourceManager,
                                      TargetLanguage targetLanguage, const IR::Operation* operation,
                                      const SearchResult& result, int& functionId) {
    const std::uint32_t keys[] = {TargetKey(result)};
    // The lookup comes before the CanAddFunctions test so that a helper built earlier can still be
    // shared when no more may be added.
    if (context.TryGetFunctionId(operation, false, keys, functionId)) {
        return true;
    }
    functionId = 0;
    if (!context.CanAddFunctions()) {
        return false;
    }
    EmitterContext emitter(context.Arena());
    IR::Operand* offset = emitter.Argument(0);
    const HelperArguments arguments = HelperArgumentsFor(emitter, operation->Instruction, 1);
    IR::Operand* value = nullptr;
    if (!TryGenerateStorageOp(resourceManager, targetLanguage, emitter, operation->Instruction, operation->StorageKind,
                              offset, arguments.Compare, arguments.Value, result, value)) {
        return false;
    }
    if (value != nullptr) {
        emitter.Return(value);
    } else {
        ReturnVoid(emitter);
    }
    IR::Function* function =
        MakeFunction(emitter, GetFunctionName(operation, false, keys), value != nullptr, arguments.Count, 0);
    functionId = context.AddFunction(operation, false, keys, function);
    return true;
}

namespace {

// The target keys of every pair the address may come from: its own trace, or the traces of the
// sources of the phis it is merged by.
std::vector<std::uint32_t> FindCandidateKeys(GtsContext& context, const IR::BasicBlock* block,
                                             const IR::Operation* operation) {
    std::vector<std::uint32_t> keys;
    IR::Operand* address = operation->GetSource(0);
    // Looks behind a constant displacement, in either operand order, so that phi + 16 is handled
    // as the phi it is based on. Only the search for a phi uses the stripped operand; the direct
    // trace below still gets the whole address.
    IR::Operand* a = address;
    if (const IR::Operation* add = IR::As<IR::Operation>(a->Assigner);
        add != nullptr && add->Instruction == Instruction::Add && add->SourcesCount() >= 2) {
        IR::Operand* x = add->GetSource(0);
        IR::Operand* y = add->GetSource(1);
        if (x->Type == OperandType::LocalVariable && y->Type == OperandType::Constant) {
            a = x;
        } else if (y->Type == OperandType::LocalVariable && x->Type == OperandType::Constant) {
            a = y;
        }
    }
    std::deque<IR::PhiNode*> queue;
    // Phis in a loop can feed each other, so each one is queued at most once; without this set the
    // walk might not end.
    std::set<const IR::PhiNode*> visited;
    if (IR::PhiNode* phi = IR::As<IR::PhiNode>(a->Assigner)) {
        queue.push_back(phi);
        visited.insert(phi);
    } else {
        const SearchResult result = FindUniqueBaseAddressCb(context, block, address, false);
        if (result.Found()) {
            keys.push_back(TargetKey(result));
        }
    }
    while (!queue.empty()) {
        IR::PhiNode* phi = queue.front();
        queue.pop_front();
        for (const IR::PhiSource& source : phi->Sources()) {
            // Each source is traced from the block of its own edge. A hit ends the search along
            // that source, a miss goes on only through a phi not seen before, and a source that
            // gives neither adds no key.
            const SearchResult result = FindUniqueBaseAddressCb(context, source.Block, source.Operand, false);
            if (result.Found()) {
                const std::uint32_t key = TargetKey(result);
                if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
                    keys.push_back(key);
                }
                continue;
            }
            IR::PhiNode* inner = IR::As<IR::PhiNode>(source.Operand->Assigner);
            if (inner != nullptr && visited.insert(inner).second) {
                queue.push_back(inner);
            }
        }
    }
    // Sorting gives the same set of pairs the same key list whatever the order of discovery, so
    // operations that share their candidates can share a helper and its name.
    std::sort(keys.begin(), keys.end());
    return keys;
}

}  // namespace

// Finds or builds a helper that gets the full address and picks the buffer at run time. When
// nothing can be traced and the memory pool table is available, it hands over to the raw paths
// instead. elementCount stays 0 except on the vector load path.
bool TryGenerateMultiTargetStorageOp(GtsContext& context, ResourceManager& resourceManager, IGpuAccessor& gpuAccessor,
                                     TargetLanguage targetLanguage, const IR::BasicBlock* block,
                                     const IR::Operation* operation, int& functionId, int& elementCount) {
    elementCount = 0;
    functionId = 0;
    const std::vector<std::uint32_t> keys = FindCandidateKeys(context, block, operation);
    const bool poolTable = gpuAccessor.QueryGlobalMemoryMap();
    // Having no candidates is logged but is not a failure. Without the pool table the code below
    // still builds a helper with no range tests, whose loads give 0 and whose stores do nothing.
    if (keys.empty()) {
        const std::string instruction = EnumToString(operation->Instruction);
        if (poolTable) {
            gpuAccessor.Log(fmt::format(
                "Global memory operation \"{}\" traced to no storage buffer: it goes through the memory pool table.",
                instruction));
        } else {
            gpuAccessor.Log(
                fmt::format("Failed to find storage buffer for global memory operation \"{}\".", instruction));
        }
    }
    if (poolTable && keys.empty() && operation->Instruction == Instruction::Load &&
        operation->StorageKind == StorageKind::GlobalMemory && operation->VectorElement == 0 &&
        operation->VectorCount > 1) {
        elementCount = operation->VectorCount;
        return TryGenerateRawVectorLoad(context, resourceManager, elementCount, functionId);
    }
    if (context.TryGetFunctionId(operation, true, keys, functionId)) {
        return true;
    }
    if (poolTable && keys.empty()) {
        return TryGenerateRawStorageOp(context, resourceManager, gpuAccessor, operation, functionId);
    }
    functionId = 0;
    if (!context.CanAddFunctions()) {
        return false;
    }

    EmitterContext emitter(context.Arena());
    IR::Operand* addressLow = emitter.Argument(0);
    IR::Operand* addressHigh = emitter.Argument(1);
    const HelperArguments arguments = HelperArgumentsFor(emitter, operation->Instruction, 2);
    const bool unaligned = gpuAccessor.QueryHasUnalignedStorageBuffer();
    const std::uint32_t alignment = static_cast<std::uint32_t>(gpuAccessor.QueryHostStorageBufferOffsetAlignment());
    // One range test per candidate, in key order; the first range that holds the address does the
    // access and returns. The constant buffer holds low base, high base and size in consecutive
    // words.
    for (const std::uint32_t key : keys) {
        const int slot = TargetKeySlot(key);
        const int word = TargetKeyOffset(key);
        IR::Operand* baseLow = emitter.Cbuf(slot, word);
        IR::Operand* baseHigh = emitter.Cbuf(slot, word + 1);
        IR::Operand* size = emitter.Cbuf(slot, word + 2);
        // A 64-bit range test in 32-bit steps. With base 0x1FFFFF000, size 0x2000 and address
        // 0x200000100, offset wraps to 0x1100, the low compare signals a borrow and the high word
        // 2 drops to 1, which equals the high base, so the address is inside.
        IR::Operand* offset = emitter.ISubtract(addressLow, baseLow);
        IR::Operand* borrow = emitter.ICompareLessUnsigned(addressLow, baseLow);
        IR::Operand* inLow = emitter.ICompareLessUnsigned(offset, size);
        // Adding the comparison acts as a subtraction only if true is all ones, that is -1; a true
        // of 1 would move the high word the wrong way.
        IR::Operand* highAdjusted = emitter.IAdd(addressHigh, borrow);
        IR::Operand* inHigh = emitter.ICompareEqual(highAdjusted, baseHigh);
        IR::Operand* inRange = emitter.BitwiseAnd(inLow, inHigh);
        IR::Operand* skip = emitter.Label();
        emitter.BranchIfFalse(skip, inRange);
        // Measured from where the host binds the buffer, as on the inline and single-target paths.
        IR::Operand* hostOffset = offset;
        if (unaligned) {
            // The mask needs alignment to be a power of two: 16 gives 0xFFFFFFF0. For base 0x1008
            // and address 0x1020 the offset is then 0x20 from 0x1000 instead of 0x18 from the
            // base. The range test above keeps to the unaligned base.
            IR::Operand* mask = emitter.Const(0u - alignment);
            IR::Operand* alignedBase = emitter.BitwiseAnd(baseLow, mask);
            hostOffset = emitter.ISubtract(addressLow, alignedBase);
        }
        const SearchResult target{nullptr, slot, word, 0};
        IR::Operand* value = nullptr;
        if (!TryGenerateStorageOp(resourceManager, targetLanguage, emitter, operation->Instruction,
                                  operation->StorageKind, hostOffset, arguments.Compare, arguments.Value, target,
                                  value)) {
            return false;
        }
        if (value != nullptr) {
            emitter.Return(value);
        } else {
            ReturnVoid(emitter);
        }
        // Reached only when the range test fails, because the path above has returned; it leads to
        // the next candidate or, after the last, to the default result.
        MarkLabel(emitter, skip);
    }
    const bool returnsValue = operation->Dest() != nullptr;
    // An address inside no range reads as 0, and a store to it has no effect.
    if (returnsValue) {
        IR::Operand* zero = emitter.Const(0);
        emitter.Return(zero);
    } else {
        ReturnVoid(emitter);
    }
    IR::Function* function =
        MakeFunction(emitter, GetFunctionName(operation, true, keys), returnsValue, arguments.Count, 0);
    functionId = context.AddFunction(operation, true, keys, function);
    return true;
}

// Emits one access at a byte offset into whatever function emitter is building. resultValue is
// null for a store, otherwise the loaded value or what memory held before the atomic. False means
// no binding, in which case nothing was emitted, or an instruction that is neither load, store nor
// atomic.
bool TryGenerateStorageOp(ResourceManager& resourceManager, TargetLanguage targetLanguage, EmitterContext& emitter,
                          Instruction instruction, StorageKind kind, IR::Operand* offset, IR::Operand* compare,
                          IR::Operand* value, const SearchResult& result, IR::Operand*& resultValue) {
    resultValue = nullptr;
    const bool write = IsWriteAccess(instruction);
    int binding = 0;
    if (!resourceManager.TryGetStorageBufferBinding(result.CbSlot, result.CbOffset, write, binding)) {
        return false;
    }
    IR::Operand* two = emitter.Const(2);
    IR::Operand* word = emitter.ShiftRightU32(offset, two);
    const StorageKind sb = StorageKind::StorageBuffer;

    if (IR::InstructionExtensions::IsAtomic(instruction)) {
        if (IsSmallIntegerKind(kind)) {
            ThrowNotImplemented("The method or operation is not implemented.");
        }
        IR::Operand* field = emitter.Const(0);
        switch (instruction) {
        case Instruction::AtomicAdd: resultValue = emitter.AtomicAdd(sb, binding, field, word, value); return true;
        case Instruction::AtomicAnd: resultValue = emitter.AtomicAnd(sb, binding, field, word, value); return true;
        case Instruction::AtomicCompareAndSwap:
            resultValue = emitter.AtomicCompareAndSwap(sb, binding, field, word, compare, value);
            return true;
        case Instruction::AtomicMinU32:
            resultValue = emitter.AtomicMinU32(sb, binding, field, word, value);
            return true;
        case Instruction::AtomicMaxU32:
            resultValue = emitter.AtomicMaxU32(sb, binding, field, word, value);
            return true;
        case Instruction::AtomicOr: resultValue = emitter.AtomicOr(sb, binding, field, word, value); return true;
        case Instruction::AtomicSwap: resultValue = emitter.AtomicSwap(sb, binding, field, word, value); return true;
        case Instruction::AtomicXor: resultValue = emitter.AtomicXor(sb, binding, field, word, value); return true;
        case Instruction::AtomicMinS32:
        case Instruction::AtomicMaxS32: {
            // Only the SPIR-V target gets the signed atomics directly. The loop for other targets
            // returns the old word as well, so callers see no difference.
            if (targetLanguage == TargetLanguage::Spirv) {
                resultValue = instruction == Instruction::AtomicMinS32
                                  ? emitter.AtomicMinS32(sb, binding, field, word, value)
                                  : emitter.AtomicMaxS32(sb, binding, field, word, value);
                return true;
            }
            const bool minimum = instruction == Instruction::AtomicMinS32;
            resultValue = GenerateAtomicCasLoop(emitter, word, binding, [&](IR::Operand* old) {
                return minimum ? emitter.IMinimumS32(old, value) : emitter.IMaximumS32(old, value);
            });
            return true;
        }
        default: {
            // Typed forms (the float add): the same instruction on the buffer word.
            IR::Operand* id = emitter.Const(binding);
            IR::Operand* dest = emitter.Local();
            resultValue = emitter.Add(instruction, sb, dest, {id, field, word, value});
            return true;
        }
        }
    }

    if (instruction == Instruction::Store) {
        const int bits = SmallIntegerBitCount(kind);
        if (bits == 32) {
            IR::Operand* field = emitter.Const(0);
            IR::Operand* id = emitter.Const(binding);
            emitter.Add(Instruction::Store, sb, nullptr, {id, field, word, value});
            return true;
        }
        // A narrow store must keep the other bytes of its word even while other invocations write
        // them, hence the compare-and-swap loop. With bitOffset 16 and 8 bits, storing 0xAB over
        // 0x11223344 gives 0x11AB3344. The old word is ignored and resultValue stays null.
        IR::Operand* bitOffset = HelperFunctionManager::GetBitOffset(emitter, offset);
        GenerateAtomicCasLoop(emitter, word, binding, [&](IR::Operand* old) {
            IR::Operand* count = emitter.Const(bits);
            return emitter.BitfieldInsert(old, value, bitOffset, count);
        });
        return true;
    }

    if (instruction == Instruction::Load) {
        IR::Operand* field = emitter.Const(0);
        IR::Operand* loaded = emitter.Load(sb, binding, field, word);
        if (IsSmallIntegerKind(kind)) {
            IR::Operand* bitOffset = HelperFunctionManager::GetBitOffset(emitter, offset);
            loaded = ExtractSmallInteger(emitter, kind, loaded, bitOffset);
        }
        resultValue = loaded;
        return true;
    }
    return false;
}

// Reads, computes and swaps, repeating until no other invocation has changed the word in between.
// newValue is called once, while the code is emitted, but the operations it emits lie inside the
// loop and execute on every round.
IR::Operand* GenerateAtomicCasLoop(EmitterContext& emitter, IR::Operand* wordIndex, int binding,
                                   const std::function<IR::Operand*(IR::Operand* oldValue)>& newValue) {
    const StorageKind sb = StorageKind::StorageBuffer;
    IR::Operand* loop = emitter.Label();
    MarkLabel(emitter, loop);
    IR::Operand* field = emitter.Const(0);
    IR::Operand* zero = emitter.Const(0);
    // An atomic or with 0 reads the word without changing it.
    IR::Operand* old = emitter.AtomicOr(sb, binding, field, wordIndex, zero);
    IR::Operand* replacement = newValue(old);
    IR::Operand* casField = emitter.Const(0);
    IR::Operand* got = emitter.AtomicCompareAndSwap(sb, binding, casField, wordIndex, old, replacement);
    // For a maximum with 7, old 5 gives 7; if the word has become 9 meanwhile, the swap returns 9,
    // which differs from 5, and the next round reads 9 and keeps it. The value returned is thus
    // the one the successful swap replaced.
    IR::Operand* changed = emitter.ICompareNotEqual(got, old);
    emitter.BranchIfTrue(loop, changed);
    return old;
}

// A U8 load with candidates at slot 0 offset 4 and slot 1 offset 8 gets a name ending in
// U8Multi_c0o4_c1o8. Multi separates it from a single-target helper on the same pair, which takes
// different arguments.
std::string GetFunctionName(const IR::Operation* operation, bool isMultiTarget,
                            std::span<const std::uint32_t> targetKeys) {
    std::string name = EnumToString(operation->Instruction);
    name += SmallIntegerSuffix(operation->StorageKind);
    if (isMultiTarget) {
        name += "Multi";
    }
    for (const std::uint32_t key : targetKeys) {
        name += fmt::format("_c{}o{}", TargetKeySlot(key), TargetKeyOffset(key));
    }
    return name;
}

}  // namespace Vesmorn::Graphics::Shader::Translation::Optimizations::GlobalToStorage
