#include "shader/translator/IntermediateRepresentation/UseSet.h"

#include <algorithm>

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
    while (index_ < set_->items_.size() && set_->items_[index_] == nullptr) {
        ++index_;
    }
    if (index_ >= set_->items_.size()) {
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
    if (a != SIZE_MAX && set_ != nullptr && a >= set_->items_.size()) a = SIZE_MAX;
    if (b != SIZE_MAX && other.set_ != nullptr && b >= other.set_->items_.size()) b = SIZE_MAX;
    return a == b;
}

std::size_t UseSet::Find(const INode* node) const {
    if (index_ != nullptr) {
        auto found = index_->find(node);
        return found == index_->end() ? SIZE_MAX : found->second;
    }
    auto it = std::find(items_.begin(), items_.end(), node);
    return it == items_.end() ? SIZE_MAX : static_cast<std::size_t>(it - items_.begin());
}

bool UseSet::Add(INode* node) {
    if (node == nullptr || Find(node) != SIZE_MAX) {
        return false;
    }
    CompactIfIdle();
    items_.push_back(node);
    ++live_;
    if (index_ != nullptr) {
        index_->emplace(node, items_.size() - 1);
    } else if (items_.size() > IndexedSize) {
        BuildIndex();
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
    items_[index] = nullptr;
    --live_;
    if (index_ != nullptr) {
        index_->erase(node);
    }
    CompactIfIdle();
    return true;
}

bool UseSet::Contains(const INode* node) const { return node != nullptr && Find(node) != SIZE_MAX; }

void UseSet::Clear() {
    if (walkers_ == 0) {
        items_.clear();
    } else {
        std::fill(items_.begin(), items_.end(), nullptr);
    }
    live_ = 0;
    if (index_ != nullptr) {
        index_->clear();
    }
}

INode* UseSet::First() const {
    for (INode* node : items_) {
        if (node != nullptr) {
            return node;
        }
    }
    return nullptr;
}

std::vector<INode*> UseSet::ToVector() const {
    std::vector<INode*> result;
    result.reserve(live_);
    for (INode* node : items_) {
        if (node != nullptr) {
            result.push_back(node);
        }
    }
    return result;
}

void UseSet::CompactIfIdle() {
    std::size_t dead = items_.size() - live_;
    if (walkers_ != 0 || dead < 8 || dead < live_) {
        return;
    }
    items_.erase(std::remove(items_.begin(), items_.end(), nullptr), items_.end());
    if (index_ != nullptr) {
        BuildIndex();
    }
}

void UseSet::BuildIndex() {
    if (index_ == nullptr) {
        index_ = std::make_unique<std::unordered_map<const INode*, std::size_t>>();
    }
    index_->clear();
    index_->reserve(items_.size());
    for (std::size_t i = 0; i < items_.size(); i++) {
        if (items_[i] != nullptr) {
            index_->emplace(items_[i], i);
        }
    }
}

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
