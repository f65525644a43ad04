#include "shader/translator/IntermediateRepresentation/CommentNode.h"

#include <utility>

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

CommentNode::CommentNode(std::string comment)
    : Operation(NodeKind::CommentNode, IntermediateRepresentation::Instruction::Comment, 0, OperandView(),
                OperandView(), false),
      Comment(std::move(comment)) {}

CommentNode* CommentNode::New(IrArena& arena, std::string comment) {
    return arena.New<CommentNode>(std::move(comment));
}

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
