#pragma once
// SSA construction over one function's blocks: every register write gets a new
// LocalVariable, every register read the definition that reaches it, and join
// blocks get phi nodes (phis lead their block's list). Registers read before
// any definition become Undefined operands.
#include <span>
#include <vector>

#include "shader/translator/Decoders/Register.h"
#include "shader/translator/IntermediateRepresentation/BasicBlock.h"

namespace Vesmorn::Graphics::Shader::Translation::Ssa {

// Dense register keys, 592 in all: General 0..254, Predicate 255..261, Flag
// 262..265, UniformGeneral 266..328, UniformPredicate 329..335, Shadow
// 336..591. A register outside its range is an index-out-of-range failure.
inline constexpr int RegisterKeyCount = 592;
int GetKeyFromRegister(Decoders::Register reg);
// The key of a register of one of the six kinds inside its range, else -1.
int FindKeyOfRegister(Decoders::Register reg);
Decoders::Register GetRegisterFromKey(int key);

// The block, its immediate dominator, that block's, ... up to and including
// the entry (the first block that is its own immediate dominator).
std::vector<IntermediateRepresentation::BasicBlock*>
SelfAndImmediateDominators(IntermediateRepresentation::BasicBlock* block);

// Rewrites the function in place. ImmediateDominator and DominanceFrontiers of
// the blocks must be set; Index must be the position in blocks.
void Rename(IntermediateRepresentation::IrArena& arena,
            std::span<IntermediateRepresentation::BasicBlock* const> blocks);

}  // namespace Vesmorn::Graphics::Shader::Translation::Ssa
