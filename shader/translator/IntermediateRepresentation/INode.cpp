/*
 * Routes operand access to a node's concrete class: a phi is tested for first, and a node of
 * another kind is cast to Operation, which also covers the texture and comment kinds.
 */
#include "shader/translator/IntermediateRepresentation/INode.h"

#include "shader/translator/IntermediateRepresentation/Operation.h"
#include "shader/translator/IntermediateRepresentation/PhiNode.h"

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

// SourcesCount() calls this only after seeing the PhiNode kind, so the cast carries no test of its
// own.
int INode::PhiSourcesCount() const { return static_cast<const PhiNode*>(this)->SourcesCount(); }

IrArena& INode::Arena() const { return IrArena::Of(this); }

Operand* INode::GetDest(int index) const {
    if (auto* phi = As<PhiNode>(this)) return phi->GetDest(index);
    return static_cast<const Operation*>(this)->GetDest(index);
}

Operand* INode::GetSource(int index) const {
    if (auto* phi = As<PhiNode>(this)) return phi->GetSource(index);
    return static_cast<const Operation*>(this)->GetSource(index);
}

void INode::SetSource(int index, Operand* source) {
    if (auto* phi = As<PhiNode>(this)) {
        phi->SetSource(index, source);
        return;
    }
    static_cast<Operation*>(this)->SetSource(index, source);
}

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
