#include "shader/structured_ir/AstNodes.h"

#include <bit>

namespace Vesmorn::Graphics::Shader::StructuredIr {

const char* ToString(AstBlockType type) {
    switch (type) {
    case AstBlockType::DoWhile: return "DoWhile";
    case AstBlockType::If: return "If";
    case AstBlockType::Else: return "Else";
    case AstBlockType::ElseIf: return "ElseIf";
    case AstBlockType::Main: return "Main";
    case AstBlockType::While: return "While";
    }
    return "?";
}

// ---- AstBlock ----

AstBlock::AstBlock(AstBlockType type, AstNode* condition) : AstNode(AstNodeKind::Block), Type(type) {
    SetCondition(condition);
}

void AstBlock::SetCondition(AstNode* condition) {
    AstHelper::RemoveUse(condition_, this);
    condition_ = condition;
    AstHelper::AddUse(condition_, this);
}

void AstBlock::Bind(AstNode* node) {
    if (node->Parent != nullptr) {
        ThrowArgumentException("Node already belongs to a block.");
    }
    node->Parent = this;
}

void AstBlock::AddFirst(AstNode* node) {
    if (first_ == nullptr) {
        AddLast(node);
        return;
    }
    AddBefore(first_, node);
}

void AstBlock::AddLast(AstNode* node) {
    Bind(node);
    node->PrevSibling = last_;
    node->NextSibling = nullptr;
    if (last_ != nullptr) {
        last_->NextSibling = node;
    } else {
        first_ = node;
    }
    last_ = node;
}

void AstBlock::AddBefore(AstNode* child, AstNode* node) {
    if (child == nullptr || child->Parent != this) {
        ThrowInvalidOperationException("The reference node is not a child of this block.");
    }
    Bind(node);
    node->NextSibling = child;
    node->PrevSibling = child->PrevSibling;
    if (child->PrevSibling != nullptr) {
        child->PrevSibling->NextSibling = node;
    } else {
        first_ = node;
    }
    child->PrevSibling = node;
}

void AstBlock::AddAfter(AstNode* child, AstNode* node) {
    if (child == nullptr || child->Parent != this) {
        ThrowInvalidOperationException("The reference node is not a child of this block.");
    }
    if (child->NextSibling == nullptr) {
        AddLast(node);
        return;
    }
    AddBefore(child->NextSibling, node);
}

void AstBlock::Remove(AstNode* node) {
    if (node == nullptr || node->Parent != this) {
        ThrowInvalidOperationException("The node is not a child of this block.");
    }
    if (node->PrevSibling != nullptr) {
        node->PrevSibling->NextSibling = node->NextSibling;
    } else {
        first_ = node->NextSibling;
    }
    if (node->NextSibling != nullptr) {
        node->NextSibling->PrevSibling = node->PrevSibling;
    } else {
        last_ = node->PrevSibling;
    }
    node->Parent = nullptr;
    node->PrevSibling = nullptr;
    node->NextSibling = nullptr;
}

void AstBlock::AndCondition(AstArena& arena, AstNode* c) {
    AstOperation* op = arena.NewOperation(IR::Instruction::LogicalAnd, {condition_, c});
    SetCondition(op);
}

void AstBlock::OrCondition(AstArena& arena, AstNode* c) {
    AstOperation* op = arena.NewOperation(IR::Instruction::LogicalOr, {condition_, c});
    SetCondition(op);
}

std::vector<AstNode*> AstBlock::Children() const {
    std::vector<AstNode*> out;
    for (AstNode* n = first_; n != nullptr; n = n->NextSibling) {
        out.push_back(n);
    }
    return out;
}

// ---- AstOperand ----

AstOperand::AstOperand() : AstNode(AstNodeKind::Operand), Type(IR::OperandType::Argument), Value(0) {}

AstOperand::AstOperand(IR::OperandType type, std::int32_t value)
    : AstNode(AstNodeKind::Operand), Type(type), Value(value) {}

// ---- AstOperation ----

AstOperation::AstOperation(IR::Instruction inst, IR::StorageKind storageKind, bool forcePrecise,
                           std::span<AstNode* const> sources, int inputCount)
    : AstOperation(AstNodeKind::Operation, inst, storageKind, forcePrecise, sources, inputCount) {}

AstOperation::AstOperation(AstNodeKind kind, IR::Instruction inst, IR::StorageKind storageKind,
                           bool forcePrecise, std::span<AstNode* const> sources, int inputCount)
    : AstNode(kind), Inst(inst), StorageKind(storageKind), ForcePrecise(forcePrecise),
      Sources(sources.begin(), sources.end()) {
    for (std::size_t i = 0; i < Sources.size(); ++i) {
        if (static_cast<int>(i) < inputCount) {
            AstHelper::AddUse(Sources[i], this);
        } else {
            AstHelper::AddDef(Sources[i], this);
        }
    }
}

AggregateType AstOperation::GetVectorType(AggregateType scalarType) const {
    const int count = std::popcount(static_cast<std::uint32_t>(Index));
    const std::uint32_t t = static_cast<std::uint32_t>(scalarType);
    switch (count) {
    case 2: return static_cast<AggregateType>(t | static_cast<std::uint32_t>(AggregateType::Vector2));
    case 3: return static_cast<AggregateType>(t | static_cast<std::uint32_t>(AggregateType::Vector3));
    case 4: return static_cast<AggregateType>(t | static_cast<std::uint32_t>(AggregateType::Vector4));
    default: return scalarType;
    }
}

AstTextureOperation::AstTextureOperation(IR::Instruction inst, SamplerType type, TextureFormat format,
                                         TextureFlags flags, std::int32_t set, std::int32_t binding,
                                         std::int32_t samplerSet, std::int32_t samplerBinding,
                                         std::int32_t index, std::span<AstNode* const> sources)
    : AstOperation(AstNodeKind::TextureOperation, inst, IR::StorageKind::None, false, sources,
                   static_cast<int>(sources.size())),
      Type(type), Format(format), Flags(flags), Set(set), Binding(binding), SamplerSet(samplerSet),
      SamplerBinding(samplerBinding) {
    Index = index;
}

// ---- AstAssignment ----

AstAssignment::AstAssignment(AstNode* destination, AstNode* source)
    : AstNode(AstNodeKind::Assignment), Destination(destination) {
    SetSource(source);
    AstHelper::AddDef(Destination, this);
}

void AstAssignment::SetSource(AstNode* source) {
    AstHelper::RemoveUse(source_, this);
    source_ = source;
    AstHelper::AddUse(source_, this);
}

// ---- AstArena ----

AstBlock* AstArena::NewBlock(AstBlockType type, AstNode* condition) {
    return &blocks_.emplace_back(type, condition);
}

AstOperand* AstArena::NewOperand() { return &operands_.emplace_back(); }

AstOperand* AstArena::NewOperand(IR::OperandType type, std::int32_t value) {
    return &operands_.emplace_back(type, value);
}

AstOperand* AstArena::NewConstant(std::int32_t value) {
    return NewOperand(IR::OperandType::Constant, value);
}

AstOperation* AstArena::NewOperation(IR::Instruction inst, IR::StorageKind storageKind, bool forcePrecise,
                                     std::span<AstNode* const> sources, int inputCount) {
    return &operations_.emplace_back(inst, storageKind, forcePrecise, sources, inputCount);
}

AstOperation* AstArena::NewOperation(IR::Instruction inst, std::initializer_list<AstNode*> sources) {
    std::span<AstNode* const> s(sources.begin(), sources.size());
    return NewOperation(inst, IR::StorageKind::None, false, s, static_cast<int>(sources.size()));
}

AstTextureOperation* AstArena::NewTextureOperation(IR::Instruction inst, SamplerType type, TextureFormat format,
                                                   TextureFlags flags, std::int32_t set, std::int32_t binding,
                                                   std::int32_t samplerSet, std::int32_t samplerBinding,
                                                   std::int32_t index, std::span<AstNode* const> sources) {
    return &textureOperations_.emplace_back(inst, type, format, flags, set, binding, samplerSet, samplerBinding,
                                            index, sources);
}

AstAssignment* AstArena::NewAssignment(AstNode* destination, AstNode* source) {
    return &assignments_.emplace_back(destination, source);
}

AstComment* AstArena::NewComment(std::string text) { return &comments_.emplace_back(std::move(text)); }

// ---- AstHelper ----

namespace AstHelper {

void AddUse(AstNode* node, AstNode* parent) {
    if (IsLocal(node)) {
        static_cast<AstOperand*>(node)->Uses.Add(parent);
    }
}

void AddDef(AstNode* node, AstNode* parent) {
    if (IsLocal(node)) {
        static_cast<AstOperand*>(node)->Defs.Add(parent);
    }
}

void RemoveUse(AstNode* node, AstNode* parent) {
    if (IsLocal(node)) {
        static_cast<AstOperand*>(node)->Uses.Remove(parent);
    }
}

AstOperation* InverseCond(AstArena& arena, AstNode* cond) {
    return arena.NewOperation(IR::Instruction::LogicalNot, {cond});
}

AstNode* Next(const AstNode* node) { return node->Parent != nullptr ? node->NextSibling : nullptr; }

AstNode* Previous(const AstNode* node) { return node->Parent != nullptr ? node->PrevSibling : nullptr; }

} // namespace AstHelper

// ---- AstBlockVisitor ----

AstBlockVisitor::AstBlockVisitor(AstBlock* mainBlock) : Block(mainBlock) {}

void AstBlockVisitor::Raise(const std::vector<Handler>& handlers, AstBlock* block) {
    BlockVisitationEventArgs args{block};
    for (const Handler& h : handlers) {
        h(*this, args);
    }
}

AstBlockVisitor::Walk::Walk(AstBlockVisitor& visitor) : visitor_(visitor), cursor_(nullptr) {}

AstNode* AstBlockVisitor::Walk::Next() {
    if (done_) {
        return nullptr;
    }
    AstNode* node;
    if (!started_) {
        started_ = true;
        node = visitor_.Block->First();
        if (node == nullptr) {
            done_ = true;
            return nullptr;
        }
    } else {
        node = cursor_;
    }
    for (;;) {
        // Descend into blocks.
        while (IsBlock(node)) {
            visitor_.Block = static_cast<AstBlock*>(node);
            node = visitor_.Block->First();
            visitor_.Raise(visitor_.entered_, visitor_.Block);
            if (node == nullptr) {
                break;
            }
        }
        if (node != nullptr) {
            cursor_ = AstHelper::Next(node);
            return node;
        }
        // Climb out of finished blocks.
        while (node == nullptr) {
            if (visitor_.Block->Type == AstBlockType::Main) {
                done_ = true;
                return nullptr;
            }
            visitor_.Raise(visitor_.left_, visitor_.Block);
            node = AstHelper::Next(visitor_.Block);
            visitor_.Block = visitor_.Block->Parent;
        }
    }
}

} // namespace Vesmorn::Graphics::Shader::StructuredIr
