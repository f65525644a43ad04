#pragma once
// Insertion-ordered set of pointers (iteration follows first insertion).
#include <cstddef>
#include <unordered_set>
#include <vector>

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

template <class T>
class OrderedSet {
public:
    // Adds value at the end unless present; true when added.
    bool Add(T* value) {
        if (!index_.insert(value).second) {
            return false;
        }
        items_.push_back(value);
        return true;
    }
    bool Contains(const T* value) const { return index_.count(const_cast<T*>(value)) != 0; }
    bool Remove(T* value) {
        if (index_.erase(value) == 0) {
            return false;
        }
        for (auto it = items_.begin(); it != items_.end(); ++it) {
            if (*it == value) {
                items_.erase(it);
                break;
            }
        }
        return true;
    }
    void Clear() {
        items_.clear();
        index_.clear();
    }
    std::size_t Count() const { return items_.size(); }
    bool Empty() const { return items_.empty(); }
    T* operator[](std::size_t i) const { return items_[i]; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    const std::vector<T*>& Items() const { return items_; }

private:
    std::vector<T*> items_;
    std::unordered_set<T*> index_;
};

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
