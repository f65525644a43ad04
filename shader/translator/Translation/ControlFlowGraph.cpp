#include "shader/translator/Translation/ControlFlowGraph.h"

#include <unordered_map>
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
void RemoveUnreachableBlocks(std::vector<BasicBlock*>& blocks) {
    std::unordered_map<const BasicBlock*, bool> reached;
    std::vector<BasicBlock*> stack{blocks[0]};
    reached[blocks[0]] = true;
    while (!stack.empty()) {
        BasicBlock* block = stack.back();
        stack.pop_back();
        for (BasicBlock* successor : {block->Next, block->Branch}) {
            if (successor != nullptr && reached.emplace(successor, true).second) {
                stack.push_back(successor);
            }
        }
    }
    std::vector<BasicBlock*> kept;
    kept.reserve(blocks.size());
    for (BasicBlock* block : blocks) {
        if (reached.count(block) != 0) {
            kept.push_back(block);
        } else {
            CutEdges(block);
        }
    }
    for (std::size_t i = 0; i < kept.size(); i++) {
        kept[i]->Index = static_cast<int>(i);
    }
    blocks = std::move(kept);
}

}  // namespace

ControlFlowGraph::ControlFlowGraph(std::vector<BasicBlock*> blocks) : Blocks(std::move(blocks)) {
    if (Blocks.empty()) {
        ThrowIndexOutOfRange();
    }
    PostOrderIndex.assign(Blocks.size(), 0);
    std::unordered_map<const BasicBlock*, bool> visited;
    std::vector<BasicBlock*> stack{Blocks[0]};
    visited[Blocks[0]] = true;
    while (!stack.empty()) {
        BasicBlock* block = stack.back();
        stack.pop_back();
        if (block->Next != nullptr && visited.emplace(block->Next, true).second) {
            stack.push_back(block);
            stack.push_back(block->Next);
        } else if (block->Branch != nullptr && visited.emplace(block->Branch, true).second) {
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

ControlFlowGraph ControlFlowGraph::Create(IR::IrArena& arena, std::span<Operation* const> operations) {
    std::unordered_map<const Operand*, BasicBlock*> labels;
    std::unordered_map<const BasicBlock*, bool> marked;
    std::vector<BasicBlock*> blocks;
    BasicBlock* current = nullptr;
    bool needsNewBlock = true;

    auto linkTo = [&](BasicBlock* block) {
        if (current != nullptr && !EndsWithUnconditionalInst(current->GetLastOp())) {
            current->Next = current->AddSuccessor(current->Next, block);
        }
        current = block;
    };
    auto newNextBlock = [&]() {
        BasicBlock* block = BasicBlock::New(arena, static_cast<int>(blocks.size()));
        blocks.push_back(block);
        linkTo(block);
        return block;
    };

    for (Operation* operation : operations) {
        const Instruction inst = operation->Instruction;
        if (inst == Instruction::MarkLabel) {
            Operand* label = operation->Dest();
            auto found = labels.find(label);
            if (found != labels.end()) {
                BasicBlock* block = found->second;
                if (!marked.emplace(block, true).second) {
                    ThrowInvalidOperation("A label is marked twice.");
                }
                block->Index = static_cast<int>(blocks.size());
                blocks.push_back(block);
                linkTo(block);
            } else {
                BasicBlock* block = newNextBlock();
                labels.emplace(label, block);
                marked.emplace(block, true);
            }
            needsNewBlock = false;
            continue;
        }
        if (needsNewBlock) {
            newNextBlock();
        }
        current->Operations.AddLast(operation);
        needsNewBlock = EndsBlock(inst);
        if (IsBranch(inst)) {
            Operand* label = operation->Dest();
            auto found = labels.find(label);
            BasicBlock* target = nullptr;
            if (found != labels.end()) {
                target = found->second;
            } else {
                target = BasicBlock::New(arena);
                labels.emplace(label, target);
            }
            current->Branch = current->AddSuccessor(current->Branch, target);
        }
    }

    for (const auto& [label, block] : labels) {
        if (marked.count(block) == 0) {
            ThrowInvalidOperation("A branch names a label that is never marked.");
        }
    }
    if (!blocks.empty()) {
        RemoveUnreachableBlocks(blocks);
    }
    return ControlFlowGraph(std::move(blocks));
}

}  // namespace Vesmorn::Graphics::Shader::Translation
