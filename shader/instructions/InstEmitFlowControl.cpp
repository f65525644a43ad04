// BRA, the push instructions PBK, PCNT and SSY, the pop branches BRK, CONT and SYNC, BRX, CAL,
// EXIT, KIL and RET.
//
// The hardware's stack of pushed return addresses is not emulated: the decoder has paired
// every pop with the pushes it may return to. Each push writes its id into one IR local per
// consuming block, and each pop with several candidates tests that local.

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "shader/decoders/Block.h"
#include "shader/decoders/InstViews.h"
#include "shader/instructions/InstEmit.h"
#include "shader/instructions/InstEmitOperands.h"
#include "shader/instructions/InstEmitShared.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

using namespace Decoders;
using IntermediateRepresentation::Instruction;

namespace {

// Translates branches, calls and exits into IR labels, jumps and returns. A push emits no jump: it
// stores an id in a local, and the matching pop either branches straight to its only candidate or
// compares that local with the candidates' ids. EmitBranch adds the condition code and predicate,
// and serves both BRA and pops with one candidate. The code depends on the decoder having filled
// in Successors, PushOps and SyncTargets, and it finds jump targets by address through
// EnsureBlockLabel.
constexpr std::uint32_t AlwaysCondition = 15;

void EmitUnconditionalBranch(EmitterContext& context, Operand* label) { context.Add(Instruction::Branch, label, {}); }

// The one local through which every push tells `consumer`'s pop which push ran last: the
// local its first sync target's push keeps for it. The decoder gives each (push, pop block)
// pair a local of its own; were each push to write its own, a pop with several candidates
// would see every push that ever ran on the path and take the first one, not the last.
Operand* GetSyncLocal(Block* consumer, Operand* fallback) {
    // Pushes and pop must ask with the same consumer, or they would not agree on the local.
    // Suppose pushes with ids 0 and 1 feed one pop: both write the first target's local, so after
    // push 0 and then push 1 it holds 1, and the pop goes to the target of push 1.
    if (consumer->SyncTargets.empty()) {
        return fallback;
    }
    const SyncTarget& first = consumer->SyncTargets.begin()->second;
    Operand* const* local = first.PushOpInfo->Consumers.find(consumer);
    return local != nullptr ? *local : fallback;
}

}  // namespace

void EmitBranch(EmitterContext& context, std::uint64_t address) {
    const InstOp& op = context.CurrentOp;
    // A target 8 bytes on is the next instruction, for example 0x108 from 0x100. Taken or not,
    // control ends up there, so no branch is emitted.
    if (address == op.Address + 8) {
        return;
    }
    // The word is read through the BRA view even when a BRK, CONT or SYNC with one candidate led
    // here, so their predicate and condition fields must sit where BRA has them.
    InstBra view(op.Word);
    Operand* label = context.EnsureBlockLabel(address)->Label;
    const std::uint32_t pred = view.Pred();
    const bool predInv = view.PredInv();

    if (view.Ccc() == AlwaysCondition) {
        if (pred == InstView::PredicateTrue) {
            EmitUnconditionalBranch(context, label);
            return;
        }
        Operand* predicate = GetPred(context, pred);
        // With the predicate as the only test, inversion just selects the opposite branch and
        // needs no extra NOT.
        if (predInv) {
            context.BranchIfFalse(label, predicate);
        } else {
            context.BranchIfTrue(label, predicate);
        }
        return;
    }

    Operand* cond = GetCondition(context, view.Ccc(), -1);
    if (pred != InstView::PredicateTrue) {
        Operand* predicate = GetPred(context, pred);
        // Here the inversion covers just one of two terms, so it must be an explicit NOT.
        // Switching to BranchIfFalse would invert the condition code as well.
        if (predInv) {
            predicate = context.BitwiseNot(predicate);
        }
        cond = context.BitwiseAnd(predicate, cond);
    }
    context.BranchIfTrue(label, cond);
}

void EmitPbkPcntSsy(EmitterContext& context) {
    const InstOp& op = context.CurrentOp;
    Block* block = context.CurrentBlock;
    // A block can hold several pushes, so the current one is identified by its instruction
    // address. A push that the decoder did not record cannot be translated and throws.
    auto found = std::find_if(block->PushOps.begin(), block->PushOps.end(),
                              [&op](const PushOpInfo* info) { return info->Op.Address == op.Address; });
    if (found == block->PushOps.end()) {
        ThrowInvalidOperation("Sequence contains no matching element");
    }
    PushOpInfo* info = *found;
    for (const auto& [consumer, ownLocal] : info->Consumers) {
        // The id is looked up in the consumer's own table under this push's address. That is the
        // entry the pop compares against later, so both sides use the same number.
        const SyncTarget* target = consumer->SyncTargets.find(op.Address);
        if (target == nullptr) {
            ThrowInvalidOperation(fmt::format("The given key '{}' was not present in the dictionary.", op.Address));
        }
        Operand* local = GetSyncLocal(consumer, ownLocal);
        Operand* id = context.Const(target->PushOpId);
        context.Copy(local, id);
    }
}

void EmitBrkContSync(EmitterContext& context) {
    Block* block = context.CurrentBlock;
    // With a single candidate the destination is known at translation time, so the local is not
    // read and the pop becomes an ordinary branch.
    if (block->SyncTargets.size() == 1) {
        const SyncTarget& target = block->SyncTargets.begin()->second;
        EmitBranch(context, target.PushOpInfo->Op.GetAbsoluteAddress());
        return;
    }
    for (const auto& [pushAddress, target] : block->SyncTargets) {
        // The label is the address encoded in the push instruction, which is where the pop
        // resumes, and not the address of the push itself.
        Operand* label = context.EnsureBlockLabel(target.PushOpInfo->Op.GetAbsoluteAddress())->Label;
        Operand* const* ownLocal = target.PushOpInfo->Consumers.find(block);
        if (ownLocal == nullptr) {
            ThrowInvalidOperation("The given key was not present in the dictionary.");
        }
        Operand* local = GetSyncLocal(block, *ownLocal);
        Operand* id = context.Const(target.PushOpId);
        Operand* matches = context.ICompareEqual(local, id);
        context.BranchIfTrue(label, matches);
    }
}

// ---- Emitters ----------------------------------------------------------------------------

void Bra(EmitterContext& context) {
    const std::vector<Block*>& successors = context.CurrentBlock->Successors;
    if (successors.empty()) {
        return;
    }
    // The branch target is the last successor; a fall-through block, if there is one, comes first,
    // as the skip in Brx shows.
    EmitBranch(context, successors.back()->Address);
}

void Brk(EmitterContext& context) { EmitBrkContSync(context); }
void Cont(EmitterContext& context) { EmitBrkContSync(context); }
void Sync(EmitterContext& context) { EmitBrkContSync(context); }

void Pbk(EmitterContext& context) { EmitPbkPcntSsy(context); }
void Pcnt(EmitterContext& context) { EmitPbkPcntSsy(context); }
void Ssy(EmitterContext& context) { EmitPbkPcntSsy(context); }

void Brx(EmitterContext& context) {
    const InstOp& op = context.CurrentOp;
    Block* block = context.CurrentBlock;
    // When the block can fall through, successor 0 is the next block and not an entry of the jump
    // table.
    const std::size_t skip = block->HasNext() ? 1 : 0;
    std::vector<Block*> targets;
    for (std::size_t i = skip; i < block->Successors.size(); i++) {
        targets.push_back(block->Successors[i]);
    }
    if (targets.empty()) {
        LogWarning(context, fmt::format("Failed to find targets for BRX instruction at 0x{:X}.", op.Address));
        return;
    }

    InstBrx view(op.Word);
    Operand* srcA = GetGpr(context, view.SrcA());
    const auto baseAddress = static_cast<std::uint32_t>(op.GetAbsoluteAddress());
    Operand* base = context.Const(baseAddress);
    // The register holds an offset from the instruction's absolute address. With a base of 0x100,
    // a register value of 0x40 selects the block at 0x140.
    Operand* selector = context.IAdd(srcA, base);

    std::stable_sort(targets.begin(), targets.end(),
                     [](const Block* a, const Block* b) { return a->Address < b->Address; });

    // The chained form requires that every target except the last is entered from one place and
    // lies after this block. Otherwise other code, or an earlier position in the program, could
    // meet a test on a selector that was not computed for it.
    bool dispatch = true;
    for (std::size_t i = 0; i + 1 < targets.size(); i++) {
        if (targets[i]->Predecessors.size() > 1 || targets[i]->Address <= block->Address) {
            dispatch = false;
            break;
        }
    }

    if (dispatch) {
        for (std::size_t i = 0; i + 1 < targets.size(); i++) {
            Block* current = targets[i];
            Block* next = targets[i + 1];
            // Duplicates are adjacent after the sort. Without this skip, a label's NextAddress
            // would point back at itself.
            if (current->Address == next->Address) {
                continue;
            }
            // Nothing is compared here; the label carries what the test needs. For targets 0x100,
            // 0x140 and 0x180, the first gets CaseValue 0x100 and NextAddress 0x140, the second
            // 0x140 and 0x180, and the last stays without a case as the default.
            Translation::BlockLabel* candidate = context.EnsureBlockLabel(current->Address);
            candidate->Selector = selector;
            candidate->NextAddress = next->Address;
            candidate->CaseValue = static_cast<std::int32_t>(static_cast<std::uint32_t>(current->Address));
        }
        Operand* first = context.EnsureBlockLabel(targets.front()->Address)->Label;
        EmitUnconditionalBranch(context, first);
        return;
    }

    // The fallback emits the compares in this block, highest address first. For the same three
    // targets it tests 0x180 and 0x140, then jumps to 0x100 untested, so the default is now the
    // lowest address and not the highest.
    std::reverse(targets.begin(), targets.end());
    for (std::size_t i = 0; i + 1 < targets.size(); i++) {
        if (i > 0 && targets[i]->Address == targets[i - 1]->Address) {
            continue;
        }
        Operand* label = context.EnsureBlockLabel(targets[i]->Address)->Label;
        Operand* caseValue = context.Const(static_cast<std::uint32_t>(targets[i]->Address));
        Operand* matches = context.ICompareEqual(selector, caseValue);
        context.BranchIfTrue(label, matches);
    }
    Operand* last = context.EnsureBlockLabel(targets.back()->Address)->Label;
    EmitUnconditionalBranch(context, last);
}

void Cal(EmitterContext& context) {
    DecodedFunction* callee = context.Program.GetFunctionByAddress(context.CurrentOp.GetAbsoluteAddress());
    if (callee == nullptr) {
        ThrowInvalidOperation(
            fmt::format("No function at the call target 0x{:X}.", context.CurrentOp.GetAbsoluteAddress()));
    }
    // Only ordinary functions become a real call, by function id. The two interlock kinds are
    // replaced by a single IR instruction in place of the call.
    switch (callee->Kind) {
    case DecodedFunctionKind::Ordinary: {
        Operand* index = context.Const(callee->Id);
        context.Add(Instruction::Call, nullptr, {index});
        break;
    }
    case DecodedFunctionKind::InterlockBegin: context.Add(Instruction::FSIBegin, nullptr, {}); break;
    case DecodedFunctionKind::InterlockEnd: context.Add(Instruction::FSIEnd, nullptr, {}); break;
    default: break;
    }
}

void Exit(EmitterContext& context) {
    if (context.IsNonMain) {
        LogWarning(context, "Invalid exit on non-main function.");
        return;
    }
    InstExit view(context.CurrentOp.Word);
    if (view.Ccc() == AlwaysCondition) {
        // PrepareForReturn decides whether a Return may follow, so its result must be checked
        // before one is added.
        if (context.PrepareForReturn()) {
            context.Add(Instruction::Return, nullptr, {});
        }
        return;
    }
    Operand* cond = GetCondition(context, view.Ccc(), 0);
    // A condition already known to be 0 can never exit, so the label and the branch around the
    // exit are left out.
    if (cond->Type == IntermediateRepresentation::OperandType::Constant && cond->Value == 0) {
        return;
    }
    Operand* skip = context.Label();
    // The branch has to come before PrepareForReturn so that whatever that call emits runs only on
    // the exiting path. The label is marked even when no Return is added, because the branch
    // already refers to it.
    context.BranchIfFalse(skip, cond);
    if (context.PrepareForReturn()) {
        context.Add(Instruction::Return, nullptr, {});
    }
    context.Add(Instruction::MarkLabel, skip, {});
}

void Kil(EmitterContext& context) { context.Add(Instruction::Discard, nullptr, {}); }

void Ret(EmitterContext& context) {
    // Mirrors Exit: a return is valid only outside the main function, and in main it logs a
    // warning and emits nothing.
    if (!context.IsNonMain) {
        LogWarning(context, "Invalid return on main function.");
        return;
    }
    context.Add(Instruction::Return, nullptr, {});
}

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
