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
    NodeKind Kind() const { return static_cast<NodeKind>(kind_); }

    int DestsCount() const { return static_cast<int>(destsCount_); }
    int SourcesCount() const {
        return Kind() != NodeKind::PhiNode ? static_cast<int>(sourcesCount_) : PhiSourcesCount();
    }
    // Out-of-range indexes fail (Operation: index-out-of-range; PhiNode::GetDest:
    // argument-out-of-range "index").
    Operand* GetDest(int index) const;
    Operand* GetSource(int index) const;
    // Replaces source index, keeping the Uses of both operands up to date.
    void SetSource(int index, Operand* source);

    // The arena the node was made in.
    IrArena& Arena() const;

    // The list holding this node, or none.
    NodeList* List() const { return list_; }
    // Neighbours in that list (none at the ends or when not in a list).
    INode* ListNext() const { return next_; }
    INode* ListPrevious() const { return previous_; }

    INode(const INode&) = delete;
    INode& operator=(const INode&) = delete;

protected:
    explicit INode(NodeKind kind) : kind_(static_cast<std::uint32_t>(kind)) {}
    ~INode() = default;

private:
    friend class NodeList;
    friend class IrCopyWalk;
    int PhiSourcesCount() const;

    INode* next_ = nullptr;
    INode* previous_ = nullptr;
    NodeList* list_ = nullptr;

protected:
    // Operand counts of an Operation (a PhiNode keeps its one destination here and its sources
    // itself). With the kind they fill one word, and Operation's first fields follow in the
    // tail of this class, so links, kind, counts, instruction and the first operands share 64
    // bytes.
    static constexpr std::uint32_t MaxDests = (1u << 12) - 1;
    static constexpr std::uint32_t MaxSources = (1u << 16) - 1;
    std::uint32_t kind_ : 4;
    std::uint32_t destsCount_ : 12 = 0;
    std::uint32_t sourcesCount_ : 16 = 0;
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
