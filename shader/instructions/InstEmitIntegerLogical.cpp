// LOP, LOP32I and LOP3.

#include "shader/decoders/InstViews.h"
#include "shader/instructions/InstEmit.h"
#include "shader/instructions/InstEmitAluHelper.h"
#include "shader/instructions/InstEmitOperands.h"
#include "shader/instructions/InstEmitShared.h"
#include "shader/instructions/Lop3Expression.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

using namespace Decoders;

// Emits two-input and three-input bitwise logic, with an optional predicate that tests the result.
// The emitters fetch operands and pass them to EmitLop or EmitLop3. Both compute the result first,
// then call EmitLopPredWrite, then write the destination register and finally update the flags,
// all from that same result value. Forms that pass no predicate operation use the constant-true
// predicate as destination, which makes EmitLopPredWrite emit nothing.
void EmitLop(EmitterContext& context, LogicOp logicOp, PredicateOp predOp, Operand* srcA, Operand* srcB, int rd,
             int destPred, bool invertA, bool invertB, bool extended, bool writeFlags) {
    if (invertA) {
        srcA = context.BitwiseNot(srcA);
    }
    if (invertB) {
        srcB = context.BitwiseNot(srcB);
    }
    // Any operation other than And, Or and Xor passes srcB through. The inversion above has
    // already been applied, so with invertB set this yields the complement of srcB: 0x0000FFFF
    // becomes 0xFFFF0000.
    Operand* res = srcB;
    switch (logicOp) {
    case LogicOp::And: res = context.BitwiseAnd(srcA, srcB); break;
    case LogicOp::Or: res = context.BitwiseOr(srcA, srcB); break;
    case LogicOp::Xor: res = context.BitwiseExclusiveOr(srcA, srcB); break;
    default: break;
    }
    EmitLopPredWrite(context, res, predOp, destPred);
    Operand* dest = GetGpr(context, static_cast<std::uint32_t>(rd));
    context.Copy(dest, res);
    InstEmitAluHelper::SetZnFlags(context, res, writeFlags, extended);
}

void EmitLopPredWrite(EmitterContext& context, Operand* result, PredicateOp predOp, int pd) {
    // The constant-true predicate is not a real destination, so the write is dropped and predOp
    // does not matter.
    if (pd == static_cast<int>(InstView::PredicateTrue)) {
        return;
    }
    Operand* value = nullptr;
    switch (predOp) {
    // F still writes: a real destination predicate is cleared, not left as it was.
    case PredicateOp::F: value = context.Const(0); break;
    case PredicateOp::T: value = context.Const(-1); break;
    case PredicateOp::Z: {
        Operand* zero = context.Const(0);
        value = context.ICompareEqual(result, zero);
        break;
    }
    // Everything apart from F, T and Z ends up here and tests for a nonzero result. For result
    // 0x10 this gives true where Z gives false.
    default: {
        Operand* zero = context.Const(0);
        value = context.ICompareNotEqual(result, zero);
        break;
    }
    }
    Operand* dest = GetPred(context, static_cast<std::uint32_t>(pd));
    context.Copy(dest, value);
}

// ---- Emitters ----------------------------------------------------------------------------

void LopR(EmitterContext& context) {
    InstLopR op = context.GetOp<InstLopR>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetGpr(context, op.SrcB());
    EmitLop(context, op.LogicOp(), op.PredicateOp(), srcA, srcB, static_cast<int>(op.Dest()),
            static_cast<int>(op.DestPred()), op.NegA(), op.NegB(), op.X(), op.WriteCC());
}

void LopI(EmitterContext& context) {
    InstLopI op = context.GetOp<InstLopI>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetImm20(context, op.Imm20());
    EmitLop(context, op.LogicOp(), op.PredicateOp(), srcA, srcB, static_cast<int>(op.Dest()),
            static_cast<int>(op.DestPred()), op.NegA(), op.NegB(), op.X(), op.WriteCC());
}

void LopC(EmitterContext& context) {
    InstLopC op = context.GetOp<InstLopC>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetCbuf(context, op);
    EmitLop(context, op.LogicOp(), op.PredicateOp(), srcA, srcB, static_cast<int>(op.Dest()),
            static_cast<int>(op.DestPred()), op.NegA(), op.NegB(), op.X(), op.WriteCC());
}

// The immediate fills all 32 bits, so it goes in as a constant without the GetImm20 step that LopI
// needs. PredicateOp::F is only a filler, since the constant-true destination makes
// EmitLopPredWrite return before looking at it.
void Lop32i(EmitterContext& context) {
    InstLop32i op = context.GetOp<InstLop32i>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = context.Const(op.Imm32());
    EmitLop(context, op.LogicOp(), PredicateOp::F, srcA, srcB, static_cast<int>(op.Dest()),
            static_cast<int>(InstView::PredicateTrue), op.NegA(), op.NegB(), op.X(), op.WriteCC());
}

namespace {

// Takes no inversion flags, unlike EmitLop, because a truth table over three inputs can express
// any inversion itself. It has one entry for each of the 2^3 = 8 input combinations, applied to
// each bit position separately.
void EmitLop3(EmitterContext& context, Operand* srcA, Operand* srcB, Operand* srcC, std::uint32_t table,
              PredicateOp predOp, int destPred, int rd, bool extended, bool writeFlags) {
    Operand* res = Lop3Expression::GetFromTruthTable(context, srcA, srcB, srcC, static_cast<int>(table));
    EmitLopPredWrite(context, res, predOp, destPred);
    Operand* dest = GetGpr(context, static_cast<std::uint32_t>(rd));
    context.Copy(dest, res);
    InstEmitAluHelper::SetZnFlags(context, res, writeFlags, extended);
}

}  // namespace

void Lop3R(EmitterContext& context) {
    InstLop3R op = context.GetOp<InstLop3R>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetGpr(context, op.SrcB());
    Operand* srcC = GetGpr(context, op.SrcC());
    EmitLop3(context, srcA, srcB, srcC, op.Imm(), op.PredicateOp(), static_cast<int>(op.DestPred()),
             static_cast<int>(op.Dest()), op.X(), op.WriteCC());
}

// This form and Lop3C pass constant true as predicate destination and false for extended, so only
// Lop3R can write a predicate or ask for the extended zero flag.
void Lop3I(EmitterContext& context) {
    InstLop3I op = context.GetOp<InstLop3I>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetImm20(context, op.Imm20());
    Operand* srcC = GetGpr(context, op.SrcC());
    EmitLop3(context, srcA, srcB, srcC, op.Imm(), PredicateOp::F, static_cast<int>(InstView::PredicateTrue),
             static_cast<int>(op.Dest()), false, op.WriteCC());
}

void Lop3C(EmitterContext& context) {
    InstLop3C op = context.GetOp<InstLop3C>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetCbuf(context, op);
    Operand* srcC = GetGpr(context, op.SrcC());
    EmitLop3(context, srcA, srcB, srcC, op.Imm(), PredicateOp::F, static_cast<int>(InstView::PredicateTrue),
             static_cast<int>(op.Dest()), false, op.WriteCC());
}

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
