#pragma once
// The blocks a fixpoint sweep has to visit again.
//
// A block whose visit changed nothing changes nothing on its next visit either, unless
// something that visit reads has changed since. Beyond its own nodes, a visit reads:
//  - the Uses of its nodes' destinations (dead nodes, copies, pack and derivative matching);
//  - the instruction and sources of the assigners of its nodes' sources, when those are XORs
//    or comparisons (simplification);
//  - how many nodes use a source, when that is at most three (the xor-swap match needs two);
//  - its fall-through successors: whether they are empty, their branch and their first node
//    (branch elimination); a block's nodes are only removed, so its first node changes exactly
//    when its first node is removed.
// Every edit the sweep makes reports here the nodes it changes, so every node that reads them
// is marked (and its block); a pass that skips unmarked blocks, and in a marked block the nodes
// not marked, then makes exactly the same edits in the same order as one that visits every
// node. A block with many marked nodes is visited whole.
//
// Only nodes that read what changed are marked for: the assigner of an operand when it is left
// without users or reads its users (pack, shuffle), users of an operand that are XORs (the swap
// counts them), readers of an edited node's results that are XORs or unequal comparisons (they
// look at their sources' assigners). The visited block is not marked for its nodes from the
// current one on: the visit still comes to them after the edit, and a node's own rewrites
// (folding, simplification, propagation) leave nothing for a second look at it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "shader/translator/IntermediateRepresentation/BasicBlock.h"
#include "shader/translator/IntermediateRepresentation/Operand.h"
#include "shader/translator/IntermediateRepresentation/Operation.h"

namespace Vesmorn::Graphics::Shader::Translation::Optimizations {

namespace IR = IntermediateRepresentation;

class DirtyBlocks {
public:
    // Every block starts marked. Blocks fall through only into blocks of the list, each listed
    // once; otherwise every sweep visits every block.
    explicit DirtyBlocks(std::span<IR::BasicBlock* const> blocks);

    DirtyBlocks(const DirtyBlocks&) = delete;
    DirtyBlocks& operator=(const DirtyBlocks&) = delete;

    // Whether block index is marked; clears the mark and tells which of its nodes the visit
    // must look at (Wants): all of them, or only those marked.
    bool Take(std::size_t index);
    // The visit must look at node; false for nodes no edit touched since their last look.
    bool Wants(const IR::INode* node) const {
        return visitAll_ || std::find(visitSet_.begin(), visitSet_.end(), node) != visitSet_.end();
    }
    // Block index is marked (a later Take returns true unless it is taken before).
    bool IsMarked(std::size_t index) const { return everyBlock_ || dirty_[index] != Clean; }
    // The visit must look at some node (else only at the block's branch).
    bool WantsAny() const { return visitAll_ || !visitSet_.empty(); }

    // The sweep visits block index; At tells each node it comes to, in list order, whether it
    // looks at the node or not (nullptr at the end); Leave ends the visit.
    void Visit(std::size_t index);
    void At(const IR::INode* current) {
        if (current_ != nullptr) {
            passedList_.push_back(current_);
        }
        current_ = current;
        ended_ = current == nullptr;
    }
    void Leave();

    // The visit is at operation, before rewriting it. Blocks not visited yet are marked anyway,
    // so the readers that look through their sources or read their users need only be known
    // once visited.
    void Note(const IR::Operation* operation);

    // Around a pass, outside the sweep, that may edit any node of block and add nodes to it
    // (but touches nothing outside it other than the Uses of operands): marks block and every
    // block that reads something the edits may have changed.
    void BeforeBlockRewrite(const IR::BasicBlock* block);
    void AfterBlockRewrite(const IR::BasicBlock* block);
    // While set (one entry per block), AfterBlockRewrite adds the transform candidates of the
    // rewritten block's nodes to its entry.
    void CollectTransformCandidates(std::vector<std::uint16_t>* candidates) { candidates_ = candidates; }

    // operation->TurnInto(inst, source), reported.
    void TurnInto(IR::Operation* operation, IR::Instruction inst, IR::Operand* source);
    // Replaces, in every reader of from, each source slot holding from by to, reported. The
    // caller removes from's assigner right after.
    void ReplaceUses(IR::Operand* from, IR::Operand* to);
    // Before node, still in its block, leaves it.
    void BeforeRemove(const IR::INode* node);
    // The Uses of operand changed.
    void UsesChanged(const IR::Operand* operand);
    // block's branch successor changed.
    void BranchChanged(const IR::BasicBlock* block);

private:
    static std::size_t Hash(const IR::NodeList* list);
    // The index of the block owning list, or -1.
    int IndexOf(const IR::NodeList* list) const;
    // node, in the visited block, is the current node or comes after it.
    bool IsAhead(const IR::INode* node) { return !ended_ && !Passed(node); }
    // node is one of the nodes the visit passed.
    bool Passed(const IR::INode* node);
    void MarkNode(const IR::INode* node);
    // Block index is marked for node, or (MarkWhole) for all its nodes, or (MarkBranch) for
    // its branch only.
    void MarkPending(int index, const IR::INode* node);
    void MarkWhole(int index) { dirty_[static_cast<std::size_t>(index)] = Whole; }
    void MarkBranch(int index);
    // The block at index and the blocks falling through into it (through empty blocks).
    void MarkBlockAndFallThroughPredecessors(int index);
    // Before node's instruction or sources change: its block and the readers of its destinations.
    void BeforeEdit(const IR::INode* node);
    // The readers of dest (written by node) that look through its assigner.
    void MarkReadersOf(const IR::Operand* dest, const IR::INode* node);

    // Open-addressed table from a block's Operations list to the block's index.
    struct Slot {
        const IR::NodeList* List = nullptr;
        int Index = -1;
    };
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    // Blocks whose Next is block i: fallThrough_[fallThroughStart_[i] .. fallThroughStart_[i + 1]).
    std::vector<int> fallThroughStart_;
    std::vector<int> fallThrough_;
    std::vector<const IR::BasicBlock*> blocks_;
    // A small open-addressed set of operands (only grows).
    class OperandSet {
    public:
        bool Contains(const IR::Operand* operand) const;
        void Add(const IR::Operand* operand);

    private:
        std::vector<const IR::Operand*> slots_;
        std::size_t count_ = 0;
    };

    // A set of nodes, emptied per visit.
    class NodeSet {
    public:
        bool Contains(const IR::INode* node) const;
        void Add(const IR::INode* node);
        // Empties the set, sized for about expected nodes.
        void Clear(std::size_t expected);

    private:
        std::vector<const IR::INode*> slots_ = std::vector<const IR::INode*>(16);
        std::size_t mask_ = 15;
        std::size_t count_ = 0;
    };

    // Per block: Clean, Listed (the nodes in pending_, maybe none: the branch only) or Whole.
    enum Mark : std::uint8_t { Clean, Listed, Whole };
    std::vector<std::uint8_t> dirty_;
    struct Pending {
        std::uint8_t Count = 0;
        const IR::INode* Nodes[7] = {};
    };
    std::vector<Pending> pending_;
    // The nodes the current visit must look at, unless it looks at all.
    std::vector<const IR::INode*> visitSet_;
    bool visitAll_ = true;
    // Set for block lists the marks cannot follow (a block twice, a fall-through out of the
    // list): every block is visited then.
    bool everyBlock_ = false;
    // Sources of the visited XORs and unequal comparisons.
    OperandSet readThrough_;
    // Results of the visited packs and shuffles.
    OperandSet readByAssigner_;
    int visiting_ = -1;
    const IR::NodeList* visitingList_ = nullptr;
    const IR::INode* current_ = nullptr;
    // The visit came to the block's end: no node is ahead.
    bool ended_ = false;
    // The nodes of the visited block before the current one, in order; the first hashed_ of them
    // are in passed_ too, which is only filled once a visit passed many.
    std::vector<const IR::INode*> passedList_;
    std::size_t hashed_ = 0;
    NodeSet passed_;
    // Scratch, kept to avoid heap work per edit.
    std::vector<IR::Operand*> sources_;
    std::vector<IR::INode*> users_;
    std::vector<int> walk_;
    // What the nodes of a block read and wrote before a rewrite.
    std::vector<const IR::Operand*> rewrittenSources_;
    std::vector<std::pair<const IR::Operand*, const IR::INode*>> rewrittenDests_;
    std::vector<std::uint16_t>* candidates_ = nullptr;
};

}  // namespace Vesmorn::Graphics::Shader::Translation::Optimizations
