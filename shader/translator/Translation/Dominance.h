#pragma once
// Immediate dominators and dominance frontiers of a control-flow graph.
#include <span>

#include "shader/translator/Translation/ControlFlowGraph.h"

namespace Vesmorn::Graphics::Shader::Translation::Dominance {

// Sets ImmediateDominator of every block in graph.PostOrder (block 0 is its
// own immediate dominator).
void FindDominators(ControlFlowGraph& graph);

// Fills DominanceFrontiers of the blocks; needs their immediate dominators.
void FindDominanceFrontiers(std::span<IntermediateRepresentation::BasicBlock* const> blocks);

}  // namespace Vesmorn::Graphics::Shader::Translation::Dominance
