#pragma once
// Basic blocks of one emitted function and their depth-first post-order.
//
// Create turns a flat operation array into blocks: a block boundary falls at
// every MarkLabel and after every Branch, BranchIfFalse, BranchIfTrue, Discard
// and Return; a block falls through to the next one unless it ends in Branch,
// Discard or Return. Blocks that block 0 cannot reach are dropped, so every
// block of the result is in PostOrder and gets an immediate dominator.
#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "shader/common/PointerMap.h"
#include "shader/translator/IntermediateRepresentation/BasicBlock.h"
#include "shader/translator/IntermediateRepresentation/IrArena.h"
#include "shader/translator/IntermediateRepresentation/Operation.h"

namespace Vesmorn::Graphics::Shader::Translation {

class ControlFlowGraph;

// Create taken apart: the operations are fed one by one as they are made (while they are still
// in the cache), and Finish returns the graph. A failure met while feeding is kept and thrown by
// Finish, so it surfaces where Create would have thrown it.
class ControlFlowGraphBuilder {
public:
    explicit ControlFlowGraphBuilder(IntermediateRepresentation::IrArena& arena) : arena_(&arena) {}

    void Add(IntermediateRepresentation::Operation* operation);
    // Once only.
    ControlFlowGraph Finish();

private:
    void LinkTo(IntermediateRepresentation::BasicBlock* block);
    IntermediateRepresentation::BasicBlock* NewNextBlock();

    IntermediateRepresentation::IrArena* arena_;
    // The block of each label met so far: the label's own block once marked, else the target
    // block made for the first branch to it.
    IntermediateRepresentation::BasicBlock* FindLabel(const IntermediateRepresentation::Operand* label) const;
    void AddLabel(const IntermediateRepresentation::Operand* label, IntermediateRepresentation::BasicBlock* block);

    // A flat table: a big function has thousands of labels, each looked up once or twice.
    Common::PointerMap<const IntermediateRepresentation::Operand*, IntermediateRepresentation::BasicBlock*> labels_;
    // The block of a null label, which the table does not hold.
    IntermediateRepresentation::BasicBlock* nullLabel_ = nullptr;
    // Blocks made for a branch target keep Index -1 until their label is marked.
    std::vector<IntermediateRepresentation::BasicBlock*> targets_;
    std::vector<IntermediateRepresentation::BasicBlock*> blocks_;
    // Calls with the index of their block.
    std::vector<std::pair<IntermediateRepresentation::Operation*, std::size_t>> calls_;
    IntermediateRepresentation::BasicBlock* current_ = nullptr;
    bool needsNewBlock_ = true;
    bool failed_ = false;
    std::string failure_;
};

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
    friend class ControlFlowGraphBuilder;
    std::vector<IntermediateRepresentation::Operation*> calls_;
    bool callsKnown_ = false;
};

}  // namespace Vesmorn::Graphics::Shader::Translation
