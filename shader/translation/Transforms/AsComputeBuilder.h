#pragma once
// What the passes that run a vertex or geometry stage as compute share: a builder that inserts
// operations before one node, the lookup of an input or output access in the reserved
// per-vertex word layout, and the rewriter base that replaces one access.
#include <cstdint>
#include <initializer_list>

#include "shader/translator/IntermediateRepresentation/Instruction.h"
#include "shader/translator/IntermediateRepresentation/IoVariable.h"
#include "shader/translator/IntermediateRepresentation/Operation.h"
#include "shader/translator/IntermediateRepresentation/StorageKind.h"
#include "shader/translator/Translation/TransformContext.h"

namespace Vesmorn::Graphics::Shader::Translation {
class ResourceReservations;
}

namespace Vesmorn::Graphics::Shader::Translation::Transforms {

class InsertBuilder {
public:
    using Operand = IntermediateRepresentation::Operand;
    using Instruction = IntermediateRepresentation::Instruction;

    InsertBuilder(IntermediateRepresentation::IrArena& arena, IntermediateRepresentation::INode* before)
        : arena_(arena), before_(before) {}

    Operand* Const(std::int32_t value);
    Operand* ConstF(float value);
    Operand* Local();

    // Inserts the operation; returns it.
    IntermediateRepresentation::Operation* Insert(IntermediateRepresentation::Operation* operation);
    // One operation with a new result; returns the result.
    Operand* Op(Instruction inst, std::initializer_list<Operand*> sources);
    // One operation writing dest; returns dest.
    Operand* OpInto(Operand* dest, Instruction inst, std::initializer_list<Operand*> sources);

    // Component of a field of uniform buffer binding; element < 0 for a field that is not an array.
    Operand* LoadUniform(int binding, int field, int element, int component);
    Operand* LoadGlobalId(int component);
    // index null: a one-word memory.
    Operand* LoadLocal(int memoryId, Operand* index, Operand* dest = nullptr);
    IntermediateRepresentation::Operation* StoreLocal(int memoryId, Operand* index, Operand* value);
    IntermediateRepresentation::Operation* StoreStorage(int binding, Operand* word, Operand* value);

    // The last operation inserted, or null.
    IntermediateRepresentation::Operation* Last() const { return last_; }

private:
    IntermediateRepresentation::IrArena& arena_;
    IntermediateRepresentation::INode* before_;
    IntermediateRepresentation::Operation* last_ = nullptr;
};

// The word offset inside one vertex of the input or output access of operation (a Load or a
// Store of that kind); false when the access is not in the layout or its location or component
// is not a constant.
bool TryGetIoOffset(const ResourceReservations& reservations, const IntermediateRepresentation::Operation& operation,
                    IntermediateRepresentation::StorageKind kind, std::int32_t& offset);

// The variable source 0 of an input or output access names; Invalid when it is not a constant.
IntermediateRepresentation::IoVariable AccessedVariable(const IntermediateRepresentation::Operation& operation);

// Replaces one input or output access: what the stage rewriters share. The replacement goes in
// before the operation.
class StageRewriter {
public:
    StageRewriter(TransformContext& context, IntermediateRepresentation::Operation* operation);

    // An output access becomes a load or store of its word in the per-invocation vertex data.
    bool RewriteOutput();

    // The node the walk continues from: the last inserted one, with the operation deleted, when
    // replaced; node itself otherwise.
    IntermediateRepresentation::INode* Finish(IntermediateRepresentation::INode* node, bool replaced);

protected:
    // The end of an input rewrite that found nothing for variable: the inputs a compute stage
    // reads as they are stay (false, silently); any other is logged as invalid.
    bool KeepInput(IntermediateRepresentation::IoVariable variable);

    TransformContext& context_;
    IntermediateRepresentation::Operation* operation_;
    const ResourceReservations& reservations_;
    InsertBuilder b_;
};

}  // namespace Vesmorn::Graphics::Shader::Translation::Transforms
