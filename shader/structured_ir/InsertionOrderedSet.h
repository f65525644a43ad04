#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Vesmorn::Graphics::Shader::StructuredIr {

// A set that iterates in insertion order. Removal leaves a hole that iteration skips; holes
// are compacted once they outnumber the live entries. Iteration order never depends on the
// hash of the keys. Small sets (most operands have a use or two) are searched in place; a
// position index is built only once a set grows past IndexedSize entries.
template <typename T, typename Hash = std::hash<T>>
class InsertionOrderedSet {
public:
    InsertionOrderedSet() = default;
    InsertionOrderedSet(const InsertionOrderedSet& other) : slots_(other.slots_), live_(other.live_) {
        if (other.index_ != nullptr) {
            index_ = std::make_unique<Index>(*other.index_);
        }
    }
    InsertionOrderedSet& operator=(const InsertionOrderedSet& other) {
        if (this != &other) {
            InsertionOrderedSet copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    InsertionOrderedSet(InsertionOrderedSet&&) noexcept = default;
    InsertionOrderedSet& operator=(InsertionOrderedSet&&) noexcept = default;

    bool Add(const T& value) {
        if (Find(value) != Missing) {
            return false;
        }
        slots_.push_back(Slot{value, true});
        ++live_;
        if (index_ != nullptr) {
            index_->emplace(value, slots_.size() - 1);
        } else if (slots_.size() > IndexedSize) {
            BuildIndex();
        }
        return true;
    }

    bool Remove(const T& value) {
        const std::size_t position = Find(value);
        if (position == Missing) {
            return false;
        }
        slots_[position].Live = false;
        if (index_ != nullptr) {
            index_->erase(value);
        }
        --live_;
        if (slots_.size() > 16 && live_ * 2 < slots_.size()) {
            Compact();
        }
        return true;
    }

    bool Contains(const T& value) const { return Find(value) != Missing; }
    std::size_t Count() const { return live_; }
    bool Empty() const { return live_ == 0; }

    // The live entries in insertion order (a copy).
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
    using Index = std::unordered_map<T, std::size_t, Hash>;

    static constexpr std::size_t IndexedSize = 16;
    static constexpr std::size_t Missing = static_cast<std::size_t>(-1);

    // Position of the live entry equal to value, or Missing.
    std::size_t Find(const T& value) const {
        if (index_ != nullptr) {
            auto it = index_->find(value);
            return it == index_->end() ? Missing : it->second;
        }
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            if (slots_[i].Live && slots_[i].Value == value) {
                return i;
            }
        }
        return Missing;
    }

    void BuildIndex() {
        auto index = std::make_unique<Index>();
        index->reserve(slots_.size());
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            if (slots_[i].Live) {
                index->emplace(slots_[i].Value, i);
            }
        }
        index_ = std::move(index);
    }

    void Compact() {
        std::vector<Slot> kept;
        kept.reserve(live_);
        for (const Slot& s : slots_) {
            if (s.Live) {
                kept.push_back(s);
            }
        }
        slots_ = std::move(kept);
        if (index_ != nullptr) {
            BuildIndex();
        }
    }

    std::vector<Slot> slots_;
    std::unique_ptr<Index> index_;
    std::size_t live_ = 0;
};

} // namespace Vesmorn::Graphics::Shader::StructuredIr
