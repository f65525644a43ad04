#pragma once
// A comment in the IR (debug mode): instruction Comment, no operands.
#include <string>

#include "shader/translator/IntermediateRepresentation/Operation.h"

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

class CommentNode : public Operation {
public:
    std::string Comment;

    static CommentNode* New(IrArena& arena, std::string comment);

    static bool IsKind(NodeKind kind) { return kind == NodeKind::CommentNode; }

private:
    friend class IrArena;
    CommentNode(IrArena& arena, std::string comment);
};

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
