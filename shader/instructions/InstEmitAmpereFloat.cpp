// Ampere FP32 arithmetic, compares, selects, the multi-function unit and the quad swizzle add.

#include <fmt/format.h>

#include "shader/instructions/InstEmitAluHelper.h"
#include "shader/instructions/InstEmitAmpereFloat.h"
#include "shader/instructions/InstEmitFloat.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

namespace {

using Decoders::BoolOp;
using Decoders::FComp;
using Decoders::RegisterType;

// Turns single-precision Ampere instructions into IR. The emitters split the current instruction
// into two 64-bit halves, pick operands with ASecond or AAluSrcs where the operand form varies,
// compute in FP32 and finish in WriteRd, or in predicate copies for AFsetp. AFset and AFsetp share
// Compare. Bits change meaning between instructions: bit 77 asks for saturation in the arithmetic
// emitters, but belongs to the condition in the compares and to the function code in AMufu, so a
// helper that reads fixed bits fits only some of the emitters.
constexpr Instruction FP32 = Instruction::FP32;

struct Words {
    std::uint64_t Low;
    std::uint64_t High;
    AmpereOp Op;
};

Words Current(const EmitterContext& context) {
    const std::uint64_t low = context.CurrentOp.Word;
    const std::uint64_t high = context.CurrentOp.HighWord;
    return {low, high, AmpereOp(low, high)};
}

// The operand's value with its absolute value, then its negation applied.
Operand* AbsNeg(EmitterContext& context, const ASrc& src) {
    Operand* value = AGet(context, src);
    // The absolute value must come first: with both flags set 3.0 becomes -3.0, while the other
    // order would give 3.0.
    if (src.Abs) {
        value = context.FPAbsolute(value, FP32);
    }
    if (src.Neg) {
        value = context.FPNegate(value, FP32);
    }
    return value;
}

// The source predicate of bits 87..89, inverted by bit 90.
Operand* SourcePredicate(EmitterContext& context, const AmpereOp& op) {
    return InstEmitHelper::GetPredicate(context, static_cast<int>(op.Field(87, 90)), op.Bit(90));
}

// Rd is bits 16..23. Callers write it after emitting the reads of their sources, so Rd may also be
// one of the source registers.
void WriteRd(EmitterContext& context, const AmpereOp& op, Operand* value) {
    Operand* dest = AGpr(context, static_cast<std::uint32_t>(op.Field(16, 24)));
    context.Copy(dest, value);
}

Operand* SaturateIf(EmitterContext& context, const AmpereOp& op, Operand* value) {
    return op.Bit(77) ? context.FPSaturate(value, FP32) : value;
}

// The compare of FSET and FSETP combined with the source predicate; `inverse` gets the combination
// of the negated compare.
Operand* Compare(EmitterContext& context, const Words& w, Operand** inverse) {
    // ASecond drops position C, whose modifier bits 74 and 75 hold the logic operation here.
    const std::array<ASrc, 2> srcs = ASecond(context, w.Low, w.High, false, true, true);
    Operand* a = AbsNeg(context, srcs[0]);
    Operand* b = AbsNeg(context, srcs[1]);
    // The flush follows the modifiers, so with bit 80 set a negated denormal also compares as +0.
    a = AFtz(context, w.Low, w.High, a);
    b = AFtz(context, w.Low, w.High, b);
    const auto cond = static_cast<FComp>(w.Op.Field(76, 80));
    Operand* c = GetFPComparison(context, cond, a, b, FP32);
    Operand* p = SourcePredicate(context, w.Op);
    const auto logic = static_cast<BoolOp>(w.Op.Field(74, 76));
    Operand* r = InstEmitAluHelper::GetPredLogicalOp(context, logic, c, p);
    // The compare is negated before the source predicate is applied, so the two results are not
    // simply opposites: with AND, a true compare and a false predicate make both of them false.
    if (inverse != nullptr) {
        Operand* notC = context.BitwiseNot(c);
        *inverse = InstEmitAluHelper::GetPredLogicalOp(context, logic, notC, p);
    }
    return r;
}

}  // namespace

// Lets a zero factor win over infinity or NaN, where plain multiplication gives NaN. The fallback
// is 0 in AFmul and the addend in AFfma. The test is an equality with 0.0, so -0.0 counts as zero
// too. The caller has already computed value; the select only replaces it.
Operand* AFmz(EmitterContext& context, std::uint64_t low, std::uint64_t high, Operand* a, Operand* b, Operand* value,
              Operand* fallback) {
    if (!AmpereOp(low, high).Bit(76)) {
        return value;
    }
    Operand* zeroA = context.Const(0);
    Operand* aZero = context.FPCompareEqual(a, zeroA, FP32);
    Operand* zeroB = context.Const(0);
    Operand* bZero = context.FPCompareEqual(b, zeroB, FP32);
    Operand* either = context.BitwiseOr(aZero, bZero);
    return context.ConditionalSelect(either, fallback, value);
}

Operand* AFtz(EmitterContext& context, std::uint64_t low, std::uint64_t high, Operand* x) {
    return AmpereOp(low, high).Bit(80) ? InstEmitAluHelper::FlushDenormal(context, x) : x;
}

void AFadd(EmitterContext& context) {
    const Words w = Current(context);
    const std::array<ASrc, 2> srcs = ASecond(context, w.Low, w.High, false, true, true);
    Operand* a = AbsNeg(context, srcs[0]);
    Operand* b = AbsNeg(context, srcs[1]);
    Operand* sum = context.FPAdd(a, b, FP32);
    WriteRd(context, w.Op, SaturateIf(context, w.Op, sum));
}

void AFmul(EmitterContext& context) {
    const Words w = Current(context);
    const std::array<ASrc, 2> srcs = ASecond(context, w.Low, w.High, false, true, true);
    const auto scale = static_cast<std::uint32_t>(w.Op.Field(84, 87));
    // Codes 1..7 are accepted, with 4 meaning a factor of 1. Code 0 is refused before any IR is
    // emitted.
    if (scale == 0) {
        throw AFail(context, "FMUL scale 0");
    }
    Operand* a = AbsNeg(context, srcs[0]);
    Operand* b = AbsNeg(context, srcs[1]);
    Operand* product = context.FPMultiply(a, b, FP32);
    Operand* zero = context.Const(0);
    product = AFmz(context, w.Low, w.High, a, b, product, zero);
    // Code 3 shifts by 4 - 3 = 1 and gives 1/2 = 0.5; code 7 shifts by 7 - 4 = 3 and gives 8. The
    // scaling precedes saturation, so the clamp applies to the scaled product.
    if (scale != 4) {
        // Codes 1..3 divide by 8, 4, 2; codes 5..7 multiply by 2, 4, 8.
        const float factor =
            scale < 4 ? 1.0f / static_cast<float>(1u << (4 - scale)) : static_cast<float>(1u << (scale - 4));
        Operand* factorOperand = context.ConstF(factor);
        product = context.FPMultiply(product, factorOperand, FP32);
    }
    WriteRd(context, w.Op, SaturateIf(context, w.Op, product));
}

void AFfma(EmitterContext& context) {
    const Words w = Current(context);
    const std::array<ASrc, 3> srcs = AAluSrcs(context, w.Low, w.High, false, true, true);
    Operand* a = AbsNeg(context, srcs[0]);
    Operand* b = AbsNeg(context, srcs[1]);
    Operand* c = AbsNeg(context, srcs[2]);
    Operand* result = context.FPFusedMultiplyAdd(a, b, c, FP32);
    // A zero product leaves just the addend: a = 0, b = infinity, c = 2 gives 2, where the fused
    // result would be NaN.
    result = AFmz(context, w.Low, w.High, a, b, result, c);
    WriteRd(context, w.Op, SaturateIf(context, w.Op, result));
}

void AFmnmx(EmitterContext& context) {
    const Words w = Current(context);
    const std::array<ASrc, 2> srcs = ASecond(context, w.Low, w.High, false, true, true);
    Operand* a = AbsNeg(context, srcs[0]);
    Operand* b = AbsNeg(context, srcs[1]);
    Operand* p = SourcePredicate(context, w.Op);
    // The predicate is known only when the shader runs, so both results are emitted and the select
    // takes the minimum on true, the maximum on false.
    Operand* minimum = context.FPMinimum(a, b, FP32);
    Operand* maximum = context.FPMaximum(a, b, FP32);
    WriteRd(context, w.Op, context.ConditionalSelect(p, minimum, maximum));
}

void AFset(EmitterContext& context) {
    const Words w = Current(context);
    Operand* r = Compare(context, w, nullptr);
    Operand* one = context.ConstF(1.0f);
    Operand* zero = context.Const(0);
    WriteRd(context, w.Op, context.ConditionalSelect(r, one, zero));
}

void AFsetp(EmitterContext& context) {
    const Words w = Current(context);
    Operand* inverse = nullptr;
    Operand* r = Compare(context, w, &inverse);
    const auto first = static_cast<int>(w.Op.Field(81, 84));
    const auto second = static_cast<int>(w.Op.Field(84, 87));
    // Index 7 is the constant-true predicate, so a write to it is dropped. Compare has emitted
    // both results by now, which lets a destination be the source predicate as well.
    if (first != 7) {
        Operand* dest = context.Register(first, RegisterType::Predicate);
        context.Copy(dest, r);
    }
    if (second != 7) {
        Operand* dest = context.Register(second, RegisterType::Predicate);
        context.Copy(dest, inverse);
    }
}

void AFsel(EmitterContext& context) {
    const Words w = Current(context);
    const std::array<ASrc, 2> srcs = ASecond(context, w.Low, w.High, false, true, true);
    Operand* a = AbsNeg(context, srcs[0]);
    Operand* b = AbsNeg(context, srcs[1]);
    Operand* p = SourcePredicate(context, w.Op);
    WriteRd(context, w.Op, context.ConditionalSelect(p, a, b));
}

void AMufu(EmitterContext& context) {
    const Words w = Current(context);
    const bool half = w.Op.Bit(73);
    // The input is position B. A and C go unused: bits 74 and 75, which AAluSrcs takes as
    // modifiers of C, are the low bits of the function code here.
    const std::array<ASrc, 3> srcs = AAluSrcs(context, w.Low, w.High, false, true, true);
    const auto function = static_cast<std::uint32_t>(w.Op.Field(74, 80));
    if (half && (function == 6 || function == 7)) {
        throw AFail(context, "MUFU.F16 RCP64H / RSQ64H");
    }
    if (function > 8) {
        throw AFail(context, fmt::format("MUFU op {}", function));
    }

    Operand* x = nullptr;
    if (half) {
        // AHalfLanes applies the absolute value and negation itself, so AbsNeg is not called on
        // this path. Lane 0 after the swizzle is the input: swizzle 1 selects the high half.
        x = AHalfLanes(context, srcs[1], static_cast<std::uint32_t>(w.Op.Field(60, 62)))[0];
    } else {
        x = AbsNeg(context, srcs[1]);
    }

    Operand* result = nullptr;
    switch (function) {
    case 0:
    case 1: {
        // x counts full turns, and the constant is 2*pi in FP32: x = 0.25 becomes pi/2, whose sine
        // is 1.
        Operand* twoPi = context.Const(0x40C90FDBu);
        Operand* angle = context.FPMultiply(x, twoPi, FP32);
        result = function == 0 ? context.FPCosine(angle) : context.FPSine(angle);
        break;
    }
    case 2: result = context.FPExponentB2(x); break;
    case 3: result = context.FPLogarithmB2(x); break;
    case 4: {
        Operand* one = context.ConstF(1.0f);
        result = context.FPDivide(one, x, FP32);
        break;
    }
    case 5: result = context.FPReciprocalSquareRoot(x, FP32); break;
    case 6:
    case 7: {
        // The FP64 value whose high word is x and low word 0; the result is the high word.
        Operand* lowWord = context.Const(0);
        // For function 6, x = 0x40000000 stands for the double 2.0; its reciprocal 0.5 has the
        // high word 0x3FE00000, which becomes the result. The low word of the quotient is dropped.
        Operand* d = context.PackDouble2x32(lowWord, x);
        Operand* r = nullptr;
        if (function == 6) {
            Operand* one = context.PackDouble2x32(1.0);
            r = context.FPDivide(one, d, Instruction::FP64);
        } else {
            r = context.FPReciprocalSquareRoot(d, Instruction::FP64);
        }
        result = context.UnpackDouble2x32(r, 1);
        break;
    }
    default: result = context.FPSquareRoot(x); break;
    }

    if (half) {
        // The half result goes into the low 16 bits of Rd, and the upper 16 bits are cleared, not
        // kept.
        Operand* zero = context.Const(0);
        result = context.PackHalf2x16(result, zero);
    }
    WriteRd(context, w.Op, result);
}

void AFswzadd(EmitterContext& context) {
    const Words w = Current(context);
    // Both operands are plain registers without modifiers. Bits 32..39 hold the swizzle mask,
    // where the other emitters find an operand, so ASecond cannot be used.
    Operand* a = AGpr(context, static_cast<std::uint32_t>(w.Op.Field(24, 32)));
    Operand* c = AGpr(context, static_cast<std::uint32_t>(w.Op.Field(64, 72)));
    const auto mask = static_cast<int>(w.Op.Field(32, 40));
    WriteRd(context, w.Op, context.FPSwizzleAdd(a, c, mask));
}

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
