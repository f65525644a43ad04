/*
 * Builds a function's blocks in one pass and then orders them. Add places operations, binds labels
 * to blocks and links the edges; Finish reports any kept failure, checks that branch targets were
 * marked and drops unreachable blocks. The ControlFlowGraph constructor then computes the
 * post-order, and it relies on the renumbering done just before, since it needs each block at the
 * position its Index names.
 */
#include "shader/translator/Translation/ControlFlowGraph.h"

#include <utility>

#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::Translation {

namespace IR = IntermediateRepresentation;
using IR::BasicBlock;
using IR::Instruction;
using IR::Operand;
using IR::Operation;

namespace {

bool IsBranch(Instruction inst) {
    return inst == Instruction::Branch || inst == Instruction::BranchIfFalse || inst == Instruction::BranchIfTrue;
}

// Ends the block: nothing after it in the same block can run.
bool EndsBlock(Instruction inst) {
    // Conditional branches count here too, although control can still pass to the next block;
    // EndsWithUnconditionalInst makes that distinction.
    return IsBranch(inst) || inst == Instruction::Discard || inst == Instruction::Return;
}

void CutEdges(BasicBlock* block) {
    block->Next = block->AddSuccessor(block->Next, nullptr);
    block->Branch = block->AddSuccessor(block->Branch, nullptr);
}

// Removes the blocks that block 0 cannot reach, cutting their edges, and
// renumbers the rest. This drops the blocks without predecessors (code after
// a branch that nothing targets) and whatever only they lead to, and also
// cycles cut off from the entry, so no block is left without an immediate
// dominator. One walk, whatever the shape of the dead code.
// Returns, per old block index, whether the block was kept.
std::vector<char> RemoveUnreachableBlocks(std::vector<BasicBlock*>& blocks) {
    // Every successor is one of blocks, at its Index.
    std::vector<char> reached(blocks.size(), 0);
    // Needs at least one block, which Finish checks before the call.
    std::vector<BasicBlock*> stack{blocks[0]};
    reached[0] = 1;
    while (!stack.empty()) {
        BasicBlock* block = stack.back();
        stack.pop_back();
        for (BasicBlock* successor : {block->Next, block->Branch}) {
            if (successor != nullptr && reached[static_cast<std::size_t>(successor->Index)] == 0) {
                // Marked when pushed rather than when popped, so a block enters the stack once and
                // cycles end.
                reached[static_cast<std::size_t>(successor->Index)] = 1;
                stack.push_back(successor);
            }
        }
    }
    std::vector<BasicBlock*> kept;
    kept.reserve(blocks.size());
    for (BasicBlock* block : blocks) {
        if (reached[static_cast<std::size_t>(block->Index)] != 0) {
            kept.push_back(block);
        } else {
            // A dropped block may lead into a kept one, which must not go on listing it as a
            // predecessor.
            CutEdges(block);
        }
    }
    // Renumbering waits until the loop above is done, because reached is indexed by the old
    // numbers. With reached {1, 0, 1, 1} the old blocks 0, 2 and 3 become 0, 1 and 2.
    for (std::size_t i = 0; i < kept.size(); i++) {
        kept[i]->Index = static_cast<int>(i);
    }
    blocks = std::move(kept);
    return reached;
}

}  // namespace

// Walks depth first with an explicit stack, so a long chain of blocks cannot exhaust the call
// stack. For a diamond where 0 leads to 1 (Next) and 2 (Branch), and both lead to 3, PostOrder is
// 3, 1, 2, 0 and PostOrderIndex is {3, 1, 2, 0}.
ControlFlowGraph::ControlFlowGraph(std::vector<BasicBlock*> blocks) : Blocks(std::move(blocks)) {
    if (Blocks.empty()) {
        ThrowIndexOutOfRange();
    }
    PostOrderIndex.assign(Blocks.size(), 0);
    // Indexed by Index; a block that is not at its Index in Blocks fails when met.
    std::vector<char> visited(Blocks.size(), 0);
    auto firstVisit = [&](const BasicBlock* block) {
        // A negative Index turns into a huge unsigned value and fails the range check below.
        const auto index = static_cast<std::size_t>(block->Index);
        if (index >= Blocks.size() || Blocks[index] != block) {
            ThrowInvalidOperation("A successor block is not part of the graph.");
        }
        if (visited[index] != 0) {
            return false;
        }
        visited[index] = 1;
        return true;
    };
    std::vector<BasicBlock*> stack{Blocks[0]};
    firstVisit(Blocks[0]);
    while (!stack.empty()) {
        BasicBlock* block = stack.back();
        stack.pop_back();
        if (block->Next != nullptr && firstVisit(block->Next)) {
            // The block goes back beneath its successor and is looked at again once that successor
            // is finished; it is numbered when neither edge leads to an unvisited block.
            stack.push_back(block);
            stack.push_back(block->Next);
        } else if (block->Branch != nullptr && firstVisit(block->Branch)) {
            stack.push_back(block);
            stack.push_back(block->Branch);
        } else {
            const auto index = static_cast<std::size_t>(block->Index);
            if (index >= Blocks.size() || Blocks[index] != block) {
                ThrowInvalidOperation("A successor block is not part of the graph.");
            }
            PostOrderIndex[index] = static_cast<int>(PostOrder.size());
            PostOrder.push_back(block);
        }
    }
}

bool ControlFlowGraph::EndsWithUnconditionalInst(const IR::INode* node) {
    const auto* operation = IR::As<Operation>(node);
    if (operation == nullptr) {
        return false;
    }
    const Instruction inst = operation->Instruction;
    return inst == Instruction::Branch || inst == Instruction::Discard || inst == Instruction::Return;
}

void ControlFlowGraphBuilder::LinkTo(BasicBlock* block) {
    // No fall-through edge is made for the first block or after an unconditional end.
    if (current_ != nullptr && !ControlFlowGraph::EndsWithUnconditionalInst(current_->GetLastOp())) {
        current_->Next = current_->AddSuccessor(current_->Next, block);
    }
    current_ = block;
}

BasicBlock* ControlFlowGraphBuilder::NewNextBlock() {
    // The size before the append is the position the block is about to take.
    BasicBlock* block = BasicBlock::New(*arena_, static_cast<int>(blocks_.size()));
    blocks_.push_back(block);
    LinkTo(block);
    return block;
}

BasicBlock* ControlFlowGraphBuilder::FindLabel(const Operand* label) const {
    if (label == nullptr) {
        return nullLabel_;
    }
    BasicBlock* const* block = labels_.Find(label);
    return block == nullptr ? nullptr : *block;
}

void ControlFlowGraphBuilder::AddLabel(const Operand* label, BasicBlock* block) {
    if (label == nullptr) {
        nullLabel_ = block;
    } else {
        labels_.TryAdd(label, block);
    }
}

// After a failure further operations are ignored, so Finish reports the first one.
void ControlFlowGraphBuilder::Add(Operation* operation) {
    if (failed_) {
        return;
    }
    if (operation == nullptr || operation->List() != nullptr) {
        // What placing it in a block would throw.
        failed_ = true;
        failure_ = operation == nullptr ? "" : "The node already belongs to a list.";
        return;
    }
    const Instruction inst = operation->Instruction;
    if (inst == Instruction::MarkLabel) {
        Operand* label = operation->Dest();
        // A block is found either because an earlier branch made it, with Index still -1, or
        // because the label was already marked. Only the first case may go on; it takes its place
        // in program order now.
        if (BasicBlock* block = FindLabel(label)) {
            if (block->Index >= 0) {
                failed_ = true;
                failure_ = "A label is marked twice.";
                return;
            }
            block->Index = static_cast<int>(blocks_.size());
            blocks_.push_back(block);
            LinkTo(block);
        } else {
            AddLabel(label, NewNextBlock());
        }
        // The label has just opened a block, so the next operation goes into it instead of
        // starting another.
        needsNewBlock_ = false;
        return;
    }
    // Opening a block waits until an operation needs one. A label right after a branch thus makes
    // a single block, and a function ending in Return gets no empty block behind it.
    if (needsNewBlock_) {
        NewNextBlock();
    }
    current_->Operations.AddLast(operation);
    if (inst == Instruction::Call) {
        // This is the number before unreachable blocks are removed; Finish looks it up in kept,
        // which uses the same numbering.
        calls_.emplace_back(operation, static_cast<std::size_t>(current_->Index));
    }
    needsNewBlock_ = EndsBlock(inst);
    if (IsBranch(inst)) {
        Operand* label = operation->Dest();
        BasicBlock* target = FindLabel(label);
        // A forward branch: the target block exists from here on but joins blocks_ only when its
        // label is marked.
        if (target == nullptr) {
            target = BasicBlock::New(*arena_, -1);
            targets_.push_back(target);
            AddLabel(label, target);
        }
        current_->Branch = current_->AddSuccessor(current_->Branch, target);
    }
}

ControlFlowGraph ControlFlowGraphBuilder::Finish() {
    if (failed_) {
        if (failure_.empty()) {
            ThrowArgument("Value cannot be null. (Parameter 'node')");
        }
        ThrowInvalidOperation(failure_);
    }
    // Must come before the removal, which uses Index as a subscript and could not handle -1.
    // Branches in unreachable code are checked as well.
    for (const BasicBlock* block : targets_) {
        if (block->Index < 0) {
            ThrowInvalidOperation("A branch names a label that is never marked.");
        }
    }
    std::vector<char> kept;
    // With no blocks the removal is skipped and the graph constructor raises the failure.
    if (!blocks_.empty()) {
        kept = RemoveUnreachableBlocks(blocks_);
    }
    // Takes the block list out of the builder, which is why Finish works only once.
    ControlFlowGraph graph(std::move(blocks_));
    for (const auto& [call, block] : calls_) {
        if (kept[block] != 0) {
            graph.calls_.push_back(call);
        }
    }
    // Set even when no call was kept, so KnownCalls can tell an empty list from an unknown one.
    graph.callsKnown_ = true;
    return graph;
}

ControlFlowGraph ControlFlowGraph::Create(IR::IrArena& arena, std::span<Operation* const> operations) {
    ControlFlowGraphBuilder builder(arena);
    for (Operation* operation : operations) {
        builder.Add(operation);
    }
    return builder.Finish();
}

}  // namespace Vesmorn::Graphics::Shader::Translation
