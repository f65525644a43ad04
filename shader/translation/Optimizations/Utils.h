#pragma once
// IR helpers shared by the optimizer and the host-adaptation passes.
#include "shader/translator/IntermediateRepresentation/BasicBlock.h"
#include "shader/translator/IntermediateRepresentation/IoVariable.h"
#include "shader/translator/IntermediateRepresentation/Operand.h"
#include "shader/translator/IntermediateRepresentation/Operation.h"

namespace Vesmorn::Graphics::Shader::Translation::Optimizations::Utils {

namespace IR = IntermediateRepresentation;

// An Operation loading from StorageKind Input.
bool IsInputLoad(const IR::INode* node);
// The same, with exactly the two constant sources (variable, component).
bool IsInputLoad(const IR::INode* node, IR::IoVariable variable, int component);

// Same number of sources and pairwise the same value: the same operand, or equal constants or
// constant-buffer words (two distinct local variables never compare equal).
bool AreAllSourcesEqual(const IR::INode* a, const IR::INode* b);
// Every source from index 1 on is the same value as source 0 (true below two sources).
bool AreAllSourcesTheSameOperand(const IR::INode* node);

// The conditional branch of the first non-empty predecessor of block that falls through into
// it, or none.
IR::Operation* FindBranchSource(const IR::BasicBlock* block);
// x and y are the same operand, or are written by operations with equal instructions over equal
// sources.
bool IsSameCondition(const IR::Operand* x, const IR::Operand* y);
// Both blocks are reached by falling through a conditional branch of the same kind on the same
// condition.
bool BlockConditionsMatch(const IR::BasicBlock* current, const IR::BasicBlock* query);

// Follows source through the phi assigning it to the value that reaches block: the source of
// the edge whose branch condition matches block's, or the only defined source. Returns source
// itself when neither is found (or when it is not written by a phi). recurse allows one step
// into a phi that feeds the phi.
IR::Operand* FindLastOperation(IR::Operand* source, const IR::BasicBlock* block, bool recurse = true);

// Unlinks node (which is operation) from its list and drops every operand of the operation:
// sources become none (their use sets forget it) and it has no destination afterwards.
void DeleteNode(IR::INode* node, IR::Operation* operation);

}  // namespace Vesmorn::Graphics::Shader::Translation::Optimizations::Utils
