#include "shader/translator/IntermediateRepresentation/CommentNode.h"

#include <utility>

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

CommentNode::CommentNode(IrArena& arena, std::string comment)
    : Operation(arena, NodeKind::CommentNode, IntermediateRepresentation::Instruction::Comment, 0, OperandView(),
                OperandView(), false),
      Comment(std::move(comment)) {}

CommentNode* CommentNode::New(IrArena& arena, std::string comment) {
    return arena.New<CommentNode>(arena, std::move(comment));
}

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
