#pragma once
// A basic block: its nodes (phis first), successors, predecessors and
// dominance data.
#include <vector>

#include "shader/translator/IntermediateRepresentation/INode.h"
#include "shader/translator/IntermediateRepresentation/Instruction.h"
#include "shader/translator/IntermediateRepresentation/NodeList.h"
#include "shader/translator/IntermediateRepresentation/OrderedSet.h"

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

class BasicBlock {
public:
    NodeList Operations;
    // Fall-through successor.
    BasicBlock* Next = nullptr;
    // Successor reached by the final branch.
    BasicBlock* Branch = nullptr;
    // Blocks with an edge into this one, in order of edge creation.
    std::vector<BasicBlock*> Predecessors;
    OrderedSet<BasicBlock> DominanceFrontiers;
    // The entry block is its own immediate dominator.
    BasicBlock* ImmediateDominator = nullptr;
    // Position in the function's block array.
    int Index = 0;

    static BasicBlock* New(IrArena& arena);
    static BasicBlock* New(IrArena& arena, int index);

    // Removes this block from oldBlock's predecessors (first occurrence) and
    // appends it to newBlock's; returns newBlock. Either may be null. Store
    // the result in Next or Branch: Next = AddSuccessor(Next, b).
    BasicBlock* AddSuccessor(BasicBlock* oldBlock, BasicBlock* newBlock);
    // Next = AddSuccessor(Next, block), and the same for Branch.
    void SetNext(BasicBlock* block) { Next = AddSuccessor(Next, block); }
    void SetBranch(BasicBlock* block) { Branch = AddSuccessor(Branch, block); }
    bool HasNext() const { return Next != nullptr; }
    bool HasBranch() const { return Branch != nullptr; }

    // The last node, or none.
    INode* GetLastOp() const { return Operations.Last(); }
    // Inserts node before a final control-flow Operation, else at the end.
    // Returns node.
    INode* Append(INode* node);

    // Branch, BranchIfFalse, BranchIfTrue, Discard, Return (whole value compared).
    static bool IsControlFlowInst(Instruction inst);

    BasicBlock(const BasicBlock&) = delete;
    BasicBlock& operator=(const BasicBlock&) = delete;

private:
    friend class IrArena;
    BasicBlock() = default;
    explicit BasicBlock(int index) : Index(index) {}
};

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
