/*
 * Links and unlinks IR nodes in a doubly linked list whose pointers live in the nodes themselves,
 * so no list operation allocates. The public inserters check their arguments first and then leave
 * the pointer work and the counting to Link. A node's list_ field is the membership record: the
 * checks read it, Link sets it, and Remove and Clear reset it.
 */
#include "shader/translator/IntermediateRepresentation/NodeList.h"

#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

void NodeList::CheckFree(const INode* node) const {
    if (node == nullptr) {
        ThrowArgument("Value cannot be null. (Parameter 'node')");
    }
    if (node->list_ != nullptr) {
        ThrowInvalidOperation("The node already belongs to a list.");
    }
}

void NodeList::CheckMember(const INode* node) const {
    if (node == nullptr) {
        ThrowArgument("Value cannot be null. (Parameter 'node')");
    }
    if (node->list_ != this) {
        ThrowInvalidOperation("The node does not belong to this list.");
    }
}

// Does no checks of its own: previous and next must be adjacent members of this list, and null
// stands for the end on that side. With both null the list was empty and node becomes first and
// last.
void NodeList::Link(INode* previous, INode* node, INode* next) {
    node->previous_ = previous;
    node->next_ = next;
    node->list_ = this;
    if (previous != nullptr) {
        previous->next_ = node;
    } else {
        first_ = node;
    }
    if (next != nullptr) {
        next->previous_ = node;
    } else {
        last_ = node;
    }
    ++count_;
}

INode* NodeList::AddFirst(INode* node) {
    CheckFree(node);
    Link(nullptr, node, first_);
    return node;
}

INode* NodeList::AddLast(INode* node) {
    CheckFree(node);
    Link(last_, node, nullptr);
    return node;
}

INode* NodeList::AddBefore(INode* position, INode* node) {
    CheckMember(position);
    CheckFree(node);
    Link(position->previous_, node, position);
    return node;
}

INode* NodeList::AddAfter(INode* position, INode* node) {
    CheckMember(position);
    CheckFree(node);
    Link(position, node, position->next_);
    return node;
}

// Removing the only node leaves both first_ and last_ null, since each side without a neighbour
// moves the list's own end pointer.
void NodeList::Remove(INode* node) {
    CheckMember(node);
    if (node->previous_ != nullptr) {
        node->previous_->next_ = node->next_;
    } else {
        first_ = node->next_;
    }
    if (node->next_ != nullptr) {
        node->next_->previous_ = node->previous_;
    } else {
        last_ = node->previous_;
    }
    node->previous_ = nullptr;
    node->next_ = nullptr;
    node->list_ = nullptr;
    --count_;
}

INode* NodeList::Replace(INode* old, INode* node) {
    CheckMember(old);
    CheckFree(node);
    // The neighbours are read before Remove, which clears them in old. They are adjacent once old
    // is gone, as Link needs.
    INode* previous = old->previous_;
    INode* next = old->next_;
    Remove(old);
    Link(previous, node, next);
    return node;
}

void NodeList::Clear() {
    INode* node = first_;
    while (node != nullptr) {
        // Saved first, because the next lines clear the link the walk depends on.
        INode* next = node->next_;
        node->previous_ = nullptr;
        node->next_ = nullptr;
        node->list_ = nullptr;
        node = next;
    }
    first_ = nullptr;
    last_ = nullptr;
    count_ = 0;
}

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
