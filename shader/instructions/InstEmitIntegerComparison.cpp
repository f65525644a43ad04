// ICMP, ISET and ISETP, and the integer compare builders the video and Ampere emitters share.

#include <fmt/format.h>

#include "shader/decoders/InstViews.h"
#include "shader/instructions/InstEmit.h"
#include "shader/instructions/InstEmitAluHelper.h"
#include "shader/instructions/InstEmitHelper.h"
#include "shader/instructions/InstEmitOperands.h"
#include "shader/instructions/InstEmitShared.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

using namespace Decoders;
using IntermediateRepresentation::Instruction;

namespace {

// Builds the IR for integer compares and for the three uses made of the outcome: picking one of
// two operands, writing a mask or float to a register, and writing a pair of predicates. An
// emitter decodes its view, fetches operands from registers, an immediate or a constant buffer,
// and passes them to EmitIcmp, EmitIset or EmitIsetp. These call GetIntComparison, or, for ISET
// and ISETP with the extended bit, GetIntComparisonExtended. The extended form reads the carry and
// zero flags, so an earlier instruction must have set them from the lower words. True is -1 and
// false is 0, so bitwise operations can combine conditions.
std::string UnexpectedCondition(IComp cond) { return fmt::format("Unexpected condition \"{}\".", EnumToString(cond)); }

}  // namespace

// F and T ignore both operands and yield constants; true is -1 rather than 1 so that the
// BitwiseNot in EmitIsetp turns it into 0. Only the four ordering conditions depend on isSigned,
// since equality is the same for either reading of the bits. For 0xFFFFFFFF against 1, Lt holds
// when signed (-1 < 1) and fails when unsigned.
Operand* GetIntComparison(EmitterContext& context, IComp cond, Operand* srcA, Operand* srcB, bool isSigned) {
    Instruction inst{};
    switch (cond) {
    case IComp::F: return context.Const(0);
    case IComp::T: return context.Const(-1);
    case IComp::Lt: inst = isSigned ? Instruction::CompareLess : Instruction::CompareLessU32; break;
    case IComp::Eq: inst = Instruction::CompareEqual; break;
    case IComp::Le: inst = isSigned ? Instruction::CompareLessOrEqual : Instruction::CompareLessOrEqualU32; break;
    case IComp::Gt: inst = isSigned ? Instruction::CompareGreater : Instruction::CompareGreaterU32; break;
    case IComp::Ne: inst = Instruction::CompareNotEqual; break;
    case IComp::Ge: inst = isSigned ? Instruction::CompareGreaterOrEqual : Instruction::CompareGreaterOrEqualU32; break;
    // Control must not go on from here: inst still has its initial value, and the code after the
    // switch would emit it.
    default: ThrowInvalidOperation(UnexpectedCondition(cond));
    }
    Operand* res = context.Local();
    return context.Add(inst, res, {srcA, srcB});
}

// Compares the high words and lets the flags of the low-word subtraction settle a tie. CF set
// means the low subtraction did not borrow (low A >= low B, unsigned), and ZF set means the low
// words were equal. Example: 0x1_00000002 against 0x1_00000005 has equal high words, and 2 - 5
// borrows, so CF is clear and Lt is true while Gt and Ge are false.
Operand* GetIntComparisonExtended(EmitterContext& context, IComp cond, Operand* srcA, Operand* srcB, bool isSigned) {
    // Signedness matters only for the strict compare of the high words; the low words are judged
    // by the flags alone. As a lambda, the compare is emitted only in the cases that call it.
    auto less = [&]() {
        return isSigned ? context.ICompareLess(srcA, srcB) : context.ICompareLessUnsigned(srcA, srcB);
    };
    auto greater = [&]() {
        return isSigned ? context.ICompareGreater(srcA, srcB) : context.ICompareGreaterUnsigned(srcA, srcB);
    };
    switch (cond) {
    case IComp::F: return context.Const(0);
    case IComp::T: return context.Const(-1);
    case IComp::Lt: {
        Operand* carry = GetCF(context);
        Operand* notCarry = context.BitwiseNot(carry);
        Operand* equal = context.ICompareEqual(srcA, srcB);
        Operand* lowerBelow = context.BitwiseAnd(equal, notCarry);
        Operand* lt = less();
        return context.BitwiseOr(lt, lowerBelow);
    }
    // Both halves must match, so a clear ZF makes the result false even when the high words are
    // equal.
    case IComp::Eq: {
        Operand* equal = context.ICompareEqual(srcA, srcB);
        Operand* zero = GetZF(context);
        return context.BitwiseAnd(equal, zero);
    }
    // With equal high words, the low part passes if it was equal (ZF) or borrowed (CF clear). CF
    // alone would miss equality, because 5 - 5 leaves no borrow.
    case IComp::Le: {
        Operand* carry = GetCF(context);
        Operand* notCarry = context.BitwiseNot(carry);
        Operand* zero = GetZF(context);
        Operand* lowerAtMost = context.BitwiseOr(zero, notCarry);
        Operand* equal = context.ICompareEqual(srcA, srcB);
        Operand* equalAndLower = context.BitwiseAnd(equal, lowerAtMost);
        Operand* lt = less();
        return context.BitwiseOr(lt, equalAndLower);
    }
    // CF is also set when the low words are equal, so ZF has to be clear as well for the low part
    // to count as above.
    case IComp::Gt: {
        Operand* zero = GetZF(context);
        Operand* notZero = context.BitwiseNot(zero);
        Operand* carry = GetCF(context);
        Operand* lowerAbove = context.BitwiseAnd(notZero, carry);
        Operand* equal = context.ICompareEqual(srcA, srcB);
        Operand* equalAndLower = context.BitwiseAnd(equal, lowerAbove);
        Operand* gt = greater();
        return context.BitwiseOr(gt, equalAndLower);
    }
    case IComp::Ne: {
        Operand* notEqual = context.ICompareNotEqual(srcA, srcB);
        Operand* zero = GetZF(context);
        Operand* notZero = context.BitwiseNot(zero);
        return context.BitwiseOr(notEqual, notZero);
    }
    // CF already covers both above and equal in the low words, so ZF is not needed here.
    case IComp::Ge: {
        Operand* equal = context.ICompareEqual(srcA, srcB);
        Operand* carry = GetCF(context);
        Operand* equalAndLower = context.BitwiseAnd(equal, carry);
        Operand* gt = greater();
        return context.BitwiseOr(gt, equalAndLower);
    }
    default: ThrowArgument(UnexpectedCondition(cond));
    }
}

// Tests srcC against zero and selects srcA when the condition holds, else srcB. With Lt and srcC =
// 0xFFFFFFFD, the signed form sees -3 and takes srcA; the unsigned form can never be below zero
// and takes srcB.
void EmitIcmp(EmitterContext& context, IComp cond, Operand* srcA, Operand* srcB, Operand* srcC, int rd, bool isSigned) {
    Operand* zero = context.Const(0);
    Operand* cmpRes = GetIntComparison(context, cond, srcC, zero, isSigned);
    Operand* res = context.ConditionalSelect(cmpRes, srcA, srcB);
    Operand* dest = GetGpr(context, static_cast<std::uint32_t>(rd));
    context.Copy(dest, res);
}

void EmitIset(EmitterContext& context, IComp cond, BoolOp logicOp, Operand* srcA, Operand* srcB, int srcPred,
              bool srcPredInv, int rd, bool boolFloat, bool isSigned, bool extended, bool writeFlags) {
    Operand* res = extended ? GetIntComparisonExtended(context, cond, srcA, srcB, isSigned)
                            : GetIntComparison(context, cond, srcA, srcB, isSigned);
    Operand* pred = InstEmitHelper::GetPredicate(context, srcPred, srcPredInv);
    // The predicate is merged before the float conversion, while res is still a mask that bitwise
    // logic can work on.
    res = InstEmitAluHelper::GetPredLogicalOp(context, logicOp, res, pred);

    Operand* dest = GetGpr(context, static_cast<std::uint32_t>(rd));
    if (!boolFloat) {
        context.Copy(dest, res);
        // Flags come from res, not from the destination register, so they describe the computed
        // value whichever register rd names.
        InstEmitAluHelper::SetZnFlags(context, res, writeFlags, extended);
        return;
    }
    // The bit pattern of 1.0f, so a true result becomes 1.0 and a false one 0.0 in the float form.
    Operand* one = context.Const(0x3F800000);
    Operand* zero = context.Const(0);
    res = context.ConditionalSelect(res, one, zero);
    context.Copy(dest, res);
    InstEmitAluHelper::SetFPZnFlags(context, res, writeFlags);
}

// Writes the condition and its negation, each merged with the same source predicate. The two
// outputs are therefore not always opposites: with And and a false predicate both become false,
// and with Or and a true predicate both become true.
void EmitIsetp(EmitterContext& context, IComp cond, BoolOp logicOp, Operand* srcA, Operand* srcB, int srcPred,
               bool srcPredInv, int destPred, int destPredInv, bool isSigned, bool extended) {
    Operand* p0Res = extended ? GetIntComparisonExtended(context, cond, srcA, srcB, isSigned)
                              : GetIntComparison(context, cond, srcA, srcB, isSigned);
    // Has to be taken before p0Res is overwritten by the merge below, or the negation would cover
    // the source predicate too.
    Operand* p1Res = context.BitwiseNot(p0Res);
    Operand* pred = InstEmitHelper::GetPredicate(context, srcPred, srcPredInv);
    p0Res = InstEmitAluHelper::GetPredLogicalOp(context, logicOp, p0Res, pred);
    p1Res = InstEmitAluHelper::GetPredLogicalOp(context, logicOp, p1Res, pred);

    // Both results are computed before either predicate is written, so a destination may be the
    // same register as the source predicate. If both destinations name one register, the second
    // copy wins.
    Operand* first = GetPred(context, static_cast<std::uint32_t>(destPred));
    context.Copy(first, p0Res);
    Operand* second = GetPred(context, static_cast<std::uint32_t>(destPredInv));
    context.Copy(second, p1Res);
}

// ---- Emitters ----------------------------------------------------------------------------

void IcmpR(EmitterContext& context) {
    InstIcmpR op = context.GetOp<InstIcmpR>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetGpr(context, op.SrcB());
    Operand* srcC = GetGpr(context, op.SrcC());
    EmitIcmp(context, op.IComp(), srcA, srcB, srcC, static_cast<int>(op.Dest()), op.Signed());
}

void IcmpI(EmitterContext& context) {
    InstIcmpI op = context.GetOp<InstIcmpI>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetImm20(context, op.Imm20());
    Operand* srcC = GetGpr(context, op.SrcC());
    EmitIcmp(context, op.IComp(), srcA, srcB, srcC, static_cast<int>(op.Dest()), op.Signed());
}

void IcmpC(EmitterContext& context) {
    InstIcmpC op = context.GetOp<InstIcmpC>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetCbuf(context, op);
    Operand* srcC = GetGpr(context, op.SrcC());
    EmitIcmp(context, op.IComp(), srcA, srcB, srcC, static_cast<int>(op.Dest()), op.Signed());
}

// The roles are swapped against IcmpC: the constant buffer supplies the value tested against zero,
// and the register in the SrcC field supplies the value selected when the test fails.
void IcmpRc(EmitterContext& context) {
    InstIcmpRc op = context.GetOp<InstIcmpRc>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetGpr(context, op.SrcC());
    Operand* srcC = GetCbuf(context, op);
    EmitIcmp(context, op.IComp(), srcA, srcB, srcC, static_cast<int>(op.Dest()), op.Signed());
}

namespace {

// Shared by the register, immediate and constant-buffer forms, which differ only in srcB. The
// caller has already fetched srcB, so its IR comes before that of srcA. X selects the flag-based
// compare and BVal the float result.
template <class View>
void EmitIsetForm(EmitterContext& context, const View& op, Operand* srcB) {
    Operand* srcA = GetGpr(context, op.SrcA());
    EmitIset(context, op.IComp(), op.BoolOp(), srcA, srcB, static_cast<int>(op.SrcPred()), op.SrcPredInv(),
             static_cast<int>(op.Dest()), op.BVal(), op.Signed(), op.X(), op.WriteCC());
}

template <class View>
void EmitIsetpForm(EmitterContext& context, const View& op, Operand* srcB) {
    Operand* srcA = GetGpr(context, op.SrcA());
    EmitIsetp(context, op.IComp(), op.BoolOp(), srcA, srcB, static_cast<int>(op.SrcPred()), op.SrcPredInv(),
              static_cast<int>(op.DestPred()), static_cast<int>(op.DestPredInv()), op.Signed(), op.X());
}

}  // namespace

void IsetR(EmitterContext& context) {
    InstIsetR op = context.GetOp<InstIsetR>();
    EmitIsetForm(context, op, GetGpr(context, op.SrcB()));
}

void IsetI(EmitterContext& context) {
    InstIsetI op = context.GetOp<InstIsetI>();
    EmitIsetForm(context, op, GetImm20(context, op.Imm20()));
}

void IsetC(EmitterContext& context) {
    InstIsetC op = context.GetOp<InstIsetC>();
    EmitIsetForm(context, op, GetCbuf(context, op));
}

void IsetpR(EmitterContext& context) {
    InstIsetpR op = context.GetOp<InstIsetpR>();
    EmitIsetpForm(context, op, GetGpr(context, op.SrcB()));
}

void IsetpI(EmitterContext& context) {
    InstIsetpI op = context.GetOp<InstIsetpI>();
    EmitIsetpForm(context, op, GetImm20(context, op.Imm20()));
}

void IsetpC(EmitterContext& context) {
    InstIsetpC op = context.GetOp<InstIsetpC>();
    EmitIsetpForm(context, op, GetCbuf(context, op));
}

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
