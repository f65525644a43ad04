/*
 * Computes immediate dominators by repeated passes until nothing changes, and dominance frontiers
 * from them. FindDominators has to run first, because the frontier walk climbs the
 * ImmediateDominator links it sets. The entry block is its own dominator, which both walks have to
 * allow for.
 */
#include "shader/translator/Translation/Dominance.h"

namespace Vesmorn::Graphics::Shader::Translation::Dominance {

namespace IR = IntermediateRepresentation;
using IR::BasicBlock;

namespace {

// Finds the nearest common dominator. A dominator has a higher post-order number than the blocks
// below it, so the lower-numbered side climbs until both meet.
BasicBlock* Intersect(const ControlFlowGraph& graph, BasicBlock* x, BasicBlock* y) {
    auto order = [&](const BasicBlock* block) { return graph.PostOrderIndex[static_cast<std::size_t>(block->Index)]; };
    while (x != y) {
        while (order(x) < order(y)) {
            x = x->ImmediateDominator;
        }
        while (order(y) < order(x)) {
            y = y->ImmediateDominator;
        }
    }
    return y;
}

}  // namespace

void FindDominators(ControlFlowGraph& graph) {
    if (graph.PostOrder.empty()) {
        return;
    }
    BasicBlock* entry = graph.Blocks[0];
    entry->ImmediateDominator = entry;
    bool changed = true;
    while (changed) {
        changed = false;
        // Starts at the second last position, since the entry is last. The index is signed so that
        // a single block gives -1 and no pass.
        for (auto i = static_cast<std::ptrdiff_t>(graph.PostOrder.size()) - 2; i >= 0; i--) {
            BasicBlock* block = graph.PostOrder[static_cast<std::size_t>(i)];
            BasicBlock* candidate = nullptr;
            for (BasicBlock* predecessor : block->Predecessors) {
                // Not yet computed, as for the source of a loop's back edge on the first pass; a
                // later pass includes it.
                if (predecessor->ImmediateDominator == nullptr) {
                    continue;
                }
                candidate = candidate == nullptr ? predecessor : Intersect(graph, predecessor, candidate);
            }
            if (block->ImmediateDominator != candidate) {
                block->ImmediateDominator = candidate;
                changed = true;
            }
        }
    }
}

void FindDominanceFrontiers(std::span<BasicBlock* const> blocks) {
    for (BasicBlock* block : blocks) {
        // A block with one predecessor is dominated by it, so it adds nothing to a frontier here.
        if (block->Predecessors.size() < 2) {
            continue;
        }
        for (BasicBlock* predecessor : block->Predecessors) {
            BasicBlock* runner = predecessor;
            // A chain that ends without reaching the dominator (a block outside
            // the dominator tree) stops instead of walking off.
            while (runner != nullptr && runner != block->ImmediateDominator) {
                // In a diamond from 0 through 1 and 2 to 3, block 3 joins the frontiers of 1 and
                // 2, and the walk stops at 0.
                runner->DominanceFrontiers.Add(block);
                BasicBlock* up = runner->ImmediateDominator;
                runner = up == runner ? nullptr : up;
            }
        }
    }
}

}  // namespace Vesmorn::Graphics::Shader::Translation::Dominance
