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
#include <span>

#include "shader/translator/IntermediateRepresentation/INode.h"
#include "shader/translator/IntermediateRepresentation/InlineVector.h"
#include "shader/translator/IntermediateRepresentation/Instruction.h"
#include "shader/translator/IntermediateRepresentation/Operand.h"
#include "shader/translator/IntermediateRepresentation/StorageKind.h"

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

class Operation : public INode {
public:
    IntermediateRepresentation::Instruction Instruction = IntermediateRepresentation::Instruction{};
    IntermediateRepresentation::StorageKind StorageKind = IntermediateRepresentation::StorageKind::None;
    // Operation-specific number (component index or mask, ballot word, ...).
    int Index = 0;
    // Vector global-memory loads split into several: shared group number,
    // position in it and size of it (0 unless set).
    int VectorGroup = 0;
    int VectorElement = 0;
    int VectorCount = 0;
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
    Operand* Dest() const { return dests_.empty() ? nullptr : dests_[0]; }
    // Replaces all destinations by dest (null: none).
    void SetDest(Operand* dest);

    int DestsCount() const { return static_cast<int>(dests_.size()); }
    int SourcesCount() const { return static_cast<int>(sources_.size()); }
    Operand* GetDest(int index) const;
    Operand* GetSource(int index) const;
    std::span<Operand* const> Dests() const { return {dests_.data(), dests_.size()}; }
    std::span<Operand* const> Sources() const { return {sources_.data(), sources_.size()}; }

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
    // FP64 arithmetic becomes FP32; FP64 conversions become their FP32 forms
    // (FP32<->FP64 conversions become Copy). Operands are untouched.
    void TurnDoubleIntoFloat();

protected:
    friend class IrArena;
    Operation(NodeKind kind, IntermediateRepresentation::Instruction inst, int index, OperandView dests,
              OperandView sources, bool assignAnyDest);

    void AddUse(Operand* source);
    // Drops this node from source's Uses unless another source still names it.
    void DropUse(Operand* source);
    void Assign(Operand* dest);

private:
    InlineVector<Operand*, 1> dests_;
    InlineVector<Operand*, 3> sources_;
};

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
