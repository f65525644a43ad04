#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

namespace Vesmorn::Graphics::Shader::StructuredIr {

namespace PositionIndex {

// An open-addressing table (linear probing) from values to their positions in a slot array.
// Entries hold position + 1; 0 is a free entry, Tombstone a removed one. The table is kept at
// most half used (free entries always remain), so every probe ends.
inline constexpr std::uint32_t Free = 0;
inline constexpr std::uint32_t Tombstone = 0xFFFFFFFFu;
inline constexpr std::size_t Missing = static_cast<std::size_t>(-1);

inline std::size_t Mix(std::size_t hash) {
    std::uint64_t h = static_cast<std::uint64_t>(hash) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(h ^ (h >> 29));
}

// The table size for count entries: a power of two at least 4 * count (and at least 32).
inline std::size_t SizeFor(std::size_t count) { return std::bit_ceil(count < 8 ? std::size_t{32} : count * 4); }

// Position of the entry whose slot matches, or Missing. matches(position) tests one slot.
template <typename Matches>
std::size_t Find(const std::uint32_t* table, std::size_t mask, std::size_t hash, Matches&& matches) {
    for (std::size_t i = Mix(hash) & mask;; i = (i + 1) & mask) {
        const std::uint32_t e = table[i];
        if (e == Free) {
            return Missing;
        }
        if (e != Tombstone && matches(static_cast<std::size_t>(e - 1))) {
            return static_cast<std::size_t>(e - 1);
        }
    }
}

// Records position for a value known to be absent. Returns whether a free entry was taken
// (rather than a tombstone).
inline bool Insert(std::uint32_t* table, std::size_t mask, std::size_t hash, std::size_t position) {
    for (std::size_t i = Mix(hash) & mask;; i = (i + 1) & mask) {
        const std::uint32_t e = table[i];
        if (e == Free || e == Tombstone) {
            table[i] = static_cast<std::uint32_t>(position + 1);
            return e == Free;
        }
    }
}

// Turns the entry of position into a tombstone.
inline void Erase(std::uint32_t* table, std::size_t mask, std::size_t hash, std::size_t position) {
    const std::uint32_t wanted = static_cast<std::uint32_t>(position + 1);
    for (std::size_t i = Mix(hash) & mask;; i = (i + 1) & mask) {
        const std::uint32_t e = table[i];
        if (e == wanted) {
            table[i] = Tombstone;
            return;
        }
        if (e == Free) {
            return;
        }
    }
}

}  // namespace PositionIndex

// A set that iterates in insertion order. Removal leaves a hole that iteration skips; holes
// are compacted once they outnumber the live entries. Iteration order never depends on the
// hash of the keys. Small sets (most operands have a use or two) are searched in place; a
// position index is built only once a set grows past IndexedSize entries.
template <typename T, typename Hash = std::hash<T>>
class InsertionOrderedSet {
public:
    bool Add(const T& value) {
        if constexpr (std::is_pointer_v<T>) {
            if (value == nullptr) {
                return false;
            }
        }
        RefreshIndex();
        if (Find(value) != PositionIndex::Missing) {
            return false;
        }
        slots_.push_back(MakeSlot(value));
        ++live_;
        if (!index_.empty()) {
            if ((indexUsed_ + 1) * 2 > index_.size()) {
                BuildIndex();
            } else if (PositionIndex::Insert(index_.data(), index_.size() - 1, Hash{}(value), slots_.size() - 1)) {
                ++indexUsed_;
            }
        } else if (slots_.size() > IndexedSize) {
            BuildIndex();
        }
        return true;
    }

    // Appends a value the caller knows is not in the set, without searching. The index (of a big
    // set) is brought up to date by the next Add or Remove; searches scan until then.
    void AddNew(const T& value) {
        if constexpr (std::is_pointer_v<T>) {
            if (value == nullptr) {
                return;
            }
        }
        slots_.push_back(MakeSlot(value));
        ++live_;
        indexStale_ = !index_.empty() || slots_.size() > IndexedSize;
    }

    bool Remove(const T& value) {
        RefreshIndex();
        const std::size_t position = Find(value);
        if (position == PositionIndex::Missing) {
            return false;
        }
        Kill(slots_[position]);
        if (!index_.empty()) {
            PositionIndex::Erase(index_.data(), index_.size() - 1, Hash{}(value), position);
        }
        --live_;
        if (slots_.size() > 16 && live_ * 2 < slots_.size()) {
            Compact();
        }
        return true;
    }

    bool Contains(const T& value) const { return Find(value) != PositionIndex::Missing; }
    std::size_t Count() const { return live_; }
    bool Empty() const { return live_ == 0; }

    // The live entries in insertion order (a copy).
    std::vector<T> Snapshot() const {
        std::vector<T> out;
        out.reserve(live_);
        for (const Slot& s : slots_) {
            if (IsLive(s)) {
                out.push_back(s.Value);
            }
        }
        return out;
    }

    class Iterator {
    public:
        Iterator(const InsertionOrderedSet* set, std::size_t pos) : set_(set), pos_(pos) { Skip(); }
        const T& operator*() const { return set_->slots_[pos_].Value; }
        Iterator& operator++() {
            ++pos_;
            Skip();
            return *this;
        }
        bool operator==(const Iterator& o) const { return pos_ == o.pos_; }
        bool operator!=(const Iterator& o) const { return pos_ != o.pos_; }

    private:
        void Skip() {
            while (pos_ < set_->slots_.size() && !IsLive(set_->slots_[pos_])) {
                ++pos_;
            }
        }
        const InsertionOrderedSet* set_;
        std::size_t pos_;
    };

    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, slots_.size()); }

private:
    // A set of pointers holds no null pointer: a null slot is a hole, so a slot is one pointer.
    struct FlaggedSlot {
        T Value;
        bool Live;
    };
    struct PointerSlot {
        T Value;
    };
    using Slot = std::conditional_t<std::is_pointer_v<T>, PointerSlot, FlaggedSlot>;

    static Slot MakeSlot(const T& value) {
        if constexpr (std::is_pointer_v<T>) {
            return Slot{value};
        } else {
            return Slot{value, true};
        }
    }
    static bool IsLive(const Slot& slot) {
        if constexpr (std::is_pointer_v<T>) {
            return slot.Value != nullptr;
        } else {
            return slot.Live;
        }
    }
    static void Kill(Slot& slot) {
        if constexpr (std::is_pointer_v<T>) {
            slot.Value = nullptr;
        } else {
            slot.Live = false;
        }
    }

    static constexpr std::size_t IndexedSize = 16;

    void RefreshIndex() {
        if (indexStale_) {
            BuildIndex();
            indexStale_ = false;
        }
    }

    // Position of the live entry equal to value, or Missing.
    std::size_t Find(const T& value) const {
        if (!index_.empty() && !indexStale_) {
            return PositionIndex::Find(index_.data(), index_.size() - 1, Hash{}(value),
                                       [&](std::size_t p) { return slots_[p].Value == value; });
        }
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            if (IsLive(slots_[i]) && slots_[i].Value == value) {
                return i;
            }
        }
        return PositionIndex::Missing;
    }

    void BuildIndex() {
        index_.assign(PositionIndex::SizeFor(live_ + 1), PositionIndex::Free);
        const std::size_t mask = index_.size() - 1;
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            if (IsLive(slots_[i])) {
                PositionIndex::Insert(index_.data(), mask, Hash{}(slots_[i].Value), i);
            }
        }
        indexUsed_ = live_;
    }

    void Compact() {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            if (IsLive(slots_[i])) {
                slots_[kept++] = slots_[i];
            }
        }
        slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(kept), slots_.end());
        if (!index_.empty()) {
            BuildIndex();
        }
    }

    std::vector<Slot> slots_;
    std::vector<std::uint32_t> index_;
    std::size_t indexUsed_ = 0;
    bool indexStale_ = false;
    std::size_t live_ = 0;
};

}  // namespace Vesmorn::Graphics::Shader::StructuredIr
