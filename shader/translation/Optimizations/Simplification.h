#pragma once
// Algebraic identities of integer operations rewritten into copies.
#include "shader/translator/IntermediateRepresentation/IrArena.h"
#include "shader/translator/IntermediateRepresentation/Operation.h"

namespace Vesmorn::Graphics::Shader::Translation::Optimizations {
class DirtyBlocks;
}

namespace Vesmorn::Graphics::Shader::Translation::Optimizations::Simplification {

namespace IR = IntermediateRepresentation;

// Turns operation into a Copy when an identity makes its result one of its sources or a
// constant (made in arena): adding or shifting by 0, multiplying or dividing by 1, masking with
// all ones or zero, a select on a constant condition, a comparison result compared unequal to 0,
// and the three-XOR swap (which also rewrites the two XORs feeding it). Only the integer forms
// (no type flag) are touched.
void RunPass(IR::IrArena& arena, IR::Operation* operation);
// The same, reporting every rewrite to dirty (when given).
void RunPass(IR::IrArena& arena, IR::Operation* operation, DirtyBlocks* dirty);

}  // namespace Vesmorn::Graphics::Shader::Translation::Optimizations::Simplification
