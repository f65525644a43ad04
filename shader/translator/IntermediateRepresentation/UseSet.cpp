/*
 * Keeps members in one slot array that is filled at its end: in the object for one slot, in arena
 * room behind a header for more, with a hash table of positions added past 32 slots. Removal nulls
 * a slot, and iterators hold a set and an index rather than a slot pointer, so they survive both
 * removal and growth. Each iterator on a set, end iterators included, counts in state_, and while
 * that count is above zero no member changes its position.
 */
#include "shader/translator/IntermediateRepresentation/UseSet.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>

#include "shader/translator/IntermediateRepresentation/INode.h"
#include "shader/translator/IntermediateRepresentation/IrArena.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

UseSet::iterator::iterator(const UseSet* set, std::size_t index) : set_(set), index_(index) {
    // The walker count starts at bit 2, so steps of 4 leave SpilledBit and OccupiedBit alone: two
    // iterators on a spilled, occupied set give 11, and 11 >> 2 is 2.
    set_->state_ += OneWalker;
    SkipDead();
}

UseSet::iterator::iterator(const iterator& other) : set_(other.set_), index_(other.index_) {
    if (set_ != nullptr) {
        set_->state_ += OneWalker;
    }
}

UseSet::iterator& UseSet::iterator::operator=(const iterator& other) {
    if (this != &other) {
        if (other.set_ != nullptr) {
            other.set_->state_ += OneWalker;
        }
        if (set_ != nullptr) {
            set_->state_ -= OneWalker;
        }
        set_ = other.set_;
        index_ = other.index_;
    }
    return *this;
}

UseSet::iterator::~iterator() {
    if (set_ != nullptr) {
        set_->state_ -= OneWalker;
    }
}

void UseSet::iterator::SkipDead() {
    INode* const* items = set_->Items();
    while (index_ < set_->size_ && items[index_] == nullptr) {
        ++index_;
    }
    if (index_ >= set_->size_) {
        index_ = SIZE_MAX;
    }
}

UseSet::iterator& UseSet::iterator::operator++() {
    if (index_ != SIZE_MAX) {
        ++index_;
        SkipDead();
    }
    return *this;
}

bool UseSet::iterator::operator==(const iterator& other) const {
    // An end iterator compares equal to any iterator that reached the end,
    // also after members were appended.
    std::size_t a = index_;
    std::size_t b = other.index_;
    if (a != SIZE_MAX && set_ != nullptr && a >= set_->size_) a = SIZE_MAX;
    if (b != SIZE_MAX && other.set_ != nullptr && b >= other.set_->size_) b = SIZE_MAX;
    return a == b;
}

namespace {
std::size_t Slot(const INode* node, std::size_t mask) {
    // Aligned node addresses hardly differ in their lowest bits. The multiply carries the
    // differences upward, and the shift brings the upper half down to where the mask picks its
    // bits.
    const std::uint64_t bits = std::hash<const INode*>{}(node);
    return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}
}  // namespace

// A null node would match a tombstone in the linear scan, so Add, Remove and Contains turn null
// away first. The probe stops at a free entry, which exists because the table has at least twice
// as many entries as the array has slots.
std::size_t UseSet::Find(const INode* node) const {
    INode* const* items = Items();
    if (const std::uint32_t* index = IndexTable(); index != nullptr) {
        const std::size_t mask = index[0];
        for (std::size_t slot = Slot(node, mask);; slot = (slot + 1) & mask) {
            const std::uint32_t entry = index[1 + slot];
            if (entry == 0) {
                return SIZE_MAX;
            }
            if (items[entry - 1] == node) {
                return entry - 1;
            }
        }
    }
    for (std::size_t i = 0; i < size_; i++) {
        if (items[i] == node) {
            return i;
        }
    }
    return SIZE_MAX;
}

void UseSet::IndexInsert(const INode* node, std::size_t position) {
    // Entries of removed members stay until the next rebuild; a probe passes them.
    std::uint32_t* index = Header().Index;
    const std::size_t mask = index[0];
    std::size_t slot = Slot(node, mask);
    while (index[1 + slot] != 0) {
        slot = (slot + 1) & mask;
    }
    index[1 + slot] = static_cast<std::uint32_t>(position + 1);
}

void UseSet::Reserve(IrArena& arena, std::size_t count) {
    if (count > Capacity()) {
        // Capacities stay powers of two: the position index takes its mask from them.
        Grow(arena, std::bit_ceil(count));
        if (Header().Index != nullptr) {
            BuildIndex(arena);
        }
    }
}

// Counts all size_ slots as live, since AssignMapped writes them without going through Add. More
// than 32 members imply a spilled set, so BuildIndex can rely on the header.
void UseSet::FinishAssign(IrArena& arena) {
    if (Spilled()) {
        Header().Live = size_;
        if (size_ != 0) {
            state_ |= OccupiedBit;
        }
    }
    if (size_ > IndexedSize) {
        BuildIndex(arena);
    }
}

void UseSet::Grow(IrArena& arena) { Grow(arena, Capacity() * 2); }

void UseSet::Grow(IrArena& arena, std::size_t wanted) {
    const std::size_t capacity = std::max<std::size_t>(4, wanted);
    if (capacity > UINT32_MAX / 4) {
        ThrowInvalidOperation("Too many uses.");
    }
    // The header fills the first two pointers, so the member slots start at room + 2.
    INode** room = arena.NewNodePointers(capacity + 2);
    static_assert(alignof(Spill) <= alignof(INode*));
    ::new (static_cast<void*>(room))
        Spill{static_cast<std::uint32_t>(capacity), static_cast<std::uint32_t>(Live()), IndexTable()};
    INode* const* items = Items();
    std::copy(items, items + size_, room + 2);
    // The room grown out of goes back to its arena for another set to grow into.
    INode** const old = Spilled() ? storage_.Heap - 2 : nullptr;
    // Read before Heap and SpilledBit change, as Spilled() and Header() would then describe the
    // new room.
    const std::size_t oldCount = Spilled() ? Header().Capacity + 2 : 0;
    storage_.Heap = room + 2;
    state_ |= SpilledBit | (Header().Live != 0 ? OccupiedBit : 0);
    if (old != nullptr) {
        IrArena::GiveBackNodePointers(old, oldCount);
    }
}

bool UseSet::Add(INode* node) {
    if (node == nullptr || Find(node) != SIZE_MAX) {
        return false;
    }
    // Comes before the capacity test, since closing gaps may free enough slots to avoid growing.
    CompactIfIdle();
    if (size_ == Capacity()) {
        Grow(node->Arena());
        if (Header().Index != nullptr) {
            BuildIndex(node->Arena());
        }
    }
    Items()[size_] = node;
    ++size_;
    if (Spilled()) {
        ++Header().Live;
        state_ |= OccupiedBit;
    }
    if (IndexTable() != nullptr) {
        IndexInsert(node, size_ - 1);
    } else if (size_ > IndexedSize) {
        // The 33rd slot starts the table; BuildIndex takes in the new node with the others, so it
        // needs no IndexInsert.
        BuildIndex(node->Arena());
    }
    return true;
}

bool UseSet::Remove(INode* node) {
    if (node == nullptr) {
        return false;
    }
    std::size_t index = Find(node);
    if (index == SIZE_MAX) {
        return false;
    }
    Items()[index] = nullptr;
    if (Spilled() && --Header().Live == 0) {
        state_ &= ~OccupiedBit;
    }
    CompactIfIdle();
    return true;
}

bool UseSet::Contains(const INode* node) const { return node != nullptr && Find(node) != SIZE_MAX; }

void UseSet::Clear() {
    INode** items = Items();
    if (Walkers() == 0) {
        size_ = 0;
    } else {
        // During a walk size_ has to stay, so the slots become tombstones that the walkers skip.
        std::fill(items, items + size_, nullptr);
    }
    if (Spilled()) {
        Spill& header = Header();
        header.Live = 0;
        state_ &= ~OccupiedBit;
        if (header.Index != nullptr) {
            std::fill(header.Index + 1, header.Index + 2 + header.Index[0], 0u);
        }
    }
}

INode* UseSet::First() const {
    INode* const* items = Items();
    for (std::size_t i = 0; i < size_; i++) {
        if (items[i] != nullptr) {
            return items[i];
        }
    }
    return nullptr;
}

std::vector<INode*> UseSet::ToVector() const {
    std::vector<INode*> result;
    result.reserve(Live());
    INode* const* items = Items();
    for (std::size_t i = 0; i < size_; i++) {
        if (items[i] != nullptr) {
            result.push_back(items[i]);
        }
    }
    return result;
}

void UseSet::CompactIfIdle() {
    const std::size_t live = Live();
    const std::size_t dead = size_ - live;
    // Waits until at least 8 slots are dead and they are no fewer than the live ones, which
    // spreads the cost of a pass over many removals: 20 slots with 12 live stay, with 10 live they
    // shrink to 10.
    if (Walkers() != 0 || dead < 8 || dead < live) {
        return;
    }
    INode** items = Items();
    size_ = static_cast<std::uint32_t>(std::remove(items, items + size_, nullptr) - items);
    if (std::uint32_t* index = IndexTable(); index != nullptr) {
        std::fill(index + 1, index + 2 + index[0], 0u);
        for (std::size_t i = 0; i < size_; i++) {
            IndexInsert(items[i], i);
        }
    }
}

void UseSet::BuildIndex(IrArena& arena) {
    // Twice the array's capacity, so the table stays at most half full until the next growth.
    const std::size_t entries = std::max<std::size_t>(64, Capacity() * 2);
    // The first word holds the mask: capacity 64 gives 128 entries, mask 127 and 129 words in all.
    // The mask works only while the entry count is a power of two.
    std::uint32_t* index = arena.NewArray<std::uint32_t>(entries + 1);
    index[0] = static_cast<std::uint32_t>(entries - 1);
    std::fill(index + 1, index + 1 + entries, 0u);
    Header().Index = index;
    INode* const* items = Items();
    for (std::size_t i = 0; i < size_; i++) {
        if (items[i] != nullptr) {
            IndexInsert(items[i], i);
        }
    }
}

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
