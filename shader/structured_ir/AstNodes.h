#pragma once

// Node classes of the structured syntax tree. Nodes carry data only; readers tell them apart
// by `Kind`. All nodes of one shader come from one AstArena and live as long as it does.

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "shader/structured_ir/InsertionOrderedSet.h"
#include "shader/structured_ir/IrTypes.h"

namespace Vesmorn::Graphics::Shader::StructuredIr {

enum class AstNodeKind : std::uint8_t {
    Block,
    Operand,
    Operation,
    TextureOperation,
    Assignment,
    Comment,
};

struct AstBlock;

// Common part of every node. `Parent` is the block whose child list holds the node (null while
// it is in none). The child list is intrusive: the node's own sibling links are its list entry,
// so `LLNode` (the entry) is the node itself while it is linked and null otherwise.
struct AstNode {
    explicit AstNode(AstNodeKind kind) : Kind(kind) {}
    AstNode(const AstNode&) = delete;
    AstNode& operator=(const AstNode&) = delete;

    AstNodeKind Kind;
    AstBlock* Parent = nullptr;
    AstNode* PrevSibling = nullptr;
    AstNode* NextSibling = nullptr;

    const AstNode* LLNode() const { return Parent != nullptr ? this : nullptr; }
};

using IAstNode = AstNode;

enum class AstBlockType : std::int32_t {
    DoWhile = 0,
    If = 1,
    Else = 2,
    ElseIf = 3,
    Main = 4,
    While = 5,
};

const char* ToString(AstBlockType type);

class AstArena;

struct AstBlock : AstNode {
    AstBlock(AstBlockType type, AstNode* condition);

    AstBlockType Type;

    AstNode* Condition() const { return condition_; }
    // Moves the block's use registration from the old condition to the new one.
    void SetCondition(AstNode* condition);

    AstNode* First() const { return first_; }
    AstNode* Last() const { return last_; }
    bool HasChildren() const { return first_ != nullptr; }

    // Insertion binds the node to this block; a node that already has a parent is refused with
    // ArgumentException "Node already belongs to a block.".
    void AddFirst(AstNode* node);
    void AddLast(AstNode* node);
    void AddBefore(AstNode* child, AstNode* node);
    void AddAfter(AstNode* child, AstNode* node);
    // Unlinks a child and clears its Parent and list entry.
    void Remove(AstNode* node);

    // Condition becomes LogicalAnd / LogicalOr of (old condition, c); the new operation comes
    // from arena.
    void AndCondition(AstArena& arena, AstNode* c);
    void OrCondition(AstArena& arena, AstNode* c);

    // The children in list order (a snapshot).
    std::vector<AstNode*> Children() const;

private:
    void Bind(AstNode* node);

    AstNode* condition_ = nullptr;
    AstNode* first_ = nullptr;
    AstNode* last_ = nullptr;
};

struct AstOperand : AstNode {
    // Type Argument, value 0, VarType S32.
    AstOperand();
    AstOperand(IR::OperandType type, std::int32_t value);

    // Kept for LocalVariable operands only.
    InsertionOrderedSet<AstNode*> Defs;
    InsertionOrderedSet<AstNode*> Uses;
    IR::OperandType Type;
    AggregateType VarType = AggregateType::S32;
    std::int32_t Value;
};

struct AstOperation : AstNode {
    // Records the operation as a use of sources[i] for i < inputCount, else as a definition.
    AstOperation(IR::Instruction inst, IR::StorageKind storageKind, bool forcePrecise,
                 std::span<AstNode* const> sources, int inputCount);

    IR::Instruction Inst;
    IR::StorageKind StorageKind;
    std::int32_t Index = 0;
    bool ForcePrecise;
    std::vector<AstNode*> Sources;

    // scalarType with Vector2/3/4 when Index has 2, 3 or 4 bits set, else unchanged.
    AggregateType GetVectorType(AggregateType scalarType) const;

protected:
    AstOperation(AstNodeKind kind, IR::Instruction inst, IR::StorageKind storageKind,
                 bool forcePrecise, std::span<AstNode* const> sources, int inputCount);
};

struct AstTextureOperation : AstOperation {
    // StorageKind None, not precise, every source an input.
    AstTextureOperation(IR::Instruction inst, SamplerType type, TextureFormat format,
                        TextureFlags flags, std::int32_t set, std::int32_t binding,
                        std::int32_t samplerSet, std::int32_t samplerBinding,
                        std::int32_t index, std::span<AstNode* const> sources);

    SamplerType Type;
    TextureFormat Format;
    TextureFlags Flags;
    std::int32_t Set;
    std::int32_t Binding;
    std::int32_t SamplerSet;
    std::int32_t SamplerBinding;

    SetBindingPair GetTextureSetAndBinding() const { return SetBindingPair{Set, Binding}; }
    SetBindingPair GetSamplerSetAndBinding() const { return SetBindingPair{SamplerSet, SamplerBinding}; }
};

struct AstAssignment : AstNode {
    AstAssignment(AstNode* destination, AstNode* source);

    AstNode* Destination;
    AstNode* Source() const { return source_; }
    // Moves the use registration from the old source to the new one.
    void SetSource(AstNode* source);

private:
    AstNode* source_ = nullptr;
};

struct AstComment : AstNode {
    explicit AstComment(std::string comment) : AstNode(AstNodeKind::Comment), Comment(std::move(comment)) {}
    std::string Comment;
};

// Kind tests and checked casts.
inline bool IsBlock(const AstNode* n) { return n != nullptr && n->Kind == AstNodeKind::Block; }
inline bool IsOperand(const AstNode* n) { return n != nullptr && n->Kind == AstNodeKind::Operand; }
inline bool IsOperation(const AstNode* n) {
    return n != nullptr && (n->Kind == AstNodeKind::Operation || n->Kind == AstNodeKind::TextureOperation);
}
inline bool IsTextureOperation(const AstNode* n) { return n != nullptr && n->Kind == AstNodeKind::TextureOperation; }
inline bool IsAssignment(const AstNode* n) { return n != nullptr && n->Kind == AstNodeKind::Assignment; }
inline bool IsComment(const AstNode* n) { return n != nullptr && n->Kind == AstNodeKind::Comment; }
inline bool IsLocal(const AstNode* n) {
    return IsOperand(n) && static_cast<const AstOperand*>(n)->Type == IR::OperandType::LocalVariable;
}

inline AstBlock* AsBlock(AstNode* n) { return IsBlock(n) ? static_cast<AstBlock*>(n) : nullptr; }
inline AstOperand* AsOperand(AstNode* n) { return IsOperand(n) ? static_cast<AstOperand*>(n) : nullptr; }
inline AstOperation* AsOperation(AstNode* n) { return IsOperation(n) ? static_cast<AstOperation*>(n) : nullptr; }
inline AstTextureOperation* AsTextureOperation(AstNode* n) {
    return IsTextureOperation(n) ? static_cast<AstTextureOperation*>(n) : nullptr;
}
inline AstAssignment* AsAssignment(AstNode* n) { return IsAssignment(n) ? static_cast<AstAssignment*>(n) : nullptr; }
inline AstComment* AsComment(AstNode* n) { return IsComment(n) ? static_cast<AstComment*>(n) : nullptr; }
inline const AstBlock* AsBlock(const AstNode* n) { return IsBlock(n) ? static_cast<const AstBlock*>(n) : nullptr; }
inline const AstOperand* AsOperand(const AstNode* n) { return IsOperand(n) ? static_cast<const AstOperand*>(n) : nullptr; }
inline const AstOperation* AsOperation(const AstNode* n) {
    return IsOperation(n) ? static_cast<const AstOperation*>(n) : nullptr;
}
inline const AstAssignment* AsAssignment(const AstNode* n) {
    return IsAssignment(n) ? static_cast<const AstAssignment*>(n) : nullptr;
}

// Owner of every node of one shader's structured program. Node addresses stay stable.
class AstArena {
public:
    AstBlock* NewBlock(AstBlockType type, AstNode* condition);
    AstOperand* NewOperand();
    AstOperand* NewOperand(IR::OperandType type, std::int32_t value);
    // A Constant operand of VarType S32.
    AstOperand* NewConstant(std::int32_t value);
    AstOperation* NewOperation(IR::Instruction inst, IR::StorageKind storageKind, bool forcePrecise,
                               std::span<AstNode* const> sources, int inputCount);
    // All sources inputs, StorageKind None, not precise.
    AstOperation* NewOperation(IR::Instruction inst, std::initializer_list<AstNode*> sources);
    AstTextureOperation* NewTextureOperation(IR::Instruction inst, SamplerType type, TextureFormat format,
                                             TextureFlags flags, std::int32_t set, std::int32_t binding,
                                             std::int32_t samplerSet, std::int32_t samplerBinding,
                                             std::int32_t index, std::span<AstNode* const> sources);
    AstAssignment* NewAssignment(AstNode* destination, AstNode* source);
    AstComment* NewComment(std::string text);

private:
    std::deque<AstBlock> blocks_;
    std::deque<AstOperand> operands_;
    std::deque<AstOperation> operations_;
    std::deque<AstTextureOperation> textureOperations_;
    std::deque<AstAssignment> assignments_;
    std::deque<AstComment> comments_;
};

namespace AstHelper {
// Use and definition bookkeeping; act on LocalVariable operands only.
void AddUse(AstNode* node, AstNode* parent);
void AddDef(AstNode* node, AstNode* parent);
void RemoveUse(AstNode* node, AstNode* parent);
// A new LogicalNot of cond (no simplification).
AstOperation* InverseCond(AstArena& arena, AstNode* cond);
AstNode* Next(const AstNode* node);
AstNode* Previous(const AstNode* node);
} // namespace AstHelper

// Walks a function's tree in program order, yielding the non-block nodes and raising
// BlockEntered / BlockLeft for every nested block. The next sibling is read before a node is
// yielded, so the consumer may remove the yielded node from `Block` but not its next sibling.
class AstBlockVisitor {
public:
    struct BlockVisitationEventArgs {
        AstBlock* Block;
    };
    using Handler = std::function<void(AstBlockVisitor&, const BlockVisitationEventArgs&)>;

    explicit AstBlockVisitor(AstBlock* mainBlock);

    AstBlock* Block;
    void OnBlockEntered(Handler handler) { entered_.push_back(std::move(handler)); }
    void OnBlockLeft(Handler handler) { left_.push_back(std::move(handler)); }

    // Explicit iterator of one walk. Next() returns the next node, or null once the walk is
    // over; the walk starts from the visitor's current Block.
    class Walk {
    public:
        explicit Walk(AstBlockVisitor& visitor);
        AstNode* Next();

    private:
        AstBlockVisitor& visitor_;
        AstNode* cursor_;
        bool started_ = false;
        bool done_ = false;
    };

    // A range over one walk, for range-based for loops.
    class Range {
    public:
        explicit Range(AstBlockVisitor& visitor) : walk_(visitor) {}
        class Iterator {
        public:
            Iterator(Walk* walk, AstNode* node) : walk_(walk), node_(node) {}
            AstNode* operator*() const { return node_; }
            Iterator& operator++() {
                node_ = walk_->Next();
                return *this;
            }
            bool operator!=(const Iterator& o) const { return node_ != o.node_; }

        private:
            Walk* walk_;
            AstNode* node_;
        };
        Iterator begin() { return Iterator(&walk_, walk_.Next()); }
        Iterator end() { return Iterator(&walk_, nullptr); }

    private:
        Walk walk_;
    };

    Range Visit() { return Range(*this); }

private:
    void Raise(const std::vector<Handler>& handlers, AstBlock* block);

    std::vector<Handler> entered_;
    std::vector<Handler> left_;
};

} // namespace Vesmorn::Graphics::Shader::StructuredIr
