#include "shader/translator/IntermediateRepresentation/Operation.h"

#include <algorithm>

#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

namespace {
void RequirePresent(const Operand* source) {
    if (source == nullptr) {
        ThrowArgument("Value cannot be null. (Parameter 'source')");
    }
}

void CheckIndex(int index, std::size_t count) {
    if (index < 0 || static_cast<std::size_t>(index) >= count) {
        ThrowIndexOutOfRange();
    }
}
}  // namespace

Operation::Operation(NodeKind kind, IntermediateRepresentation::Instruction inst, int index, OperandView dests,
                     OperandView sources, bool assignAnyDest)
    : INode(kind), Instruction(inst), Index(index) {
    for (Operand* source : sources) {
        RequirePresent(source);
    }
    dests_.assign(dests.begin(), dests.end());
    sources_.assign(sources.begin(), sources.end());
    for (Operand* dest : dests_) {
        if (dest == nullptr) {
            continue;
        }
        if (assignAnyDest) {
            dest->Assigner = this;
        } else {
            Assign(dest);
        }
    }
    for (Operand* source : sources_) {
        AddUse(source);
    }
}

Operation* Operation::New(IrArena& arena, OperandView sources) {
    return arena.New<Operation>(NodeKind::Operation, IntermediateRepresentation::Instruction{}, 0, OperandView(),
                                sources, false);
}

Operation* Operation::New(IrArena& arena, IntermediateRepresentation::Instruction inst, int index, OperandView dests,
                          OperandView sources) {
    return arena.New<Operation>(NodeKind::Operation, inst, index, dests, sources, false);
}

Operation* Operation::New(IrArena& arena, IntermediateRepresentation::Instruction inst, Operand* dest,
                          OperandView sources) {
    Operand* one[] = {dest};
    OperandView dests = dest != nullptr ? OperandView(one) : OperandView();
    return arena.New<Operation>(NodeKind::Operation, inst, 0, dests, sources, true);
}

Operation* Operation::New(IrArena& arena, IntermediateRepresentation::Instruction inst,
                          IntermediateRepresentation::StorageKind storageKind, Operand* dest, OperandView sources) {
    Operation* operation = New(arena, inst, dest, sources);
    operation->StorageKind = storageKind;
    return operation;
}

void Operation::AddUse(Operand* source) {
    if (source != nullptr && source->Type == OperandType::LocalVariable) {
        source->Uses.Add(this);
    }
}

void Operation::DropUse(Operand* source) {
    if (source == nullptr || source->Type != OperandType::LocalVariable) {
        return;
    }
    if (std::find(sources_.begin(), sources_.end(), source) == sources_.end()) {
        source->Uses.Remove(this);
    }
}

void Operation::Assign(Operand* dest) {
    if (dest != nullptr && dest->Type == OperandType::LocalVariable) {
        dest->Assigner = this;
    }
}

void Operation::SetDest(Operand* dest) {
    dests_.clear();
    if (dest != nullptr) {
        dests_.push_back(dest);
        Assign(dest);
    }
}

Operand* Operation::GetDest(int index) const {
    CheckIndex(index, dests_.size());
    return dests_[static_cast<std::size_t>(index)];
}

Operand* Operation::GetSource(int index) const {
    CheckIndex(index, sources_.size());
    return sources_[static_cast<std::size_t>(index)];
}

void Operation::SetDest(int index, Operand* dest) {
    CheckIndex(index, dests_.size());
    Operand*& slot = dests_[static_cast<std::size_t>(index)];
    Operand* old = slot;
    slot = dest;
    if (old != nullptr && old != dest && old->Type == OperandType::LocalVariable && old->Assigner == this) {
        old->Assigner = nullptr;
    }
    Assign(dest);
}

void Operation::SetSource(int index, Operand* source) {
    CheckIndex(index, sources_.size());
    Operand*& slot = sources_[static_cast<std::size_t>(index)];
    Operand* old = slot;
    slot = source;
    if (old != source) {
        DropUse(old);
    }
    AddUse(source);
}

void Operation::InsertSource(int index, Operand* source) {
    if (index < 0 || static_cast<std::size_t>(index) > sources_.size()) {
        ThrowIndexOutOfRange();
    }
    RequirePresent(source);
    sources_.insert(sources_.begin() + index, source);
    AddUse(source);
}

void Operation::RemoveSource(int index) {
    SetSource(index, nullptr);
    sources_.erase(sources_.begin() + index);
}

void Operation::AppendDests(OperandView dests) {
    for (Operand* dest : dests) {
        dests_.push_back(dest);
        Assign(dest);
    }
}

void Operation::AppendSources(OperandView sources) {
    for (Operand* source : sources) {
        RequirePresent(source);
    }
    for (Operand* source : sources) {
        sources_.push_back(source);
        AddUse(source);
    }
}

void Operation::SetSources(OperandView sources) {
    for (Operand* source : sources) {
        RequirePresent(source);
    }
    InlineVector<Operand*, 3> old;
    old.assign(sources_.begin(), sources_.end());
    sources_.assign(sources.begin(), sources.end());
    for (Operand* source : old) {
        DropUse(source);
    }
    for (Operand* source : sources_) {
        AddUse(source);
    }
}

void Operation::TurnInto(IntermediateRepresentation::Instruction inst, Operand* source) {
    RequirePresent(source);
    Instruction = inst;
    Operand* one[] = {source};
    SetSources(OperandView(one));
}

void Operation::TurnDoubleIntoFloat() {
    using I = IntermediateRepresentation::Instruction;
    auto bits = static_cast<std::uint32_t>(Instruction);
    if ((bits & 0xFFFF0000u) == static_cast<std::uint32_t>(I::FP64)) {
        Instruction = (Instruction & I::Mask) | I::FP32;
        return;
    }
    switch (Instruction) {
        case I::ConvertFP32ToFP64:
        case I::ConvertFP64ToFP32: Instruction = I::Copy; break;
        case I::ConvertFP64ToS32: Instruction = I::ConvertFP32ToS32; break;
        case I::ConvertFP64ToU32: Instruction = I::ConvertFP32ToU32; break;
        case I::ConvertS32ToFP64: Instruction = I::ConvertS32ToFP32; break;
        case I::ConvertU32ToFP64: Instruction = I::ConvertU32ToFP32; break;
        default: break;
    }
}

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
