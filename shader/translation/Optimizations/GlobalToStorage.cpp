/*
 * Turns global-memory loads, stores and atomics into storage-buffer accesses by tracing each
 * address back to the constant-buffer word that holds its base. RunPass walks the candidate blocks
 * in list order with one GtsContext, which remembers addresses stored to shared or local memory
 * and the helper functions generated so far. An address loaded back from such memory can therefore
 * be traced only to stores the walk has already passed. A traced access becomes an inline
 * operation or a helper call, and one that cannot be replaced is logged and neutralised. If a
 * DirtyBlocks is given, the edits to a block are bracketed by its before and after calls.
 */
#include "shader/translation/Optimizations/GlobalToStorage.h"

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "shader/common/Prefetch.h"
#include "shader/translation/Optimizations/DirtyBlocks.h"
#include "shader/translation/Optimizations/StorageHelpers.h"
#include "shader/translation/Optimizations/Utils.h"
#include "shader/translator/IGpuAccessor.h"
#include "shader/translator/IntermediateRepresentation/OperandHelper.h"
#include "shader/translator/IntermediateRepresentation/PhiNode.h"
#include "shader/translator/Translation/EmitterContext.h"
#include "shader/translator/Translation/HelperFunctionManager.h"

namespace Vesmorn::Graphics::Shader::Translation::Optimizations::GlobalToStorage {

namespace {

using IR::Instruction;
using IR::OperandType;
using IR::StorageKind;

// A range test, so it relies on the enum keeping the global-memory kinds together, from
// GlobalMemory to GlobalMemoryU16.
bool IsGlobalMemoryKind(StorageKind kind) {
    return kind >= StorageKind::GlobalMemory && kind <= StorageKind::GlobalMemoryU16;
}

// Copy is exempt, so an operation that Neutralise turned into a Copy is not taken up again even if
// it still carries its storage kind.
bool IsGlobalMemoryOperation(const IR::Operation* operation) {
    return IsGlobalMemoryKind(operation->StorageKind) && operation->Instruction != Instruction::Copy;
}

// Load, Store or an atomic with the sources its instruction needs.
bool IsWellFormedAccess(const IR::Operation* operation) {
    // The minimum is 2 sources for a Load, 3 for a Store or an ordinary atomic and 4 for a
    // compare-and-swap, which is tested before the general atomic case because that one asks for
    // only 3. A Store is the one form that may lack a destination.
    const Instruction code = IR::BaseInstruction(operation->Instruction);
    const int sources = operation->SourcesCount();
    if (operation->Instruction == Instruction::Load) {
        return sources >= 2 && operation->Dest() != nullptr;
    }
    if (operation->Instruction == Instruction::Store) {
        return sources >= 3;
    }
    if (code == Instruction::AtomicCompareAndSwap) {
        return sources >= 4 && operation->Dest() != nullptr;
    }
    return IR::InstructionExtensions::IsAtomic(code) && sources >= 3 && operation->Dest() != nullptr;
}

bool IsConstant(const IR::Operand* operand, int value) {
    return operand != nullptr && operand->Type == OperandType::Constant && operand->Value == value;
}

bool IsLocal(const IR::Operand* operand) { return operand != nullptr && operand->Type == OperandType::LocalVariable; }

bool IsCbuf(const IR::Operand* operand) { return operand != nullptr && operand->Type == OperandType::ConstantBuffer; }

// Gives null for a null operand and for one assigned by another kind of node, so callers must test
// the result or pass it to a function that accepts null.
const IR::Operation* AssigningOperation(const IR::Operand* operand) {
    return operand != nullptr ? IR::As<IR::Operation>(operand->Assigner) : nullptr;
}

// Compares the whole instruction value, not its BaseInstruction. Null is accepted and simply does
// not match.
bool IsTwoSourceAdd(const IR::Operation* operation) {
    return operation != nullptr && operation->Instruction == Instruction::Add && operation->SourcesCount() >= 2;
}

// An Add of a Constant and a LocalVariable, either order.
bool SplitConstantAdd(const IR::Operation* operation, IR::Operand*& local, IR::Operand*& constant) {
    if (!IsTwoSourceAdd(operation)) {
        return false;
    }
    IR::Operand* x = operation->GetSource(0);
    IR::Operand* y = operation->GetSource(1);
    if (IsLocal(x) && y->Type == OperandType::Constant) {
        local = x;
        constant = y;
        return true;
    }
    if (IsLocal(y) && x->Type == OperandType::Constant) {
        local = y;
        constant = x;
        return true;
    }
    // The output parameters are untouched on this path, so they hold a match only after true.
    return false;
}

// Whether x is the base of x + y: a constant-buffer word, preferred over another one in slot 0
// or over one in slot 1.
bool IsPreferredBase(const IR::Operand* x, const IR::Operand* y) {
    if (!IsCbuf(x)) {
        return false;
    }
    if (!IsCbuf(y)) {
        return true;
    }
    // With x in slot 3 and y in slot 1, x is the base; with x in slot 2 and y in slot 3, neither
    // rule applies and the caller takes y. Two words of the same slot also give false, hence y.
    const int slotX = x->GetCbufSlot();
    const int slotY = y->GetCbufSlot();
    return (slotX == 0 && slotY != 0) || (slotY == 1 && slotX != 1);
}

// The failed operation reads 0 or disappears; returns the node the walk goes on with.
IR::INode* Neutralise(IR::IrArena& arena, IR::INode* node, IR::Operation* operation) {
    // Read before the edit, because a deleted node can no longer lead to its successor.
    IR::INode* following = node->ListNext();
    if (operation->Dest() != nullptr) {
        IR::Operand* zero = IR::OperandHelper::Const(arena, 0);
        // The destination may still have readers, so the operation stays as their assigner and
        // supplies a constant 0.
        operation->TurnInto(Instruction::Copy, zero);
    } else {
        Utils::DeleteNode(node, operation);
    }
    return following;
}

}  // namespace

// Packs the word offset into the high half and the slot into the low half: offset 0x10 in slot 3
// gives 0x00100003. Both are cut to 16 bits, so neither spills into the other half, but values
// that differ only above bit 15 share a key.
std::uint32_t TargetKey(const SearchResult& result) {
    return (static_cast<std::uint32_t>(result.CbOffset) & 0xFFFFu) << 16 |
           (static_cast<std::uint32_t>(result.CbSlot) & 0xFFFFu);
}

// ---- Context -----------------------------------------------------------------------------------

std::size_t GtsContext::LsKeyHash::operator()(const LsKey& key) const {
    std::size_t h = std::hash<const void*>()(key.BaseOffset);
    h = h * 31u + std::hash<int>()(key.ConstOffset);
    return h * 31u + static_cast<std::size_t>(key.Type);
}

// The id is the function's position in the manager's list, taken before the append, so entries of
// that list must not be reordered or removed afterwards. The entry in functions_ is what lets
// TryGetFunctionId find the function again.
int GtsContext::AddFunction(const IR::Operation* operation, bool isMultiTarget,
                            std::span<const std::uint32_t> targetKeys, IR::Function* function) {
    std::vector<IR::Function*>& list = helperFunctions_->Functions();
    const int id = static_cast<int>(list.size());
    list.push_back(function);
    functions_.push_back(FunctionEntry{std::vector<std::uint32_t>(targetKeys.begin(), targetKeys.end()), id,
                                       operation->Instruction, operation->StorageKind, isMultiTarget});
    return id;
}

// Reuses a helper only if instruction, storage kind, multi-target flag and target keys all agree.
// The keys are compared in order, so the same targets listed differently count as another
// function. On a miss functionId is -1.
bool GtsContext::TryGetFunctionId(const IR::Operation* operation, bool isMultiTarget,
                                  std::span<const std::uint32_t> targetKeys, int& functionId) const {
    for (const FunctionEntry& entry : functions_) {
        if (entry.Instruction == operation->Instruction && entry.StorageKind == operation->StorageKind &&
            entry.MultiTarget == isMultiTarget &&
            std::equal(entry.TargetKeys.begin(), entry.TargetKeys.end(), targetKeys.begin(), targetKeys.end())) {
            functionId = entry.FunctionId;
            return true;
        }
    }
    functionId = -1;
    return false;
}

void GtsContext::AddMemoryTargetCb(LsMemoryType type, const IR::Operand* baseOffset, int constOffset,
                                   std::uint32_t targetKey, const SearchResult& result) {
    // The base is compared by operand identity, so two operands that hold equal values make
    // separate entries.
    std::map<std::uint32_t, SearchResult>& targets = memoryTargets_[LsKey{baseOffset, constOffset, type}];
    auto it = targets.find(targetKey);
    if (it == targets.end()) {
        targets.emplace(targetKey, result);
        return;
    }
    SearchResult& entry = it->second;
    // A second store of the same target with another offset leaves the slot and word known but the
    // offset unknown. The null Offset is final: this test then fails for every later store, so the
    // entry cannot regain an offset that holds for only some of them.
    if (entry.Offset != nullptr && (entry.Offset != result.Offset || entry.ConstOffset != result.ConstOffset)) {
        entry = SearchResult{nullptr, result.CbSlot, result.CbOffset, 0};
    }
}

// Answers only if a single target was recorded for this location; with two or more, the loaded
// address could have either base.
bool GtsContext::TryGetMemoryTargetCb(LsMemoryType type, const IR::Operand* baseOffset, int constOffset,
                                      SearchResult& result) const {
    auto it = memoryTargets_.find(LsKey{baseOffset, constOffset, type});
    if (it == memoryTargets_.end() || it->second.size() != 1 || !it->second.begin()->second.Found()) {
        return false;
    }
    result = it->second.begin()->second;
    return true;
}

// ---- Tracing -----------------------------------------------------------------------------------

SearchResult GetBaseAddressCbWithOffset(const IR::Operand* baseAddress, IR::Operand* offset, int constOffset) {
    // Only an even word offset is accepted as the start of a base address. An empty result means
    // not found, which callers rely on when they pass an operand that is no constant-buffer word
    // at all.
    if (!IsCbuf(baseAddress) || (baseAddress->GetCbufOffset() & 1) != 0) {
        return {};
    }
    return SearchResult{offset, baseAddress->GetCbufSlot(), baseAddress->GetCbufOffset(), constOffset};
}

SearchResult FindUniqueBaseAddressCb(GtsContext& context, const IR::BasicBlock* block, IR::Operand* address,
                                     bool needsOffset) {
    // Handles an address that is the base word itself, a sum with the base, or a value read back
    // from shared or local memory. One constant Add may be wrapped around the last two: for (cb +
    // L) + 0x20 the result is base cb, Offset L and ConstOffset 0x20.
    IR::Operand* a = Utils::FindLastOperation(address, block);
    if (IsCbuf(a)) {
        IR::Operand* zero = IR::OperandHelper::Const(context.Arena(), 0);
        return GetBaseAddressCbWithOffset(a, zero, 0);
    }
    const IR::Operation* op = AssigningOperation(a);
    if (!IsTwoSourceAdd(op)) {
        return FindBaseAddressCbFromMemory(context, op, 0, needsOffset);
    }
    IR::Operand* x = op->GetSource(0);
    IR::Operand* y = op->GetSource(1);
    int constOffset = 0;
    IR::Operand* local = nullptr;
    IR::Operand* constant = nullptr;
    if (SplitConstantAdd(op, local, constant)) {
        IR::Operand* b = Utils::FindLastOperation(local, block);
        // For cb + 0x20 the constant operand itself becomes the Offset, so ConstOffset stays 0 and
        // the constant is not counted twice.
        SearchResult direct = GetBaseAddressCbWithOffset(b, constant, 0);
        if (direct.Found()) {
            return direct;
        }
        constOffset = constant->Value;
        const IR::Operation* op2 = AssigningOperation(b);
        if (!IsTwoSourceAdd(op2)) {
            return FindBaseAddressCbFromMemory(context, op2, constOffset, needsOffset);
        }
        // The constant is peeled off, so from here the search is for the base among the operands
        // of the inner Add.
        x = op2->GetSource(0);
        y = op2->GetSource(1);
    }
    if (IsPreferredBase(x, y)) {
        return GetBaseAddressCbWithOffset(x, y, constOffset);
    }
    // Also reached when neither operand is a constant-buffer word, in which case the result is
    // empty.
    return GetBaseAddressCbWithOffset(y, x, constOffset);
}

SearchResult FindBaseAddressCbFromMemory(const GtsContext& context, const IR::Operation* operation, int constOffset,
                                         bool needsOffset) {
    // Null arrives here when the traced operand has no assigning operation.
    if (operation == nullptr) {
        return {};
    }
    LsMemoryType type;
    IR::Operand* baseOffset = nullptr;
    int memoryOffset = 0;
    SearchResult result;
    // needsOffset rejects targets whose offset became ambiguous in AddMemoryTargetCb; callers that
    // only want the slot and word still accept them.
    if (!TryGetMemoryOffsets(operation, type, baseOffset, memoryOffset) ||
        !context.TryGetMemoryTargetCb(type, baseOffset, memoryOffset, result) ||
        (result.Offset == nullptr && needsOffset)) {
        return {};
    }
    // Added as unsigned so that an overflow wraps like a 32-bit address instead of being
    // undefined. A recorded ConstOffset of 0x10 and an outer constant of 0x20 give 0x30.
    result.ConstOffset =
        static_cast<int>(static_cast<std::uint32_t>(result.ConstOffset) + static_cast<std::uint32_t>(constOffset));
    return result;
}

bool TryGetMemoryOffsets(const IR::Operation* operation, LsMemoryType& type, IR::Operand*& baseOffset,
                         int& constOffset) {
    // The outputs are reset first, so a failed call leaves no stale base. For local memory
    // baseOffset stays null, and the constant alone tells the locations apart.
    type = LsMemoryType::Local;
    baseOffset = nullptr;
    constOffset = 0;
    if (operation->Instruction != Instruction::Load && operation->Instruction != Instruction::Store) {
        return false;
    }
    if (operation->StorageKind == StorageKind::SharedMemory) {
        type = LsMemoryType::Shared;
        return TryGetSharedMemoryOffsets(operation, baseOffset, constOffset);
    }
    if (operation->StorageKind == StorageKind::LocalMemory) {
        return TryGetLocalMemoryOffset(operation, constOffset);
    }
    return false;
}

bool TryGetSharedMemoryOffsets(const IR::Operation* operation, IR::Operand*& baseOffset, int& constOffset) {
    baseOffset = nullptr;
    constOffset = 0;
    if (operation->SourcesCount() < 2) {
        return false;
    }
    // Expects the index to be a byte offset shifted right by 2. For (L + 16) >> 2 the base is L
    // and the constant 16; for L >> 2 the constant is 0. An index without that shift leaves
    // baseOffset null and fails at the final test.
    const IR::Operation* shift = AssigningOperation(operation->GetSource(1));
    if (shift != nullptr && shift->Instruction == Instruction::ShiftRightU32 && shift->SourcesCount() >= 2 &&
        IsConstant(shift->GetSource(1), 2)) {
        baseOffset = shift->GetSource(0);
    }
    IR::Operand* local = nullptr;
    IR::Operand* constant = nullptr;
    if (baseOffset != nullptr && SplitConstantAdd(AssigningOperation(baseOffset), local, constant)) {
        constOffset = constant->Value;
        baseOffset = local;
    }
    return IsLocal(baseOffset);
}

bool TryGetLocalMemoryOffset(const IR::Operation* operation, int& constOffset) {
    constOffset = 0;
    // Indexes computed at run time are refused, since they cannot be matched between a store and a
    // load.
    if (operation->SourcesCount() < 2 || operation->GetSource(1)->Type != OperandType::Constant) {
        return false;
    }
    constOffset = operation->GetSource(1)->Value;
    return true;
}

// ---- Replacement -------------------------------------------------------------------------------

IR::INode* ReplaceGlobalMemoryWithStorage(GtsContext& context, ResourceManager& resourceManager,
                                          IGpuAccessor& gpuAccessor, TargetLanguage targetLanguage,
                                          IR::BasicBlock* block, IR::INode* node, IR::Operation* operation) {
    // Returns the last node of the replacement, or nullptr if the access could not be replaced,
    // which leaves the caller to neutralise it.
    if (!IsWellFormedAccess(operation)) {
        return nullptr;
    }
    // The offset is required here because the new access is addressed relative to the base.
    const SearchResult result = FindUniqueBaseAddressCb(context, block, operation->GetSource(0), true);
    if (!result.Found()) {
        // No single base was found, so a helper that covers several possible targets is tried. It
        // gets no offset operand, as there is no one base to measure from.
        int functionId = 0;
        int elementCount = 0;
        if (!TryGenerateMultiTargetStorageOp(context, resourceManager, gpuAccessor, targetLanguage, block, operation,
                                             functionId, elementCount)) {
            return nullptr;
        }
        if (elementCount > 1) {
            return GenerateCallRawVectorLoad(context, node, operation, functionId, elementCount);
        }
        return GenerateCallStorageOp(context, node, operation, nullptr, functionId);
    }

    EmitterContext emitter(context.Arena());
    IR::Operand* offset = result.Offset;
    if (gpuAccessor.QueryHasUnalignedStorageBuffer()) {
        // Measures the offset from the base rounded down to the host alignment, so it includes the
        // bytes between the two. With base 0x1234, address 0x1250 and alignment 0x100, the mask is
        // 0xFFFFFF00, the aligned base 0x1200 and the offset 0x50 rather than 0x1C. The mask only
        // works for a power of two.
        const std::uint32_t alignment = static_cast<std::uint32_t>(gpuAccessor.QueryHostStorageBufferOffsetAlignment());
        IR::Operand* base = emitter.Cbuf(result.CbSlot, result.CbOffset);
        IR::Operand* mask = emitter.Const(0u - alignment);
        IR::Operand* alignedBase = emitter.BitwiseAnd(base, mask);
        offset = emitter.ISubtract(operation->GetSource(0), alignedBase);
    } else if (offset == nullptr) {
        return nullptr;
    } else if (result.ConstOffset != 0) {
        // The traced sum was split in two, so the constant part has to be added back to the
        // variable part.
        IR::Operand* constOffset = emitter.Const(result.ConstOffset);
        offset = emitter.IAdd(result.Offset, constOffset);
    }
    // The offset arithmetic must stand ahead of node, because the operation that replaces node
    // reads its result.
    InsertEmittedBefore(node, emitter);

    if (CanUseInlineStorageOp(operation, targetLanguage)) {
        return GenerateInlineStorageOp(context, resourceManager, node, operation, offset, result);
    }
    int functionId = 0;
    if (!TryGenerateSingleTargetStorageOp(context, resourceManager, targetLanguage, operation, result, functionId)) {
        return nullptr;
    }
    return GenerateCallStorageOp(context, node, operation, offset, functionId);
}

void RunPass(IR::IrArena& arena, HelperFunctionManager* helperFunctions, std::span<IR::BasicBlock* const> blocks,
             ResourceManager& resourceManager, IGpuAccessor& gpuAccessor, TargetLanguage targetLanguage) {
    // Marks each block as a candidate and passes no DirtyBlocks, so the whole list is walked and
    // no edits are reported.
    const std::vector<std::uint8_t> every(blocks.size(), 1);
    RunPass(arena, helperFunctions, blocks, resourceManager, gpuAccessor, targetLanguage, every, nullptr);
}

bool MayRewrite(const IR::Operation& operation) {
    // Stores to shared or local memory count although RunPass leaves them as they are: it records
    // the addresses they hold. Skipping a block that has only such stores could make a later
    // global access untraceable.
    return IsGlobalMemoryOperation(&operation) ||
           (operation.Instruction == Instruction::Store &&
            (operation.StorageKind == StorageKind::SharedMemory || operation.StorageKind == StorageKind::LocalMemory));
}

void RunPass(IR::IrArena& arena, HelperFunctionManager* helperFunctions, std::span<IR::BasicBlock* const> blocks,
             ResourceManager& resourceManager, IGpuAccessor& gpuAccessor, TargetLanguage targetLanguage,
             std::span<const std::uint8_t> candidates, DirtyBlocks* dirty) {
    // Shared by all blocks, so recorded targets and generated helpers carry over from one block to
    // the next.
    GtsContext context(arena, helperFunctions);
    Vesmorn::Common::ForwardPrefetch prefetch;
    // A block beyond the end of candidates is visited, so a span that is too short costs time but
    // misses no access.
    auto isCandidate = [&](std::size_t index) { return index >= candidates.size() || candidates[index] != 0; };
    // The walk jumps between candidate blocks.
    Vesmorn::Common::JumpingBlockPrefetch ahead;
    // Returns blocks.size() when no candidate is left.
    auto nextCandidate = [&](std::size_t from) {
        while (from < blocks.size() && !isCandidate(from)) {
            ++from;
        }
        return from;
    };
    for (std::size_t index = 0; index < blocks.size(); ++index) {
        if (!isCandidate(index)) {
            continue;
        }
        ahead.Before(index, blocks, nextCandidate);
        IR::BasicBlock* block = blocks[index];
        bool rewriting = false;
        for (IR::INode* node = block->Operations.First(); node != nullptr;) {
            prefetch.At(node);
            IR::Operation* operation = IR::As<IR::Operation>(node);
            if (operation == nullptr) {
                node = node->ListNext();
                continue;
            }
            if (IsGlobalMemoryOperation(operation)) {
                // Every global-memory operation is rewritten or neutralised.
                if (dirty != nullptr && !rewriting) {
                    // Called once per block and before its first edit, while the nodes still show
                    // what they read and wrote. Blocks without a global-memory operation are not
                    // reported.
                    dirty->BeforeBlockRewrite(block);
                }
                rewriting = true;
                IR::INode* last = ReplaceGlobalMemoryWithStorage(context, resourceManager, gpuAccessor, targetLanguage,
                                                                 block, node, operation);
                if (last != nullptr) {
                    // Resumes behind the replacement, so the nodes just generated are not scanned
                    // again.
                    node = last->ListNext();
                    continue;
                }
                gpuAccessor.Log(fmt::format("Failed to reserve storage buffer for global memory operation \"{}\".",
                                            EnumToString(operation->Instruction)));
                // Neutralise already returns the following node, so the walk must not step once
                // more.
                node = Neutralise(arena, node, operation);
                continue;
            }
            LsMemoryType type;
            IR::Operand* baseOffset = nullptr;
            int constOffset = 0;
            if (operation->Instruction == Instruction::Store &&
                (operation->StorageKind == StorageKind::SharedMemory ||
                 operation->StorageKind == StorageKind::LocalMemory) &&
                TryGetMemoryOffsets(operation, type, baseOffset, constOffset)) {
                // The stored value is the last source, whatever number of address sources precedes
                // it.
                IR::Operand* value = operation->GetSource(operation->SourcesCount() - 1);
                // A target with an ambiguous offset is still worth recording, since its slot and
                // word are known; lookups that need the offset turn it down later.
                const SearchResult result = FindUniqueBaseAddressCb(context, block, value, false);
                if (result.Found()) {
                    context.AddMemoryTargetCb(type, baseOffset, constOffset, TargetKey(result), result);
                }
            }
            node = node->ListNext();
        }
        if (dirty != nullptr && rewriting) {
            // Pairs with the earlier BeforeBlockRewrite and waits until the last node, so a single
            // report covers all edits of the block.
            dirty->AfterBlockRewrite(block);
        }
    }
}

}  // namespace Vesmorn::Graphics::Shader::Translation::Optimizations::GlobalToStorage
