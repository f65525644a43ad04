#pragma once

#include <vector>

#include "shader/structured_ir/AstNodes.h"

namespace Vesmorn::Graphics::Shader::StructuredIr {

// A branch held as a goto until goto elimination: `Goto` stands where the branch was, `Label`
// is the assignment (goto temporary := false) at the start of the target.
struct GotoStatement {
    GotoStatement(AstOperation* gotoNode, AstAssignment* label, bool isLoop)
        : Goto(gotoNode), Label(label), IsLoop(isLoop) {}

    AstOperation* Goto;
    AstAssignment* Label;
    // The label lies before the goto.
    bool IsLoop;

    AstNode* Condition() const { return Label->Destination; }
};

namespace GotoElimination {

// Removes every goto of one function: each goto is moved through the nesting until it is a
// sibling of its label and then replaced by an If (forward) or DoWhile (backward) block.
// gotos are in the order they were found; they are handled last to first.
void Eliminate(AstArena& arena, std::vector<GotoStatement>& gotos, bool ampere);

}  // namespace GotoElimination

}  // namespace Vesmorn::Graphics::Shader::StructuredIr
