#pragma once
// SSA optimiser of one function: the fixed pass order, the fixpoint of local rewrites and the
// propagation helpers shared with the other passes.
#include <span>

#include "shader/translation/Optimizations/DoubleToFloat.h"
#include "shader/translator/IntermediateRepresentation/BasicBlock.h"
#include "shader/translator/IntermediateRepresentation/IrArena.h"
#include "shader/translator/IntermediateRepresentation/Operation.h"
#include "shader/translator/IntermediateRepresentation/PhiNode.h"
#include "shader/translator/Translation/TransformContext.h"

namespace Vesmorn::Graphics::Shader::Translation {
class ResourceManager;
}

namespace Vesmorn::Graphics::Shader::Translation::Optimizations::Optimizer {

namespace IR = IntermediateRepresentation;

// Optimises the function of context in place: XMAD recognition per block, the fixpoint, global
// memory to storage buffers, per block the bindless passes, the fragment-coordinate rewrite
// (fragment stage) and FP64 lowering (host without FP64, asked once), then the fixpoint again.
// Helper functions for FP64 lowering come from context.Hfm.
void RunPass(TransformContext& context);
// The same with the helper-function indexes given by helperFunctionIds.
void RunPass(TransformContext& context, const DoubleToFloat::HelperFunctionIds& helperFunctionIds);

// Sweeps the blocks, in index order, until a sweep changes nothing: constant folding,
// simplification, copy, phi and pack propagation, derivative matching, dead-node removal and
// branch elimination. New constants are made in arena.
void RunOptimizationPasses(IR::IrArena& arena, std::span<IR::BasicBlock* const> blocks,
                           ResourceManager& resourceManager);

// One sweep over block's nodes, the work RunOptimizationPasses does per block it visits; true
// when something changed.
bool SweepBlock(IR::IrArena& arena, IR::BasicBlock* block, ResourceManager& resourceManager);

// Unlinks node from block and drops it from the use sets of its sources. A source's assigning
// node that is left dead by this is dropped from its own sources' use sets in turn but stays in
// its block until a later sweep removes it.
void RemoveNode(IR::BasicBlock* block, IR::INode* node);

// Atomics, calls and image atomics (phis never).
bool HasSideEffects(const IR::INode* node);
// At least one destination, and every present one a local variable.
bool DestIsLocalVar(const IR::INode* node);
// No present destination is read (true without destinations).
bool DestHasNoUses(const IR::INode* node);

// Makes every reader of copy's destination read copy's source instead.
void PropagateCopy(IR::Operation* copy);
// When every source of phi is the same value, makes its readers read source 0 and returns true.
bool PropagatePhi(IR::PhiNode* phi);
// Turns each UnpackHalf2x16 of pack's result into a Copy of the packed half it selects; true
// when one changed.
bool PropagatePack(IR::Operation* pack);
// Turns the SwizzleAdd readers of a quad ShuffleXor that form a screen-space derivative into
// Ddx or Ddy; true when one changed.
bool MatchDdxOrDdy(IR::Operation* shuffle);
// (a * w) * (1.0 / w), w the fragment coordinate's w, becomes a Copy of a.
void EliminateMultiplyByFragmentCoordW(IR::BasicBlock* block);
void EliminateMultiplyByFragmentCoordW(IR::Operation* operation);

}  // namespace Vesmorn::Graphics::Shader::Translation::Optimizations::Optimizer
