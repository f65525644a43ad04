#pragma once
// Small helpers to build IR functions by hand in the structuring tests: blocks are created up
// front and linked explicitly, in the order the edges should appear in predecessor lists.
#include <utility>
#include <vector>

#include "shader/translator/IntermediateRepresentation/Function.h"
#include "shader/translator/IntermediateRepresentation/OperandHelper.h"
#include "shader/translator/IntermediateRepresentation/Operation.h"
#include "shader/translator/IntermediateRepresentation/PhiNode.h"

namespace StructuredIrTests {

namespace IR = Vesmorn::Graphics::Shader::IntermediateRepresentation;
using I = IR::Instruction;
using SK = IR::StorageKind;

class IrBuild {
public:
    explicit IrBuild(IR::IrArena& arena, int blockCount) : arena_(arena) {
        for (int i = 0; i < blockCount; ++i) {
            blocks_.push_back(IR::BasicBlock::New(arena_, i));
        }
    }

    IR::IrArena& Arena() { return arena_; }
    IR::BasicBlock* Block(int i) { return blocks_[static_cast<std::size_t>(i)]; }
    const std::vector<IR::BasicBlock*>& Blocks() const { return blocks_; }

    IR::Operand* Local() { return IR::OperandHelper::Local(arena_); }
    IR::Operand* C(std::int32_t v) { return IR::OperandHelper::Const(arena_, v); }
    IR::Operand* CF(float v) { return IR::OperandHelper::ConstF(arena_, v); }
    IR::Operand* Arg(int i) { return IR::OperandHelper::Argument(arena_, i); }
    IR::Operand* Cb(int slot, int offset) { return IR::OperandHelper::Cbuf(arena_, slot, offset); }

    // dest := inst(sources) appended to block b; returns dest (a new local when null).
    IR::Operand* Op(int b, I inst, IR::OperandView sources, IR::Operand* dest = nullptr) {
        if (dest == nullptr) {
            dest = Local();
        }
        Block(b)->Operations.AddLast(IR::Operation::New(arena_, inst, dest, sources));
        return dest;
    }
    IR::Operand* Load(int b, SK kind, IR::OperandView sources, IR::Operand* dest = nullptr) {
        if (dest == nullptr) {
            dest = Local();
        }
        Block(b)->Operations.AddLast(IR::Operation::New(arena_, I::Load, kind, dest, sources));
        return dest;
    }
    void Store(int b, SK kind, IR::OperandView sources) {
        Block(b)->Operations.AddLast(IR::Operation::New(arena_, I::Store, kind, nullptr, sources));
    }
    void Effect(int b, I inst, IR::OperandView sources = {}) {
        Block(b)->Operations.AddLast(IR::Operation::New(arena_, inst, nullptr, sources));
    }
    void Copy(int b, IR::Operand* dest, IR::Operand* source) { Op(b, I::Copy, {source}, dest); }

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
        IR::BasicBlock* next = b + 1 < static_cast<int>(blocks_.size()) ? Block(b + 1) : nullptr;
        if (nextFirst) {
            Block(b)->SetNext(next);
            Block(b)->SetBranch(Block(target));
        } else {
            Block(b)->SetBranch(Block(target));
            Block(b)->SetNext(next);
        }
    }
    void Return(int b, IR::Operand* value = nullptr) {
        if (value != nullptr) {
            Effect(b, I::Return, {value});
        } else {
            Effect(b, I::Return);
        }
    }
    // A phi at the start of block b (after earlier phis).
    IR::PhiNode* Phi(int b, IR::Operand* dest, std::vector<std::pair<int, IR::Operand*>> sources) {
        IR::PhiNode* phi = IR::PhiNode::New(arena_, dest);
        for (auto& [pred, value] : sources) {
            phi->AddSource(Block(pred), value);
        }
        IR::NodeList& ops = Block(b)->Operations;
        IR::INode* after = nullptr;
        for (IR::INode* n : ops) {
            if (IR::Is<IR::PhiNode>(n)) {
                after = n;
            }
        }
        if (after != nullptr) {
            ops.AddAfter(after, phi);
        } else {
            ops.AddFirst(phi);
        }
        return phi;
    }

    IR::Function* Function(std::string name, bool returnsValue, int inArgs, int outArgs) {
        return IR::Function::New(arena_, blocks_, std::move(name), returnsValue, inArgs, outArgs);
    }

private:
    IR::IrArena& arena_;
    std::vector<IR::BasicBlock*> blocks_;
};

} // namespace StructuredIrTests
