/*
 * Builds and edits the structured syntax tree. AstArena carves nodes out of its chunks, and their
 * constructors record uses and definitions through AstHelper in the sets of local variable
 * operands. AstBlock keeps its children in an intrusive list, while SetCondition and SetSource
 * move a use when they replace an operand. AstNodeSet grows from one inline entry to arena arrays
 * and then to an indexed table, so an operand needs its arena before it can gain a second use or
 * definition. AstBlockVisitor walks the finished tree in program order and reports nested blocks
 * as it enters and leaves them.
 */
#include "shader/structured_ir/AstNodes.h"

#include <algorithm>
#include <bit>
#include <cstring>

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

// The old use has to go while condition_ still points to it. The constructor calls this with
// condition_ null, which RemoveUse ignores. A condition that is an operation records no use by the
// block, as only local variables keep such sets.
void AstBlock::SetCondition(AstNode* condition) {
    AstHelper::RemoveUse(condition_, this);
    condition_ = condition;
    AstHelper::AddUse(condition_, this);
}

// Shared by all insertions, and run before any link changes, so a refused node leaves the list as
// it was. A node has to be taken out with Remove before it can join another block.
void AstBlock::Bind(AstNode* node) {
    if (node->Parent != nullptr) {
        ThrowArgumentException("Node already belongs to a block.");
    }
    node->Parent = this;
    if (node->Kind == AstNodeKind::Block) {
        ++childBlocks_;
    }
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

// The reference node is checked before Bind, so a failure leaves the new node without a parent.
// When child was the head, first_ moves to the new node; last_ can't change, since child stays
// behind it.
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
    // Appending goes through AddLast because last_ has to move too; anywhere else the next sibling
    // exists and AddBefore does the linking.
    if (child->NextSibling == nullptr) {
        AddLast(node);
        return;
    }
    AddBefore(child->NextSibling, node);
}

// Clearing Parent lets the node be inserted again, here or in another block. The uses and
// definitions it recorded in operands stay, and its memory stays with the arena.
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
    if (node->Kind == AstNodeKind::Block) {
        --childBlocks_;
    }
}

// Creating the operation first makes it a user of the old condition; SetCondition then drops the
// block's own use. For a local variable v, v.Uses goes from {block} to {block, op} to {op}.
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

AstOperation::AstOperation(IR::Instruction inst, IR::StorageKind storageKind, bool forcePrecise, AstSources sources,
                           int inputCount)
    : AstOperation(AstNodeKind::Operation, inst, storageKind, forcePrecise, sources, inputCount) {}

// Sources are ordered inputs first, then outputs: with three sources and inputCount 2, the third
// is recorded as a definition. A local variable that appears twice among the inputs gets one use
// entry, because the sets ignore duplicates.
AstOperation::AstOperation(AstNodeKind kind, IR::Instruction inst, IR::StorageKind storageKind, bool forcePrecise,
                           AstSources sources, int inputCount)
    : AstNode(kind), ForcePrecise(forcePrecise), Inst(inst), StorageKind(storageKind), Sources(sources) {
    for (std::size_t i = 0; i < Sources.size(); ++i) {
        if (static_cast<int>(i) < inputCount) {
            AstHelper::AddUse(Sources[i], this);
        } else {
            AstHelper::AddDef(Sources[i], this);
        }
    }
}

// Index serves as a component mask: 0b0111 has three bits set and adds Vector3. No bits, one bit
// or more than four leave the scalar type unchanged. The cast to unsigned lets popcount accept a
// negative Index.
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
                                         std::int32_t samplerSet, std::int32_t samplerBinding, std::int32_t index,
                                         AstSources sources)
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

// Source is private so that a replacement passes through here and the use sets stay in step with
// it.
void AstAssignment::SetSource(AstNode* source) {
    AstHelper::RemoveUse(source_, this);
    source_ = source;
    AstHelper::AddUse(source_, this);
}

// ---- AstArena ----

static_assert(std::is_trivially_destructible_v<AstBlock>);
// The two size limits stop the build when a new or reordered field makes these nodes larger. The
// trait checks matter because the arena releases its chunks without running node destructors, so a
// member that owns memory would leak it.
static_assert(sizeof(AstOperation) <= 56);
static_assert(sizeof(AstOperand) <= 64);
static_assert(std::is_trivially_destructible_v<AstOperand>);
static_assert(std::is_trivially_destructible_v<AstOperation>);
static_assert(std::is_trivially_destructible_v<AstTextureOperation>);
static_assert(std::is_trivially_destructible_v<AstAssignment>);
static_assert(std::is_trivially_destructible_v<AstComment>);

// Bumps Cursor through the current chunk and opens a new one when the request doesn't fit; what
// was left of the old chunk is not used again. On success std::align moves p past any padding and
// takes that padding off Remaining. The memory is uninitialised, so callers construct their
// objects in it.
void* AstArena::Region::Allocate(std::size_t size, std::size_t align) {
    void* p = Cursor;
    if (Cursor == nullptr || std::align(align, size, p, Remaining) == nullptr) {
        std::size_t chunkSize = NextChunkSize;
        // Sizes go 16 KiB, 32 KiB and so on up to 1 MiB, and the step is taken even when the
        // request below needs a chunk of its own size.
        if (NextChunkSize < LargestChunkSize) {
            NextChunkSize *= 2;
        }
        // Adding align leaves room for the worst padding, so the std::align call on the new chunk
        // can't fail. A first request of 20000 bytes aligned to 8 exceeds 16384 and asks for
        // 20008, rounded up to whole max_align_t units.
        if (size + align > chunkSize) {
            chunkSize = size + align;
        }
        const std::size_t units = (chunkSize + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
        Chunks.push_back(std::make_unique_for_overwrite<std::max_align_t[]>(units));
        p = Chunks.back().get();
        Remaining = units * sizeof(std::max_align_t);
        std::align(align, size, p, Remaining);
    }
    Cursor = static_cast<std::byte*>(p) + size;
    Remaining -= size;
    return p;
}

template <typename T, typename... Args>
T* AstArena::Make(Args&&... args) {
    void* memory = Allocate(sizeof(T), alignof(T));
    return ::new (memory) T(std::forward<Args>(args)...);
}

// Callers may pass a temporary list, so the pointers are copied into the arena to live as long as
// the operation. An empty list takes no memory.
AstSources AstArena::CopySources(std::span<AstNode* const> sources) {
    if (sources.empty()) {
        return AstSources();
    }
    AstNode** items = static_cast<AstNode**>(Allocate(sizeof(AstNode*) * sources.size(), alignof(AstNode*)));
    std::uninitialized_copy(sources.begin(), sources.end(), items);
    return AstSources(items, sources.size());
}

AstBlock* AstArena::NewBlock(AstBlockType type, AstNode* condition) {
    AstBlock* block = Make<AstBlock>(type, condition);
    // Blocks() reports this list, which keeps a block even after it has been removed from the
    // tree.
    blocks_.push_back(block);
    return block;
}

AstOperand* AstArena::NewOperand() {
    AstOperand* operand = Make<AstOperand>();
    // The operand's use and definition sets draw their room from this arena; while it is null,
    // adding a second entry throws.
    operand->arena_ = this;
    return operand;
}

AstOperand* AstArena::NewOperand(IR::OperandType type, std::int32_t value) {
    AstOperand* operand = Make<AstOperand>(type, value);
    operand->arena_ = this;
    return operand;
}

AstOperand* AstArena::NewConstant(std::int32_t value) { return NewOperand(IR::OperandType::Constant, value); }

AstOperation* AstArena::NewOperation(IR::Instruction inst, IR::StorageKind storageKind, bool forcePrecise,
                                     std::span<AstNode* const> sources, int inputCount) {
    const AstSources copy = CopySources(sources);
    return Make<AstOperation>(inst, storageKind, forcePrecise, copy, inputCount);
}

AstOperation* AstArena::NewOperation(IR::Instruction inst, std::initializer_list<AstNode*> sources) {
    // The span points into the initializer list, which lives until the call returns; the overload
    // below copies it before then.
    std::span<AstNode* const> s(sources.begin(), sources.size());
    return NewOperation(inst, IR::StorageKind::None, false, s, static_cast<int>(sources.size()));
}

AstTextureOperation* AstArena::NewTextureOperation(IR::Instruction inst, SamplerType type, TextureFormat format,
                                                   TextureFlags flags, std::int32_t set, std::int32_t binding,
                                                   std::int32_t samplerSet, std::int32_t samplerBinding,
                                                   std::int32_t index, std::span<AstNode* const> sources) {
    const AstSources copy = CopySources(sources);
    return Make<AstTextureOperation>(inst, type, format, flags, set, binding, samplerSet, samplerBinding, index, copy);
}

AstAssignment* AstArena::NewAssignment(AstNode* destination, AstNode* source) {
    return Make<AstAssignment>(destination, source);
}

AstComment* AstArena::NewComment(std::string_view text) {
    if (text.empty()) {
        return Make<AstComment>(std::string_view());
    }
    // Text needs no alignment and gets no terminating zero, so readers have to go by the view's
    // length.
    char* chars = static_cast<char*>(text_.Allocate(text.size(), 1));
    std::memcpy(chars, text.data(), text.size());
    return Make<AstComment>(std::string_view(chars, text.size()));
}

// ---- AstNodeSet ----

std::vector<AstNode*> AstNodeSet::Snapshot() const {
    std::vector<AstNode*> out;
    out.reserve(Count());
    for (AstNode* n : *this) {
        out.push_back(n);
    }
    return out;
}

// Returns a slot number, which counts holes, not the rank among live entries. A null value is
// turned away first because null marks an empty slot and would match one. Without spill room there
// is one comparison; small sets are scanned, and larger ones use the position index.
std::size_t AstNodeSet::Find(const AstNode* value) const {
    if (value == nullptr) {
        return Missing;
    }
    const Spill* spill = SpillRoom();
    if (spill == nullptr) {
        return Single() == value ? 0 : Missing;
    }
    if (spill->Index != nullptr) {
        return PositionIndex::Find(spill->Index, spill->IndexSize - 1, std::hash<const AstNode*>{}(value),
                                   [&](std::size_t p) { return At(static_cast<std::uint32_t>(p)) == value; });
    }
    for (std::uint32_t i = 0; i < spill->Slots; ++i) {
        if (At(i) == value) {
            return i;
        }
    }
    return Missing;
}

// Storing null without spill room sets bits_ to 0, which is the empty set. With spill room it
// leaves a hole, and Slots and Live are left to the caller.
void AstNodeSet::SetAt(std::uint32_t pos, AstNode* value) {
    Spill* spill = SpillRoom();
    if (spill == nullptr) {
        bits_ = reinterpret_cast<std::uintptr_t>(value);
    } else if (pos == 0) {
        spill->First = value;
    } else {
        spill->Items[pos - 1] = value;
    }
}

// Returns false for null and for a value already present, so a repeated add keeps the entry's
// first place in the order. The second entry is the one that makes the set move from its inline
// word to spill room.
bool AstNodeSet::Add(AstNode* value, AstArena* arena) {
    if (value == nullptr || Find(value) != Missing) {
        return false;
    }
    if (bits_ == 0) {
        bits_ = reinterpret_cast<std::uintptr_t>(value);
        return true;
    }
    Spill* spill = SpillRoom();
    if (spill == nullptr) {
        if (arena == nullptr) {
            ThrowInvalidOperationException("An operand made outside an arena holds one use or definition.");
        }
        spill = arena->NewArray<Spill>(1);
        spill->First = Single();
        spill->Slots = 1;
        spill->Live = 1;
        bits_ = reinterpret_cast<std::uintptr_t>(spill) | SpilledBit;
    }
    const std::uint32_t slots = spill->Slots;
    // Slot 0 lives in First, so Items has room for slots 1 to Capacity. With Capacity 2 and three
    // slots used, 2 >= 2 holds and the array grows to 4. Holes count as used slots, and the
    // outgrown array stays in the arena.
    if (slots - 1 >= spill->Capacity) {
        if (arena == nullptr) {
            ThrowInvalidOperationException("An operand made outside an arena holds one use or definition.");
        }
        const std::uint32_t capacity = spill->Capacity;
        const std::uint32_t grown = capacity == 0 ? 1 : capacity * 2;
        AstNode** items = arena->NewArray<AstNode*>(grown);
        std::copy(spill->Items, spill->Items + capacity, items);
        spill->Items = items;
        spill->Capacity = grown;
    }
    // The entry and both counts are set before the index is touched, because BuildIndex scans up
    // to Slots and sizes its table by Live.
    SetAt(slots, value);
    spill->Slots = slots + 1;
    ++spill->Live;
    if (spill->Index != nullptr) {
        // Rebuilding when more than half of the table would be used keeps probing short. IndexUsed
        // can exceed Live, as it is not lowered when an entry is erased; it goes up only when
        // Insert returns true.
        if ((spill->IndexUsed + 1) * 2 > spill->IndexSize) {
            BuildIndex(arena);
        } else if (PositionIndex::Insert(spill->Index, spill->IndexSize - 1, std::hash<const AstNode*>{}(value),
                                         slots)) {
            ++spill->IndexUsed;
        }
    } else if (spill->Slots > IndexedSize) {
        BuildIndex(arena);
    }
    return true;
}

bool AstNodeSet::Remove(AstNode* value) {
    const std::size_t position = Find(value);
    if (position == Missing) {
        return false;
    }
    SetAt(static_cast<std::uint32_t>(position), nullptr);
    Spill* spill = SpillRoom();
    if (spill == nullptr) {
        return true;
    }
    if (spill->Index != nullptr) {
        PositionIndex::Erase(spill->Index, spill->IndexSize - 1, std::hash<const AstNode*>{}(value), position);
    }
    --spill->Live;
    // Compaction waits until fewer than half of more than 16 slots are live: with 20 slots, 10
    // live entries stay put and 9 trigger it. It moves entries to other slots, so a loop that
    // removes entries should run over Snapshot(), not over the set's own iterators.
    if (spill->Slots > 16 && spill->Live * 2 < spill->Slots) {
        Compact();
    }
    return true;
}

// Indexes the live entries; a new table comes from arena when the old one is too small.
void AstNodeSet::BuildIndex(AstArena* arena) {
    Spill* spill = SpillRoom();
    const std::size_t size = PositionIndex::SizeFor(spill->Live + 1);
    if (spill->IndexSize < size) {
        if (arena == nullptr) {
            ThrowInvalidOperationException("An operand made outside an arena holds one use or definition.");
        }
        spill->Index = arena->NewArray<std::uint32_t>(size);
        spill->IndexSize = static_cast<std::uint32_t>(size);
    } else {
        std::fill(spill->Index, spill->Index + spill->IndexSize, PositionIndex::Free);
    }
    const std::size_t mask = spill->IndexSize - 1;
    for (std::uint32_t i = 0; i < spill->Slots; ++i) {
        if (AstNode* n = At(i)) {
            PositionIndex::Insert(spill->Index, mask, std::hash<const AstNode*>{}(n), i);
        }
    }
    // A fresh table holds just the live entries, so the cells lost to erased ones are usable
    // again.
    spill->IndexUsed = spill->Live;
}

// Closes the holes in place and keeps insertion order. kept never passes i, so no entry is
// overwritten before it is read. Pointers left beyond the new Slots are no longer looked at, and
// the index has to be rebuilt because it stores slot numbers.
void AstNodeSet::Compact() {
    Spill* spill = SpillRoom();
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < spill->Slots; ++i) {
        if (AstNode* n = At(i)) {
            SetAt(kept++, n);
        }
    }
    spill->Slots = kept;
    if (spill->Index != nullptr) {
        BuildIndex(nullptr);
    }
}

// ---- AstHelper ----

namespace AstHelper {

// Null and anything but a local variable are ignored, so callers can pass any node. A parent
// counts once however often it reads the operand, and a single RemoveUse therefore drops it
// entirely.
void AddUse(AstNode* node, AstNode* parent) {
    if (IsLocal(node)) {
        AstOperand* operand = static_cast<AstOperand*>(node);
        operand->Uses.Add(parent, operand->arena_);
    }
}

void AddDef(AstNode* node, AstNode* parent) {
    if (IsLocal(node)) {
        AstOperand* operand = static_cast<AstOperand*>(node);
        operand->Defs.Add(parent, operand->arena_);
    }
}

void RemoveUse(AstNode* node, AstNode* parent) {
    if (IsLocal(node)) {
        static_cast<AstOperand*>(node)->Uses.Remove(parent);
    }
}

// The new operation also becomes a user of cond when cond is a local variable.
AstOperation* InverseCond(AstArena& arena, AstNode* cond) {
    return arena.NewOperation(IR::Instruction::LogicalNot, {cond});
}

AstNode* Next(const AstNode* node) { return node->Parent != nullptr ? node->NextSibling : nullptr; }

AstNode* Previous(const AstNode* node) { return node->Parent != nullptr ? node->PrevSibling : nullptr; }

}  // namespace AstHelper

// ---- AstBlockVisitor ----

AstBlockVisitor::AstBlockVisitor(AstBlock* mainBlock) : Block(mainBlock) {}

// Handlers run in the order they were registered. One must not register another of the same kind
// while running, since growing the vector can invalidate this loop.
void AstBlockVisitor::Raise(const std::vector<Handler>& handlers, AstBlock* block) {
    BlockVisitationEventArgs args{block};
    for (const Handler& h : handlers) {
        h(*this, args);
    }
}

AstBlockVisitor::Walk::Walk(AstBlockVisitor& visitor) : visitor_(visitor), cursor_(nullptr) {}

// Advances to the next non-block node and raises block events on the way. For Main { a, If { b },
// c } the calls yield a, then b after entering If, then c after leaving it, then null. Only a Main
// block ends the climb, so a walk started in a nested block with children goes on through its
// parents.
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
            // The first child is read before the entered event, so a node that a handler puts at
            // the front of the block is not walked. An empty block leaves node null and drops to
            // the climb below, which still raises its left event.
            node = visitor_.Block->First();
            visitor_.Raise(visitor_.entered_, visitor_.Block);
            if (node == nullptr) {
                break;
            }
        }
        if (node != nullptr) {
            // A null cursor_ means the block is finished, and the next call then goes straight to
            // the climb.
            cursor_ = AstHelper::Next(node);
            return node;
        }
        // Climb out of finished blocks.
        while (node == nullptr) {
            if (visitor_.Block->Type == AstBlockType::Main) {
                done_ = true;
                return nullptr;
            }
            // The sibling and the parent are read after the handlers run, so a node they add right
            // behind the block is visited, but they have to leave the block itself linked. The
            // sibling comes before the step to Parent because both are read from the block being
            // left.
            visitor_.Raise(visitor_.left_, visitor_.Block);
            node = AstHelper::Next(visitor_.Block);
            visitor_.Block = visitor_.Block->Parent;
        }
    }
}

}  // namespace Vesmorn::Graphics::Shader::StructuredIr
