#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

#include "shader/structured_ir/InsertionOrderedSet.h"

namespace Vesmorn::Graphics::Shader::StructuredIr {

// A map from non-null pointers to values, stored in one open-addressing table (linear probing,
// at most half full). No per-entry allocation; lookups touch one or two adjacent entries.
// Entries are never removed one by one. Not for iteration: it has no order.
template <typename K, typename V>
class PointerMap {
    static_assert(std::is_pointer_v<K>, "PointerMap keys are pointers");

public:
    // The value of key, or null if it has none.
    V* Find(K key) {
        if (table_.empty()) {
            return nullptr;
        }
        const std::size_t mask = table_.size() - 1;
        for (std::size_t i = PositionIndex::Mix(std::hash<K>{}(key)) & mask;; i = (i + 1) & mask) {
            Entry& e = table_[i];
            if (e.Key == key) {
                return &e.Value;
            }
            if (e.Key == nullptr) {
                return nullptr;
            }
        }
    }

    // Adds key, which must not be in the map yet.
    void Insert(K key, V value) {
        if ((count_ + 1) * 2 > table_.size()) {
            Grow();
        }
        Place(key, value);
        ++count_;
    }

    std::size_t Count() const { return count_; }

    // Empties the map; a big table is released rather than cleared.
    void Clear() {
        if (table_.size() > 1024) {
            table_ = std::vector<Entry>();
        } else {
            std::fill(table_.begin(), table_.end(), Entry{});
        }
        count_ = 0;
    }

private:
    struct Entry {
        K Key = nullptr;
        V Value{};
    };

    void Place(K key, V value) {
        const std::size_t mask = table_.size() - 1;
        for (std::size_t i = PositionIndex::Mix(std::hash<K>{}(key)) & mask;; i = (i + 1) & mask) {
            if (table_[i].Key == nullptr) {
                table_[i] = Entry{key, value};
                return;
            }
        }
    }

    void Grow() {
        std::vector<Entry> old = std::move(table_);
        table_.assign(old.empty() ? 64 : old.size() * 2, Entry{});
        for (const Entry& e : old) {
            if (e.Key != nullptr) {
                Place(e.Key, e.Value);
            }
        }
    }

    std::vector<Entry> table_;
    std::size_t count_ = 0;
};

} // namespace Vesmorn::Graphics::Shader::StructuredIr
