#include "shader/translator/IntermediateRepresentation/PhiNode.h"

#include <algorithm>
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

PhiNode::PhiNode(IrArena& arena, Operand* dest) : INode(NodeKind::PhiNode), dest_(dest), arena_(&arena) {
    destsCount_ = 1;
    dest_->Assigner = this;
}

PhiNode* PhiNode::New(IrArena& arena, Operand* dest) {
    RequirePresent(dest, "dest");
    return arena.New<PhiNode>(arena, dest);
}

Operand* PhiNode::GetDest(int index) const {
    if (index != 0) {
        ThrowArgumentOutOfRange("index");
    }
    return dest_;
}

Operand* PhiNode::GetSource(int index) const {
    CheckIndex(index, count_);
    return sources_[static_cast<std::size_t>(index)].Operand;
}

BasicBlock* PhiNode::GetBlock(int index) const {
    CheckIndex(index, count_);
    return sources_[static_cast<std::size_t>(index)].Block;
}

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
    Operand* old = sources_[static_cast<std::size_t>(index)].Operand;
    sources_[static_cast<std::size_t>(index)].Operand = source;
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
    if (count_ == capacity_) {
        if (capacity_ > UINT32_MAX / 2) {
            ThrowInvalidOperation("Too many phi sources.");
        }
        PhiSource* grown = arena_->NewArray<PhiSource>(static_cast<std::size_t>(capacity_) * 2);
        std::copy(sources_, sources_ + count_, grown);
        sources_ = grown;
        capacity_ *= 2;
    }
    sources_[count_++] = PhiSource{block, operand};
    if (operand->Type == OperandType::LocalVariable) {
        operand->Uses.Add(this);
    }
}

void PhiNode::RemoveSource(int index) {
    CheckIndex(index, count_);
    Operand* old = sources_[static_cast<std::size_t>(index)].Operand;
    std::copy(sources_ + index + 1, sources_ + count_, sources_ + index);
    --count_;
    DropUse(old);
}

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
