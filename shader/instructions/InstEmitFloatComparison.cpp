// FSET, FSETP, FCMP, DSET and DSETP, and the FP comparison the half-precision and Ampere
// comparisons share.

#include "shader/decoders/InstViews.h"
#include "shader/instructions/InstEmit.h"
#include "shader/instructions/InstEmitAluHelper.h"
#include "shader/instructions/InstEmitFloat.h"
#include "shader/instructions/InstEmitHelper.h"
#include "shader/instructions/InstEmitOperands.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

using namespace Decoders;

namespace {

// Turns floating-point compare instructions into IR that yields a boolean mask, -1 for true and 0
// for false, and sends it to a register, to two predicates or into a select. The handlers at the
// bottom fetch operands from registers, immediates or constant buffers and pass them to the shared
// Emit bodies. The set bodies apply abs and neg, call GetFPComparison and merge the mask with a
// source predicate, while FCMP uses the mask directly to choose a value. An Operand* stands for a
// value in the generated code, so the C++ branches here depend on instruction fields and not on
// shader data.
int Idx(std::uint32_t index) { return static_cast<int>(index); }

// Absolute value goes first, so with both flags set the result is -|x|: 3 and -3 both give -3. In
// the other order the absolute value would undo the negation. With neither flag set the operand
// comes back as it is and no IR is emitted.
Operand* AbsNeg(EmitterContext& context, Operand* value, bool absolute, bool negate, Instruction fpType) {
    if (absolute) {
        value = context.FPAbsolute(value, fpType);
    }
    if (negate) {
        value = context.FPNegate(value, fpType);
    }
    return value;
}

// Works for a view that offers CbufSlot() and CbufOffset(), which lets the FP64 set and
// set-predicate forms share it. The FP32 forms hand the whole view to GetCbuf instead.
template <class View>
Operand* GetDoubleCbufOf(EmitterContext& context, const View& op) {
    return GetDoubleCbuf(context, static_cast<int>(op.CbufSlot()), static_cast<int>(op.CbufOffset()));
}

}  // namespace

// ---- Shared bodies -----------------------------------------------------------------------

Operand* GetFPComparison(EmitterContext& context, FComp cond, Operand* srcA, Operand* srcB, Instruction fpType) {
    // Only four bits count. The low three choose the relation, and bit 3 marks the variant that
    // also holds when an operand is NaN.
    const auto code = static_cast<std::uint32_t>(cond) & 0xFu;
    // True is -1 and not 1 because callers combine and invert masks bitwise: ~(-1) is 0, whereas
    // ~1 would still be nonzero.
    if (code == static_cast<std::uint32_t>(FComp::T)) {
        return context.Const(-1);
    }
    if (code == static_cast<std::uint32_t>(FComp::F)) {
        return context.Const(0);
    }
    // These two conditions ask only whether a NaN is present, so no relation is emitted. With srcA
    // NaN and srcB 1.0 the OR gives -1, which is the answer for Nan, and Num inverts it to 0.
    if (code == static_cast<std::uint32_t>(FComp::Nan) || code == static_cast<std::uint32_t>(FComp::Num)) {
        Operand* nanA = context.IsNan(srcA, fpType);
        Operand* nanB = context.IsNan(srcB, fpType);
        Operand* res = context.BitwiseOr(nanA, nanB);
        if (code == static_cast<std::uint32_t>(FComp::Num)) {
            res = context.BitwiseNot(res);
        }
        return res;
    }

    // The order follows the low three bits of the code, starting at 1. Bit 0 means less, bit 1
    // equal and bit 2 greater, so 3 is less or equal, 5 is less or greater (not equal) and 6 is
    // greater or equal. Reordering the entries breaks this mapping.
    static constexpr Instruction Compares[] = {
        Instruction::CompareLess,    Instruction::CompareEqual,    Instruction::CompareLessOrEqual,
        Instruction::CompareGreater, Instruction::CompareNotEqual, Instruction::CompareGreaterOrEqual,
    };
    // The returns above must already have taken the codes whose low bits are 0 or 7: 0 would wrap
    // to a huge index, and 7 would give 6, one past the table. Code 12 works out as 12 & 7 = 4,
    // row 3, CompareGreater, and its bit 3 then adds the NaN tests.
    const std::uint32_t row = (code & 7u) - 1u;
    Operand* res = context.Local();
    // The precision is ORed into the opcode, so one table serves FP32 and FP64. Both operands must
    // already have the type that fpType names.
    res = context.Add(Compares[row] | fpType, res, {srcA, srcB});
    // Relations such as less and equal are false when an operand is NaN, so this variant has to OR
    // in both NaN tests. For less with srcA NaN, the compare gives 0, the test on srcA gives -1,
    // and the result is -1.
    if ((code & 8u) != 0) {
        Operand* nanA = context.IsNan(srcA, fpType);
        res = context.BitwiseOr(res, nanA);
        Operand* nanB = context.IsNan(srcB, fpType);
        res = context.BitwiseOr(res, nanB);
    }
    return res;
}

// isFP64 affects only how the sources are modified and compared. The result is one 32-bit register
// in either case, holding a mask or a float as boolFloat selects.
void EmitFset(EmitterContext& context, FComp cond, BoolOp logicOp, Operand* srcA, Operand* srcB, int srcPred,
              bool srcPredInv, int rd, bool absoluteA, bool absoluteB, bool negateA, bool negateB, bool boolFloat,
              bool writeCC, bool isFP64) {
    const Instruction fpType = isFP64 ? Instruction::FP64 : Instruction::FP32;
    srcA = AbsNeg(context, srcA, absoluteA, negateA, fpType);
    srcB = AbsNeg(context, srcB, absoluteB, negateB, fpType);
    Operand* cmp = GetFPComparison(context, cond, srcA, srcB, fpType);
    Operand* pred = InstEmitHelper::GetPredicate(context, srcPred, srcPredInv);
    Operand* res = InstEmitAluHelper::GetPredLogicalOp(context, logicOp, cmp, pred);
    Operand* dest = GetGpr(context, static_cast<std::uint32_t>(rd));
    // The mask is stored unchanged, so true reads back as 0xFFFFFFFF, and the flags are derived
    // from it as an integer.
    if (!boolFloat) {
        context.Copy(dest, res);
        InstEmitAluHelper::SetZnFlags(context, res, writeCC, false);
        return;
    }
    Operand* one = context.ConstF(1.0f);
    // The integer constant 0 has the same bits as +0.0f, so it can serve as the float zero of the
    // select.
    Operand* zero = context.Const(0);
    Operand* value = context.ConditionalSelect(res, one, zero);
    context.Copy(dest, value);
    // The stored value is 1.0f or 0.0f in single precision even for DSET, hence FP32 here and not
    // fpType.
    InstEmitAluHelper::SetFPZnFlags(context, value, writeCC, Instruction::FP32);
}

void EmitFsetp(EmitterContext& context, FComp cond, BoolOp logicOp, Operand* srcA, Operand* srcB, int srcPred,
               bool srcPredInv, int destPred, int destPredInv, bool absoluteA, bool absoluteB, bool negateA,
               bool negateB, bool /*writeCC*/, bool isFP64) {
    const Instruction fpType = isFP64 ? Instruction::FP64 : Instruction::FP32;
    srcA = AbsNeg(context, srcA, absoluteA, negateA, fpType);
    srcB = AbsNeg(context, srcB, absoluteB, negateB, fpType);
    Operand* cmp = GetFPComparison(context, cond, srcA, srcB, fpType);
    // The second predicate receives (!cmp op pred), which is not the inverse of the first result.
    // With cmp true, pred false and an AND, the first is true & false and the second is false &
    // false, so both end up false.
    Operand* ncmp = context.BitwiseNot(cmp);
    Operand* pred = InstEmitHelper::GetPredicate(context, srcPred, srcPredInv);
    Operand* res = InstEmitAluHelper::GetPredLogicalOp(context, logicOp, cmp, pred);
    Operand* nres = InstEmitAluHelper::GetPredLogicalOp(context, logicOp, ncmp, pred);
    Operand* dest = GetPred(context, static_cast<std::uint32_t>(destPred));
    // Both results are computed before either predicate is written, so a destPred equal to srcPred
    // cannot disturb the second one. If the two destinations are the same predicate, the inverted
    // result is written last and stays.
    context.Copy(dest, res);
    Operand* destInv = GetPred(context, static_cast<std::uint32_t>(destPredInv));
    context.Copy(destInv, nres);
}

// Compares srcC with zero and picks srcA when the condition holds, srcB otherwise. Only srcC is
// interpreted as a float; the chosen value is copied without modification. For a greater-than
// condition, srcC = 2.0 selects srcA and srcC = -1.0 selects srcB.
void EmitFcmp(EmitterContext& context, FComp cond, Operand* srcA, Operand* srcB, Operand* srcC, int rd) {
    Operand* zero = context.Const(0);
    Operand* cmp = GetFPComparison(context, cond, srcC, zero, Instruction::FP32);
    Operand* res = context.ConditionalSelect(cmp, srcA, srcB);
    Operand* dest = GetGpr(context, static_cast<std::uint32_t>(rd));
    context.Copy(dest, res);
}

// ---- FSET, DSET --------------------------------------------------------------------------

template <class View>
void EmitFsetView(EmitterContext& context, const View& op, Operand* srcA, Operand* srcB, bool isFP64) {
    // The view type is a template parameter, so the register, immediate and constant forms only
    // need accessors with these names. AbsB and NegB apply to an immediate or constant srcB too.
    EmitFset(context, op.FComp(), op.BoolOp(), srcA, srcB, Idx(op.SrcPred()), op.SrcPredInv(), Idx(op.Dest()),
             op.AbsA(), op.AbsB(), op.NegA(), op.NegB(), op.BVal(), op.WriteCC(), isFP64);
}

void FsetR(EmitterContext& context) {
    InstFsetR op = context.GetOp<InstFsetR>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetGpr(context, op.SrcB());
    EmitFsetView(context, op, srcA, srcB, false);
}

void FsetI(EmitterContext& context) {
    InstFsetI op = context.GetOp<InstFsetI>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetFPImm20(context, op.Imm20());
    EmitFsetView(context, op, srcA, srcB, false);
}

void FsetC(EmitterContext& context) {
    InstFsetC op = context.GetOp<InstFsetC>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetCbuf(context, op);
    EmitFsetView(context, op, srcA, srcB, false);
}

void DsetR(EmitterContext& context) {
    InstDsetR op = context.GetOp<InstDsetR>();
    // The operands have to be fetched as doubles because the true passed below selects the FP64
    // opcodes; GetGpr would deliver only one 32-bit register.
    Operand* srcA = GetDoubleReg(context, op.SrcA());
    Operand* srcB = GetDoubleReg(context, op.SrcB());
    EmitFsetView(context, op, srcA, srcB, true);
}

void DsetI(EmitterContext& context) {
    InstDsetI op = context.GetOp<InstDsetI>();
    Operand* srcA = GetDoubleReg(context, op.SrcA());
    Operand* srcB = GetDoubleImm20(context, op.Imm20());
    EmitFsetView(context, op, srcA, srcB, true);
}

void DsetC(EmitterContext& context) {
    InstDsetC op = context.GetOp<InstDsetC>();
    Operand* srcA = GetDoubleReg(context, op.SrcA());
    Operand* srcB = GetDoubleCbufOf(context, op);
    EmitFsetView(context, op, srcA, srcB, true);
}

// ---- FSETP, DSETP ------------------------------------------------------------------------

template <class View>
void EmitFsetpView(EmitterContext& context, const View& op, Operand* srcA, Operand* srcB, bool writeCC, bool isFP64) {
    // writeCC comes from the caller and not from op: the FSETP forms read it from their view, the
    // DSETP forms pass false.
    EmitFsetp(context, op.FComp(), op.BoolOp(), srcA, srcB, Idx(op.SrcPred()), op.SrcPredInv(), Idx(op.DestPred()),
              Idx(op.DestPredInv()), op.AbsA(), op.AbsB(), op.NegA(), op.NegB(), writeCC, isFP64);
}

void FsetpR(EmitterContext& context) {
    InstFsetpR op = context.GetOp<InstFsetpR>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetGpr(context, op.SrcB());
    EmitFsetpView(context, op, srcA, srcB, op.WriteCC(), false);
}

void FsetpI(EmitterContext& context) {
    InstFsetpI op = context.GetOp<InstFsetpI>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetFPImm20(context, op.Imm20());
    EmitFsetpView(context, op, srcA, srcB, op.WriteCC(), false);
}

void FsetpC(EmitterContext& context) {
    InstFsetpC op = context.GetOp<InstFsetpC>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetCbuf(context, op);
    EmitFsetpView(context, op, srcA, srcB, op.WriteCC(), false);
}

void DsetpR(EmitterContext& context) {
    InstDsetpR op = context.GetOp<InstDsetpR>();
    Operand* srcA = GetDoubleReg(context, op.SrcA());
    Operand* srcB = GetDoubleReg(context, op.SrcB());
    EmitFsetpView(context, op, srcA, srcB, false, true);
}

void DsetpI(EmitterContext& context) {
    InstDsetpI op = context.GetOp<InstDsetpI>();
    Operand* srcA = GetDoubleReg(context, op.SrcA());
    Operand* srcB = GetDoubleImm20(context, op.Imm20());
    EmitFsetpView(context, op, srcA, srcB, false, true);
}

void DsetpC(EmitterContext& context) {
    InstDsetpC op = context.GetOp<InstDsetpC>();
    Operand* srcA = GetDoubleReg(context, op.SrcA());
    Operand* srcB = GetDoubleCbufOf(context, op);
    EmitFsetpView(context, op, srcA, srcB, false, true);
}

// ---- FCMP --------------------------------------------------------------------------------

void FcmpR(EmitterContext& context) {
    InstFcmpR op = context.GetOp<InstFcmpR>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetGpr(context, op.SrcB());
    Operand* srcC = GetGpr(context, op.SrcC());
    EmitFcmp(context, op.FComp(), srcA, srcB, srcC, Idx(op.Dest()));
}

void FcmpI(EmitterContext& context) {
    InstFcmpI op = context.GetOp<InstFcmpI>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetFPImm20(context, op.Imm20());
    Operand* srcC = GetGpr(context, op.SrcC());
    EmitFcmp(context, op.FComp(), srcA, srcB, srcC, Idx(op.Dest()));
}

void FcmpC(EmitterContext& context) {
    InstFcmpC op = context.GetOp<InstFcmpC>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetCbuf(context, op);
    Operand* srcC = GetGpr(context, op.SrcC());
    EmitFcmp(context, op.FComp(), srcA, srcB, srcC, Idx(op.Dest()));
}

void FcmpRc(EmitterContext& context) {
    InstFcmpRc op = context.GetOp<InstFcmpRc>();
    Operand* srcA = GetGpr(context, op.SrcA());
    // The roles shift in this form: the register in the SrcC field becomes the value chosen when
    // the condition fails, and the constant-buffer word is what gets compared with zero.
    Operand* srcB = GetGpr(context, op.SrcC());
    Operand* srcC = GetCbuf(context, op);
    EmitFcmp(context, op.FComp(), srcA, srcB, srcC, Idx(op.Dest()));
}

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
