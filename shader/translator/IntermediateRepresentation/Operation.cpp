/*
 * Keeps an instruction's destinations and sources in one packed sequence and updates the
 * definition and use records of the operands as it changes. Each change of operand count goes
 * through Splice, which moves the entries, picks inline or arena storage and returns slots that
 * the caller must fill. Callers then run Assign or AddUse on what they stored. A use is dropped
 * only after the new sources are in place, because DropUse searches the current ones.
 */
#include "shader/translator/IntermediateRepresentation/Operation.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

namespace {
void RequirePresent(const Operand* source) {
    if (source == nullptr) {
        ThrowArgument("Value cannot be null. (Parameter 'source')");
    }
}

void CheckIndex(int index, std::size_t count) {
    // The sign is tested before the cast, which would turn a negative index into a huge unsigned
    // one.
    if (index < 0 || static_cast<std::size_t>(index) >= count) {
        ThrowIndexOutOfRange();
    }
}
}  // namespace

Operation::Operation(IrArena& /*arena*/, NodeKind kind, IntermediateRepresentation::Instruction inst, int index,
                     OperandView dests, OperandView sources, bool assignAnyDest)
    : INode(kind), Instruction(inst), Index(index) {
    // Checked before any operand is touched, so a null source fails without leaving this node in
    // some Assigner or Uses.
    for (Operand* source : sources) {
        RequirePresent(source);
    }
    if (!dests.empty()) {
        Operand** slots = Splice(0, 0, dests.size(), true);
        std::copy(dests.begin(), dests.end(), slots);
    }
    if (!sources.empty()) {
        // Sources go in second, at destsCount_, which the first Splice has already raised to the
        // number of destinations.
        Operand** slots = Splice(destsCount_, 0, sources.size(), false);
        std::copy(sources.begin(), sources.end(), slots);
    }
    for (Operand* dest : Dests()) {
        if (dest == nullptr) {
            continue;
        }
        if (assignAnyDest) {
            dest->Assigner = this;
        } else {
            Assign(dest);
        }
    }
    for (Operand* source : Sources()) {
        AddUse(source);
    }
}

// For example, with 2 destinations and 2 sources in place, inserting a source at index 1 gives at
// 3 and tail 1. The new total of 5 no longer fits inline, so an 8-entry array is made, entries 0
// to 2 are copied, the last one lands at 4, and slot 3 is returned unset.
Operand** Operation::Splice(std::size_t at, std::size_t removed, std::size_t inserted, bool inDests) {
    const std::size_t oldTotal = Total();
    const std::size_t oldCount = inDests ? destsCount_ : sourcesCount_;
    const std::size_t newCount = oldCount - removed + inserted;
    // Thrown before anything moves, so the operation stays as it was when the limit is passed.
    if (newCount > (inDests ? MaxDests : MaxSources)) {
        ThrowInvalidOperation("Too many operands.");
    }
    const std::size_t newTotal = oldTotal - removed + inserted;
    const std::size_t tail = oldTotal - at - removed;
    Operand** result;
    if (newTotal <= InlineOperands) {
        if (oldTotal > InlineOperands) {
            // Back into the node: the heap pointer shares the slots, so read it first.
            Operand** heap = operands_.Heap;
            std::copy(heap, heap + at, operands_.Inline);
            std::copy(heap + at + removed, heap + oldTotal, operands_.Inline + at + inserted);
        } else {
            // Source and target ranges can overlap when the tail shifts by a few slots, hence
            // memmove.
            std::memmove(operands_.Inline + at + inserted, operands_.Inline + at + removed, tail * sizeof(Operand*));
        }
        result = operands_.Inline + at;
    } else if (oldTotal <= InlineOperands || newTotal > HeapCapacity(oldTotal)) {
        // The array holds at least HeapCapacity(oldTotal) entries; a larger one is needed.
        Operand** heap = Arena().NewArray<Operand*>(HeapCapacity(newTotal));
        Operand* const* old = oldTotal <= InlineOperands ? operands_.Inline : operands_.Heap;
        std::copy(old, old + at, heap);
        std::copy(old + at + removed, old + oldTotal, heap + at + inserted);
        // Stored only after both copies, because Heap shares its memory with Inline, from which
        // old may still be reading.
        operands_.Heap = heap;
        result = heap + at;
    } else {
        std::memmove(operands_.Heap + at + inserted, operands_.Heap + at + removed, tail * sizeof(Operand*));
        result = operands_.Heap + at;
    }
    // The counts also decide which union member Data() reads, so they change together with the
    // storage, and only once it is laid out.
    if (inDests) {
        destsCount_ = static_cast<std::uint32_t>(newCount);
    } else {
        sourcesCount_ = static_cast<std::uint32_t>(newCount);
    }
    return result;
}

// Rounds up to a power of two, at least 8: totals 5 to 8 give 8, and 9 gives 16. Appending one at
// a time therefore seldom needs a new array.
std::size_t Operation::HeapCapacity(std::size_t total) { return std::bit_ceil(std::max<std::size_t>(total, 8)); }

Operation* Operation::New(IrArena& arena, OperandView sources) {
    return arena.New<Operation>(arena, NodeKind::Operation, IntermediateRepresentation::Instruction{}, 0, OperandView(),
                                sources, false);
}

Operation* Operation::New(IrArena& arena, IntermediateRepresentation::Instruction inst, int index, OperandView dests,
                          OperandView sources) {
    return arena.New<Operation>(arena, NodeKind::Operation, inst, index, dests, sources, false);
}

Operation* Operation::New(IrArena& arena, IntermediateRepresentation::Instruction inst, Operand* dest,
                          OperandView sources) {
    // A view over this local is enough, as the constructor copies the entries before returning.
    Operand* one[] = {dest};
    OperandView dests = dest != nullptr ? OperandView(one) : OperandView();
    return arena.New<Operation>(arena, NodeKind::Operation, inst, 0, dests, sources, true);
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

// Call it after the slot has been overwritten. If source still stands in another slot, as when an
// operation reads the same local twice, the use has to stay.
void Operation::DropUse(Operand* source) {
    if (source == nullptr || source->Type != OperandType::LocalVariable) {
        return;
    }
    const auto sources = Sources();
    if (std::find(sources.begin(), sources.end(), source) == sources.end()) {
        source->Uses.Remove(this);
    }
}

void Operation::Assign(Operand* dest) {
    if (dest != nullptr && dest->Type == OperandType::LocalVariable) {
        dest->Assigner = this;
    }
}

void Operation::SetDest(Operand* dest) {
    // Removes all destinations and inserts one or none in a single step; the sources move to
    // follow. The Assigner of a replaced destination is not touched here, unlike in the indexed
    // form.
    Operand** slots = Splice(0, destsCount_, dest != nullptr ? 1 : 0, true);
    if (dest != nullptr) {
        slots[0] = dest;
        Assign(dest);
    }
}

void Operation::ThrowBadIndex() { ThrowIndexOutOfRange(); }

void Operation::SetDest(int index, Operand* dest) {
    CheckIndex(index, destsCount_);
    Operand*& slot = Data()[static_cast<std::size_t>(index)];
    Operand* old = slot;
    slot = dest;
    // The Assigner is cleared only if it is this node, so a record set since by another writer
    // survives.
    if (old != nullptr && old != dest && old->Type == OperandType::LocalVariable && old->Assigner == this) {
        old->Assigner = nullptr;
    }
    Assign(dest);
}

void Operation::SetSource(int index, Operand* source) {
    CheckIndex(index, sourcesCount_);
    Operand*& slot = Data()[destsCount_ + static_cast<std::size_t>(index)];
    Operand* old = slot;
    slot = source;
    if (old != source) {
        DropUse(old);
    }
    AddUse(source);
}

void Operation::InsertSource(int index, Operand* source) {
    // Unlike CheckIndex, this accepts index equal to the count, which appends.
    if (index < 0 || static_cast<std::size_t>(index) > sourcesCount_) {
        ThrowIndexOutOfRange();
    }
    RequirePresent(source);
    Splice(destsCount_ + static_cast<std::size_t>(index), 0, 1, false)[0] = source;
    AddUse(source);
}

void Operation::RemoveSource(int index) {
    // Nulling the slot first checks the index and drops the use; Splice alone would close the gap
    // but leave Uses unchanged.
    SetSource(index, nullptr);
    Splice(destsCount_ + static_cast<std::size_t>(index), 1, 0, false);
}

void Operation::AppendDests(OperandView dests) {
    for (Operand* dest : dests) {
        // destsCount_ grows with each pass, so the destinations keep their order while the sources
        // shift up by one each time.
        Splice(destsCount_, 0, 1, true)[0] = dest;
        Assign(dest);
    }
}

void Operation::AppendSources(OperandView sources) {
    // A separate pass, so that a null anywhere in the view fails before the first source is added.
    for (Operand* source : sources) {
        RequirePresent(source);
    }
    for (Operand* source : sources) {
        Splice(Total(), 0, 1, false)[0] = source;
        AddUse(source);
    }
}

// The view should not be over this operation's own slots, because Splice may move them before they
// are copied.
void Operation::SetSources(OperandView sources) {
    for (Operand* source : sources) {
        RequirePresent(source);
    }
    // The old sources, kept to drop their uses once the new ones are in.
    Operand* inlineOld[InlineOperands];
    std::vector<Operand*> heapOld;
    Operand** old = inlineOld;
    const std::size_t oldCount = sourcesCount_;
    if (oldCount > InlineOperands) {
        heapOld.resize(oldCount);
        old = heapOld.data();
    }
    const auto current = Sources();
    std::copy(current.begin(), current.end(), old);
    Operand** slots = Splice(destsCount_, oldCount, sources.size(), false);
    std::copy(sources.begin(), sources.end(), slots);
    // An operand that is in both the old and the new sources is found by DropUse and keeps its
    // use.
    for (std::size_t i = 0; i < oldCount; i++) {
        DropUse(old[i]);
    }
    for (Operand* source : Sources()) {
        AddUse(source);
    }
}

void Operation::TurnInto(IntermediateRepresentation::Instruction inst, Operand* source) {
    // Comes first so that a null source leaves the instruction unchanged as well.
    RequirePresent(source);
    Instruction = inst;
    Operand* one[] = {source};
    SetSources(OperandView(one));
}

void Operation::TurnDoubleIntoFloat() {
    using I = IntermediateRepresentation::Instruction;
    auto bits = static_cast<std::uint32_t>(Instruction);
    // The upper 16 bits hold the floating-point flag. Only arithmetic flagged FP64 matches; the
    // conversions have codes of their own and are handled by the switch.
    if ((bits & 0xFFFF0000u) == static_cast<std::uint32_t>(I::FP64)) {
        Instruction = (Instruction & I::Mask) | I::FP32;
        return;
    }
    switch (Instruction) {
    case I::ConvertFP32ToFP64:
    // With doubles turned into floats both sides have the same type, so no conversion is left to
    // do.
    case I::ConvertFP64ToFP32: Instruction = I::Copy; break;
    case I::ConvertFP64ToS32: Instruction = I::ConvertFP32ToS32; break;
    case I::ConvertFP64ToU32: Instruction = I::ConvertFP32ToU32; break;
    case I::ConvertS32ToFP64: Instruction = I::ConvertS32ToFP32; break;
    case I::ConvertU32ToFP64: Instruction = I::ConvertU32ToFP32; break;
    default: break;
    }
}

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
