/*
 * Creates blocks in the arena and keeps control-flow edges and node order consistent. AddSuccessor
 * updates only the predecessor lists; SetNext and SetBranch store the returned block as the
 * successor, so both ends of an edge agree.
 */
#include "shader/translator/IntermediateRepresentation/BasicBlock.h"

#include <algorithm>

#include "shader/translator/IntermediateRepresentation/IrArena.h"
#include "shader/translator/IntermediateRepresentation/Operation.h"

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

BasicBlock* BasicBlock::New(IrArena& arena) { return arena.New<BasicBlock>(); }

BasicBlock* BasicBlock::New(IrArena& arena, int index) { return arena.New<BasicBlock>(index); }

BasicBlock* BasicBlock::AddSuccessor(BasicBlock* oldBlock, BasicBlock* newBlock) {
    if (oldBlock != nullptr) {
        auto& preds = oldBlock->Predecessors;
        auto it = std::find(preds.begin(), preds.end(), this);
        if (it != preds.end()) {
            // Erases a single entry, because a block whose Next and Branch lead to the same target
            // is listed there twice, once per edge.
            preds.erase(it);
        }
    }
    if (newBlock != nullptr) {
        newBlock->Predecessors.push_back(this);
    }
    return newBlock;
}

INode* BasicBlock::Append(INode* node) {
    const Operation* last = As<Operation>(Operations.Last());
    // Nodes added to an already terminated block go in front of the terminator, which therefore
    // stays last.
    if (last != nullptr && IsControlFlowInst(last->Instruction)) {
        return Operations.AddBefore(Operations.Last(), node);
    }
    return Operations.AddLast(node);
}

bool BasicBlock::IsControlFlowInst(Instruction inst) {
    switch (inst) {
    case Instruction::Branch:
    case Instruction::BranchIfFalse:
    case Instruction::BranchIfTrue:
    case Instruction::Discard:
    case Instruction::Return: return true;
    default: return false;
    }
}

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
