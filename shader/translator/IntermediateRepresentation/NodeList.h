#pragma once
// Intrusive doubly linked list of IR nodes (a block's Operations).
//
// A node is in at most one list at a time; inserting a node that is already in
// a list, or positioning relative to a node of another list, fails with an
// invalid-operation error. Removing a node clears its links. Node pointers are
// the handles: they stay valid across any insertion or removal of others.
//
// Walking while editing: the range-for iterators (forward and Reversed())
// fetch the following node before the body runs, so the body may remove the
// current node or insert nodes anywhere except right after it (forward) or
// right before it (backward); nodes inserted there are skipped. For full
// control walk by hand:
//   for (INode* n = list.First(); n != nullptr;) { INode* next = n->ListNext(); ...; n = next; }
#include <cstddef>

#include "shader/translator/IntermediateRepresentation/INode.h"

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

class NodeList {
public:
    NodeList() = default;
    NodeList(const NodeList&) = delete;
    NodeList& operator=(const NodeList&) = delete;

    INode* First() const { return first_; }
    INode* Last() const { return last_; }
    std::size_t Count() const { return count_; }
    bool Empty() const { return count_ == 0; }
    bool Contains(const INode* node) const { return node != nullptr && node->List() == this; }

    // Each returns the inserted node.
    INode* AddFirst(INode* node);
    INode* AddLast(INode* node);
    INode* AddBefore(INode* position, INode* node);
    INode* AddAfter(INode* position, INode* node);
    // Unlinks node (which must be in this list).
    void Remove(INode* node);
    // Puts node where old was (old leaves the list); returns node.
    INode* Replace(INode* old, INode* node);
    // Unlinks every node.
    void Clear();

    template <bool Forward>
    class Iterator {
    public:
        using value_type = INode*;
        using difference_type = std::ptrdiff_t;
        Iterator() = default;
        explicit Iterator(INode* node) : node_(node), following_(Step(node)) {}
        INode* operator*() const { return node_; }
        Iterator& operator++() {
            node_ = following_;
            following_ = Step(node_);
            return *this;
        }
        Iterator operator++(int) {
            Iterator copy = *this;
            ++*this;
            return copy;
        }
        bool operator==(const Iterator& other) const { return node_ == other.node_; }

    private:
        static INode* Step(INode* node) {
            if (node == nullptr) return nullptr;
            return Forward ? node->ListNext() : node->ListPrevious();
        }
        INode* node_ = nullptr;
        INode* following_ = nullptr;
    };

    using iterator = Iterator<true>;
    using reverse_iterator = Iterator<false>;

    iterator begin() const { return iterator(first_); }
    iterator end() const { return iterator(); }

    struct ReverseRange {
        const NodeList* List;
        reverse_iterator begin() const { return reverse_iterator(List->last_); }
        reverse_iterator end() const { return reverse_iterator(); }
    };
    // Last to first.
    ReverseRange Reversed() const { return ReverseRange{this}; }

private:
    void CheckFree(const INode* node) const;
    void CheckMember(const INode* node) const;
    void Link(INode* previous, INode* node, INode* next);

    INode* first_ = nullptr;
    INode* last_ = nullptr;
    std::size_t count_ = 0;
};

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
