#pragma once

// A map that iterates in insertion order, for the decoded model's maps whose order reaches
// the emitted IR. Lookups are hashed; erasing is linear (the maps that erase are small).

#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Vesmorn::Graphics::Shader::Decoders {

template <class Key, class Value>
class OrderedMap {
public:
    using Entry = std::pair<Key, Value>;

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    bool contains(const Key& key) const { return index_.count(key) != 0; }

    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }

    // The value of `key`, or null.
    Value* find(const Key& key) {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &entries_[it->second].second;
    }
    const Value* find(const Key& key) const {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &entries_[it->second].second;
    }

    // Appends the pair; false (and no change) when the key is present.
    bool tryAdd(const Key& key, Value value) {
        if (contains(key)) {
            return false;
        }
        index_.emplace(key, entries_.size());
        entries_.emplace_back(key, std::move(value));
        return true;
    }

    // Removes the key; false when it is absent.
    bool erase(const Key& key) {
        auto it = index_.find(key);
        if (it == index_.end()) {
            return false;
        }
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(it->second));
        index_.clear();
        for (std::size_t i = 0; i < entries_.size(); i++) {
            index_.emplace(entries_[i].first, i);
        }
        return true;
    }

    void clear() {
        entries_.clear();
        index_.clear();
    }

private:
    std::vector<Entry> entries_;
    std::unordered_map<Key, std::size_t> index_;
};

}  // namespace Vesmorn::Graphics::Shader::Decoders
