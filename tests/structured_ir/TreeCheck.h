#pragma once
// Checks over finished syntax trees shared by the structuring tests.
#include <string>

#include "shader/structured_ir/StructuredProgramInfo.h"

namespace StructuredIrTests {

namespace SIR = Vesmorn::Graphics::Shader::StructuredIr;

// Goto nodes (Branch, BranchIfTrue, BranchIfFalse operations) left among the children.
int CountGotos(const SIR::AstBlock* block);

// Empty when the tree keeps its invariants: parent links agree with the child lists, block
// conditions and expressions are not children, every local in the tree is among the
// function's Locals, and every local reader is recorded in the local's Uses.
std::string CheckTree(const SIR::StructuredFunction& function);

// A compact text form of a tree, for failure messages and shape tests:
//   blocks "If(cond){...}", "Else{...}", "DoWhile(cond){...}"; assignments "x=e;";
//   operations "Inst(a,b)"; locals numbered in order of appearance "%0", constants "#v".
std::string Print(const SIR::StructuredFunction& function);

}  // namespace StructuredIrTests
