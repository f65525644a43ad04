/*
 * Builds comment nodes, which are operations without operands, in the arena. New copies the text,
 * while NewShared only refers to it.
 */
#include "shader/translator/IntermediateRepresentation/CommentNode.h"

#include <algorithm>

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

CommentNode::CommentNode(IrArena& arena)
    : Operation(arena, NodeKind::CommentNode, IntermediateRepresentation::Instruction::Comment, 0, OperandView(),
                OperandView(), false) {}

CommentNode* CommentNode::New(IrArena& arena, std::string_view comment) {
    CommentNode* node = arena.New<CommentNode>(arena);
    // Empty text allocates nothing and leaves the field at its default empty string.
    if (!comment.empty()) {
        char* characters = arena.NewText(comment.size());
        std::copy(comment.begin(), comment.end(), characters);
        node->Comment = CommentText(characters, comment.size());
    }
    return node;
}

CommentNode* CommentNode::NewShared(IrArena& arena, CommentText comment) {
    CommentNode* node = arena.New<CommentNode>(arena);
    // Only pointer and size are copied, so the characters must live as long as the node.
    node->Comment = comment;
    return node;
}

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
