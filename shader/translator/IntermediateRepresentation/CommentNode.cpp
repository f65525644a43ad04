#include "shader/translator/IntermediateRepresentation/CommentNode.h"

#include <algorithm>

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

namespace {
CommentText Keep(IrArena& arena, const std::string& text) {
    if (text.empty()) {
        return CommentText();
    }
    char* characters = arena.NewArray<char>(text.size());
    std::copy(text.begin(), text.end(), characters);
    return CommentText(characters, text.size());
}
}  // namespace

CommentNode::CommentNode(IrArena& arena, const std::string& comment)
    : Operation(arena, NodeKind::CommentNode, IntermediateRepresentation::Instruction::Comment, 0, OperandView(),
                OperandView(), false),
      Comment(Keep(arena, comment)) {}

CommentNode* CommentNode::New(IrArena& arena, std::string comment) { return arena.New<CommentNode>(arena, comment); }

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
