/*
 * Cuts a decoded block in two while keeping the graph and the push/pop records around it
 * consistent, and maintains the block list and callers of a decoded function. Split finds the cut
 * with BinarySearch, redirects the edges, moves the ops and then re-keys the sync targets and
 * pushes. Its address check comes before the first change, so that failure leaves both blocks as
 * they were.
 */
#include "shader/decoders/Block.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "shader/decoders/Decoder.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::Decoders {

// Ops must ascend by address. On a miss the result can lie on either side: with ops at 0x10, 0x20
// and 0x30, 0x18 gives index 0 and 0x28 gives index 2, which is why Split adjusts it.
int Block::BinarySearch(const std::vector<InstOp>& ops, std::uint64_t address) {
    int lo = 0;
    int hi = static_cast<int>(ops.size()) - 1;
    int mid = 0;
    while (lo <= hi) {
        mid = lo + ((hi - lo) >> 1);
        std::uint64_t opAddress = ops[static_cast<std::size_t>(mid)].Address;
        if (opAddress == address) {
            break;
        }
        if (address < opAddress) {
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
    }
    return mid;
}

void Block::Split(Block& right) {
    int splitIndex = BinarySearch(Ops, right.Address);
    if (splitIndex < static_cast<int>(Ops.size()) &&
        Ops[static_cast<std::size_t>(splitIndex)].Address < right.Address) {
        splitIndex++;
    }

    int splitCount = static_cast<int>(Ops.size()) - splitIndex;
    if (splitCount <= 0) {
        ThrowArgument("Can't split at right block address.");
    }

    // The edges out of this block now leave from the right half.
    for (Block* successor : Successors) {
        std::replace(successor->Predecessors.begin(), successor->Predecessors.end(), static_cast<Block*>(this), &right);
    }

    // The end address and successors are copied before this block's own are overwritten:
    // 0x00..0x40 cut at 0x20 becomes 0x00..0x20 and 0x20..0x40.
    right.EndAddress = EndAddress;
    right.Successors.insert(right.Successors.end(), Successors.begin(), Successors.end());
    right.Predecessors.push_back(this);
    EndAddress = right.Address;
    Successors.clear();
    Successors.push_back(&right);

    auto firstMoved = Ops.begin() + splitIndex;
    right.Ops.insert(right.Ops.end(), firstMoved, Ops.end());
    Ops.erase(firstMoved, Ops.end());

    for (auto& [address, target] : SyncTargets) {
        IntermediateRepresentation::Operand** local = target.PushOpInfo->Consumers.find(this);
        if (local == nullptr) {
            // No kind of its own for a missing key: reported as an invalid operation.
            ThrowInvalidOperation("The given key was not present in the dictionary.");
        }
        // Copied out before the erase, as local points into the map being changed; the push and
        // pop must keep sharing this operand.
        IntermediateRepresentation::Operand* moved = *local;
        target.PushOpInfo->Consumers.erase(this);
        target.PushOpInfo->Consumers.tryAdd(&right, moved);
    }

    for (const auto& [address, target] : SyncTargets) {
        if (!right.SyncTargets.tryAdd(address, target)) {
            ThrowArgument(fmt::format("An item with the same key has already been added. Key: {}", address));
        }
    }
    SyncTargets.clear();

    // PushOps must ascend by address too, as everything from the first match on moves.
    auto firstPush = std::find_if(PushOps.begin(), PushOps.end(),
                                  [&right](const PushOpInfo* info) { return info->Op.Address >= right.Address; });
    right.PushOps.insert(right.PushOps.end(), firstPush, PushOps.end());
    PushOps.erase(firstPush, PushOps.end());
}

InstOp Block::GetLastOp() const { return Ops.empty() ? InstOp() : Ops.back(); }

bool Block::HasNext() const { return !Ops.empty() && !Decoder::IsUnconditionalBranch(Ops.back()); }

void DecodedFunction::SetBlocks(std::vector<Block*> blocks) {
    if (blocksSet_) {
        ThrowInvalidOperation("Blocks have already been set.");
    }
    blocks_ = std::move(blocks);
    blocksSet_ = true;
}

void DecodedFunction::RemoveCaller(DecodedFunction* caller) {
    // The erase result matters: a function that had no callers to begin with keeps its kind.
    if (Callers.erase(caller) && Callers.empty()) {
        Kind = DecodedFunctionKind::Skipped;
    }
}

}  // namespace Vesmorn::Graphics::Shader::Decoders
