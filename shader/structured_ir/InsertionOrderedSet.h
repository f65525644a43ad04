#pragma once

#include <cstddef>
#include <functional>
#include <unordered_map>
#include <vector>

namespace Vesmorn::Graphics::Shader::StructuredIr {

// A set that iterates in insertion order. Removal leaves a hole that iteration skips; holes
// are compacted once they outnumber the live entries. Iteration order never depends on the
// hash of the keys.
template <typename T, typename Hash = std::hash<T>>
class InsertionOrderedSet {
public:
    // Adds value; returns false when it is already present.
    bool Add(const T& value) {
        if (index_.contains(value)) {
            return false;
        }
        index_.emplace(value, slots_.size());
        slots_.push_back(Slot{value, true});
        ++live_;
        return true;
    }

    // Removes value; returns false when it is absent.
    bool Remove(const T& value) {
        auto it = index_.find(value);
        if (it == index_.end()) {
            return false;
        }
        slots_[it->second].Live = false;
        index_.erase(it);
        --live_;
        if (slots_.size() > 16 && live_ * 2 < slots_.size()) {
            Compact();
        }
        return true;
    }

    bool Contains(const T& value) const { return index_.contains(value); }
    std::size_t Count() const { return live_; }
    bool Empty() const { return live_ == 0; }

    // The live values in insertion order (a copy, safe against changes of the set).
    std::vector<T> Snapshot() const {
        std::vector<T> out;
        out.reserve(live_);
        for (const Slot& s : slots_) {
            if (s.Live) {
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
            while (pos_ < set_->slots_.size() && !set_->slots_[pos_].Live) {
                ++pos_;
            }
        }
        const InsertionOrderedSet* set_;
        std::size_t pos_;
    };

    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, slots_.size()); }

private:
    struct Slot {
        T Value;
        bool Live;
    };

    void Compact() {
        std::vector<Slot> kept;
        kept.reserve(live_);
        for (const Slot& s : slots_) {
            if (s.Live) {
                index_[s.Value] = kept.size();
                kept.push_back(s);
            }
        }
        slots_ = std::move(kept);
    }

    std::vector<Slot> slots_;
    std::unordered_map<T, std::size_t, Hash> index_;
    std::size_t live_ = 0;
};

} // namespace Vesmorn::Graphics::Shader::StructuredIr
