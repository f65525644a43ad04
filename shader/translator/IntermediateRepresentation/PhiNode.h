#pragma once
// SSA phi: one destination, one source per incoming block (the block from
// whose end the value comes). Sources keep their order of addition; a second
// source for a block already present is ignored. LocalVariable sources have
// the phi in their Uses (dropped when the last source naming them goes).
#include <cstdint>
#include <span>

#include "shader/translator/IntermediateRepresentation/INode.h"
#include "shader/translator/IntermediateRepresentation/Operand.h"

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

class BasicBlock;

struct PhiSource {
    BasicBlock* Block = nullptr;
    IntermediateRepresentation::Operand* Operand = nullptr;
};

class PhiNode : public INode {
public:
    // dest is required and gets the phi as Assigner.
    static PhiNode* New(IrArena& arena, Operand* dest);

    static bool IsKind(NodeKind kind) { return kind == NodeKind::PhiNode; }

    Operand* Dest() const { return dest_; }
    int DestsCount() const { return dest_ != nullptr ? 1 : 0; }
    int SourcesCount() const { return static_cast<int>(count_); }
    // Index other than 0: argument-out-of-range "index".
    Operand* GetDest(int index) const;
    Operand* GetSource(int index) const;
    BasicBlock* GetBlock(int index) const;
    std::span<const PhiSource> Sources() const { return {sources_, count_}; }
    // source is required.
    void SetSource(int index, Operand* source);
    // Adds (block, operand) unless block already has a source.
    void AddSource(BasicBlock* block, Operand* operand);
    bool HasSourceFrom(const BasicBlock* block) const;
    // Removes source index (its block may then be added again).
    void RemoveSource(int index);
    // The arena the phi was made in.
    IrArena& Arena() const { return *arena_; }

private:
    friend class IrArena;
    PhiNode(IrArena& arena, Operand* dest);

    void DropUse(Operand* source);

    static constexpr std::uint32_t InlineSources = 2;

    Operand* dest_;
    IrArena* arena_;
    // inline_ while they fit, else an arena array (so the phi needs no destructor).
    PhiSource* sources_ = inline_;
    std::uint32_t count_ = 0;
    std::uint32_t capacity_ = InlineSources;
    PhiSource inline_[InlineSources];
};

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
