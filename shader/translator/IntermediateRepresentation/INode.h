#pragma once
// Base of the nodes a block's list holds (Operation and its derived classes,
// PhiNode). Nodes are data only: the concrete class is told by Kind(), and the
// INode operations below dispatch on it (no virtual functions).
//
// Each node also carries the links of the intrusive NodeList that holds it;
// the node pointer is its own list handle and stays valid while other nodes
// are inserted or removed.
#include <cstdint>

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

class IrArena;
class NodeList;
class Operand;

enum class NodeKind : std::uint8_t {
    Operation,
    TextureOperation,
    CommentNode,
    PhiNode,
};

class INode {
public:
    NodeKind Kind() const { return kind_; }

    int DestsCount() const;
    int SourcesCount() const;
    // Out-of-range indexes fail (Operation: index-out-of-range; PhiNode::GetDest:
    // argument-out-of-range "index").
    Operand* GetDest(int index) const;
    Operand* GetSource(int index) const;
    // Replaces source index, keeping the Uses of both operands up to date.
    void SetSource(int index, Operand* source);

    // The list holding this node, or none.
    NodeList* List() const { return list_; }
    // Neighbours in that list (none at the ends or when not in a list).
    INode* ListNext() const { return next_; }
    INode* ListPrevious() const { return previous_; }

    INode(const INode&) = delete;
    INode& operator=(const INode&) = delete;

protected:
    explicit INode(NodeKind kind) : kind_(kind) {}
    ~INode() = default;

private:
    friend class NodeList;
    NodeKind kind_;
    INode* previous_ = nullptr;
    INode* next_ = nullptr;
    NodeList* list_ = nullptr;
};

// Kind tests: Is<Operation>(node) is true for Operation, TextureOperation and
// CommentNode; As<T> returns the node as T, or none when it is not one.
template <class T>
bool Is(const INode* node) {
    return node != nullptr && T::IsKind(node->Kind());
}

template <class T>
T* As(INode* node) {
    return Is<T>(node) ? static_cast<T*>(node) : nullptr;
}

template <class T>
const T* As(const INode* node) {
    return Is<T>(node) ? static_cast<const T*>(node) : nullptr;
}

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
