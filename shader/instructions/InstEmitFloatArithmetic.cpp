// FADD, FFMA, FMUL, DADD, DFMA, DMUL, FMNMX, DMNMX, RRO and MUFU.

#include <fmt/format.h>

#include "shader/decoders/InstViews.h"
#include "shader/instructions/InstEmit.h"
#include "shader/instructions/InstEmitAluHelper.h"
#include "shader/instructions/InstEmitFloat.h"
#include "shader/instructions/InstEmitHelper.h"
#include "shader/instructions/InstEmitOperands.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

using namespace Decoders;

namespace {

// Narrows the unsigned register field to the int that the shared bodies take. The value passes
// through unchanged, so 255 still reaches them as RZ and the write is dropped there.
int Rd(std::uint32_t dest) { return static_cast<int>(dest); }

constexpr Instruction FP32 = Instruction::FP32;
constexpr Instruction FP64 = Instruction::FP64;

// Absolute value, then negation, each when its flag is set.
Operand* AbsNeg(EmitterContext& context, Operand* value, bool absolute, bool negate, Instruction fpType) {
    // The order matters when both flags are set: 3.0 becomes 3.0 and then -3.0, which is -|x|.
    // Negating first would let the absolute value wipe out the sign, and the negate flag would
    // have no effect.
    if (absolute) {
        value = context.FPAbsolute(value, fpType);
    }
    if (negate) {
        value = context.FPNegate(value, fpType);
    }
    return value;
}

// Shared body of the FADD and DADD forms; subtraction is an addition with negateB set. srcA and
// srcB must already be of fpType, so FP64 callers build them with the GetDouble makers. The
// modifiers touch only the operands, and saturation touches only the sum.
void EmitFadd(EmitterContext& context, Instruction fpType, Operand* srcA, Operand* srcB, int rd, bool negateA,
              bool negateB, bool absoluteA, bool absoluteB, bool saturate, bool writeCC) {
    srcA = AbsNeg(context, srcA, absoluteA, negateA, fpType);
    srcB = AbsNeg(context, srcB, absoluteB, negateB, fpType);
    Operand* res = context.FPAdd(srcA, srcB, fpType);
    // Saturation comes before the write and the flags, so the register and the condition codes
    // both describe the saturated value.
    if (saturate) {
        res = context.FPSaturate(res, fpType);
    }
    // The last argument marks the result as a double, which takes a register pair instead of a
    // single register.
    InstEmitHelper::SetDest(context, res, rd, fpType == FP64);
    // The flags come from res and not from a reread of rd, so they still reflect the result when
    // rd is 255 and the value itself is dropped.
    InstEmitAluHelper::SetFPZnFlags(context, res, writeCC, fpType);
}

// negateB negates the product (realised on B), negateC the addend.
void EmitFfma(EmitterContext& context, Instruction fpType, Operand* srcA, Operand* srcB, Operand* srcC, int rd,
              bool negateB, bool negateC, bool saturate, bool writeCC) {
    // Flipping the sign of one factor flips the product and leaves the addend alone. With A = 2, B
    // = 3 and C = 10, negateB gives 2 * -3 + 10 = 4.
    if (negateB) {
        srcB = context.FPNegate(srcB, fpType);
    }
    if (negateC) {
        srcC = context.FPNegate(srcC, fpType);
    }
    // The fused operation rounds once, after the addition. Replacing it with FPMultiply followed
    // by FPAdd would round twice and could change the low bits of the result.
    Operand* res = context.FPFusedMultiplyAdd(srcA, srcB, srcC, fpType);
    if (saturate) {
        res = context.FPSaturate(res, fpType);
    }
    InstEmitHelper::SetDest(context, res, rd, fpType == FP64);
    InstEmitAluHelper::SetFPZnFlags(context, res, writeCC, fpType);
}

// A true predicate selects the minimum.
void EmitFmnmx(EmitterContext& context, Instruction fpType, Operand* srcA, Operand* srcB, std::uint32_t srcPred,
               bool srcPredInv, int rd, bool absoluteA, bool negateA, bool absoluteB, bool negateB, bool writeCC) {
    // Predicate 7 is PT, which is true, so that index without inversion gives a plain minimum, and
    // with inversion a plain maximum.
    Operand* pred = InstEmitHelper::GetPredicate(context, static_cast<int>(srcPred), srcPredInv);
    srcA = AbsNeg(context, srcA, absoluteA, negateA, fpType);
    srcB = AbsNeg(context, srcB, absoluteB, negateB, fpType);
    // The predicate is a run-time value, so both results are emitted and a select picks one, with
    // no branch. For A = -2 and B = 5, a true predicate yields -2 and a false one yields 5. Both
    // see the operands after their modifiers.
    Operand* min = context.FPMinimum(srcA, srcB, fpType);
    Operand* max = context.FPMaximum(srcA, srcB, fpType);
    Operand* res = context.ConditionalSelect(pred, min, max);
    InstEmitHelper::SetDest(context, res, rd, fpType == FP64);
    InstEmitAluHelper::SetFPZnFlags(context, res, writeCC, fpType);
}

// Shared body of the RRO forms. The operand goes to rd with only its modifiers applied and no
// other arithmetic. Mufu likewise takes its source register as a plain value, so the two must
// change together: a different encoding written here would have to be understood there.
void EmitRro(EmitterContext& context, Operand* srcB, int rd, bool absoluteB, bool negateB) {
    srcB = AbsNeg(context, srcB, absoluteB, negateB, FP32);
    Operand* dest = GetGpr(context, static_cast<std::uint32_t>(rd));
    context.Copy(dest, srcB);
}

// The factors are powers of two, so each is exact in FP32 and stays exact when EmitFmul widens it
// to FP64. A result of 1.0 also serves as the mark of a scale outside the listed six, which
// EmitFmul tests for; a new case must therefore not return 1.0.
float ScaleFactor(MultiplyScale scale) {
    switch (scale) {
    case MultiplyScale::D2: return 0.5f;
    case MultiplyScale::D4: return 0.25f;
    case MultiplyScale::D8: return 0.125f;
    case MultiplyScale::M8: return 8.0f;
    case MultiplyScale::M4: return 4.0f;
    case MultiplyScale::M2: return 2.0f;
    default: return 1.0f;
    }
}

}  // namespace

// ---- FP operands -------------------------------------------------------------------------

Operand* GetFPImm20(EmitterContext& context, std::uint32_t imm20) { return context.Const((imm20 & 0xFFFFFu) << 12); }

// The high register is found with OR, not addition. Index 4 gives the pair 4 and 5, while 255
// stays 255, so both halves are RZ and the double is 0.0; adding 1 would step past the last
// register index. A real pair therefore has to start at an even index.
Operand* GetDoubleReg(EmitterContext& context, std::uint32_t index) {
    Operand* low = GetGpr(context, index);
    Operand* high = GetGpr(context, index | 1u);
    return context.PackDouble2x32(low, high);
}

// The 20 bits cover the sign, the 11 exponent bits and the top 8 fraction bits of a double. For
// example, 0x3FF00 becomes the high word 0x3FF00000, which with a zero low word is 1.0. Values
// that need more fraction bits, such as 0.1, cannot be expressed this way.
Operand* GetDoubleImm20(EmitterContext& context, std::uint32_t imm20) {
    Operand* low = context.Const(0);
    Operand* high = GetFPImm20(context, imm20);
    return context.PackDouble2x32(low, high);
}

// The offset counts 32-bit words, not bytes, which is why the high half is at offset + 1. Offset 4
// reads words 4 and 5, that is bytes 16 to 23 of the buffer.
Operand* GetDoubleCbuf(EmitterContext& context, int slot, int offset) {
    Operand* low = context.Cbuf(slot, offset);
    Operand* high = context.Cbuf(slot, offset + 1);
    return context.PackDouble2x32(low, high);
}

// ---- Shared bodies -----------------------------------------------------------------------

void EmitFmul(EmitterContext& context, Instruction fpType, MultiplyScale scale, Operand* srcA, Operand* srcB, int rd,
              bool negate, bool saturate, bool writeCC) {
    const bool isFP64 = fpType == FP64;
    // One factor carries the sign of the whole product. A sign flip is exact, so doing it before
    // the multiplication and the scaling does not alter rounding.
    if (negate) {
        srcB = context.FPNegate(srcB, fpType);
    }
    // The scale applies to the product: scaling A first would overflow or lose bits at the ends of
    // the range where the scaled product does not.
    Operand* res = context.FPMultiply(srcA, srcB, fpType);
    // NoScale skips the second multiplication altogether. Otherwise the product is scaled in a
    // separate step: A = 3 and B = 4 with D2 give 12 and then 6.
    if (scale != MultiplyScale::NoScale) {
        const float factor = ScaleFactor(scale);
        // The exact comparison works because ScaleFactor returns literals. An unknown scale is
        // only logged: the product is then multiplied by 1.0 and translation goes on.
        if (factor == 1.0f) {
            LogWarning(context, fmt::format("Invalid FP multiply scale \"{}\".", EnumToString(scale)));
        }
        Operand* scaleConst = context.ConstF(factor);
        // The constant is created as FP32, and both operands of an FP64 multiplication must be
        // doubles.
        if (isFP64) {
            scaleConst = context.FP32ConvertToFP64(scaleConst);
        }
        res = context.FPMultiply(res, scaleConst, fpType);
    }
    if (saturate) {
        res = context.FPSaturate(res, fpType);
    }
    InstEmitHelper::SetDest(context, res, rd, isFP64);
    InstEmitAluHelper::SetFPZnFlags(context, res, writeCC, fpType);
}

// ---- FADD --------------------------------------------------------------------------------

void FaddR(EmitterContext& context) {
    // The view type has to match the form being emitted, since it decides how the instruction's
    // fields are read. The forms of FADD differ only in how they build srcB; everything after that
    // is left to EmitFadd.
    InstFaddR op = context.GetOp<InstFaddR>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetGpr(context, op.SrcB());
    // EmitFadd takes both negate flags first and then both absolute flags, whereas EmitFmnmx takes
    // them operand by operand, absolute first. All are bools, so a mixed-up order would still
    // compile.
    EmitFadd(context, FP32, srcA, srcB, Rd(op.Dest()), op.NegA(), op.NegB(), op.AbsA(), op.AbsB(), op.Sat(),
             op.WriteCC());
}

void FaddI(EmitterContext& context) {
    InstFaddI op = context.GetOp<InstFaddI>();
    Operand* srcA = GetGpr(context, op.SrcA());
    // An immediate of 0x3F800 becomes 0x3F800000, which is 1.0. The modifiers then apply to it as
    // they would to a register.
    Operand* srcB = GetFPImm20(context, op.Imm20());
    EmitFadd(context, FP32, srcA, srcB, Rd(op.Dest()), op.NegA(), op.NegB(), op.AbsA(), op.AbsB(), op.Sat(),
             op.WriteCC());
}

void FaddC(EmitterContext& context) {
    InstFaddC op = context.GetOp<InstFaddC>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetCbuf(context, op);
    EmitFadd(context, FP32, srcA, srcB, Rd(op.Dest()), op.NegA(), op.NegB(), op.AbsA(), op.AbsB(), op.Sat(),
             op.WriteCC());
}

void Fadd32i(EmitterContext& context) {
    InstFadd32i op = context.GetOp<InstFadd32i>();
    Operand* srcA = GetGpr(context, op.SrcA());
    // This immediate is already a complete binary32 pattern, so it is used without the shift that
    // GetFPImm20 applies.
    Operand* srcB = context.Const(op.Imm32());
    EmitFadd(context, FP32, srcA, srcB, Rd(op.Dest()), op.NegA(), op.NegB(), op.AbsA(), op.AbsB(), false, op.WriteCC());
}

// ---- FFMA --------------------------------------------------------------------------------

void FfmaR(EmitterContext& context) {
    InstFfmaR op = context.GetOp<InstFfmaR>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetGpr(context, op.SrcB());
    Operand* srcC = GetGpr(context, op.SrcC());
    // NegA lands in the negateB parameter: the view has one sign flag for the product, and
    // EmitFfma applies it to B.
    EmitFfma(context, FP32, srcA, srcB, srcC, Rd(op.Dest()), op.NegA(), op.NegC(), op.Sat(), op.WriteCC());
}

void FfmaI(EmitterContext& context) {
    InstFfmaI op = context.GetOp<InstFfmaI>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetFPImm20(context, op.Imm20());
    Operand* srcC = GetGpr(context, op.SrcC());
    EmitFfma(context, FP32, srcA, srcB, srcC, Rd(op.Dest()), op.NegA(), op.NegC(), op.Sat(), op.WriteCC());
}

void FfmaC(EmitterContext& context) {
    InstFfmaC op = context.GetOp<InstFfmaC>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetCbuf(context, op);
    Operand* srcC = GetGpr(context, op.SrcC());
    EmitFfma(context, FP32, srcA, srcB, srcC, Rd(op.Dest()), op.NegA(), op.NegC(), op.Sat(), op.WriteCC());
}

void FfmaRc(EmitterContext& context) {
    InstFfmaRc op = context.GetOp<InstFfmaRc>();
    Operand* srcA = GetGpr(context, op.SrcA());
    // In this form the SrcC register is the second factor and the constant buffer supplies the
    // addend. With A = 2, the register 3 and the buffer word 10, the result is 2 * 3 + 10 = 16;
    // swapping the two would give 23.
    Operand* srcB = GetGpr(context, op.SrcC());
    Operand* srcC = GetCbuf(context, op);
    EmitFfma(context, FP32, srcA, srcB, srcC, Rd(op.Dest()), op.NegA(), op.NegC(), op.Sat(), op.WriteCC());
}

void Ffma32i(EmitterContext& context) {
    InstFfma32i op = context.GetOp<InstFfma32i>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = context.Const(op.Imm32());
    // The destination register is also the addend, so the instruction computes rd = A * imm + rd.
    // EmitFfma must therefore use this operand before it writes rd, as its order of steps ensures.
    Operand* srcC = GetGpr(context, op.Dest());
    EmitFfma(context, FP32, srcA, srcB, srcC, Rd(op.Dest()), op.NegA(), op.NegC(), op.Sat(), op.WriteCC());
}

// ---- FMUL --------------------------------------------------------------------------------

void FmulR(EmitterContext& context) {
    InstFmulR op = context.GetOp<InstFmulR>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetGpr(context, op.SrcB());
    EmitFmul(context, FP32, op.Scale(), srcA, srcB, Rd(op.Dest()), op.NegA(), op.Sat(), op.WriteCC());
}

void FmulI(EmitterContext& context) {
    InstFmulI op = context.GetOp<InstFmulI>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetFPImm20(context, op.Imm20());
    EmitFmul(context, FP32, op.Scale(), srcA, srcB, Rd(op.Dest()), op.NegA(), op.Sat(), op.WriteCC());
}

void FmulC(EmitterContext& context) {
    InstFmulC op = context.GetOp<InstFmulC>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetCbuf(context, op);
    EmitFmul(context, FP32, op.Scale(), srcA, srcB, Rd(op.Dest()), op.NegA(), op.Sat(), op.WriteCC());
}

void Fmul32i(EmitterContext& context) {
    InstFmul32i op = context.GetOp<InstFmul32i>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = context.Const(op.Imm32());
    // This form passes neither a scale nor a negation; a negative factor is expressed by the sign
    // bit of the 32-bit immediate itself.
    EmitFmul(context, FP32, MultiplyScale::NoScale, srcA, srcB, Rd(op.Dest()), false, op.Sat(), op.WriteCC());
}

// ---- DADD, DFMA, DMUL --------------------------------------------------------------------

void DaddR(EmitterContext& context) {
    InstDaddR op = context.GetOp<InstDaddR>();
    Operand* srcA = GetDoubleReg(context, op.SrcA());
    Operand* srcB = GetDoubleReg(context, op.SrcB());
    EmitFadd(context, FP64, srcA, srcB, Rd(op.Dest()), op.NegA(), op.NegB(), op.AbsA(), op.AbsB(), false, op.WriteCC());
}

void DaddI(EmitterContext& context) {
    InstDaddI op = context.GetOp<InstDaddI>();
    Operand* srcA = GetDoubleReg(context, op.SrcA());
    Operand* srcB = GetDoubleImm20(context, op.Imm20());
    EmitFadd(context, FP64, srcA, srcB, Rd(op.Dest()), op.NegA(), op.NegB(), op.AbsA(), op.AbsB(), false, op.WriteCC());
}

void DaddC(EmitterContext& context) {
    InstDaddC op = context.GetOp<InstDaddC>();
    Operand* srcA = GetDoubleReg(context, op.SrcA());
    // A double spans two buffer words, so slot and offset are passed separately and GetDoubleCbuf
    // forms both addresses. The FP32 forms hand the whole view to GetCbuf instead.
    Operand* srcB = GetDoubleCbuf(context, static_cast<int>(op.CbufSlot()), static_cast<int>(op.CbufOffset()));
    EmitFadd(context, FP64, srcA, srcB, Rd(op.Dest()), op.NegA(), op.NegB(), op.AbsA(), op.AbsB(), false, op.WriteCC());
}

void DfmaR(EmitterContext& context) {
    InstDfmaR op = context.GetOp<InstDfmaR>();
    Operand* srcA = GetDoubleReg(context, op.SrcA());
    Operand* srcB = GetDoubleReg(context, op.SrcB());
    Operand* srcC = GetDoubleReg(context, op.SrcC());
    EmitFfma(context, FP64, srcA, srcB, srcC, Rd(op.Dest()), op.NegA(), op.NegC(), false, op.WriteCC());
}

void DfmaI(EmitterContext& context) {
    InstDfmaI op = context.GetOp<InstDfmaI>();
    Operand* srcA = GetDoubleReg(context, op.SrcA());
    Operand* srcB = GetDoubleImm20(context, op.Imm20());
    Operand* srcC = GetDoubleReg(context, op.SrcC());
    EmitFfma(context, FP64, srcA, srcB, srcC, Rd(op.Dest()), op.NegA(), op.NegC(), false, op.WriteCC());
}

void DfmaC(EmitterContext& context) {
    InstDfmaC op = context.GetOp<InstDfmaC>();
    Operand* srcA = GetDoubleReg(context, op.SrcA());
    Operand* srcB = GetDoubleCbuf(context, static_cast<int>(op.CbufSlot()), static_cast<int>(op.CbufOffset()));
    Operand* srcC = GetDoubleReg(context, op.SrcC());
    EmitFfma(context, FP64, srcA, srcB, srcC, Rd(op.Dest()), op.NegA(), op.NegC(), false, op.WriteCC());
}

void DfmaRc(EmitterContext& context) {
    InstDfmaRc op = context.GetOp<InstDfmaRc>();
    Operand* srcA = GetDoubleReg(context, op.SrcA());
    // As in FfmaRc, the SrcC register pair is the second factor and the constant buffer holds the
    // addend.
    Operand* srcB = GetDoubleReg(context, op.SrcC());
    Operand* srcC = GetDoubleCbuf(context, static_cast<int>(op.CbufSlot()), static_cast<int>(op.CbufOffset()));
    EmitFfma(context, FP64, srcA, srcB, srcC, Rd(op.Dest()), op.NegA(), op.NegC(), false, op.WriteCC());
}

void DmulR(EmitterContext& context) {
    InstDmulR op = context.GetOp<InstDmulR>();
    Operand* srcA = GetDoubleReg(context, op.SrcA());
    Operand* srcB = GetDoubleReg(context, op.SrcB());
    // The DMUL forms pass NoScale and no saturation, so EmitFmul reduces to an optional negation,
    // one multiplication, the write and the flags.
    EmitFmul(context, FP64, MultiplyScale::NoScale, srcA, srcB, Rd(op.Dest()), op.NegA(), false, op.WriteCC());
}

void DmulI(EmitterContext& context) {
    InstDmulI op = context.GetOp<InstDmulI>();
    Operand* srcA = GetDoubleReg(context, op.SrcA());
    Operand* srcB = GetDoubleImm20(context, op.Imm20());
    EmitFmul(context, FP64, MultiplyScale::NoScale, srcA, srcB, Rd(op.Dest()), op.NegA(), false, op.WriteCC());
}

void DmulC(EmitterContext& context) {
    InstDmulC op = context.GetOp<InstDmulC>();
    Operand* srcA = GetDoubleReg(context, op.SrcA());
    Operand* srcB = GetDoubleCbuf(context, static_cast<int>(op.CbufSlot()), static_cast<int>(op.CbufOffset()));
    EmitFmul(context, FP64, MultiplyScale::NoScale, srcA, srcB, Rd(op.Dest()), op.NegA(), false, op.WriteCC());
}

// ---- FMNMX, DMNMX ------------------------------------------------------------------------

void FmnmxR(EmitterContext& context) {
    InstFmnmxR op = context.GetOp<InstFmnmxR>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetGpr(context, op.SrcB());
    EmitFmnmx(context, FP32, srcA, srcB, op.SrcPred(), op.SrcPredInv(), Rd(op.Dest()), op.AbsA(), op.NegA(), op.AbsB(),
              op.NegB(), op.WriteCC());
}

void FmnmxI(EmitterContext& context) {
    InstFmnmxI op = context.GetOp<InstFmnmxI>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetFPImm20(context, op.Imm20());
    EmitFmnmx(context, FP32, srcA, srcB, op.SrcPred(), op.SrcPredInv(), Rd(op.Dest()), op.AbsA(), op.NegA(), op.AbsB(),
              op.NegB(), op.WriteCC());
}

void FmnmxC(EmitterContext& context) {
    InstFmnmxC op = context.GetOp<InstFmnmxC>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetCbuf(context, op);
    EmitFmnmx(context, FP32, srcA, srcB, op.SrcPred(), op.SrcPredInv(), Rd(op.Dest()), op.AbsA(), op.NegA(), op.AbsB(),
              op.NegB(), op.WriteCC());
}

void DmnmxR(EmitterContext& context) {
    InstDmnmxR op = context.GetOp<InstDmnmxR>();
    Operand* srcA = GetDoubleReg(context, op.SrcA());
    Operand* srcB = GetDoubleReg(context, op.SrcB());
    // The double forms share EmitFmnmx with FMNMX; only the operand makers and fpType change, and
    // these two have to agree.
    EmitFmnmx(context, FP64, srcA, srcB, op.SrcPred(), op.SrcPredInv(), Rd(op.Dest()), op.AbsA(), op.NegA(), op.AbsB(),
              op.NegB(), op.WriteCC());
}

void DmnmxI(EmitterContext& context) {
    InstDmnmxI op = context.GetOp<InstDmnmxI>();
    Operand* srcA = GetDoubleReg(context, op.SrcA());
    Operand* srcB = GetDoubleImm20(context, op.Imm20());
    EmitFmnmx(context, FP64, srcA, srcB, op.SrcPred(), op.SrcPredInv(), Rd(op.Dest()), op.AbsA(), op.NegA(), op.AbsB(),
              op.NegB(), op.WriteCC());
}

void DmnmxC(EmitterContext& context) {
    InstDmnmxC op = context.GetOp<InstDmnmxC>();
    Operand* srcA = GetDoubleReg(context, op.SrcA());
    Operand* srcB = GetDoubleCbuf(context, static_cast<int>(op.CbufSlot()), static_cast<int>(op.CbufOffset()));
    EmitFmnmx(context, FP64, srcA, srcB, op.SrcPred(), op.SrcPredInv(), Rd(op.Dest()), op.AbsA(), op.NegA(), op.AbsB(),
              op.NegB(), op.WriteCC());
}

// ---- RRO, MUFU ---------------------------------------------------------------------------

void RroR(EmitterContext& context) {
    InstRroR op = context.GetOp<InstRroR>();
    Operand* srcB = GetGpr(context, op.SrcB());
    EmitRro(context, srcB, Rd(op.Dest()), op.AbsB(), op.NegB());
}

void RroI(EmitterContext& context) {
    InstRroI op = context.GetOp<InstRroI>();
    Operand* srcB = GetFPImm20(context, op.Imm20());
    // The modifiers apply to the immediate as well: 0x3F800 with the negate flag set leaves -1.0
    // in rd.
    EmitRro(context, srcB, Rd(op.Dest()), op.AbsB(), op.NegB());
}

void RroC(EmitterContext& context) {
    InstRroC op = context.GetOp<InstRroC>();
    Operand* srcB = GetCbuf(context, op);
    EmitRro(context, srcB, Rd(op.Dest()), op.AbsB(), op.NegB());
}

void Mufu(EmitterContext& context) {
    InstMufu op = context.GetOp<InstMufu>();
    Operand* src = GetGpr(context, op.SrcA());
    // For the two 64h operations the source is the high word of a double, yet the FP32 modifiers
    // still fit, because bit 31 is the sign bit in both formats.
    src = AbsNeg(context, src, op.AbsA(), op.NegA(), FP32);

    // Each case below, the default included, assigns res, so the null never reaches the saturation
    // or the copy. A new case has to do the same.
    Operand* res = nullptr;
    switch (op.MufuOp()) {
    case MufuOp::Cos: res = context.FPCosine(src); break;
    case MufuOp::Sin: res = context.FPSine(src); break;
    case MufuOp::Ex2: res = context.FPExponentB2(src); break;
    case MufuOp::Lg2: res = context.FPLogarithmB2(src); break;
    // The reciprocal is emitted as a division of 1.0 by the source, so 4.0 gives 0.25.
    case MufuOp::Rcp: {
        Operand* one = context.ConstF(1.0f);
        res = context.FPDivide(one, src, FP32);
        break;
    }
    case MufuOp::Rsq: res = context.FPReciprocalSquareRoot(src, FP32); break;
    // The source register holds only the high word of a double; the low word is taken as zero, and
    // only the high word of the quotient is kept. For example, 0x40000000 is read as 2.0, the
    // quotient is 0.5, and 0x3FE00000 is written. When the real low word was not zero, the result
    // is an approximation.
    case MufuOp::Rcp64h: {
        Operand* zero = context.Const(0);
        Operand* value = context.PackDouble2x32(zero, src);
        Operand* one = context.PackDouble2x32(1.0);
        Operand* quotient = context.FPDivide(one, value, FP64);
        // Index 1 selects the high word, matching the order in which PackDouble2x32 takes its low
        // and high halves.
        res = context.UnpackDouble2x32(quotient, 1);
        break;
    }
    // Uses the same high-word scheme as Rcp64h: 0x40100000 is read as 4.0, its reciprocal square
    // root is 0.5, and 0x3FE00000 is written.
    case MufuOp::Rsq64h: {
        Operand* zero = context.Const(0);
        Operand* value = context.PackDouble2x32(zero, src);
        Operand* root = context.FPReciprocalSquareRoot(value, FP64);
        res = context.UnpackDouble2x32(root, 1);
        break;
    }
    case MufuOp::Sqrt: res = context.FPSquareRoot(src); break;
    // An unknown operation is logged and the source, with its modifiers applied, is passed
    // through, so the destination is still written and translation continues.
    default:
        LogWarning(context, fmt::format("Invalid MUFU operation \"{}\".", EnumToString(op.MufuOp())));
        res = src;
        break;
    }

    if (op.Sat()) {
        res = context.FPSaturate(res, FP32);
    }
    // One register is written for every operation, the 64h ones included, since those have already
    // been cut down to a single word.
    Operand* dest = GetGpr(context, op.Dest());
    context.Copy(dest, res);
}

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
