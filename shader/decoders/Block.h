#pragma once

// The decoded model's basic blocks and push/pop bookkeeping. Blocks, push infos and functions
// are compared by identity and owned by their decoded program.

#include <cstdint>
#include <vector>

#include "shader/decoders/InstOp.h"
#include "shader/decoders/OrderedMap.h"

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {
class Operand;
}

namespace Vesmorn::Graphics::Shader::Decoders {

class Block;

// One PBK, PCNT or SSY instruction and the blocks whose pop may consume what it pushes,
// each with the IR local through which the push tells the pop its id.
struct PushOpInfo {
    InstOp Op;
    OrderedMap<Block*, IntermediateRepresentation::Operand*> Consumers;

    explicit PushOpInfo(const InstOp& op) : Op(op) {}
};

// A push a pop may return to, and the id the push writes for it.
struct SyncTarget {
    Decoders::PushOpInfo* PushOpInfo = nullptr;
    int PushOpId = 0;
};

class Block {
public:
    std::uint64_t Address;
    std::uint64_t EndAddress = 0;  // just past the last consumed word; 0 until filled
    std::vector<Block*> Predecessors;
    std::vector<Block*> Successors;  // the fall-through block first when there is one
    std::vector<InstOp> Ops;
    std::vector<PushOpInfo*> PushOps;
    OrderedMap<std::uint64_t, SyncTarget> SyncTargets;  // keyed by the push instruction's address

    explicit Block(std::uint64_t address) : Address(address) {}
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    // Moves the ops from `right`'s address on, the edges out and the push/pop bookkeeping to
    // `right` (a new, empty block starting inside this one); this block then falls into
    // `right`. The moved successors list `right` in place of this block. Argument failure
    // "Can't split at right block address." when no op lies at or after that address.
    void Split(Block& right);

    // The last op, or the all-zero op of an empty block.
    InstOp GetLastOp() const;

    // True when the block has ops and its last op can fall through to the next block.
    bool HasNext() const;

private:
    // Index of the op at `address`, or of the last op probed (0 for an empty list).
    static int BinarySearch(const std::vector<InstOp>& ops, std::uint64_t address);
};

enum class DecodedFunctionKind : std::uint8_t {
    Ordinary = 0,
    Skipped = 1,
    InterlockBegin = 2,
    InterlockEnd = 3,
};

class DecodedFunction {
public:
    std::uint64_t Address;
    OrderedMap<DecodedFunction*, bool> Callers;  // a set, in the order callers were found
    int Id = -1;
    DecodedFunctionKind Kind = DecodedFunctionKind::Ordinary;

    explicit DecodedFunction(std::uint64_t address) : Address(address) {}
    DecodedFunction(const DecodedFunction&) = delete;
    DecodedFunction& operator=(const DecodedFunction&) = delete;

    // Ascending by address; empty and unset until the decoder sets it.
    const std::vector<Block*>& Blocks() const { return blocks_; }
    bool HasBlocks() const { return blocksSet_; }

    // Stores the block array once; invalid-operation failure "Blocks have already been set."
    // on a second call, keeping the first array.
    void SetBlocks(std::vector<Block*> blocks);

    void AddCaller(DecodedFunction* caller) { Callers.tryAdd(caller, true); }

    // Removes `caller`; when it was a caller and none is left, the kind becomes Skipped.
    void RemoveCaller(DecodedFunction* caller);

private:
    std::vector<Block*> blocks_;
    bool blocksSet_ = false;
};

}  // namespace Vesmorn::Graphics::Shader::Decoders
