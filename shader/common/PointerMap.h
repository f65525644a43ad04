#pragma once

// A map from non-null pointers to small values in one flat array (open addressing, linear
// probing): a lookup touches one or two cache lines and an entry costs no allocation. It has no
// iteration, so its order can never reach the output.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Vesmorn::Common {

template <class K, class V>
class PointerMap {
public:
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

    // The value of key, or null.
    V* Find(K key) {
        const size_t index = IndexOf(key);
        return index == NoIndex ? nullptr : &slots_[index].value;
    }
    const V* Find(K key) const {
        const size_t index = IndexOf(key);
        return index == NoIndex ? nullptr : &slots_[index].value;
    }

    // Adds key (not null) with value; false (and nothing changes) when key is present.
    bool TryAdd(K key, V value) {
        if (key == nullptr) {
            return false;
        }
        bool added = false;
        V& slot = Insert(key, added);
        if (added) {
            slot = std::move(value);
        }
        return added;
    }

    // The value of key (not null), default-made when key is new.
    V& GetOrAdd(K key) {
        bool added = false;
        return Insert(key, added);
    }

    // Asks for the slot where a search for key starts, ahead of a Find or TryAdd of it (an empty
    // map has mask 0, so this is the start of its array, null or not).
    void Prefetch(K key) const { __builtin_prefetch(slots_.data() + SlotOf(key)); }

    // Makes room for count entries in all, so that adding them never grows the array.
    void Reserve(size_t count) {
        size_t capacity = 16;
        while (!Fits(count, capacity)) {
            capacity *= 2;
        }
        if (capacity > slots_.size()) {
            Rehash(capacity);
        }
    }

    // Drops every entry and releases the array.
    void Clear() {
        std::vector<Slot>().swap(slots_);
        mask_ = 0;
        count_ = 0;
    }

private:
    struct Slot {
        K key = nullptr;
        V value{};
    };

    static constexpr size_t NoIndex = ~size_t{0};

    // At most three quarters of the slots are taken: a lookup still ends after a few slots, and a
    // big map takes half the room it would at one half.
    static bool Fits(size_t count, size_t capacity) { return 4 * count <= 3 * capacity; }

    size_t IndexOf(K key) const {
        if (count_ == 0 || key == nullptr) {
            return NoIndex;
        }
        for (size_t i = SlotOf(key);; i = (i + 1) & mask_) {
            if (slots_[i].key == key) {
                return i;
            }
            if (slots_[i].key == nullptr) {
                return NoIndex;
            }
        }
    }

    size_t SlotOf(K key) const {
        const auto bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key));
        return static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
    }

    V& Insert(K key, bool& added) {
        if (!Fits(count_ + 1, slots_.size())) {
            Rehash(slots_.empty() ? 16 : 2 * slots_.size());
        }
        for (size_t i = SlotOf(key);; i = (i + 1) & mask_) {
            Slot& slot = slots_[i];
            if (slot.key == key) {
                return slot.value;
            }
            if (slot.key == nullptr) {
                slot.key = key;
                ++count_;
                added = true;
                return slot.value;
            }
        }
    }

    void Rehash(size_t capacity) {
        std::vector<Slot> old = std::move(slots_);
        slots_ = std::vector<Slot>(capacity);
        mask_ = capacity - 1;
        for (Slot& slot : old) {
            if (slot.key != nullptr) {
                size_t i = SlotOf(slot.key);
                while (slots_[i].key != nullptr) {
                    i = (i + 1) & mask_;
                }
                slots_[i] = std::move(slot);
            }
        }
    }

    std::vector<Slot> slots_;  // size is 0 or a power of two
    size_t mask_ = 0;
    size_t count_ = 0;
};

}  // namespace Vesmorn::Common
