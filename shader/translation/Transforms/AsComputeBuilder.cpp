/*
 * Builds replacement operations in front of an existing IR operation and uses them to turn shader
 * output accesses into accesses to local memory. A StageRewriter holds a builder anchored at the
 * operation it replaces, so that operation has to stay in its list until Finish. A rewrite first
 * maps the access to a word offset through the reservations, then inserts the new operations, and
 * Finish deletes the old one and hands back the node for the walk. When the output lookup fails,
 * nothing is inserted and the operation stays.
 */
#include "shader/translation/Transforms/AsComputeBuilder.h"

#include <vector>

#include <fmt/format.h>

#include "shader/translation/Optimizations/Utils.h"
#include "shader/translator/EnumText.h"
#include "shader/translator/IGpuAccessor.h"
#include "shader/translator/IntermediateRepresentation/NodeList.h"
#include "shader/translator/IntermediateRepresentation/OperandHelper.h"
#include "shader/translator/ResourceManager.h"
#include "shader/translator/ResourceReservations.h"

namespace Vesmorn::Graphics::Shader::Translation::Transforms {

namespace IR = IntermediateRepresentation;
using IR::IoVariable;
using IR::StorageKind;

IR::Operand* InsertBuilder::Const(std::int32_t value) { return IR::OperandHelper::Const(arena_, value); }
IR::Operand* InsertBuilder::ConstF(float value) { return IR::OperandHelper::ConstF(arena_, value); }
IR::Operand* InsertBuilder::Local() { return IR::OperandHelper::Local(arena_); }

// Each insert goes directly in front of the anchor, so calls end up in program order: A then B
// gives A, B, anchor. Operations that produce an operand must therefore be inserted before those
// that read it.
IR::Operation* InsertBuilder::Insert(IR::Operation* operation) {
    before_->List()->AddBefore(before_, operation);
    last_ = operation;
    return operation;
}

// Passing an existing destination lets a replacement write the same operand as the operation it
// replaces.
IR::Operand* InsertBuilder::OpInto(Operand* dest, Instruction inst, std::initializer_list<Operand*> sources) {
    Insert(IR::Operation::New(arena_, inst, dest, sources));
    return dest;
}

IR::Operand* InsertBuilder::Op(Instruction inst, std::initializer_list<Operand*> sources) {
    Operand* dest = Local();
    return OpInto(dest, inst, sources);
}

IR::Operand* InsertBuilder::LoadUniform(int binding, int field, int element, int component) {
    std::vector<Operand*> sources;
    Operand* bindingOperand = Const(binding);
    sources.push_back(bindingOperand);
    Operand* fieldOperand = Const(field);
    sources.push_back(fieldOperand);
    // The element index takes a place only for array fields: element 2 gives binding, field, 2,
    // component, while -1 gives binding, field, component.
    if (element >= 0) {
        Operand* elementOperand = Const(element);
        sources.push_back(elementOperand);
    }
    Operand* componentOperand = Const(component);
    sources.push_back(componentOperand);
    Operand* dest = Local();
    Insert(IR::Operation::New(arena_, Instruction::Load, StorageKind::ConstantBuffer, dest, sources));
    return dest;
}

IR::Operand* InsertBuilder::LoadGlobalId(int component) {
    Operand* variable = Const(static_cast<std::int32_t>(IoVariable::GlobalId));
    Operand* componentOperand = Const(component);
    Operand* dest = Local();
    Insert(IR::Operation::New(arena_, Instruction::Load, StorageKind::Input, dest, {variable, componentOperand}));
    return dest;
}

IR::Operand* InsertBuilder::LoadLocal(int memoryId, Operand* index, Operand* dest) {
    Operand* memory = Const(memoryId);
    if (dest == nullptr) {
        dest = Local();
    }
    if (index == nullptr) {
        Insert(IR::Operation::New(arena_, Instruction::Load, StorageKind::LocalMemory, dest, {memory}));
    } else {
        Insert(IR::Operation::New(arena_, Instruction::Load, StorageKind::LocalMemory, dest, {memory, index}));
    }
    return dest;
}

// The value goes in as the last source, the same place where TryGetIoOffset expects it in a store.
IR::Operation* InsertBuilder::StoreLocal(int memoryId, Operand* index, Operand* value) {
    Operand* memory = Const(memoryId);
    if (index == nullptr) {
        return Insert(
            IR::Operation::New(arena_, Instruction::Store, StorageKind::LocalMemory, nullptr, {memory, value}));
    }
    return Insert(
        IR::Operation::New(arena_, Instruction::Store, StorageKind::LocalMemory, nullptr, {memory, index, value}));
}

// The word index addresses field 0 of the buffer, so callers pass a flat word position and do any
// scaling by vertex size themselves.
IR::Operation* InsertBuilder::StoreStorage(int binding, Operand* word, Operand* value) {
    Operand* bindingOperand = Const(binding);
    Operand* field = Const(0);
    return Insert(IR::Operation::New(arena_, Instruction::Store, StorageKind::StorageBuffer, nullptr,
                                     {bindingOperand, field, word, value}));
}

IoVariable AccessedVariable(const IR::Operation& operation) {
    if (operation.SourcesCount() == 0) {
        return IoVariable::Invalid;
    }
    const IR::Operand* source = operation.GetSource(0);
    return source->Type == IR::OperandType::Constant ? static_cast<IoVariable>(source->Value) : IoVariable::Invalid;
}

// Sources are the variable, a location for user-defined ones, further indices such as the vertex,
// and the component last. A store of {variable, location, component, value} has 4 sources, so
// indexEnd is 3 and the component sits at 2. An index in between is not looked at, so it may be
// computed at run time.
bool TryGetIoOffset(const ResourceReservations& reservations, const IR::Operation& operation, StorageKind kind,
                    std::int32_t& offset) {
    offset = 0;
    const IoVariable variable = AccessedVariable(operation);
    // A store's last source is the value; the index sources come before it.
    const int indexEnd = operation.SourcesCount() - (operation.Instruction == IR::Instruction::Store ? 1 : 0);
    auto constantAt = [&](int i, std::int32_t& value) {
        // Position 0 holds the variable, so a vector load without an index source fails here
        // instead of taking the variable number as its component.
        if (i < 1 || i >= indexEnd || operation.GetSource(i)->Type != IR::OperandType::Constant) {
            return false;
        }
        value = operation.GetSource(i)->Value;
        return true;
    };
    // Both stay 0 for variables that are neither user-defined nor vectors or arrays.
    std::int32_t location = 0;
    std::int32_t component = 0;
    if (variable == IoVariable::UserDefined) {
        if (!constantAt(1, location) || !constantAt(indexEnd - 1, component)) {
            return false;
        }
    } else if (ResourceReservations::IsVectorOrArrayVariable(variable)) {
        if (!constantAt(indexEnd - 1, component)) {
            return false;
        }
    }
    return reservations.TryGetOffset(kind, variable, location, component, offset);
}

StageRewriter::StageRewriter(TransformContext& context, IR::Operation* operation)
    : context_(context), operation_(operation), reservations_(context.ResourceManager.Reservations()),
      b_(context.Arena, operation) {}

bool StageRewriter::RewriteOutput() {
    std::int32_t offset = 0;
    if (!TryGetIoOffset(reservations_, *operation_, StorageKind::Output, offset)) {
        context_.GpuAccessor.Log(fmt::format("Invalid output \"{}\".", AccessedVariable(*operation_)));
        return false;
    }
    IR::Operand* word = b_.Const(offset);
    const int memory = context_.ResourceManager.LocalVertexDataMemoryId();
    // A store keeps its value operand and only changes where it goes; a load writes the original
    // destination from local memory.
    if (operation_->Instruction == IR::Instruction::Store) {
        IR::Operand* value = operation_->GetSource(operation_->SourcesCount() - 1);
        b_.StoreLocal(memory, word, value);
    } else {
        b_.LoadLocal(memory, word, operation_->Dest());
    }
    return true;
}

// Both outcomes return false, so the caller keeps the operation either way; the listed variables
// only skip the log.
bool StageRewriter::KeepInput(IoVariable variable) {
    switch (variable) {
    case IoVariable::GlobalId:
    case IoVariable::SubgroupEqMask:
    case IoVariable::SubgroupGeMask:
    case IoVariable::SubgroupGtMask:
    case IoVariable::SubgroupLaneId:
    case IoVariable::SubgroupLeMask:
    case IoVariable::SubgroupLtMask: return false;
    default: break;
    }
    context_.GpuAccessor.Log(fmt::format("Invalid input \"{}\".", variable));
    return false;
}

// replaced may be true only after at least one insert, because Last is null before that and the
// walk would have no node to go on from.
IR::INode* StageRewriter::Finish(IR::INode* node, bool replaced) {
    if (!replaced) {
        return node;
    }
    IR::INode* last = b_.Last();
    Optimizations::Utils::DeleteNode(node, operation_);
    return last;
}

}  // namespace Vesmorn::Graphics::Shader::Translation::Transforms
