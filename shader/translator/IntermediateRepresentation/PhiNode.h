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
    std::span<const PhiSource> Sources() const { return {Data(), count_}; }
    // source is required.
    void SetSource(int index, Operand* source);
    // Adds (block, operand) unless block already has a source.
    void AddSource(BasicBlock* block, Operand* operand);
    bool HasSourceFrom(const BasicBlock* block) const;
    // Removes source index (its block may then be added again).
    void RemoveSource(int index);
    // The arena the phi was made in.
    IrArena& Arena() const { return IrArena::Of(this); }

private:
    friend class IrArena;
    friend class IrCopyWalk;
    explicit PhiNode(Operand* dest);

    void DropUse(Operand* source);

    static constexpr std::uint32_t InlineSources = 2;
    // Entries of the arena array that holds count sources (it may hold more).
    static std::size_t HeapCapacity(std::size_t count);
    bool OnHeap() const { return count_ > InlineSources; }
    const PhiSource* Data() const { return OnHeap() ? sources_.Heap : sources_.Inline; }
    PhiSource* Data() { return OnHeap() ? sources_.Heap : sources_.Inline; }

    // First in the class: it shares the word-aligned tail of INode.
    std::uint32_t count_ = 0;
    Operand* dest_;
    // In place while they fit, else an arena array (so the phi needs no destructor).
    union Storage {
        PhiSource Inline[InlineSources];
        PhiSource* Heap;
    } sources_{};
};

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
