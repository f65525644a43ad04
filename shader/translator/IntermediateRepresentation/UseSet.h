#pragma once
// Insertion-ordered set of the nodes that read an operand.
//
// Walking while changing is safe: removing any member (the current one
// included) during a walk leaves a tombstone, so the walk continues with the
// next live member and never visits a removed one; members added during a walk
// are visited by it. Tombstones are compacted away only when no walk is
// active (iterators count themselves), so live order never changes.
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

class INode;
class IrArena;

class UseSet {
public:
    class iterator {
    public:
        using value_type = INode*;
        using difference_type = std::ptrdiff_t;

        iterator() = default;
        iterator(const UseSet* set, std::size_t index);
        iterator(const iterator& other);
        iterator& operator=(const iterator& other);
        ~iterator();

        INode* operator*() const { return set_->Items()[index_]; }
        iterator& operator++();
        iterator operator++(int) {
            iterator copy = *this;
            ++*this;
            return copy;
        }
        bool operator==(const iterator& other) const;

    private:
        void SkipDead();
        const UseSet* set_ = nullptr;
        std::size_t index_ = 0;
    };

    UseSet() = default;
    UseSet(const UseSet&) = delete;
    UseSet& operator=(const UseSet&) = delete;

    // Adds node at the end unless present; true when added.
    bool Add(INode* node);
    // Removes node when present; true when removed.
    bool Remove(INode* node);
    bool Contains(const INode* node) const;
    std::size_t Count() const { return Live(); }
    // Reads the set alone, not its spill room.
    bool Empty() const { return Spilled() ? (state_ & OccupiedBit) == 0 : !(size_ == 1 && storage_.One != nullptr); }
    void Clear();
    // Makes room for count members in all, taken from arena, so that adding them allocates
    // nothing more.
    void Reserve(IrArena& arena, std::size_t count);
    // Fills an empty set with map(member) for each live member of other, in order; the results
    // must be distinct and not null. Room comes from arena.
    template <class Map>
    void AssignMapped(const UseSet& other, IrArena& arena, Map&& map) {
        const std::size_t live = other.Live();
        if (live == 0) {
            return;
        }
        Reserve(arena, live);
        INode* const* from = other.Items();
        INode** to = Items();
        for (std::size_t i = 0; i < other.size_; ++i) {
            if (from[i] != nullptr) {
                to[size_++] = map(from[i]);
            }
        }
        FinishAssign(arena);
    }
    // First live member, or none.
    INode* First() const;
    // Live members in order (a copy).
    std::vector<INode*> ToVector() const;

    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, SIZE_MAX); }

private:
    // Room for members past the first: this header, then Capacity member slots, all from the
    // arena of the nodes added (so the set needs no destructor).
    struct Spill {
        std::uint32_t Capacity;
        std::uint32_t Live;
        // Once the set grew past IndexedSize: open-addressing table, Index[0] its mask (entries -
        // 1), then the entries, each a member position + 1 (0: free) and at most half of them
        // used; looked up, never walked.
        std::uint32_t* Index;
    };
    static_assert(sizeof(Spill) == 2 * sizeof(INode*));

    std::size_t Find(const INode* node) const;
    // Counts and indexes the members AssignMapped wrote.
    void FinishAssign(IrArena& arena);
    void CompactIfIdle();
    void BuildIndex(IrArena& arena);
    void IndexInsert(const INode* node, std::size_t position);
    void Grow(IrArena& arena);
    // Room for wanted members (a power of two; at least 4), the present ones copied over.
    void Grow(IrArena& arena, std::size_t wanted);

    bool Spilled() const { return (state_ & SpilledBit) != 0; }
    Spill& Header() const { return *std::launder(reinterpret_cast<Spill*>(storage_.Heap - 2)); }
    std::size_t Capacity() const { return Spilled() ? Header().Capacity : 1; }
    std::uint32_t* IndexTable() const { return Spilled() ? Header().Index : nullptr; }
    std::size_t Live() const {
        return Spilled() ? Header().Live : static_cast<std::size_t>(size_ == 1 && storage_.One != nullptr);
    }
    std::size_t Walkers() const { return state_ >> 2; }

    INode* const* Items() const { return Spilled() ? storage_.Heap : &storage_.One; }
    INode** Items() { return Spilled() ? storage_.Heap : &storage_.One; }

    // Sets longer than this keep a position index, so finding a member stays constant-time for
    // values with many uses.
    static constexpr std::size_t IndexedSize = 32;
    static constexpr std::uint32_t SpilledBit = 1;
    // Set while a spilled set has a live member: emptiness is known without the spill header.
    static constexpr std::uint32_t OccupiedBit = 2;
    static constexpr std::uint32_t OneWalker = 4;

    // Members in order of addition, nullptr marking a removed one: one in place, more in the
    // spill room (Heap points at its first member slot, the header just before it).
    union Storage {
        INode* One;
        INode** Heap;
    } storage_{};
    std::uint32_t size_ = 0;
    // SpilledBit, OccupiedBit, plus OneWalker per iterator on the set.
    mutable std::uint32_t state_ = 0;
};

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
