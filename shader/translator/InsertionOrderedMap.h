#pragma once

#include <cstddef>
#include <map>
#include <utility>
#include <vector>

namespace Vesmorn::Graphics::Shader {

// A map that iterates in order of first insertion; replacing a value keeps its place.
// Keys need operator<.
template <class K, class V>
class InsertionOrderedMap {
public:
    using Entry = std::pair<K, V>;

    // Stores value under key, replacing the value of an existing key in place.
    void Set(const K& key, V value) {
        auto it = index_.find(key);
        if (it != index_.end()) {
            entries_[it->second].second = std::move(value);
            return;
        }
        index_.emplace(key, entries_.size());
        entries_.emplace_back(key, std::move(value));
    }

    // Adds a new key; false (and nothing changes) when the key is already present.
    bool TryAdd(const K& key, V value) {
        if (index_.count(key) != 0) {
            return false;
        }
        Set(key, std::move(value));
        return true;
    }

    V* Find(const K& key) {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &entries_[it->second].second;
    }
    const V* Find(const K& key) const {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &entries_[it->second].second;
    }
    bool Contains(const K& key) const { return index_.count(key) != 0; }

    std::size_t Count() const { return entries_.size(); }
    bool Empty() const { return entries_.empty(); }
    const Entry& At(std::size_t position) const { return entries_.at(position); }

    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }

private:
    std::vector<Entry> entries_;
    std::map<K, std::size_t> index_;
};

}  // namespace Vesmorn::Graphics::Shader
