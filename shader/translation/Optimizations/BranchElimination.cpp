/*
 * Tests whether a block's final branch goes where falling through would lead anyway, and drops the
 * branch edge if so. RunPass takes the last operation, Next skips the empty blocks that follow,
 * and IsRedundantBranch compares the two destinations. The graph is changed only after both checks
 * have passed.
 */
#include "shader/translation/Optimizations/BranchElimination.h"

#include <algorithm>
#include <vector>

#include "shader/translator/IntermediateRepresentation/Operation.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::Translation::Optimizations::BranchElimination {

namespace {

// The first non-empty block on the fall-through path after block, or none.
IR::BasicBlock* Next(IR::BasicBlock* block) {
    std::vector<const IR::BasicBlock*> seen{block};
    IR::BasicBlock* next = block->Next;
    while (next != nullptr && next->Operations.Empty()) {
        if (next->HasBranch()) {
            ThrowInvalidOperation("Found a bogus empty block that \"ends with a branch\".");
        }
        // A ring of empty blocks leads nowhere.
        if (std::find(seen.begin(), seen.end(), next) != seen.end()) {
            return nullptr;
        }
        seen.push_back(next);
        next = next->Next;
    }
    return next;
}

bool IsRedundantBranch(const IR::Operation* current, const IR::BasicBlock* next) {
    if (next == nullptr) {
        return false;
    }
    // Only the first operation counts, since anything before the jump would be skipped when
    // current branches. A conditional current qualifies too: taken or not, control reaches the
    // same label. The null test keeps two missing destinations from matching.
    const IR::Operation* first = IR::As<IR::Operation>(next->Operations.First());
    return first != nullptr && first->Instruction == IR::Instruction::Branch && first->Dest() != nullptr &&
           first->Dest() == current->Dest();
}

}  // namespace

bool RunPass(IR::BasicBlock* block) {
    if (!block->HasBranch()) {
        return false;
    }
    const IR::Operation* current = IR::As<IR::Operation>(block->GetLastOp());
    if (current == nullptr) {
        ThrowInvalidOperation("A block with a branch successor does not end with an operation.");
    }
    IR::BasicBlock* next = Next(block);
    if (!IsRedundantBranch(current, next)) {
        return false;
    }
    block->SetBranch(nullptr);
    return true;
}

}  // namespace Vesmorn::Graphics::Shader::Translation::Optimizations::BranchElimination
