#pragma once
// An IR instruction node: an Instruction code (possibly with FP32/FP64), a
// StorageKind, a small Index, destinations and sources.
//
// Definition/use upkeep (what the passes rely on):
//  - a LocalVariable source has this node in its Uses (once, however many
//    sources name it) from construction, SetSource, InsertSource,
//    AppendSources, SetSources and TurnInto on; the node leaves an operand's
//    Uses when its last source naming that operand is replaced or removed;
//  - a LocalVariable destination gets this node as Assigner from the
//    multi-destination form, SetDest(dest), SetDest(index, dest) and
//    AppendDests; SetDest(index, ...) also clears the Assigner of a replaced
//    LocalVariable destination that this node was writing;
//  - the single-destination forms set the Assigner of their destination
//    whatever its kind (only LocalVariable Assigners are relied on).
// Sources must be present except where a method says otherwise; breaking
// that fails with an argument error. Indexes outside the arrays fail with an
// index-out-of-range error.
#include <cstddef>
#include <cstdint>
#include <span>

#include "shader/translator/IntermediateRepresentation/INode.h"
#include "shader/translator/IntermediateRepresentation/Instruction.h"
#include "shader/translator/IntermediateRepresentation/Operand.h"
#include "shader/translator/IntermediateRepresentation/StorageKind.h"

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

class Operation : public INode {
public:
    // First in the class: it shares the word-aligned tail of INode.
    IntermediateRepresentation::Instruction Instruction = IntermediateRepresentation::Instruction{};

private:
    // Destinations then sources, in place while they fit, else in an arena array of
    // HeapCapacity(Total()) or more entries.
    static constexpr std::size_t InlineOperands = 4;
    union Storage {
        Operand* Inline[InlineOperands];
        Operand** Heap;
    } operands_{};

public:
    // Operation-specific number (component index or mask, ballot word, ...).
    int Index = 0;
    // Vector global-memory loads split into several: shared group number,
    // position in it and size of it (0 unless set).
    int VectorGroup = 0;
    std::int16_t VectorElement = 0;
    std::int16_t VectorCount = 0;
    IntermediateRepresentation::StorageKind StorageKind = IntermediateRepresentation::StorageKind::None;
    // Keep this floating-point operation free of contraction.
    bool Precise = false;

    // Sources only; instruction, storage kind and index 0, no destinations.
    static Operation* New(IrArena& arena, OperandView sources);
    // Destination entries may be null.
    static Operation* New(IrArena& arena, IntermediateRepresentation::Instruction inst, int index, OperandView dests,
                          OperandView sources);
    // dest null: no destinations.
    static Operation* New(IrArena& arena, IntermediateRepresentation::Instruction inst, Operand* dest,
                          OperandView sources);
    static Operation* New(IrArena& arena, IntermediateRepresentation::Instruction inst,
                          IntermediateRepresentation::StorageKind storageKind, Operand* dest, OperandView sources);

    static bool IsKind(NodeKind kind) {
        return kind == NodeKind::Operation || kind == NodeKind::TextureOperation || kind == NodeKind::CommentNode;
    }

    // The first destination, or none.
    Operand* Dest() const { return destsCount_ == 0 ? nullptr : Data()[0]; }
    // Replaces all destinations by dest (null: none).
    void SetDest(Operand* dest);

    int DestsCount() const { return static_cast<int>(destsCount_); }
    int SourcesCount() const { return static_cast<int>(sourcesCount_); }
    Operand* GetDest(int index) const {
        if (static_cast<unsigned>(index) >= destsCount_) {
            ThrowBadIndex();
        }
        return Data()[static_cast<std::size_t>(index)];
    }
    Operand* GetSource(int index) const {
        if (static_cast<unsigned>(index) >= sourcesCount_) {
            ThrowBadIndex();
        }
        return Data()[destsCount_ + static_cast<std::size_t>(index)];
    }
    std::span<Operand* const> Dests() const { return {Data(), destsCount_}; }
    std::span<Operand* const> Sources() const { return {Data() + destsCount_, sourcesCount_}; }

    // Either operand may be null here.
    void SetDest(int index, Operand* dest);
    void SetSource(int index, Operand* source);
    // index 0..SourcesCount(); later sources move up.
    void InsertSource(int index, Operand* source);
    void RemoveSource(int index);
    void AppendDests(OperandView dests);
    void AppendSources(OperandView sources);
    // Replaces every source.
    void SetSources(OperandView sources);
    // Sets the instruction (any FP flag replaced) and makes source the only
    // source; destinations stay.
    void TurnInto(IntermediateRepresentation::Instruction inst, Operand* source);
    // The arena the operation was made in.
    IrArena& Arena() const { return IrArena::Of(this); }

    // FP64 arithmetic becomes FP32; FP64 conversions become their FP32 forms
    // (FP32<->FP64 conversions become Copy). Operands are untouched.
    void TurnDoubleIntoFloat();

protected:
    friend class IrArena;
    friend class IrCopyWalk;
    Operation(IrArena& arena, NodeKind kind, IntermediateRepresentation::Instruction inst, int index, OperandView dests,
              OperandView sources, bool assignAnyDest);

    void AddUse(Operand* source);
    // Drops this node from source's Uses unless another source still names it.
    void DropUse(Operand* source);
    void Assign(Operand* dest);

private:
    [[noreturn]] static void ThrowBadIndex();
    std::size_t Total() const { return static_cast<std::size_t>(destsCount_) + sourcesCount_; }
    bool OnHeap() const { return Total() > InlineOperands; }
    static std::size_t HeapCapacity(std::size_t total);
    Operand* const* Data() const { return OnHeap() ? operands_.Heap : operands_.Inline; }
    Operand** Data() { return OnHeap() ? operands_.Heap : operands_.Inline; }
    // Replaces removed operands at position at by inserted unset ones (dests when inDests,
    // else sources; at counts from the first destination) and returns the first of them.
    Operand** Splice(std::size_t at, std::size_t removed, std::size_t inserted, bool inDests);
};

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
