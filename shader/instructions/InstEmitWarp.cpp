// FSWZADD, SHFL and VOTE, with the ballot and vote routines the Ampere emitters share.

#include <fmt/format.h>

#include "shader/decoders/InstViews.h"
#include "shader/instructions/InstEmit.h"
#include "shader/instructions/InstEmitHelper.h"
#include "shader/instructions/InstEmitOperands.h"
#include "shader/instructions/InstEmitWarp.h"
#include "shader/translator/IGpuAccessor.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

using namespace Decoders;
using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::StorageKind;

// Picks the ballot word that holds the current lane, so code written for a 32-lane warp sees just
// its own 32 lanes on a wider host subgroup. Word k covers lanes 32k to 32k + 31. Up to 32 lanes,
// word 0 is the whole answer; 64 lanes need one select, and other widths a chain of selects over
// four words, enough for 128 lanes.
Operand* EmitBallot(EmitterContext& context, Operand* predicate) {
    const int subgroupSize = context.GpuAccessor().QueryHostSubgroupSize();
    if (subgroupSize <= 32) {
        return context.Ballot(predicate, 0);
    }
    if (subgroupSize == 64) {
        Operand* lane = context.Load(StorageKind::Input, IoVariable::SubgroupLaneId);
        Operand* w0 = context.Ballot(predicate, 0);
        Operand* w1 = context.Ballot(predicate, 1);
        Operand* thirtyTwo = context.Const(32);
        // Bit 5 of the lane number tells the two words apart: lane 40 gives 40 & 32 = 32 and takes
        // w1, while lane 20 gives 0 and takes w0.
        Operand* upperHalf = context.BitwiseAnd(lane, thirtyTwo);
        return context.ConditionalSelect(upperHalf, w1, w0);
    }
    Operand* lane = context.Load(StorageKind::Input, IoVariable::SubgroupLaneId);
    Operand* five = context.Const(5);
    Operand* group = context.ShiftRightU32(lane, five);
    Operand* result = context.Ballot(predicate, 0);
    // Word 0 is the starting value, and a round replaces it only where the group matches: lane 70
    // has group 70 >> 5 = 2, so just the k = 2 select changes its result. The lane is known only
    // at run time, so all four ballots are emitted.
    for (int k = 1; k <= 3; k++) {
        Operand* groupIndex = context.Const(k);
        Operand* isGroup = context.ICompareEqual(group, groupIndex);
        Operand* word = context.Ballot(predicate, k);
        result = context.ConditionalSelect(isGroup, word, result);
    }
    return result;
}

// Uses the host's own votes while the subgroup is no wider than a 32-lane warp. On a wider host
// those would mix lanes of several warps, so the vote is worked out from EmitBallot's mask of the
// current group instead.
Operand* EmitVote(EmitterContext& context, VoteMode mode, Operand* predicate) {
    const int subgroupSize = context.GpuAccessor().QueryHostSubgroupSize();
    if (subgroupSize <= 32) {
        switch (mode) {
        case VoteMode::All: return context.VoteAll(predicate);
        case VoteMode::Any: return context.VoteAny(predicate);
        case VoteMode::Eq: return context.VoteAllEqual(predicate);
        default: return nullptr;
        }
    }
    Operand* ballot = EmitBallot(context, predicate);
    // The lanes whose predicate is true, compared with the active lanes.
    auto allTrue = [&] {
        // A ballot of constant true gives the active lanes. Comparing with that mask, not with all
        // 32 bits, keeps inactive lanes from failing the vote: with lanes 0 to 3 active and a
        // ballot of 0x5, 0x5 differs from 0xF and All is false.
        Operand* always = context.Const(-1);
        Operand* active = EmitBallot(context, always);
        return context.ICompareEqual(ballot, active);
    };
    switch (mode) {
    case VoteMode::All: return allTrue();
    case VoteMode::Any: {
        Operand* zero = context.Const(0);
        return context.ICompareNotEqual(ballot, zero);
    }
    // The lanes agree when all of them or none of them are true, so 0xF and 0x0 pass for active
    // lanes 0xF and 0x5 does not.
    case VoteMode::Eq: {
        Operand* all = allTrue();
        Operand* zero = context.Const(0);
        Operand* none = context.ICompareEqual(ballot, zero);
        return context.BitwiseOr(all, none);
    }
    default: return nullptr;
    }
}

void Fswzadd(EmitterContext& context) {
    const InstFswzadd op = context.GetOp<InstFswzadd>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetGpr(context, op.SrcB());
    Operand* result = context.FPSwizzleAdd(srcA, srcB, static_cast<int>(op.PnWord()));
    Operand* dest = GetGpr(context, op.Dest());
    context.Copy(dest, result);
    // The flags read the destination back, so this has to follow the copy above.
    if (op.WriteCC()) {
        // The flags compare the destination operand (the constant 0 for RZ).
        Operand* zero = context.ConstF(0.0f);
        Operand* isZero = context.FPCompareEqual(dest, zero, Instruction::FP32);
        Operand* zf = GetZF(context);
        context.Copy(zf, isZero);
        Operand* zeroAgain = context.ConstF(0.0f);
        Operand* isNegative = context.FPCompareLess(dest, zeroAgain, Instruction::FP32);
        Operand* nf = GetNF(context);
        context.Copy(nf, isNegative);
    }
}

void Shfl(EmitterContext& context) {
    const InstShfl op = context.GetOp<InstShfl>();
    Operand* value = GetGpr(context, op.SrcA());
    // The lane and the mask each come from an immediate or a register, chosen by separate flags,
    // so the two forms can be mixed.
    Operand* lane = op.BFixShfl() ? context.Const(op.SrcBImm()) : GetGpr(context, op.SrcB());
    Operand* mask = op.CFixShfl() ? context.Const(op.SrcCImm()) : GetGpr(context, op.SrcC());
    EmitterContext::OperandPair result;
    switch (op.ShflMode()) {
    case ShflMode::Idx: result = context.Shuffle(value, lane, mask); break;
    case ShflMode::Up: result = context.ShuffleUp(value, lane, mask); break;
    case ShflMode::Down: result = context.ShuffleDown(value, lane, mask); break;
    default: result = context.ShuffleXor(value, lane, mask); break;
    }
    // The shuffle yields a pair: the value goes to the register and the second result to the
    // predicate. Sources are read before this write, so the destination may be one of the source
    // registers.
    Operand* dest = GetGpr(context, op.Dest());
    context.Copy(dest, result.first);
    Operand* pred = GetPred(context, op.DestPred());
    context.Copy(pred, result.second);
}

void Vote(EmitterContext& context) {
    const InstVote op = context.GetOp<InstVote>();
    Operand* predicate = InstEmitHelper::GetPredicate(context, static_cast<int>(op.SrcPred()), op.SrcPredInv());
    Operand* result = EmitVote(context, op.VoteMode(), predicate);
    // A mode EmitVote does not know leaves the predicate register unwritten and logs a warning;
    // the ballot below is still produced.
    if (result != nullptr) {
        Operand* pd = GetPred(context, op.VpDest());
        context.Copy(pd, result);
    } else {
        LogWarning(context, fmt::format("Invalid vote operation: {}.", static_cast<unsigned>(op.VoteMode())));
    }
    if (op.Dest() != InstView::RegisterZero) {
        Operand* ballot = EmitBallot(context, predicate);
        Operand* dest = GetGpr(context, op.Dest());
        context.Copy(dest, ballot);
    }
}

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
