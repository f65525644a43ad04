#pragma once
// Basic blocks of one emitted function and their depth-first post-order.
//
// Create turns a flat operation array into blocks: a block boundary falls at
// every MarkLabel and after every Branch, BranchIfFalse, BranchIfTrue, Discard
// and Return; a block falls through to the next one unless it ends in Branch,
// Discard or Return. Blocks that block 0 cannot reach are dropped, so every
// block of the result is in PostOrder and gets an immediate dominator.
#include <span>
#include <vector>

#include "shader/translator/IntermediateRepresentation/BasicBlock.h"
#include "shader/translator/IntermediateRepresentation/IrArena.h"
#include "shader/translator/IntermediateRepresentation/Operation.h"

namespace Vesmorn::Graphics::Shader::Translation {

class ControlFlowGraph {
public:
    // Program order; Blocks[i]->Index == i; block 0 is the entry.
    std::vector<IntermediateRepresentation::BasicBlock*> Blocks;
    // Blocks reachable from block 0 in depth-first post-order (block 0 last);
    // the fall-through successor is explored before the branch successor.
    std::vector<IntermediateRepresentation::BasicBlock*> PostOrder;
    // Position of block i in PostOrder.
    std::vector<int> PostOrderIndex;

    // Computes the post-order over blocks (whose Index fields must be their
    // positions). No blocks: index-out-of-range failure.
    explicit ControlFlowGraph(std::vector<IntermediateRepresentation::BasicBlock*> blocks);

    // The graph of an emitted function. MarkLabel operations are not kept. A
    // branch to a label that no MarkLabel of the array marks is an
    // invalid-operation failure; an empty array an index-out-of-range failure.
    static ControlFlowGraph Create(IntermediateRepresentation::IrArena& arena,
                                   std::span<IntermediateRepresentation::Operation* const> operations);

    // Branch, Discard or Return.
    static bool EndsWithUnconditionalInst(const IntermediateRepresentation::INode* node);

    // The Call operations of Blocks in program order as Create found them, so later steps need not
    // walk every node to find them; none when the graph was made from blocks directly. Whoever
    // adds or removes Calls before those steps must not use it.
    const std::vector<IntermediateRepresentation::Operation*>* KnownCalls() const {
        return callsKnown_ ? &calls_ : nullptr;
    }

private:
    std::vector<IntermediateRepresentation::Operation*> calls_;
    bool callsKnown_ = false;
};

}  // namespace Vesmorn::Graphics::Shader::Translation
