#pragma once
// Insertion-ordered set of pointers (iteration follows first insertion).
#include <algorithm>
#include <cstddef>
#include <memory>
#include <unordered_set>
#include <vector>

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

template <class T>
class OrderedSet {
public:
    // Adds value at the end unless present; true when added.
    bool Add(T* value) {
        if (Contains(value)) {
            return false;
        }
        items_.push_back(value);
        if (index_ != nullptr) {
            index_->insert(value);
        } else if (items_.size() > IndexedSize) {
            index_ = std::make_unique<std::unordered_set<T*>>(items_.begin(), items_.end());
        }
        return true;
    }
    bool Contains(const T* value) const {
        if (index_ != nullptr) {
            return index_->count(const_cast<T*>(value)) != 0;
        }
        return std::find(items_.begin(), items_.end(), value) != items_.end();
    }
    bool Remove(T* value) {
        auto it = std::find(items_.begin(), items_.end(), value);
        if (it == items_.end()) {
            return false;
        }
        items_.erase(it);
        if (index_ != nullptr) {
            index_->erase(value);
        }
        return true;
    }
    void Clear() {
        items_.clear();
        index_.reset();
    }
    std::size_t Count() const { return items_.size(); }
    bool Empty() const { return items_.empty(); }
    T* operator[](std::size_t i) const { return items_[i]; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    const std::vector<T*>& Items() const { return items_; }

private:
    // Small sets (most dominance frontiers) are searched in place; larger ones keep a hash index.
    static constexpr std::size_t IndexedSize = 16;

    std::vector<T*> items_;
    std::unique_ptr<std::unordered_set<T*>> index_;
};

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
