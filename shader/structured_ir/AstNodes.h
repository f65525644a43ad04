#pragma once

// Node classes of the structured syntax tree. Nodes carry data only; readers tell them apart
// by `Kind`. All nodes of one shader come from one AstArena and live as long as it does.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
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

    // The links come first so that a derived node's first small fields fill the bytes after Kind.
    AstBlock* Parent = nullptr;
    AstNode* PrevSibling = nullptr;
    AstNode* NextSibling = nullptr;
    AstNodeKind Kind;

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
    // How many of the children are blocks.
    std::size_t ChildBlockCount() const { return childBlocks_; }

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

    std::uint32_t childBlocks_ = 0;
    AstNode* condition_ = nullptr;
    AstNode* first_ = nullptr;
    AstNode* last_ = nullptr;
};

// The uses or the definitions of one operand: a set of nodes that iterates in insertion order,
// with the semantics of InsertionOrderedSet. The first entry sits in the set itself; more
// entries go to arrays from the operand's arena, and a set grown past IndexedSize entries gets
// a position index there too. Nothing is freed one by one: the set is trivially destructible.
class AstNodeSet {
public:
    // arena: where room for more than one entry comes from (null: only one entry fits).
    bool Add(AstNode* value, AstArena* arena);
    bool Remove(AstNode* value);
    bool Contains(const AstNode* value) const { return Find(value) != Missing; }
    std::size_t Count() const {
        const Spill* spill = SpillRoom();
        return spill != nullptr ? spill->Live : (bits_ != 0 ? 1 : 0);
    }
    bool Empty() const { return Count() == 0; }

    // The live entries in insertion order (a copy).
    std::vector<AstNode*> Snapshot() const;

    class Iterator {
    public:
        Iterator(const AstNodeSet* set, std::uint32_t pos) : set_(set), pos_(pos), end_(set->Slots()) { Skip(); }
        AstNode* operator*() const { return set_->At(pos_); }
        Iterator& operator++() {
            ++pos_;
            Skip();
            return *this;
        }
        bool operator==(const Iterator& o) const { return pos_ == o.pos_; }
        bool operator!=(const Iterator& o) const { return pos_ != o.pos_; }

    private:
        void Skip() {
            while (pos_ < end_ && set_->At(pos_) == nullptr) {
                ++pos_;
            }
        }
        const AstNodeSet* set_;
        std::uint32_t pos_;
        std::uint32_t end_;
    };

    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, Slots()); }

private:
    // Room for the entries, the counts, and the position index of a big set.
    struct Spill {
        AstNode* First = nullptr;
        AstNode** Items = nullptr;  // the entries after the first
        std::uint32_t* Index = nullptr;
        std::uint32_t Capacity = 0;
        std::uint32_t IndexSize = 0;
        std::uint32_t IndexUsed = 0;
        std::uint32_t Slots = 0;
        std::uint32_t Live = 0;
    };

    static constexpr std::uint32_t IndexedSize = 16;
    static constexpr std::size_t Missing = static_cast<std::size_t>(-1);

    static constexpr std::uintptr_t SpilledBit = 1;

    // The spill room, or null while the set holds one entry or none.
    Spill* SpillRoom() const {
        return (bits_ & SpilledBit) != 0 ? reinterpret_cast<Spill*>(bits_ & ~SpilledBit) : nullptr;
    }
    // The one entry (or null) of a set without spill room.
    AstNode* Single() const { return reinterpret_cast<AstNode*>(bits_); }
    // Slots in use, holes included. Without spill room the set holds its first entry or nothing.
    std::uint32_t Slots() const {
        const Spill* spill = SpillRoom();
        return spill != nullptr ? spill->Slots : (bits_ != 0 ? 1 : 0);
    }
    // Slot pos; null marks a removed entry.
    AstNode* At(std::uint32_t pos) const {
        const Spill* spill = SpillRoom();
        if (spill == nullptr) {
            return Single();
        }
        return pos == 0 ? spill->First : spill->Items[pos - 1];
    }
    void SetAt(std::uint32_t pos, AstNode* value);
    std::size_t Find(const AstNode* value) const;
    void BuildIndex(AstArena* arena);
    void Compact();

    // One word: the single entry's address (or 0), or the spill room's address with SpilledBit
    // set (nodes and spill rooms are at least 8-byte aligned).
    std::uintptr_t bits_ = 0;
};

namespace AstHelper {
// Use and definition bookkeeping; act on LocalVariable operands only.
void AddUse(AstNode* node, AstNode* parent);
void AddDef(AstNode* node, AstNode* parent);
void RemoveUse(AstNode* node, AstNode* parent);
}  // namespace AstHelper

struct AstOperand : AstNode {
    // Type Argument, value 0, VarType S32.
    AstOperand();
    AstOperand(IR::OperandType type, std::int32_t value);

    IR::OperandType Type;
    AggregateType VarType = AggregateType::S32;
    std::int32_t Value;

private:
    friend class AstArena;
    friend void AstHelper::AddUse(AstNode* node, AstNode* parent);
    friend void AstHelper::AddDef(AstNode* node, AstNode* parent);

    // The arena that made the operand (null for one made on its own); holds its sets' room.
    AstArena* arena_ = nullptr;

public:
    // Kept for LocalVariable operands only.
    AstNodeSet Defs;
    AstNodeSet Uses;
};

// An operation's operands: a fixed-size array from the arena, read like a vector; entries may
// be replaced in place.
class AstSources {
public:
    AstSources() = default;
    AstSources(AstNode** items, std::size_t size) : items_(items), size_(size) {}

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    AstNode** data() { return items_; }
    AstNode* const* data() const { return items_; }
    AstNode*& operator[](std::size_t i) { return items_[i]; }
    AstNode* const& operator[](std::size_t i) const { return items_[i]; }
    AstNode** begin() { return items_; }
    AstNode** end() { return items_ + size_; }
    AstNode* const* begin() const { return items_; }
    AstNode* const* end() const { return items_ + size_; }

private:
    AstNode** items_ = nullptr;
    std::size_t size_ = 0;
};

struct AstOperation : AstNode {
    // Records the operation as a use of sources[i] for i < inputCount, else as a definition.
    // sources lives as long as the operation (the arena's copy).
    AstOperation(IR::Instruction inst, IR::StorageKind storageKind, bool forcePrecise, AstSources sources,
                 int inputCount);

    // First, so that it fills a byte after Kind: the operation takes 56 bytes.
    bool ForcePrecise;
    IR::Instruction Inst;
    IR::StorageKind StorageKind;
    std::int32_t Index = 0;
    AstSources Sources;

    // scalarType with Vector2/3/4 when Index has 2, 3 or 4 bits set, else unchanged.
    AggregateType GetVectorType(AggregateType scalarType) const;

protected:
    AstOperation(AstNodeKind kind, IR::Instruction inst, IR::StorageKind storageKind, bool forcePrecise,
                 AstSources sources, int inputCount);
};

struct AstTextureOperation : AstOperation {
    // StorageKind None, not precise, every source an input.
    AstTextureOperation(IR::Instruction inst, SamplerType type, TextureFormat format, TextureFlags flags,
                        std::int32_t set, std::int32_t binding, std::int32_t samplerSet, std::int32_t samplerBinding,
                        std::int32_t index, AstSources sources);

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
    // comment lives as long as the node (the arena's copy).
    explicit AstComment(std::string_view comment) : AstNode(AstNodeKind::Comment), Comment(comment) {}
    std::string_view Comment;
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
inline const AstOperand* AsOperand(const AstNode* n) {
    return IsOperand(n) ? static_cast<const AstOperand*>(n) : nullptr;
}
inline const AstOperation* AsOperation(const AstNode* n) {
    return IsOperation(n) ? static_cast<const AstOperation*>(n) : nullptr;
}
inline const AstAssignment* AsAssignment(const AstNode* n) {
    return IsAssignment(n) ? static_cast<const AstAssignment*>(n) : nullptr;
}

// Owner of every node of one shader's structured program. Nodes (and the arrays they point to)
// are carved out of large chunks in the order they are made, so a statement's nodes sit side by
// side; every node is trivially destructible, and the arena frees only its chunks. Node
// addresses stay stable.
class AstArena {
public:
    AstArena() = default;
    AstArena(const AstArena&) = delete;
    AstArena& operator=(const AstArena&) = delete;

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
                                             std::int32_t samplerSet, std::int32_t samplerBinding, std::int32_t index,
                                             std::span<AstNode* const> sources);
    AstAssignment* NewAssignment(AstNode* destination, AstNode* source);
    AstComment* NewComment(std::string_view text);

    // Every block made so far, in the order made.
    std::span<AstBlock* const> Blocks() const { return blocks_; }

    // count value-initialised objects of a trivial type, living as long as the arena.
    template <typename T>
    T* NewArray(std::size_t count) {
        static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
        T* items = static_cast<T*>(Allocate(sizeof(T) * count, alignof(T)));
        std::uninitialized_value_construct_n(items, count);
        return items;
    }

private:
    static constexpr std::size_t FirstChunkSize = 16 * 1024;
    static constexpr std::size_t LargestChunkSize = 1024 * 1024;

    // A bump region: chunks start small and double up to LargestChunkSize; a bigger request
    // gets its own chunk.
    struct Region {
        void* Allocate(std::size_t size, std::size_t align);

        std::vector<std::unique_ptr<std::max_align_t[]>> Chunks;
        std::byte* Cursor = nullptr;
        std::size_t Remaining = 0;
        std::size_t NextChunkSize = FirstChunkSize;
    };

    void* Allocate(std::size_t size, std::size_t align) { return nodes_.Allocate(size, align); }
    template <typename T, typename... Args>
    T* Make(Args&&... args);
    AstSources CopySources(std::span<AstNode* const> sources);

    // Nodes and their arrays; comment text lives apart, so walks over the nodes skip it.
    Region nodes_;
    Region text_;
    std::vector<AstBlock*> blocks_;
};

namespace AstHelper {
// A new LogicalNot of cond (no simplification).
AstOperation* InverseCond(AstArena& arena, AstNode* cond);
AstNode* Next(const AstNode* node);
AstNode* Previous(const AstNode* node);
}  // namespace AstHelper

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

}  // namespace Vesmorn::Graphics::Shader::StructuredIr
