#include "shader/translator/IntermediateRepresentation/UseSet.h"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "shader/translator/IntermediateRepresentation/INode.h"
#include "shader/translator/IntermediateRepresentation/IrArena.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

UseSet::iterator::iterator(const UseSet* set, std::size_t index) : set_(set), index_(index) {
    ++set_->walkers_;
    SkipDead();
}

UseSet::iterator::iterator(const iterator& other) : set_(other.set_), index_(other.index_) {
    if (set_ != nullptr) {
        ++set_->walkers_;
    }
}

UseSet::iterator& UseSet::iterator::operator=(const iterator& other) {
    if (this != &other) {
        if (other.set_ != nullptr) {
            ++other.set_->walkers_;
        }
        if (set_ != nullptr) {
            --set_->walkers_;
        }
        set_ = other.set_;
        index_ = other.index_;
    }
    return *this;
}

UseSet::iterator::~iterator() {
    if (set_ != nullptr) {
        --set_->walkers_;
    }
}

void UseSet::iterator::SkipDead() {
    INode* const* items = set_->Items();
    while (index_ < set_->size_ && items[index_] == nullptr) {
        ++index_;
    }
    if (index_ >= set_->size_) {
        index_ = SIZE_MAX;
    }
}

UseSet::iterator& UseSet::iterator::operator++() {
    if (index_ != SIZE_MAX) {
        ++index_;
        SkipDead();
    }
    return *this;
}

bool UseSet::iterator::operator==(const iterator& other) const {
    // An end iterator compares equal to any iterator that reached the end,
    // also after members were appended.
    std::size_t a = index_;
    std::size_t b = other.index_;
    if (a != SIZE_MAX && set_ != nullptr && a >= set_->size_) a = SIZE_MAX;
    if (b != SIZE_MAX && other.set_ != nullptr && b >= other.set_->size_) b = SIZE_MAX;
    return a == b;
}

namespace {
std::size_t Slot(const INode* node, std::size_t mask) {
    const std::uint64_t bits = std::hash<const INode*>{}(node);
    return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}
}  // namespace

std::size_t UseSet::Find(const INode* node) const {
    INode* const* items = Items();
    if (index_ != nullptr) {
        const std::size_t mask = index_[0];
        for (std::size_t slot = Slot(node, mask);; slot = (slot + 1) & mask) {
            const std::uint32_t entry = index_[1 + slot];
            if (entry == 0) {
                return SIZE_MAX;
            }
            if (items[entry - 1] == node) {
                return entry - 1;
            }
        }
    }
    for (std::size_t i = 0; i < size_; i++) {
        if (items[i] == node) {
            return i;
        }
    }
    return SIZE_MAX;
}

void UseSet::IndexInsert(const INode* node, std::size_t position) {
    // Entries of removed members stay until the next rebuild; a probe passes them.
    const std::size_t mask = index_[0];
    std::size_t slot = Slot(node, mask);
    while (index_[1 + slot] != 0) {
        slot = (slot + 1) & mask;
    }
    index_[1 + slot] = static_cast<std::uint32_t>(position + 1);
}

void UseSet::Grow(IrArena& arena) {
    const std::size_t capacity = std::max<std::size_t>(4, static_cast<std::size_t>(capacity_) * 2);
    if (capacity > UINT32_MAX / 4) {
        ThrowInvalidOperation("Too many uses.");
    }
    INode** heap = arena.NewArray<INode*>(capacity);
    INode* const* items = Items();
    std::copy(items, items + size_, heap);
    storage_.Heap = heap;
    capacity_ = static_cast<std::uint32_t>(capacity);
}

bool UseSet::Add(INode* node) {
    if (node == nullptr || Find(node) != SIZE_MAX) {
        return false;
    }
    CompactIfIdle();
    if (size_ == capacity_) {
        Grow(node->Arena());
        if (index_ != nullptr) {
            BuildIndex(node->Arena());
        }
    }
    Items()[size_] = node;
    ++size_;
    ++live_;
    if (index_ != nullptr) {
        IndexInsert(node, size_ - 1);
    } else if (size_ > IndexedSize) {
        BuildIndex(node->Arena());
    }
    return true;
}

bool UseSet::Remove(INode* node) {
    if (node == nullptr) {
        return false;
    }
    std::size_t index = Find(node);
    if (index == SIZE_MAX) {
        return false;
    }
    Items()[index] = nullptr;
    --live_;
    CompactIfIdle();
    return true;
}

bool UseSet::Contains(const INode* node) const { return node != nullptr && Find(node) != SIZE_MAX; }

void UseSet::Clear() {
    INode** items = Items();
    if (walkers_ == 0) {
        size_ = 0;
    } else {
        std::fill(items, items + size_, nullptr);
    }
    live_ = 0;
    if (index_ != nullptr) {
        std::fill(index_ + 1, index_ + 2 + index_[0], 0u);
    }
}

INode* UseSet::First() const {
    INode* const* items = Items();
    for (std::size_t i = 0; i < size_; i++) {
        if (items[i] != nullptr) {
            return items[i];
        }
    }
    return nullptr;
}

std::vector<INode*> UseSet::ToVector() const {
    std::vector<INode*> result;
    result.reserve(live_);
    INode* const* items = Items();
    for (std::size_t i = 0; i < size_; i++) {
        if (items[i] != nullptr) {
            result.push_back(items[i]);
        }
    }
    return result;
}

void UseSet::CompactIfIdle() {
    std::size_t dead = size_ - live_;
    if (walkers_ != 0 || dead < 8 || dead < live_) {
        return;
    }
    INode** items = Items();
    size_ = static_cast<std::uint32_t>(std::remove(items, items + size_, nullptr) - items);
    if (index_ != nullptr) {
        std::fill(index_ + 1, index_ + 2 + index_[0], 0u);
        for (std::size_t i = 0; i < size_; i++) {
            IndexInsert(items[i], i);
        }
    }
}

void UseSet::BuildIndex(IrArena& arena) {
    // Twice the array's capacity, so the table stays at most half full until the next growth.
    const std::size_t entries = std::max<std::size_t>(64, static_cast<std::size_t>(capacity_) * 2);
    index_ = arena.NewArray<std::uint32_t>(entries + 1);
    index_[0] = static_cast<std::uint32_t>(entries - 1);
    std::fill(index_ + 1, index_ + 1 + entries, 0u);
    INode* const* items = Items();
    for (std::size_t i = 0; i < size_; i++) {
        if (items[i] != nullptr) {
            IndexInsert(items[i], i);
        }
    }
}

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
