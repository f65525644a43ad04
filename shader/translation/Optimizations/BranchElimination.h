#pragma once
// Removal of a branch whose target the fall-through path jumps to anyway.
#include "shader/translator/IntermediateRepresentation/BasicBlock.h"

namespace Vesmorn::Graphics::Shader::Translation::Optimizations::BranchElimination {

namespace IR = IntermediateRepresentation;

// When the first non-empty block reached by falling through from block starts with an
// unconditional Branch to the label block's own final branch names, drops block's branch edge
// (block leaves its old target's predecessors) and returns true; the caller then removes
// block's last node. Returns false and changes nothing otherwise.
// Fails (invalid operation) when the fall-through walk meets an empty block with a branch
// successor.
bool RunPass(IR::BasicBlock* block);

}  // namespace Vesmorn::Graphics::Shader::Translation::Optimizations::BranchElimination
