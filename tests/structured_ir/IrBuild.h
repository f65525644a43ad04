#pragma once
// Small helpers to build IR functions by hand in the structuring tests: blocks are created up
// front and linked explicitly, in the order the edges should appear in predecessor lists.
#include <string>
#include <utility>
#include <vector>

#include "shader/translator/IntermediateRepresentation/Function.h"
#include "shader/translator/IntermediateRepresentation/OperandHelper.h"
#include "shader/translator/IntermediateRepresentation/Operation.h"
#include "shader/translator/IntermediateRepresentation/PhiNode.h"
#include "tests/support/PassBuild.h"

namespace StructuredIrTests {

namespace IR = Vesmorn::Graphics::Shader::IntermediateRepresentation;
using I = IR::Instruction;
using SK = IR::StorageKind;

// Block-builder variant whose successors default to the next block.
class IrBuild : public PassBuild::Build {
public:
    using PassBuild::Build::Build;

    // dest := inst(sources) appended to block b; returns dest (a new local when null).
    IR::Operand* Op(int b, I inst, IR::OperandView sources, IR::Operand* dest = nullptr) {
        if (dest == nullptr) {
            dest = Local();
        }
        Block(b)->Operations.AddLast(IR::Operation::New(Arena(), inst, dest, sources));
        return dest;
    }
    IR::Operand* Load(int b, SK kind, IR::OperandView sources, IR::Operand* dest = nullptr) {
        if (dest == nullptr) {
            dest = Local();
        }
        Block(b)->Operations.AddLast(IR::Operation::New(Arena(), I::Load, kind, dest, sources));
        return dest;
    }
    void Store(int b, SK kind, IR::OperandView sources) {
        Block(b)->Operations.AddLast(IR::Operation::New(Arena(), I::Store, kind, nullptr, sources));
    }

    // Fall-through edge b -> b + 1.
    void Fall(int b) { Block(b)->SetNext(Block(b + 1)); }
    void Branch(int b, int target) {
        Effect(b, I::Branch);
        Block(b)->SetBranch(Block(target));
    }
    // Conditional branch to target, falling through to b + 1 otherwise. nextFirst decides the
    // order of the two edges in the predecessor lists.
    void BranchIf(int b, bool onTrue, IR::Operand* condition, int target, bool nextFirst = true) {
        Effect(b, onTrue ? I::BranchIfTrue : I::BranchIfFalse, {condition});
        IR::BasicBlock* next = b + 1 < static_cast<int>(Blocks().size()) ? Block(b + 1) : nullptr;
        if (nextFirst) {
            Block(b)->SetNext(next);
            Block(b)->SetBranch(Block(target));
        } else {
            Block(b)->SetBranch(Block(target));
            Block(b)->SetNext(next);
        }
    }

    IR::Function* Function(std::string name, bool returnsValue, int inArgs, int outArgs) {
        return IR::Function::New(Arena(), Blocks(), std::move(name), returnsValue, inArgs, outArgs);
    }
};

}  // namespace StructuredIrTests
