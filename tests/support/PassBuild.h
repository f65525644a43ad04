/*
 * Builds small control flow graphs in an arena and supplies the objects a pass needs to run on
 * them. A test makes a Build with a fixed number of blocks, appends nodes by block index and sets
 * the edges with the branch and fall-through helpers. Operands returned by one call are passed as
 * sources to later ones. Resources holds the accessor, manager and helper state behind a transform
 * context, and the use-set check can be run on Blocks() after a pass.
 */
#pragma once
// Hand-built IR for the optimizer and pass tests: blocks made up front and linked explicitly, a resource
// manager over a test accessor, and checks of the use-set bookkeeping.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "shader/translator/IntermediateRepresentation/Function.h"
#include "shader/translator/IntermediateRepresentation/OperandHelper.h"
#include "shader/translator/IntermediateRepresentation/Operation.h"
#include "shader/translator/IntermediateRepresentation/PhiNode.h"
#include "shader/translator/IntermediateRepresentation/TextureOperation.h"
#include "shader/translator/IoUsage.h"
#include "shader/translator/ResourceManager.h"
#include "shader/translator/ShaderDefinitions.h"
#include "shader/translator/Translation/HelperFunctionManager.h"
#include "shader/translator/Translation/TransformContext.h"
#include "tests/support/IrDump.h"
#include "tests/support/TestGpuAccessor.h"

namespace PassBuild {

namespace IR = Vesmorn::Graphics::Shader::IntermediateRepresentation;
namespace Translation = Vesmorn::Graphics::Shader::Translation;
using I = IR::Instruction;
using SK = IR::StorageKind;
using Vesmorn::Graphics::Shader::ShaderStage;
using Vesmorn::Graphics::Shader::Testing::TestGpuAccessor;

// The precision is a flag combined with the base opcode, so one instruction value carries both.
constexpr I FP32(I inst) { return inst | I::FP32; }
constexpr I FP64(I inst) { return inst | I::FP64; }

// A test accessor and a resource manager over it; constant-buffer bindings are made on request.
// Context() is the transform context of blocks in this shader.
struct Resources {
    // The stage given here reaches only the resource manager; Context() takes its own, so a test
    // has to pass the same stage to both when they should agree.
    explicit Resources(ShaderStage stage = ShaderStage::Fragment)
        : Manager(stage, Accessor,
                  Translation::ResourceReservations(Accessor, false, false, std::nullopt,
                                                    Vesmorn::Graphics::Shader::IoUsage())) {}
    // Accessor must stay declared before Manager: members are constructed in declaration order,
    // and the manager and its reservations are built from the accessor.
    TestGpuAccessor Accessor;
    Translation::ResourceManager Manager;
    // These definitions are the same whatever stage the constructor receives.
    Translation::ShaderDefinitions Definitions{ShaderStage::Compute, 1, 1, 1};
    Translation::FeatureFlags UsedFeatures = Translation::FeatureFlags::None;
    // The shader's function list: slot 0 for the function under test, then the helpers.
    std::vector<IR::Function*> Functions{nullptr};
    // Null until the first Context() call, because the helper manager needs an arena that the
    // constructor does not have.
    std::unique_ptr<Translation::HelperFunctionManager> Helpers;

    // The context gets a raw pointer to Helpers, so this object must outlive it. The helper
    // manager is made once and kept: a later call with another arena or stage changes the context
    // but not the manager, so use one arena and one stage per Resources.
    Translation::TransformContext Context(IR::IrArena& arena, std::span<IR::BasicBlock* const> blocks,
                                          ShaderStage stage) {
        if (Helpers == nullptr) {
            Helpers = std::make_unique<Translation::HelperFunctionManager>(arena, Functions, 0, stage);
        }
        return Translation::TransformContext{Helpers.get(),
                                             blocks,
                                             Definitions,
                                             Manager,
                                             Accessor,
                                             UsedFeatures,
                                             Translation::TargetApi::Vulkan,
                                             Translation::TargetLanguage::Spirv,
                                             stage,
                                             arena};
    }
};

// Keeps a reference to the arena and pointers to blocks made in it, so the arena must outlive the
// builder.
class Build {
public:
    // Block i is created with index i and stored at position i, which is what lets the other
    // methods name blocks by number.
    Build(IR::IrArena& arena, int blockCount) : arena_(arena) {
        for (int i = 0; i < blockCount; ++i) {
            blocks_.push_back(IR::BasicBlock::New(arena_, i));
        }
    }

    IR::IrArena& Arena() { return arena_; }
    // The index is not checked; it must lie in 0 .. blockCount - 1.
    IR::BasicBlock* Block(int i) { return blocks_[static_cast<std::size_t>(i)]; }
    std::vector<IR::BasicBlock*>& Blocks() { return blocks_; }

    IR::Operand* Local() { return IR::OperandHelper::Local(arena_); }
    // C and U fix the argument type, so the signed or unsigned constant is chosen by the helper's
    // name and not by how the literal is written.
    IR::Operand* C(std::int32_t v) { return IR::OperandHelper::Const(arena_, v); }
    IR::Operand* U(std::uint32_t v) { return IR::OperandHelper::Const(arena_, v); }
    IR::Operand* CF(float v) { return IR::OperandHelper::ConstF(arena_, v); }
    IR::Operand* Arg(int i) { return IR::OperandHelper::Argument(arena_, i); }
    IR::Operand* Cb(int slot, int offset) { return IR::OperandHelper::Cbuf(arena_, slot, offset); }
    IR::Operand* Label() { return IR::OperandHelper::Label(arena_); }
    IR::Operand* Undef() { return IR::OperandHelper::Undef(arena_); }

    // dest := inst(sources) appended to block b; returns the operation.
    IR::Operation* Node(int b, I inst, IR::OperandView sources, IR::Operand* dest = nullptr, int index = 0) {
        // A null dest gives an empty destination list, not a list holding one null entry.
        IR::Operation* op = IR::Operation::New(arena_, inst, index,
                                               dest != nullptr ? IR::OperandView{dest} : IR::OperandView{}, sources);
        // Nodes go to the end of the block, so the order of calls is the order in the block.
        Block(b)->Operations.AddLast(op);
        return op;
    }
    // A new local written by inst(sources) in block b.
    IR::Operand* Op(int b, I inst, IR::OperandView sources, int index = 0) {
        IR::Operand* dest = Local();
        Node(b, inst, sources, dest, index);
        return dest;
    }
    IR::Operand* Load(int b, SK kind, IR::OperandView sources) {
        IR::Operand* dest = Local();
        Block(b)->Operations.AddLast(IR::Operation::New(arena_, I::Load, kind, dest, sources));
        return dest;
    }
    // A texture operation appended to block b.
    IR::TextureOperation*
    Tex(int b, I inst, Vesmorn::Graphics::Shader::SamplerType type, IR::TextureFlags flags, IR::OperandView dests,
        IR::OperandView sources, int index = 0, int binding = 0,
        Vesmorn::Graphics::Shader::TextureFormat format = Vesmorn::Graphics::Shader::TextureFormat::Unknown) {
        IR::TextureOperation* op =
            IR::TextureOperation::New(arena_, inst, type, format, flags, 0, binding, index, dests, sources);
        Block(b)->Operations.AddLast(op);
        return op;
    }
    // The sources are two constants in this order: the variable's enum value, then the component.
    IR::Operand* InputLoad(int b, IR::IoVariable variable, int component) {
        return Load(b, SK::Input, {C(static_cast<int>(variable)), C(component)});
    }
    void Effect(int b, I inst, IR::OperandView sources = {}, IR::Operand* dest = nullptr) {
        Node(b, inst, sources, dest);
    }
    // Writes an operand the caller already has, where Op makes a fresh one; two blocks can thus
    // copy into the same local.
    void Copy(int b, IR::Operand* dest, IR::Operand* source) { Node(b, I::Copy, {source}, dest); }

    // Sets only the edge and appends no instruction.
    void Fall(int b, int to) { Block(b)->SetNext(Block(to)); }
    // The label travels as the operation's destination while the edge is set on the block, so the
    // caller must pass a label that fits the target. No fall-through edge is set.
    IR::Operation* Branch(int b, int target, IR::Operand* label) {
        IR::Operation* op = Node(b, I::Branch, {}, label);
        Block(b)->SetBranch(Block(target));
        return op;
    }
    // Conditional branch to target, falling through to next.
    IR::Operation* BranchIf(int b, bool onTrue, IR::Operand* condition, int target, IR::Operand* label, int next) {
        // With onTrue false, BranchIf(0, false, c, 2, label, 1) goes to block 2 when c is false
        // and to block 1 otherwise.
        IR::Operation* op = Node(b, onTrue ? I::BranchIfTrue : I::BranchIfFalse, {condition}, label);
        Block(b)->SetNext(Block(next));
        Block(b)->SetBranch(Block(target));
        return op;
    }
    void Return(int b, IR::Operand* value = nullptr) {
        if (value != nullptr) {
            Effect(b, I::Return, {value});
        } else {
            Effect(b, I::Return);
        }
    }
    // Each source pairs a predecessor's block index with the value arriving from it. The edges are
    // not set here.
    IR::PhiNode* Phi(int b, IR::Operand* dest, std::vector<std::pair<int, IR::Operand*>> sources) {
        IR::PhiNode* phi = IR::PhiNode::New(arena_, dest);
        for (auto& [pred, value] : sources) {
            phi->AddSource(Block(pred), value);
        }
        IR::NodeList& ops = Block(b)->Operations;
        // Finds the last phi already in the block so that phis stay together at the top, in the
        // order they were added. Adding p2 to a block holding p1 and an add gives p1, p2, add,
        // even though the add was appended earlier.
        IR::INode* after = nullptr;
        for (IR::INode* n : ops) {
            if (IR::Is<IR::PhiNode>(n)) {
                after = n;
            }
        }
        if (after != nullptr) {
            ops.AddAfter(after, phi);
        } else {
            // Without an earlier phi the new one goes before everything else in the block.
            ops.AddFirst(phi);
        }
        return phi;
    }

    IR::Function* Function(int inArgs, int outArgs, bool returnsValue = false) {
        return IR::Function::New(arena_, blocks_, "fun0", returnsValue, inArgs, outArgs);
    }
    std::string Dump() { return TestSupport::DumpBlocks(blocks_); }

private:
    IR::IrArena& arena_;
    std::vector<IR::BasicBlock*> blocks_;
};

// Every local-variable source of a node in the blocks lists the node among its uses, and every
// listed use is a node in the blocks that reads the operand.
void ExpectConsistentUses(const std::vector<IR::BasicBlock*>& blocks);

}  // namespace PassBuild
