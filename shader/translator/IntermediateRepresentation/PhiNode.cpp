/*
 * Holds up to two phi sources in the node itself and more in an arena array, and keeps the Uses of
 * LocalVariable operands in step with them. count_ alone tells which storage is live, so a change
 * of count_ across that border must go with a move of the entries. AddSource and SetSource
 * register the phi as a user; SetSource and RemoveSource pass the operand they displace to DropUse
 * once its slot is gone.
 */
#include "shader/translator/IntermediateRepresentation/PhiNode.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

namespace {
void CheckIndex(int index, std::size_t count) {
    if (index < 0 || static_cast<std::size_t>(index) >= count) {
        ThrowIndexOutOfRange();
    }
}
void RequirePresent(const Operand* operand, const char* name) {
    if (operand == nullptr) {
        ThrowArgument(std::string("Value cannot be null. (Parameter '") + name + "')");
    }
}
}  // namespace

PhiNode::PhiNode(Operand* dest) : INode(NodeKind::PhiNode), dest_(dest) {
    destsCount_ = 1;
    // dest_ is dereferenced here, so New has to reject a null dest before it constructs the phi.
    dest_->Assigner = this;
}

PhiNode* PhiNode::New(IrArena& arena, Operand* dest) {
    RequirePresent(dest, "dest");
    return arena.New<PhiNode>(dest);
}

Operand* PhiNode::GetDest(int index) const {
    if (index != 0) {
        ThrowArgumentOutOfRange("index");
    }
    return dest_;
}

Operand* PhiNode::GetSource(int index) const {
    CheckIndex(index, count_);
    return Data()[static_cast<std::size_t>(index)].Operand;
}

BasicBlock* PhiNode::GetBlock(int index) const {
    CheckIndex(index, count_);
    return Data()[static_cast<std::size_t>(index)].Block;
}

// One operand may come from several blocks but is in Uses just once, so the use goes only when the
// scan finds no slot still naming it. Call this after the slot is overwritten or removed, or the
// scan meets the old entry and keeps the use.
void PhiNode::DropUse(Operand* source) {
    if (source == nullptr || source->Type != OperandType::LocalVariable) {
        return;
    }
    for (const PhiSource& s : Sources()) {
        if (s.Operand == source) {
            return;
        }
    }
    source->Uses.Remove(this);
}

void PhiNode::SetSource(int index, Operand* source) {
    CheckIndex(index, count_);
    RequirePresent(source, "source");
    PhiSource& slot = Data()[static_cast<std::size_t>(index)];
    Operand* old = slot.Operand;
    slot.Operand = source;
    if (old != source) {
        DropUse(old);
    }
    if (source->Type == OperandType::LocalVariable) {
        source->Uses.Add(this);
    }
}

bool PhiNode::HasSourceFrom(const BasicBlock* block) const {
    for (const PhiSource& s : Sources()) {
        if (s.Block == block) {
            return true;
        }
    }
    return false;
}

void PhiNode::AddSource(BasicBlock* block, Operand* operand) {
    RequirePresent(operand, "operand");
    if (HasSourceFrom(block)) {
        return;
    }
    if (count_ == UINT32_MAX) {
        ThrowInvalidOperation("Too many phi sources.");
    }
    PhiSource* sources = Data();
    // Capacity is not stored but derived from count_: the third source moves to an array of 4, and
    // at 4 sources HeapCapacity(5) gives 8.
    if (count_ == InlineSources || (OnHeap() && count_ == HeapCapacity(count_))) {
        // Full (the array holds at least HeapCapacity(count_) entries): a larger array.
        PhiSource* grown = Arena().NewArray<PhiSource>(HeapCapacity(count_ + std::size_t{1}));
        std::copy(sources, sources + count_, grown);
        // Heap shares its bytes with Inline[0], so the copy out of the node has to come first.
        sources_.Heap = grown;
        sources = grown;
    }
    sources[count_++] = PhiSource{block, operand};
    if (operand->Type == OperandType::LocalVariable) {
        operand->Uses.Add(this);
    }
}

void PhiNode::RemoveSource(int index) {
    CheckIndex(index, count_);
    PhiSource* sources = Data();
    Operand* old = sources[index].Operand;
    std::copy(sources + index + 1, sources + count_, sources + index);
    --count_;
    if (count_ == InlineSources) {
        // Back into the node: the heap pointer shares the slots, so copy from it first.
        PhiSource kept[InlineSources];
        std::copy(sources, sources + InlineSources, kept);
        std::copy(kept, kept + InlineSources, sources_.Inline);
    }
    DropUse(old);
}

std::size_t PhiNode::HeapCapacity(std::size_t count) { return std::bit_ceil(std::max<std::size_t>(count, 4)); }

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
