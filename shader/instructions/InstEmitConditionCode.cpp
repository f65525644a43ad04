// CSET, CSETP, PSET, PSETP, P2R and R2P, and the condition-code evaluator the branch and exit
// emitters share.

#include "shader/decoders/InstViews.h"
#include "shader/instructions/InstEmit.h"
#include "shader/instructions/InstEmitAluHelper.h"
#include "shader/instructions/InstEmitHelper.h"
#include "shader/instructions/InstEmitOperands.h"
#include "shader/instructions/InstEmitShared.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

using namespace Decoders;

// Builds the truth value of a condition code from the flags, as 0 or all ones. The flags must hold
// that same form, because BitwiseNot serves as logical not: the complement of 1 would still be
// nonzero. Codes n and 15 - n are complements for 0..15, as are n and 39 - n for 16..23, and 30
// and 31, so a change to one case calls for the same change to its partner.
Operand* GetCondition(EmitterContext& context, std::uint32_t cond, std::int32_t defaultCond) {
    switch (cond) {
    case 0: return context.Const(0);
    // This differs from case 9 only when N and Z are both set: with V clear it gives 0, where case
    // 9 gives all ones.
    case 1: {
        Operand* notZ = context.BitwiseNot(GetZF(context));
        Operand* andNZ = context.BitwiseAnd(GetNF(context), notZ);
        return context.BitwiseExclusiveOr(andNZ, GetVF(context));
    }
    case 2: {
        Operand* notN = context.BitwiseNot(GetNF(context));
        return context.BitwiseAnd(notN, GetZF(context));
    }
    // This differs from case 11 only when N and Z are both set: it then gives 0, while case 11
    // gives all ones.
    case 3: {
        Operand* orZV = context.BitwiseOr(GetZF(context), GetVF(context));
        return context.BitwiseExclusiveOr(GetNF(context), orZV);
    }
    // The complement of case 11. With N and V set and Z clear, the exclusive or gives 0, the or
    // keeps 0, and the result is all ones.
    case 4: {
        Operand* xorNV = context.BitwiseExclusiveOr(GetNF(context), GetVF(context));
        Operand* orZ = context.BitwiseOr(xorNV, GetZF(context));
        return context.BitwiseNot(orZ);
    }
    case 5: return context.BitwiseNot(GetZF(context));
    case 6: {
        Operand* xorNV = context.BitwiseExclusiveOr(GetNF(context), GetVF(context));
        return context.BitwiseNot(xorNV);
    }
    case 7: {
        Operand* andNZ = context.BitwiseAnd(GetNF(context), GetZF(context));
        return context.BitwiseNot(andNZ);
    }
    case 8: return context.BitwiseAnd(GetNF(context), GetZF(context));
    case 9: return context.BitwiseExclusiveOr(GetNF(context), GetVF(context));
    case 10: return GetZF(context);
    case 11: {
        Operand* xorNV = context.BitwiseExclusiveOr(GetNF(context), GetVF(context));
        return context.BitwiseOr(xorNV, GetZF(context));
    }
    // The complement of case 3, reached by inverting one input of the exclusive or instead of its
    // result.
    case 12: {
        Operand* notN = context.BitwiseNot(GetNF(context));
        Operand* orVZ = context.BitwiseOr(GetVF(context), GetZF(context));
        return context.BitwiseExclusiveOr(notN, orVZ);
    }
    case 13: {
        Operand* notZ = context.BitwiseNot(GetZF(context));
        return context.BitwiseOr(GetNF(context), notZ);
    }
    // The complement of case 1. Inverting N & ~Z gives ~N | Z, and V is then applied in the same
    // way.
    case 14: {
        Operand* notN = context.BitwiseNot(GetNF(context));
        Operand* orZ = context.BitwiseOr(notN, GetZF(context));
        return context.BitwiseExclusiveOr(orZ, GetVF(context));
    }
    case 15: return context.Const(-1);
    case 16: return context.BitwiseNot(GetVF(context));
    case 17: return context.BitwiseNot(GetCF(context));
    case 18: return context.BitwiseNot(GetNF(context));
    case 19: {
        Operand* notC = context.BitwiseNot(GetCF(context));
        return context.BitwiseOr(GetZF(context), notC);
    }
    case 20: {
        Operand* notZ = context.BitwiseNot(GetZF(context));
        return context.BitwiseAnd(GetCF(context), notZ);
    }
    case 21: return GetNF(context);
    case 22: return GetCF(context);
    case 23: return GetVF(context);
    case 30: return context.BitwiseOr(GetNF(context), GetZF(context));
    case 31: {
        Operand* orNZ = context.BitwiseOr(GetNF(context), GetZF(context));
        return context.BitwiseNot(orNZ);
    }
    // Codes 24 to 29, and values above 31, land here and take the answer the caller chose; -1
    // makes them true, like code 15.
    default: return context.Const(defaultCond);
    }
}

// Packs predicates 0..6, or the four flags with ccpr, into one byte of srcA and writes the word to
// dest. Only bits set in mask are replaced. With byteSel 1, mask 0x03, predicate 0 true, predicate
// 1 false and srcA 0xAAAAAAAA, the result is 0xAAAAA9AA.
void EmitP2r(EmitterContext& context, Operand* srcA, Operand* dest, Operand* mask, std::uint32_t byteSel, bool ccpr) {
    const std::uint32_t shift = (byteSel & 3u) * 8;
    Operand* byteMask = context.Const(0xFF);
    // Without this, higher mask bits would spill into neighbouring bytes: 0x1FF with byteSel 0
    // would also replace bit 8.
    mask = context.BitwiseAnd(mask, byteMask);

    Operand* insert = context.Const(0);
    // Bit 7, or bits 4 to 7 with ccpr, has no source and stays 0 in insert, so a mask bit there
    // clears that bit of srcA.
    const int count = ccpr ? 4 : 7;
    for (int k = 0; k < count; k++) {
        Operand* source = ccpr ? GetFlag(context, k) : GetPred(context, static_cast<std::uint32_t>(k));
        Operand* bit = context.Const(1u << (shift + static_cast<std::uint32_t>(k)));
        Operand* zero = context.Const(0);
        // The source is all ones or zero, so the select reduces it to the single bit that belongs
        // at this place.
        Operand* selected = context.ConditionalSelect(source, bit, zero);
        insert = context.BitwiseOr(insert, selected);
    }

    Operand* shiftAmount = context.Const(shift);
    Operand* shiftedMask = context.ShiftLeft(mask, shiftAmount);
    // The kept and inserted parts use complementary masks, so no bit is set in both and the final
    // or simply joins them.
    Operand* keepMask = context.BitwiseNot(shiftedMask);
    Operand* kept = context.BitwiseAnd(srcA, keepMask);
    Operand* inserted = context.BitwiseAnd(insert, shiftedMask);
    Operand* res = context.BitwiseOr(kept, inserted);
    context.Copy(dest, res);
}

// The reverse of EmitP2r: spreads one byte of value over predicates 0..6, or over the four flags
// with ccpr. The mask always counts from bit 0, and only the value bits move with byteSel. With
// byteSel 2, value 0x00050000 and mask 0x07, predicates 0 and 2 become true, 1 becomes false, and
// 3 to 6 keep their values.
void EmitR2p(EmitterContext& context, Operand* value, Operand* mask, std::uint32_t byteSel, bool ccpr) {
    const std::uint32_t shift = (byteSel & 3u) * 8;
    const int count = ccpr ? 4 : 7;
    for (int k = 0; k < count; k++) {
        Operand* maskBit = context.Const(1u << static_cast<std::uint32_t>(k));
        Operand* maskedBit = context.BitwiseAnd(mask, maskBit);
        Operand* zero = context.Const(0);
        // The comparison yields a truth value, which both the select and the predicates need; the
        // masked bit alone would not be one.
        Operand* isSelected = context.ICompareNotEqual(maskedBit, zero);
        Operand* valueBit = context.Const(1u << (shift + static_cast<std::uint32_t>(k)));
        Operand* maskedValue = context.BitwiseAnd(value, valueBit);
        Operand* zeroValue = context.Const(0);
        Operand* bit = context.ICompareNotEqual(maskedValue, zeroValue);
        Operand* target = ccpr ? GetFlag(context, k) : GetPred(context, static_cast<std::uint32_t>(k));
        // The mask may be known only when the shader runs, so the copy is always emitted, and an
        // unselected target gets its own value back.
        Operand* res = context.ConditionalSelect(isSelected, bit, target);
        context.Copy(target, res);
    }
}

// ---- Emitters ----------------------------------------------------------------------------

namespace {

// A condition written to a register: all ones or zero, or 1.0f and 0.0f with bval.
void WriteCondition(EmitterContext& context, std::uint32_t rd, Operand* res, bool bval) {
    // Without bval the truth value is written as it stands, so res must already be 0 or all ones.
    if (bval) {
        Operand* one = context.Const(0x3F800000);
        Operand* zero = context.Const(0);
        res = context.ConditionalSelect(res, one, zero);
    }
    Operand* dest = GetGpr(context, rd);
    context.Copy(dest, res);
}

}  // namespace

void Cset(EmitterContext& context) {
    InstCset op = context.GetOp<InstCset>();
    // The -1 makes a code without a case count as true, leaving the outcome to the predicate and
    // the boolean operation.
    Operand* res = GetCondition(context, op.Ccc(), -1);
    Operand* pred = InstEmitHelper::GetPredicate(context, static_cast<int>(op.SrcPred()), op.SrcPredInv());
    res = InstEmitAluHelper::GetPredLogicalOp(context, op.BoolOp(), res, pred);
    WriteCondition(context, op.Dest(), res, op.BVal());
}

void Csetp(EmitterContext& context) {
    InstCsetp op = context.GetOp<InstCsetp>();
    Operand* p0Res = GetCondition(context, op.Ccc(), -1);
    // The complement is taken before the predicate is applied, so the two results need not be
    // opposites: an AND with a false predicate makes both false.
    Operand* p1Res = context.BitwiseNot(p0Res);
    Operand* pred = InstEmitHelper::GetPredicate(context, static_cast<int>(op.SrcPred()), op.SrcPredInv());
    p0Res = InstEmitAluHelper::GetPredLogicalOp(context, op.BoolOp(), p0Res, pred);
    p1Res = InstEmitAluHelper::GetPredLogicalOp(context, op.BoolOp(), p1Res, pred);
    // Both results are complete before the first copy. The source predicate may also be a
    // destination, and writing it earlier would change the second result. If both destinations
    // name the same predicate, the second copy decides its value.
    Operand* first = GetPred(context, op.DestPred());
    context.Copy(first, p0Res);
    Operand* second = GetPred(context, op.DestPredInv());
    context.Copy(second, p1Res);
}

namespace {

// A predicate register, with its complement when inverted.
Operand* ReadPredicate(EmitterContext& context, std::uint32_t index, bool invert) {
    // Without invert the caller gets the register operand itself and not a snapshot, so it must be
    // used before that predicate is written.
    Operand* pred = GetPred(context, index);
    if (invert) {
        pred = context.BitwiseNot(pred);
    }
    return pred;
}

}  // namespace

// Evaluates (A op B) op C, where the two operations are chosen separately and each predicate can
// be inverted on its own.
void Pset(EmitterContext& context) {
    InstPset op = context.GetOp<InstPset>();
    Operand* srcA = ReadPredicate(context, op.Src0Pred(), op.Src0PredInv());
    Operand* srcB = ReadPredicate(context, op.Src1Pred(), op.Src1PredInv());
    Operand* srcC = ReadPredicate(context, op.SrcPred(), op.SrcPredInv());
    Operand* res = InstEmitAluHelper::GetPredLogicalOp(context, op.BoolOpAB(), srcA, srcB);
    res = InstEmitAluHelper::GetPredLogicalOp(context, op.BoolOpC(), res, srcC);
    WriteCondition(context, op.Dest(), res, op.BVal());
}

void Psetp(EmitterContext& context) {
    InstPsetp op = context.GetOp<InstPsetp>();
    Operand* srcA = ReadPredicate(context, op.Src0Pred(), op.Src0PredInv());
    Operand* srcB = ReadPredicate(context, op.Src1Pred(), op.Src1PredInv());
    Operand* p0Res = InstEmitAluHelper::GetPredLogicalOp(context, op.BoolOpAB(), srcA, srcB);
    // Only the A and B part is inverted, and C is then applied to both forms alike. With A and B
    // true under AND and C false under AND, both destinations become false.
    Operand* p1Res = context.BitwiseNot(p0Res);
    Operand* srcC = InstEmitHelper::GetPredicate(context, static_cast<int>(op.SrcPred()), op.SrcPredInv());
    p0Res = InstEmitAluHelper::GetPredLogicalOp(context, op.BoolOpC(), p0Res, srcC);
    p1Res = InstEmitAluHelper::GetPredLogicalOp(context, op.BoolOpC(), p1Res, srcC);
    // The writes come last for the same reason as in Csetp: A, B or C may name a predicate that is
    // also a destination.
    Operand* first = GetPred(context, op.DestPred());
    context.Copy(first, p0Res);
    Operand* second = GetPred(context, op.DestPredInv());
    context.Copy(second, p1Res);
}

void P2rR(EmitterContext& context) {
    InstP2rR op = context.GetOp<InstP2rR>();
    // SrcA supplies the bits that stay; dest is not read, so its old contents are lost unless it
    // is the same register.
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* dest = GetGpr(context, op.Dest());
    Operand* mask = GetGpr(context, op.SrcB());
    EmitP2r(context, srcA, dest, mask, op.ByteSel(), op.Ccpr());
}

void P2rI(EmitterContext& context) {
    InstP2rI op = context.GetOp<InstP2rI>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* dest = GetGpr(context, op.Dest());
    // Only the low byte of the immediate counts, since EmitP2r masks off the rest.
    Operand* mask = context.Const(op.Imm20());
    EmitP2r(context, srcA, dest, mask, op.ByteSel(), op.Ccpr());
}

void P2rC(EmitterContext& context) {
    InstP2rC op = context.GetOp<InstP2rC>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* dest = GetGpr(context, op.Dest());
    Operand* mask = GetCbuf(context, op);
    EmitP2r(context, srcA, dest, mask, op.ByteSel(), op.Ccpr());
}

void R2pR(EmitterContext& context) {
    InstR2pR op = context.GetOp<InstR2pR>();
    // SrcA carries the bits to unpack and SrcB says which predicates or flags take them.
    Operand* value = GetGpr(context, op.SrcA());
    Operand* mask = GetGpr(context, op.SrcB());
    EmitR2p(context, value, mask, op.ByteSel(), op.Ccpr());
}

void R2pI(EmitterContext& context) {
    InstR2pI op = context.GetOp<InstR2pI>();
    Operand* value = GetGpr(context, op.SrcA());
    // EmitR2p tests bits 0..6 of the mask, or 0..3 with ccpr, so the upper bits of the immediate
    // have no effect.
    Operand* mask = GetImm20(context, op.Imm20());
    EmitR2p(context, value, mask, op.ByteSel(), op.Ccpr());
}

void R2pC(EmitterContext& context) {
    InstR2pC op = context.GetOp<InstR2pC>();
    Operand* value = GetGpr(context, op.SrcA());
    Operand* mask = GetCbuf(context, op);
    EmitR2p(context, value, mask, op.ByteSel(), op.Ccpr());
}

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
