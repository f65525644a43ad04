// HADD2, HMUL2, HFMA2, HSET2 and HSETP2: two binary16 lanes per register, computed in FP32.

#include "shader/decoders/InstViews.h"
#include "shader/instructions/InstEmit.h"
#include "shader/instructions/InstEmitAluHelper.h"
#include "shader/instructions/InstEmitFloat.h"
#include "shader/instructions/InstEmitHelper.h"
#include "shader/instructions/InstEmitOperands.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

using namespace Decoders;
using InstEmitHelper::FPAbsNeg;
using InstEmitHelper::GetHalfSrc;
using InstEmitHelper::GetHalfUnpacked;

namespace {

// Emits the arithmetic and comparisons that work on two half-precision lanes at once. The handlers
// widen each source into a HalfPair of FP32 operands, element 0 for the low lane and element 1 for
// the high one, and apply abs and neg at that point. The shared bodies then process the lanes
// separately and pack the results into one register, or write them to two predicates. HSET2 and
// HSETP2 take their lane masks from GetFPComparison, where -1 is true and 0 is false.
int Idx(std::uint32_t index) { return static_cast<int>(index); }

constexpr Instruction FP32 = Instruction::FP32;

// Register `index` as a pair by swizzle, then abs/neg per lane.
HalfPair RegPair(EmitterContext& context, std::uint32_t index, HalfSwizzle swizzle, bool absolute, bool negate) {
    // The modifiers must follow the unpacking, since they act on separate lanes. FPAbsNeg changes
    // the pair in place, which is why its result is not assigned.
    Operand* reg = GetGpr(context, index);
    HalfPair pair = GetHalfUnpacked(context, reg, swizzle);
    FPAbsNeg(context, pair, absolute, negate);
    return pair;
}

// The constant-buffer word as one FP32 number in both lanes, then abs/neg.
template <class View>
HalfPair CbufPair(EmitterContext& context, const View& op, bool absolute, bool negate) {
    Operand* word = GetCbuf(context, op);
    // Both lanes see the same constant: adding a buffer value of 2.0 to the lanes (1.0, 3.0) gives
    // (3.0, 5.0).
    HalfPair pair = GetHalfUnpacked(context, word, HalfSwizzle::F32);
    FPAbsNeg(context, pair, absolute, negate);
    return pair;
}

template <class View>
HalfPair LaneImmPair(EmitterContext& context, const View& op) {
    // Unlike the constant-buffer source, the two lanes can differ here, H0 for lane 0 and H1 for
    // lane 1. No abs or neg is applied to them.
    return GetHalfSrc(context, op.BimmH0(), op.BimmH1());
}

void WritePacked(EmitterContext& context, OFmt format, const HalfPair& results, int rd) {
    // Packing receives rd as well as the results and runs before the copy, so anything it reads
    // from that register is still the old content.
    Operand* value = InstEmitHelper::GetHalfPacked(context, format, results, rd);
    Operand* dest = GetGpr(context, static_cast<std::uint32_t>(rd));
    context.Copy(dest, value);
}

}  // namespace

// ---- Shared bodies -----------------------------------------------------------------------

void EmitHadd2Hmul2(EmitterContext& context, OFmt swizzle, const HalfPair& srcA, const HalfPair& srcB, bool isAdd,
                    int rd, bool saturate) {
    HalfPair res{};
    // Both lanes are finished before WritePacked touches the register, so rd may be the same
    // register as a source. There is no subtract path: a negated srcB turns a + b into a - b.
    for (std::size_t i = 0; i < res.size(); ++i) {
        res[i] = isAdd ? context.FPAdd(srcA[i], srcB[i], FP32) : context.FPMultiply(srcA[i], srcB[i], FP32);
        if (saturate) {
            // Saturation works on the FP32 lane before packing, so it affects the value that gets
            // converted and not the packed bits.
            res[i] = context.FPSaturate(res[i], FP32);
        }
    }
    WritePacked(context, swizzle, res, rd);
}

void EmitHfma2(EmitterContext& context, OFmt swizzle, const HalfPair& srcA, const HalfPair& srcB, const HalfPair& srcC,
               int rd, bool saturate) {
    HalfPair res{};
    for (std::size_t i = 0; i < res.size(); ++i) {
        // One fused operation, not a multiply followed by an add, so the product is not rounded on
        // its own before srcC is added.
        res[i] = context.FPFusedMultiplyAdd(srcA[i], srcB[i], srcC[i], FP32);
        if (saturate) {
            res[i] = context.FPSaturate(res[i], FP32);
        }
    }
    WritePacked(context, swizzle, res, rd);
}

void EmitHset2(EmitterContext& context, FComp cond, BoolOp logicOp, const HalfPair& srcA, const HalfPair& srcB,
               int srcPred, bool srcPredInv, int rd, bool boolFloat) {
    Operand* low = GetFPComparison(context, cond, srcA[0], srcB[0], FP32);
    Operand* high = GetFPComparison(context, cond, srcA[1], srcB[1], FP32);
    // One source predicate is merged into both lane masks. With an AND and a false predicate, both
    // lanes become false whatever the comparisons gave.
    Operand* pred = InstEmitHelper::GetPredicate(context, srcPred, srcPredInv);
    low = InstEmitAluHelper::GetPredLogicalOp(context, logicOp, low, pred);
    high = InstEmitAluHelper::GetPredLogicalOp(context, logicOp, high, pred);

    Operand* value = nullptr;
    if (boolFloat) {
        Operand* oneLow = context.ConstF(1.0f);
        Operand* zeroLow = context.Const(0);
        low = context.ConditionalSelect(low, oneLow, zeroLow);
        Operand* oneHigh = context.ConstF(1.0f);
        Operand* zeroHigh = context.Const(0);
        high = context.ConditionalSelect(high, oneHigh, zeroHigh);
        // Lane 0 goes into the low 16 bits. Since 1.0 is 0x3C00 in binary16, low true and high
        // false give 0x00003C00, and both true give 0x3C003C00.
        value = context.PackHalf2x16(low, high);
    } else {
        // A true lane is -1, all 32 bits set, so the low mask must be cut to 16 bits or it would
        // overwrite the high lane. The high mask needs no cut, as the shift drops its upper half.
        // Low true and high false give 0x0000FFFF; the reverse gives 0xFFFF0000.
        Operand* mask = context.Const(0xFFFF);
        Operand* lowBits = context.BitwiseAnd(low, mask);
        Operand* sixteen = context.Const(16);
        Operand* highBits = context.ShiftLeft(high, sixteen);
        value = context.BitwiseOr(lowBits, highBits);
    }
    Operand* dest = GetGpr(context, static_cast<std::uint32_t>(rd));
    context.Copy(dest, value);
}

void EmitHsetp2(EmitterContext& context, FComp cond, BoolOp logicOp, const HalfPair& srcA, const HalfPair& srcB,
                int srcPred, bool srcPredInv, int destPred, int destPredInv, bool hAnd) {
    Operand* first = GetFPComparison(context, cond, srcA[0], srcB[0], FP32);
    Operand* second = GetFPComparison(context, cond, srcA[1], srcB[1], FP32);
    // Without hAnd the two predicates report lane 0 and lane 1 separately. With it they report
    // "both lanes hold" and its inverse, so second must be derived after first has been
    // overwritten. Lanes true and false give first = 0 and second = -1.
    if (hAnd) {
        first = context.BitwiseAnd(first, second);
        second = context.BitwiseNot(first);
    }
    Operand* pred = InstEmitHelper::GetPredicate(context, srcPred, srcPredInv);
    Operand* res = InstEmitAluHelper::GetPredLogicalOp(context, logicOp, first, pred);
    // The source predicate is merged after the inversion, so the two results are not always
    // opposites: with an AND and a false predicate both are false, even when hAnd is set.
    Operand* resInv = InstEmitAluHelper::GetPredLogicalOp(context, logicOp, second, pred);
    Operand* dest = GetPred(context, static_cast<std::uint32_t>(destPred));
    // Both results exist before the first write, so a destination that is also the source
    // predicate does no harm. If destPred and destPredInv name the same predicate, the second copy
    // wins.
    context.Copy(dest, res);
    Operand* destInv = GetPred(context, static_cast<std::uint32_t>(destPredInv));
    context.Copy(destInv, resInv);
}

// ---- HADD2 -------------------------------------------------------------------------------

void Hadd2R(EmitterContext& context) {
    InstHadd2R op = context.GetOp<InstHadd2R>();
    // Each register operand has its own swizzle, so the lanes of A and B can be picked
    // independently before they are paired by index.
    HalfPair srcA = RegPair(context, op.SrcA(), op.ASwizzle(), op.AbsA(), op.NegA());
    HalfPair srcB = RegPair(context, op.SrcB(), op.BSwizzle(), op.AbsB(), op.NegB());
    EmitHadd2Hmul2(context, op.OFmt(), srcA, srcB, true, Idx(op.Dest()), op.Sat());
}

void Hadd2I(EmitterContext& context) {
    InstHadd2I op = context.GetOp<InstHadd2I>();
    HalfPair srcA = RegPair(context, op.SrcA(), op.ASwizzle(), op.AbsA(), op.NegA());
    HalfPair srcB = LaneImmPair(context, op);
    EmitHadd2Hmul2(context, op.OFmt(), srcA, srcB, true, Idx(op.Dest()), op.Sat());
}

void Hadd2C(EmitterContext& context) {
    InstHadd2C op = context.GetOp<InstHadd2C>();
    HalfPair srcA = RegPair(context, op.SrcA(), op.ASwizzle(), op.AbsA(), op.NegA());
    HalfPair srcB = CbufPair(context, op, op.AbsB(), op.NegB());
    EmitHadd2Hmul2(context, op.OFmt(), srcA, srcB, true, Idx(op.Dest()), op.Sat());
}

void Hadd232i(EmitterContext& context) {
    InstHadd232i op = context.GetOp<InstHadd232i>();
    HalfPair srcA = RegPair(context, op.SrcA(), op.ASwizzle(), false, op.NegA());
    // One 32-bit immediate supplies both lanes. This form reads no output format and no abs flag
    // from its view, so F16 packing and a plain srcA magnitude are fixed here.
    HalfPair srcB = GetHalfSrc(context, op.Imm32());
    EmitHadd2Hmul2(context, OFmt::F16, srcA, srcB, true, Idx(op.Dest()), op.Sat());
}

// ---- HMUL2 -------------------------------------------------------------------------------

void Hmul2R(EmitterContext& context) {
    InstHmul2R op = context.GetOp<InstHmul2R>();
    HalfPair srcA = RegPair(context, op.SrcA(), op.ASwizzle(), op.AbsA(), false);
    // A single sign is enough for a product, because (-a) * b equals a * (-b); srcA is therefore
    // never negated here.
    HalfPair srcB = RegPair(context, op.SrcB(), op.BSwizzle(), op.AbsB(), op.NegB());
    EmitHadd2Hmul2(context, op.OFmt(), srcA, srcB, false, Idx(op.Dest()), op.Sat());
}

void Hmul2I(EmitterContext& context) {
    InstHmul2I op = context.GetOp<InstHmul2I>();
    // The immediate has no sign flag of its own, so the negation falls on the register operand.
    HalfPair srcA = RegPair(context, op.SrcA(), op.ASwizzle(), op.AbsA(), op.NegA());
    HalfPair srcB = LaneImmPair(context, op);
    EmitHadd2Hmul2(context, op.OFmt(), srcA, srcB, false, Idx(op.Dest()), op.Sat());
}

void Hmul2C(EmitterContext& context) {
    InstHmul2C op = context.GetOp<InstHmul2C>();
    HalfPair srcA = RegPair(context, op.SrcA(), op.ASwizzle(), op.AbsA(), false);
    // NegA is applied to srcB on purpose of the same identity: with lanes 2 and 3, 2 * -3 gives
    // the -6 that -2 * 3 would. It takes effect after AbsB, so the absolute value cannot cancel
    // it.
    HalfPair srcB = CbufPair(context, op, op.AbsB(), op.NegA());
    EmitHadd2Hmul2(context, op.OFmt(), srcA, srcB, false, Idx(op.Dest()), op.Sat());
}

void Hmul232i(EmitterContext& context) {
    InstHmul232i op = context.GetOp<InstHmul232i>();
    HalfPair srcA = RegPair(context, op.SrcA(), op.ASwizzle(), false, false);
    HalfPair srcB = GetHalfSrc(context, op.Imm32());
    EmitHadd2Hmul2(context, OFmt::F16, srcA, srcB, false, Idx(op.Dest()), op.Sat());
}

// ---- HFMA2 -------------------------------------------------------------------------------

void Hfma2R(EmitterContext& context) {
    InstHfma2R op = context.GetOp<InstHfma2R>();
    HalfPair srcA = RegPair(context, op.SrcA(), op.ASwizzle(), false, false);
    // Negating srcB flips the sign of the product only; the addend has its own flag. Together they
    // cover a*b + c, a*b - c, -a*b + c and -a*b - c.
    HalfPair srcB = RegPair(context, op.SrcB(), op.BSwizzle(), false, op.NegB());
    HalfPair srcC = RegPair(context, op.SrcC(), op.CSwizzle(), false, op.NegC());
    EmitHfma2(context, op.OFmt(), srcA, srcB, srcC, Idx(op.Dest()), op.Sat());
}

void Hfma2I(EmitterContext& context) {
    InstHfma2I op = context.GetOp<InstHfma2I>();
    HalfPair srcA = RegPair(context, op.SrcA(), op.ASwizzle(), false, false);
    // The view's immediate lanes carry their own signs, so only the addend takes a negate flag in
    // this form.
    HalfPair srcB = LaneImmPair(context, op);
    HalfPair srcC = RegPair(context, op.SrcC(), op.CSwizzle(), false, op.NegC());
    EmitHfma2(context, op.OFmt(), srcA, srcB, srcC, Idx(op.Dest()), op.Sat());
}

void Hfma2C(EmitterContext& context) {
    InstHfma2C op = context.GetOp<InstHfma2C>();
    HalfPair srcA = RegPair(context, op.SrcA(), op.ASwizzle(), false, false);
    // NegA lands on the constant, which negates the product just as negating srcA would and leaves
    // srcC alone.
    HalfPair srcB = CbufPair(context, op, false, op.NegA());
    HalfPair srcC = RegPair(context, op.SrcC(), op.CSwizzle(), false, op.NegC());
    EmitHfma2(context, op.OFmt(), srcA, srcB, srcC, Idx(op.Dest()), op.Sat());
}

void Hfma2Rc(EmitterContext& context) {
    InstHfma2Rc op = context.GetOp<InstHfma2Rc>();
    HalfPair srcA = RegPair(context, op.SrcA(), op.ASwizzle(), false, false);
    // Multiplier and addend trade places compared with the C form: the register in the SrcC field,
    // with its swizzle, is the multiplier, and the constant-buffer value is added. The negate
    // flags follow the roles, NegA for the product and NegC for the addend.
    HalfPair srcB = RegPair(context, op.SrcC(), op.CSwizzle(), false, op.NegA());
    HalfPair srcC = CbufPair(context, op, false, op.NegC());
    EmitHfma2(context, op.OFmt(), srcA, srcB, srcC, Idx(op.Dest()), op.Sat());
}

void Hfma232i(EmitterContext& context) {
    InstHfma232i op = context.GetOp<InstHfma232i>();
    HalfPair srcA = RegPair(context, op.SrcA(), op.ASwizzle(), false, false);
    HalfPair srcB = GetHalfSrc(context, op.Imm32());
    // The destination register doubles as the addend, giving d = a * imm + d in each lane. It is
    // read as two F16 lanes to match the F16 result packing, and its old value is used because the
    // write comes last.
    HalfPair srcC = RegPair(context, op.Dest(), HalfSwizzle::F16, false, op.NegC());
    EmitHfma2(context, OFmt::F16, srcA, srcB, srcC, Idx(op.Dest()), false);
}

// ---- HSET2, HSETP2 -----------------------------------------------------------------------

void Hset2R(EmitterContext& context) {
    InstHset2R op = context.GetOp<InstHset2R>();
    // Abs and neg are applied to the lanes before the comparison, so with AbsA set a lane of -2.0
    // compares as 2.0.
    HalfPair srcA = RegPair(context, op.SrcA(), op.ASwizzle(), op.AbsA(), op.NegA());
    HalfPair srcB = RegPair(context, op.SrcB(), op.BSwizzle(), op.AbsB(), op.NegB());
    EmitHset2(context, op.FComp(), op.BoolOp(), srcA, srcB, Idx(op.SrcPred()), op.SrcPredInv(), Idx(op.Dest()),
              op.Bval());
}

void Hset2I(EmitterContext& context) {
    InstHset2I op = context.GetOp<InstHset2I>();
    HalfPair srcA = RegPair(context, op.SrcA(), op.ASwizzle(), op.AbsA(), op.NegA());
    HalfPair srcB = LaneImmPair(context, op);
    EmitHset2(context, op.FComp(), op.BoolOp(), srcA, srcB, Idx(op.SrcPred()), op.SrcPredInv(), Idx(op.Dest()),
              op.Bval());
}

void Hset2C(EmitterContext& context) {
    InstHset2C op = context.GetOp<InstHset2C>();
    HalfPair srcA = RegPair(context, op.SrcA(), op.ASwizzle(), op.AbsA(), op.NegA());
    // Only a sign is applied to the constant here, whereas the HSETP2 constant form below also
    // takes an absolute value.
    HalfPair srcB = CbufPair(context, op, false, op.NegB());
    EmitHset2(context, op.FComp(), op.BoolOp(), srcA, srcB, Idx(op.SrcPred()), op.SrcPredInv(), Idx(op.Dest()),
              op.Bval());
}

void Hsetp2R(EmitterContext& context) {
    InstHsetp2R op = context.GetOp<InstHsetp2R>();
    HalfPair srcA = RegPair(context, op.SrcA(), op.ASwizzle(), op.AbsA(), op.NegA());
    HalfPair srcB = RegPair(context, op.SrcB(), op.BSwizzle(), op.AbsB(), op.NegB());
    // HAnd is read from the instruction and decides what the two destination predicates mean: one
    // per lane, or the combined result and its inverse.
    EmitHsetp2(context, op.FComp(), op.BoolOp(), srcA, srcB, Idx(op.SrcPred()), op.SrcPredInv(), Idx(op.DestPred()),
               Idx(op.DestPredInv()), op.HAnd());
}

void Hsetp2I(EmitterContext& context) {
    InstHsetp2I op = context.GetOp<InstHsetp2I>();
    HalfPair srcA = RegPair(context, op.SrcA(), op.ASwizzle(), op.AbsA(), op.NegA());
    HalfPair srcB = LaneImmPair(context, op);
    EmitHsetp2(context, op.FComp(), op.BoolOp(), srcA, srcB, Idx(op.SrcPred()), op.SrcPredInv(), Idx(op.DestPred()),
               Idx(op.DestPredInv()), op.HAnd());
}

void Hsetp2C(EmitterContext& context) {
    InstHsetp2C op = context.GetOp<InstHsetp2C>();
    HalfPair srcA = RegPair(context, op.SrcA(), op.ASwizzle(), op.AbsA(), op.NegA());
    // The constant is the same for both lanes, so this tests two halves of srcA against one
    // threshold; with HAnd the first predicate then tells whether both pass.
    HalfPair srcB = CbufPair(context, op, op.AbsB(), op.NegB());
    EmitHsetp2(context, op.FComp(), op.BoolOp(), srcA, srcB, Idx(op.SrcPred()), op.SrcPredInv(), Idx(op.DestPred()),
               Idx(op.DestPredInv()), op.HAnd());
}

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
