#pragma once
// Global memory accesses rewritten to storage-buffer accesses, helper calls or memory pool
// table accesses.
//
// A global-memory operation (StorageKind GlobalMemory or one of its small-integer kinds, any
// instruction but Copy) has the sources: address low word, address high word, then the value
// (Store, atomics) or the compare and new values (AtomicCompareAndSwap). Each one becomes:
//  - an inline StorageBuffer access when its address traces to one constant-buffer base pair
//    (words w, w+1 = guest address, w+2 = size; w even);
//  - a call to a single-target helper when it traces to one pair but cannot be inline (small
//    integers, signed atomic min/max outside SPIR-V);
//  - a call to a multi-target helper that tests every candidate pair at run time;
//  - with the memory pool table (QueryGlobalMemoryMap) and no candidate, a call to a helper
//    that translates the guest address through the table held under constant-buffer slot 255.
// Offsets from a buffer's base follow the accessor: measured from the exact base, or from the
// base aligned down to QueryHostStorageBufferOffsetAlignment when QueryHasUnalignedStorageBuffer
// holds (the host then binds the buffer there). Every path uses the same rule.
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "shader/translator/IntermediateRepresentation/BasicBlock.h"
#include "shader/translator/IntermediateRepresentation/Function.h"
#include "shader/translator/IntermediateRepresentation/IrArena.h"
#include "shader/translator/IntermediateRepresentation/Operation.h"
#include "shader/translator/Translation/TranslationOptions.h"

namespace Vesmorn::Graphics::Shader {
class IGpuAccessor;
}

namespace Vesmorn::Graphics::Shader::Translation {
class EmitterContext;
class HelperFunctionManager;
class ResourceManager;
}  // namespace Vesmorn::Graphics::Shader::Translation

namespace Vesmorn::Graphics::Shader::Translation::Optimizations {
class DirtyBlocks;
}

namespace Vesmorn::Graphics::Shader::Translation::Optimizations::GlobalToStorage {

namespace IR = IntermediateRepresentation;

// Rewrites every global-memory operation of one function (blocks in order, nodes in order).
// Base addresses stored to shared or local memory are remembered for later loads of the walk.
// An operation that cannot be rewritten is logged and neutralised: a load reads 0, a store
// vanishes. helperFunctions may be null: then no helper can be made and only inline accesses
// succeed.
void RunPass(IR::IrArena& arena, HelperFunctionManager* helperFunctions, std::span<IR::BasicBlock* const> blocks,
             ResourceManager& resourceManager, IGpuAccessor& gpuAccessor, TargetLanguage targetLanguage);
// The same, walking only the blocks i with candidates[i] != 0: the others hold no operation
// MayRewrite accepts. Every block it rewrites is reported to dirty (when given); its edits stay
// within the rewritten block's nodes.
void RunPass(IR::IrArena& arena, HelperFunctionManager* helperFunctions, std::span<IR::BasicBlock* const> blocks,
             ResourceManager& resourceManager, IGpuAccessor& gpuAccessor, TargetLanguage targetLanguage,
             std::span<const std::uint8_t> candidates, DirtyBlocks* dirty);
// False for the operations RunPass passes over: it looks only at global-memory operations and
// at stores to shared or local memory.
bool MayRewrite(const IR::Operation& operation);

// ---- Tracing ----------------------------------------------------------------------------------

// Outcome of a trace: the pair at (CbSlot, CbOffset) and the byte offset Offset + ConstOffset
// from its base; Offset none when several offsets are possible. CbSlot -1: not found.
struct SearchResult {
    IR::Operand* Offset = nullptr;
    int CbSlot = -1;
    int CbOffset = 0;
    int ConstOffset = 0;

    bool Found() const { return CbSlot != -1; }
};

// (w & 0xFFFF) << 16 | (slot & 0xFFFF).
std::uint32_t TargetKey(const SearchResult& result);
inline int TargetKeySlot(std::uint32_t key) { return static_cast<int>(key & 0xFFFFu); }
inline int TargetKeyOffset(std::uint32_t key) { return static_cast<int>(key >> 16); }

enum class LsMemoryType { Local = 0, Shared = 1 };

// The state of one RunPass call: the helpers made so far (reused for the same instruction,
// storage kind and targets) and the base addresses spilled to shared or local memory.
class GtsContext {
public:
    struct LsKey {
        const IR::Operand* BaseOffset = nullptr;  // compared by identity
        int ConstOffset = 0;
        LsMemoryType Type = LsMemoryType::Local;

        friend bool operator==(const LsKey&, const LsKey&) = default;
    };

    struct LsKeyHash {
        std::size_t operator()(const LsKey& key) const;
    };

    struct FunctionEntry {
        std::vector<std::uint32_t> TargetKeys;
        int FunctionId = -1;
        IR::Instruction Instruction = IR::Instruction{};
        IR::StorageKind StorageKind = IR::StorageKind::None;
        bool MultiTarget = false;
    };

    GtsContext(IR::IrArena& arena, HelperFunctionManager* helperFunctions)
        : arena_(&arena), helperFunctions_(helperFunctions) {}

    IR::IrArena& Arena() const { return *arena_; }
    // Whether generated functions have a list to go to.
    bool CanAddFunctions() const { return helperFunctions_ != nullptr; }
    HelperFunctionManager* HelperFunctions() const { return helperFunctions_; }

    // Appends function to the shader's function list and records it for operation's instruction
    // and storage kind; returns its index there. Requires CanAddFunctions().
    int AddFunction(const IR::Operation* operation, bool isMultiTarget, std::span<const std::uint32_t> targetKeys,
                    IR::Function* function);
    // The first recorded function for the same instruction, storage kind, flag and key list.
    bool TryGetFunctionId(const IR::Operation* operation, bool isMultiTarget, std::span<const std::uint32_t> targetKeys,
                          int& functionId) const;

    // Remembers that the location (type, baseOffset, constOffset) holds the base of result. A
    // second store of the same pair with another offset keeps the pair without an offset.
    void AddMemoryTargetCb(LsMemoryType type, const IR::Operand* baseOffset, int constOffset, std::uint32_t targetKey,
                           const SearchResult& result);
    // The pair the location holds, when exactly one pair was stored there.
    bool TryGetMemoryTargetCb(LsMemoryType type, const IR::Operand* baseOffset, int constOffset,
                              SearchResult& result) const;

    const std::vector<FunctionEntry>& Functions() const { return functions_; }

    // Vector-load helpers of the memory pool table by element count.
    std::map<int, int> VectorLoadFunctions;

private:
    IR::IrArena* arena_;
    HelperFunctionManager* helperFunctions_;
    std::vector<FunctionEntry> functions_;
    std::unordered_map<LsKey, std::map<std::uint32_t, SearchResult>, LsKeyHash> memoryTargets_;
};

// The constant-buffer pair the address comes from, through phis (to the value reaching block),
// one Add of a constant, one Add of base and offset, and base addresses spilled to shared or
// local memory. needsOffset: a pair whose offset is unknown counts as not found.
SearchResult FindUniqueBaseAddressCb(GtsContext& context, const IR::BasicBlock* block, IR::Operand* address,
                                     bool needsOffset);
// The pair a Load or Store of shared or local memory reaches, with constOffset added.
SearchResult FindBaseAddressCbFromMemory(const GtsContext& context, const IR::Operation* operation, int constOffset,
                                         bool needsOffset);
// Found when baseAddress is a constant-buffer word at an even offset.
SearchResult GetBaseAddressCbWithOffset(const IR::Operand* baseAddress, IR::Operand* offset, int constOffset);

// Location of a shared (base operand + constant) or local (constant) memory Load or Store.
bool TryGetMemoryOffsets(const IR::Operation* operation, LsMemoryType& type, IR::Operand*& baseOffset,
                         int& constOffset);
bool TryGetSharedMemoryOffsets(const IR::Operation* operation, IR::Operand*& baseOffset, int& constOffset);
bool TryGetLocalMemoryOffset(const IR::Operation* operation, int& constOffset);

// Replaces the global-memory operation at node. Returns the node after which the walk goes on,
// or none on failure (the operation is then still in place).
IR::INode* ReplaceGlobalMemoryWithStorage(GtsContext& context, ResourceManager& resourceManager,
                                          IGpuAccessor& gpuAccessor, TargetLanguage targetLanguage,
                                          IR::BasicBlock* block, IR::INode* node, IR::Operation* operation);

// ---- Storage operations -----------------------------------------------------------------------

// GlobalMemory kind, and not a signed atomic min/max unless the target is SPIR-V.
bool CanUseInlineStorageOp(const IR::Operation* operation, TargetLanguage targetLanguage);
// The access on the pair's storage buffer at byte offset, in place of the operation; none when
// no binding is left.
IR::INode* GenerateInlineStorageOp(GtsContext& context, ResourceManager& resourceManager, IR::INode* node,
                                   IR::Operation* operation, IR::Operand* offset, const SearchResult& result);
// A Call of functionId in place of the operation: with offset, (offset, values...); without,
// every source of the operation. Returns the node after which the walk goes on.
IR::INode* GenerateCallStorageOp(GtsContext& context, IR::INode* node, IR::Operation* operation, IR::Operand* offset,
                                 int functionId);
// Helper over one pair taking (byte offset[, compare], value).
bool TryGenerateSingleTargetStorageOp(GtsContext& context, ResourceManager& resourceManager,
                                      TargetLanguage targetLanguage, const IR::Operation* operation,
                                      const SearchResult& result, int& functionId);
// Helper over every candidate pair taking (address lo, hi[, compare], value); elementCount is
// set above 1 only for a vector load of the memory pool table.
bool TryGenerateMultiTargetStorageOp(GtsContext& context, ResourceManager& resourceManager, IGpuAccessor& gpuAccessor,
                                     TargetLanguage targetLanguage, const IR::BasicBlock* block,
                                     const IR::Operation* operation, int& functionId, int& elementCount);
// Appends to emitter the access at byte offset of the pair's buffer; result is its value, or
// none for a store. False when no binding is left.
bool TryGenerateStorageOp(ResourceManager& resourceManager, TargetLanguage targetLanguage, EmitterContext& emitter,
                          IR::Instruction instruction, IR::StorageKind kind, IR::Operand* offset, IR::Operand* compare,
                          IR::Operand* value, const SearchResult& result, IR::Operand*& resultValue);
// A compare-and-swap loop on a storage-buffer word; newValue makes the value to write from the
// old one. Returns the old value of the successful swap.
IR::Operand* GenerateAtomicCasLoop(EmitterContext& emitter, IR::Operand* wordIndex, int binding,
                                   const std::function<IR::Operand*(IR::Operand* oldValue)>& newValue);
// "LoadU8_c3o16", "AtomicAddMulti_c2o4_c1o8", "AtomicAdd, FP32Multi", ...
std::string GetFunctionName(const IR::Operation* operation, bool isMultiTarget,
                            std::span<const std::uint32_t> targetKeys);

// ---- Memory pool table --------------------------------------------------------------------

// Storage-buffer reservations of the table and its dirty bitmap.
inline constexpr int PoolTableCbSlot = 255;
inline constexpr int PoolTableWordOffset = 0;
inline constexpr int PoolDirtyWordOffset = 1;

// Helper (lo, hi[, compare], value) reaching host memory through the table.
bool TryGenerateRawStorageOp(GtsContext& context, ResourceManager& resourceManager, IGpuAccessor& gpuAccessor,
                             const IR::Operation* operation, int& functionId);
// "LoadGlobalRawX<n>": returns word 0, output arguments words 1 .. n-1.
bool TryGenerateRawVectorLoad(GtsContext& context, ResourceManager& resourceManager, int elementCount, int& functionId);
// One call of the vector-load helper for element 0 and the later elements of its group in the
// same block. Returns the node after which the walk goes on.
IR::INode* GenerateCallRawVectorLoad(GtsContext& context, IR::INode* node, IR::Operation* operation, int functionId,
                                     int elementCount);

}  // namespace Vesmorn::Graphics::Shader::Translation::Optimizations::GlobalToStorage
