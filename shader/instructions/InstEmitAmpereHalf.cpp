// Ampere half-precision pairs: add, multiply and fused multiply-add per lane, the lane compares
// into predicates or a register, and the lane-wise minimum/maximum. Lanes are computed in FP32.

#include "shader/instructions/InstEmitAluHelper.h"
#include "shader/instructions/InstEmitAmpereFloat.h"
#include "shader/instructions/InstEmitFloat.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

namespace {

using Decoders::BoolOp;
using Decoders::FComp;
using Decoders::RegisterType;

// Emits instructions that work on two half-precision lanes packed in one 32-bit word. Roles finds
// the operands and their modifiers, AHalfLanes widens an operand to two FP32 lanes, and the
// emitter computes lane by lane. The arithmetic emitters AHadd2, AHmul2 and AHfma2 end in
// AHalfResult, which clamps and packs. The compares and AHmnmx2 write their own results, because
// they give some of the bits that AHalfResult reads another meaning.
constexpr Instruction FP32 = Instruction::FP32;

// Forms whose operand from bits 32..63 sits in position C.
bool SecondIsThird(std::uint32_t form) { return form == 2 || form == 3 || form == 7; }

// An immediate fills bits 32..63, so bits 62 and 63, read as modifiers for the other kinds, are
// part of its value and must not change its sign.
ASrc WithModifiers(ASrc src, bool negate, bool absolute) {
    if (src.Kind != ASrc::KindImmediate) {
        src.Neg = negate;
        src.Abs = absolute;
    }
    return src;
}

Operand* SourcePredicate(EmitterContext& context, const AmpereOp& op) {
    return InstEmitHelper::GetPredicate(context, static_cast<int>(op.Field(87, 90)), op.Bit(90));
}

void WriteRd(EmitterContext& context, const AmpereOp& op, Operand* value) {
    Operand* dest = AGpr(context, static_cast<std::uint32_t>(op.Field(16, 24)));
    context.Copy(dest, value);
}

// The roles of the ALU operands: A, the operand of bits 32..63, the register of bits 64..71, each
// with its modifiers, and whether the second role sits in position C.
struct HalfRoles {
    ASrc A;
    ASrc Second;
    ASrc Third;
    bool SecondInC;
};

HalfRoles Roles(const EmitterContext& context, std::uint64_t low, std::uint64_t high) {
    const AmpereOp op(low, high);
    // Modifiers are switched off here and set below from the half layout. AAluSrcs would take
    // those of the bits 64..71 register from bits 74 and 75, which hold the swizzle of A in these
    // instructions.
    const std::array<ASrc, 3> srcs = AAluSrcs(context, low, high, false, false, false);
    const bool secondInC = SecondIsThird(op.Form());
    HalfRoles roles;
    roles.A = WithModifiers(srcs[0], op.Bit(72), op.Bit(73));
    roles.Second = WithModifiers(secondInC ? srcs[2] : srcs[1], op.Bit(63), op.Bit(62));
    // Meaningful only for three-operand instructions. AHsetp2, for one, uses bits 81..86 for its
    // destination predicates; it goes through AHalfSecond, which ignores this role.
    roles.Third = WithModifiers(secondInC ? srcs[1] : srcs[2], op.Bit(84), op.Bit(83));
    roles.SecondInC = secondInC;
    return roles;
}

}  // namespace

HalfPair AHalfLanes(EmitterContext& context, const ASrc& src, std::uint32_t swizzle) {
    Operand* value = AGet(context, src);
    int first = 0;
    int second = 1;
    if (src.Kind == ASrc::KindRegister || src.Kind == ASrc::KindUniformRegister) {
        // For a register holding 0x40003C00 the low half is 1.0 and the high half 2.0: swizzle 0
        // gives (1.0, 2.0), 1 and 3 give (2.0, 2.0), and 2 gives (1.0, 1.0). Immediates skip the
        // switch because bits 60 and 61 belong to their value.
        switch (swizzle & 3u) {
        case 1:
        case 3: first = 1; break;
        case 2: second = 0; break;
        default: break;
        }
    }
    HalfPair pair;
    pair[0] = context.UnpackHalf2x16(value, first);
    pair[1] = context.UnpackHalf2x16(value, second);
    // The modifiers work on the unpacked lanes, since each half has a sign of its own.
    return InstEmitHelper::FPAbsNeg(context, pair, src.Abs, src.Neg);
}

std::array<HalfPair, 3> AHalfSrcs(EmitterContext& context, std::uint64_t low, std::uint64_t high) {
    const AmpereOp op(low, high);
    const HalfRoles roles = Roles(context, low, high);
    const auto swizzleA = static_cast<std::uint32_t>(op.Field(74, 76));
    const auto swizzleSecond = static_cast<std::uint32_t>(op.Field(60, 62));
    const auto swizzleThird = static_cast<std::uint32_t>(op.Field(81, 83));
    const HalfPair a = AHalfLanes(context, roles.A, swizzleA);
    // Swizzles follow the role, while the result follows the position. In form 2 the immediate is
    // the second role but lands in c, and the register of bits 64..71 becomes b with the swizzle
    // of bits 81..82.
    if (roles.SecondInC) {
        const HalfPair b = AHalfLanes(context, roles.Third, swizzleThird);
        const HalfPair c = AHalfLanes(context, roles.Second, swizzleSecond);
        return {a, b, c};
    }
    const HalfPair b = AHalfLanes(context, roles.Second, swizzleSecond);
    const HalfPair c = AHalfLanes(context, roles.Third, swizzleThird);
    return {a, b, c};
}

std::array<HalfPair, 2> AHalfSecond(EmitterContext& context, std::uint64_t low, std::uint64_t high) {
    const AmpereOp op(low, high);
    const HalfRoles roles = Roles(context, low, high);
    const HalfPair a = AHalfLanes(context, roles.A, static_cast<std::uint32_t>(op.Field(74, 76)));
    const HalfPair b = AHalfLanes(context, roles.Second, static_cast<std::uint32_t>(op.Field(60, 62)));
    return {a, b};
}

void AHalfResult(EmitterContext& context, std::uint64_t low, std::uint64_t high, Operand* x, Operand* y) {
    const AmpereOp op(low, high);
    if (op.Bit(85)) {
        throw AFail(context, "BF16 half pair");
    }
    // Nine bits are enough to tell the operation whatever its operand form, so the clamp covers
    // the different forms of both opcodes. Elsewhere bit 79 is ignored.
    const std::uint32_t opcode = static_cast<std::uint32_t>(low & 0x1FF);
    if (op.Bit(79) && (opcode == 0x031 || opcode == 0x032)) {
        Operand* zeroX = context.Const(0);
        x = context.FPMaximum(x, zeroX, FP32);
        Operand* zeroY = context.Const(0);
        y = context.FPMaximum(y, zeroY, FP32);
    }
    // Lane y is dropped here, and x fills the whole of Rd as one FP32 value without being narrowed
    // to a half.
    if (op.Bit(78)) {
        if (op.Bit(77)) {
            x = context.FPSaturate(x, FP32);
        }
        WriteRd(context, op, x);
        return;
    }
    if (op.Bit(77)) {
        x = context.FPSaturate(x, FP32);
        y = context.FPSaturate(y, FP32);
    }
    WriteRd(context, op, context.PackHalf2x16(x, y));
}

void AHadd2(EmitterContext& context) {
    const std::uint64_t low = context.CurrentOp.Word;
    const std::uint64_t high = context.CurrentOp.HighWord;
    const std::array<HalfPair, 2> srcs = AHalfSecond(context, low, high);
    Operand* x = context.FPAdd(srcs[0][0], srcs[1][0], FP32);
    Operand* y = context.FPAdd(srcs[0][1], srcs[1][1], FP32);
    AHalfResult(context, low, high, x, y);
}

void AHmul2(EmitterContext& context) {
    const std::uint64_t low = context.CurrentOp.Word;
    const std::uint64_t high = context.CurrentOp.HighWord;
    const std::array<HalfPair, 2> srcs = AHalfSecond(context, low, high);
    Operand* x = context.FPMultiply(srcs[0][0], srcs[1][0], FP32);
    Operand* y = context.FPMultiply(srcs[0][1], srcs[1][1], FP32);
    AHalfResult(context, low, high, x, y);
}

void AHfma2(EmitterContext& context) {
    const std::uint64_t low = context.CurrentOp.Word;
    const std::uint64_t high = context.CurrentOp.HighWord;
    std::array<HalfPair, 3> srcs = AHalfSrcs(context, low, high);
    HalfPair& b = srcs[1];
    if (AmpereOp(low, high).Bit(86)) {
        // (b0, b1) becomes (-b1, b0).
        Operand* negated = context.FPNegate(b[1], FP32);
        // The right side is built from the old b[0] before b changes. b refers into srcs, so the
        // products below see the swap: with a = (1, 2), b = (3, 4) and c = (0, 0), x is 1 * -4 =
        // -4 and y is 2 * 3 = 6.
        b = {negated, b[0]};
    }
    Operand* x = context.FPFusedMultiplyAdd(srcs[0][0], b[0], srcs[2][0], FP32);
    Operand* y = context.FPFusedMultiplyAdd(srcs[0][1], b[1], srcs[2][1], FP32);
    AHalfResult(context, low, high, x, y);
}

void AHsetp2(EmitterContext& context) {
    const std::uint64_t low = context.CurrentOp.Word;
    const std::uint64_t high = context.CurrentOp.HighWord;
    const AmpereOp op(low, high);
    const std::array<HalfPair, 2> srcs = AHalfSecond(context, low, high);
    Operand* p = SourcePredicate(context, op);
    // The condition takes bits 76..79, among them the saturation, FP32 and clamp bits of the
    // arithmetic instructions.
    const auto cond = static_cast<FComp>(op.Field(76, 80));
    const auto logic = static_cast<BoolOp>(op.Field(69, 71));
    Operand* r0 = GetFPComparison(context, cond, srcs[0][0], srcs[1][0], FP32);
    Operand* r1 = GetFPComparison(context, cond, srcs[0][1], srcs[1][1], FP32);
    // Without bit 71 r0 and r1 are the separate lane results. With it, r0 tells whether both lanes
    // pass and r1 is the negation of that, so r0 has to be updated first: lanes true and false
    // give r0 = false and r1 = true.
    if (op.Bit(71)) {
        r0 = context.BitwiseAnd(r0, r1);
        r1 = context.BitwiseNot(r0);
    }
    const auto first = static_cast<int>(op.Field(81, 84));
    const auto second = static_cast<int>(op.Field(84, 87));
    if (first != 7) {
        Operand* value = InstEmitAluHelper::GetPredLogicalOp(context, logic, r0, p);
        Operand* dest = context.Register(first, RegisterType::Predicate);
        context.Copy(dest, value);
    }
    if (second != 7) {
        Operand* value = InstEmitAluHelper::GetPredLogicalOp(context, logic, r1, p);
        Operand* dest = context.Register(second, RegisterType::Predicate);
        context.Copy(dest, value);
    }
}

void AHset2(EmitterContext& context) {
    const std::uint64_t low = context.CurrentOp.Word;
    const std::uint64_t high = context.CurrentOp.HighWord;
    const AmpereOp op(low, high);
    const std::array<HalfPair, 2> srcs = AHalfSecond(context, low, high);
    Operand* p = SourcePredicate(context, op);
    const auto cond = static_cast<FComp>(op.Field(76, 80));
    const auto logic = static_cast<BoolOp>(op.Field(69, 71));
    // 0x3C00 is 1.0 as a half float, and 0xFFFF is a full 16-bit mask.
    const std::uint32_t set = op.Bit(71) ? 0x3C00u : 0xFFFFu;
    std::array<Operand*, 2> lanes{};
    for (int i = 0; i < 2; i++) {
        Operand* compare = GetFPComparison(context, cond, srcs[0][i], srcs[1][i], FP32);
        Operand* combined = InstEmitAluHelper::GetPredLogicalOp(context, logic, compare, p);
        Operand* setValue = context.Const(set);
        Operand* clear = context.Const(0);
        lanes[i] = context.ConditionalSelect(combined, setValue, clear);
    }
    Operand* sixteen = context.Const(16);
    // The lanes are already 16-bit patterns, so they are joined with a shift and an OR;
    // PackHalf2x16 would convert them as floats. If only the high lane passes in mask mode, Rd
    // becomes 0xFFFF0000.
    Operand* highLane = context.ShiftLeft(lanes[1], sixteen);
    WriteRd(context, op, context.BitwiseOr(lanes[0], highLane));
}

void AHmnmx2(EmitterContext& context) {
    const std::uint64_t low = context.CurrentOp.Word;
    const std::uint64_t high = context.CurrentOp.HighWord;
    const AmpereOp op(low, high);
    // These variants are refused before any IR is emitted. What remains is a plain pair result, so
    // it is packed directly, without AHalfResult.
    if (op.Bit(78) || op.Bit(81) || op.Bit(82) || op.Bit(85)) {
        throw AFail(context, "HMNMX2 .F32 / .NAN / .XORSIGN / .BF16");
    }
    const std::array<HalfPair, 2> srcs = AHalfSecond(context, low, high);
    Operand* p = SourcePredicate(context, op);
    std::array<Operand*, 2> lanes{};
    for (int i = 0; i < 2; i++) {
        // Both lanes share one predicate: true picks the minimum in each, false the maximum.
        Operand* minimum = context.FPMinimum(srcs[0][i], srcs[1][i], FP32);
        Operand* maximum = context.FPMaximum(srcs[0][i], srcs[1][i], FP32);
        lanes[i] = context.ConditionalSelect(p, minimum, maximum);
    }
    WriteRd(context, op, context.PackHalf2x16(lanes[0], lanes[1]));
}

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
