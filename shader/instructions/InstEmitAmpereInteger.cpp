// Ampere IADD3, IMAD, IMAD.WIDE, IMAD.HI, LEA, ISETP, IMNMX and IABS. Arithmetic is 32-bit and
// wraps; 64-bit values are register pairs (low word in the named register).

#include <vector>

#include "shader/instructions/InstEmitAluHelper.h"
#include "shader/instructions/InstEmitAmpereAlu.h"
#include "shader/instructions/InstEmitShared.h"
#include "shader/translator/Translation/EmitterContext.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

namespace {

using Decoders::Register;
using Decoders::RegisterType;

// The flag comes from AUniform in most emitters, while AImadHi and AIabs pass a fixed false. It
// must match the encoding being emitted, because the same register number names a different
// register in the general and the uniform file.
RegisterType GeneralType(bool uniform) { return uniform ? RegisterType::UniformGeneral : RegisterType::General; }
// Chosen separately from the general register file because the two can differ within one
// instruction: AImadWide writes uniform data registers but a general carry predicate.
RegisterType PredicateType(bool uniform) { return uniform ? RegisterType::UniformPredicate : RegisterType::Predicate; }

// Copies the value into register rd of the chosen file. It does no filtering of its own, so a
// caller that computes a register number, as AImadWide does with rd + 1, has to check the range
// first.
void Write(EmitterContext& context, std::uint32_t rd, bool uniform, Operand* value) {
    Operand* dest = context.Register(static_cast<int>(rd), GeneralType(uniform));
    context.Copy(dest, value);
}

// Expects value to be a boolean in the form the comparisons give, not the 0 or 1 that ZeroOrOne
// makes for arithmetic. Skipping a PT destination is left to the caller.
void WritePredicate(EmitterContext& context, std::uint32_t index, bool uniform, Operand* value) {
    Operand* dest = context.Register(static_cast<int>(index), PredicateType(uniform));
    context.Copy(dest, value);
}

// Turns a boolean into a number that can be added. A true boolean is -1 here, as the constant
// results in AIsetp show, so adding the condition directly would subtract one instead of adding a
// carry.
Operand* ZeroOrOne(EmitterContext& context, Operand* condition) {
    Operand* one = context.Const(1);
    Operand* zero = context.Const(0);
    return context.ConditionalSelect(condition, one, zero);
}

// select(P, 1, 0) of the predicate at bits first..first + 2 with its negate bit; null for an
// inverted PT, which never adds anything.
Operand* CarryTerm(EmitterContext& context, const AmpereOp& op, unsigned first, unsigned negateBit, bool uniform) {
    // Null lets the caller leave out the addition altogether. A PT that is not inverted still goes
    // through below and adds a constant 1, so callers must not treat PT in this field as "no
    // carry".
    if (op.Field(first, first + 3) == Register::TrueIndex && op.Bit(negateBit)) {
        return nullptr;
    }
    Operand* predicate = APredicate(context, op.Low, op.High, first, negateBit, uniform);
    return ZeroOrOne(context, predicate);
}

// hi:lo + C's register pair + carryIn (0 or 1, or null); the carry out of the 64-bit add.
struct WideSum {
    Operand* Low;
    Operand* High;
    Operand* Carry;
};

// Adds two 64-bit values in 32-bit halves and finds each carry by comparing the wrapped sum with
// an addend. Example: 0:FFFFFFFF + 0:00000001 gives low 0, which is below FFFFFFFF, so the low
// carry is set and the high word becomes 1. C's negation flag is not looked at here, so callers
// must reject or apply it beforehand.
WideSum AddPair(EmitterContext& context, Operand* lo, Operand* hi, const ASrc& c, Operand* carryIn) {
    Operand* addend = AGet(context, c);
    Operand* sum = context.IAdd(lo, addend);
    Operand* lowCarry = context.ICompareLessUnsigned(sum, lo);
    // The carry-in needs a wrap test of its own: FFFFFFFF + 0 does not wrap, but adding 1 to it
    // does. Both adds cannot wrap together, because two words plus 1 stay below 2^33, so OR is
    // enough to merge them.
    if (carryIn != nullptr) {
        Operand* withCarry = context.IAdd(sum, carryIn);
        Operand* wrapped = context.ICompareLessUnsigned(withCarry, sum);
        lowCarry = context.BitwiseOr(lowCarry, wrapped);
        sum = withCarry;
    }
    Operand* addendHigh = AGetHigh(context, c);
    Operand* high = context.IAdd(hi, addendHigh);
    Operand* lowCarryValue = ZeroOrOne(context, lowCarry);
    Operand* highWithCarry = context.IAdd(high, lowCarryValue);
    // The high word has the same two chances to wrap, once from C's high word and once from the
    // low carry. At most one of them happens, so OR gives the carry out of bit 63.
    Operand* firstWrap = context.ICompareLessUnsigned(high, hi);
    Operand* secondWrap = context.ICompareLessUnsigned(highWithCarry, high);
    Operand* carry = context.BitwiseOr(firstWrap, secondWrap);
    return {sum, highWithCarry, carry};
}

// Only the upper word of a product depends on signedness. The low word is the same either way,
// which is why callers use plain IMultiply for it.
Operand* MultiplyHigh(EmitterContext& context, Operand* a, Operand* b, bool isSigned) {
    return isSigned ? context.MultiplyHighS32(a, b) : context.MultiplyHighU32(a, b);
}

}  // namespace

// Shared by the three IMAD emitters. Null has two sources, bit 74 being clear or the field holding
// an inverted PT, and in both cases the caller adds nothing. Callers must test for null before
// using the result as an operand.
Operand* AImadCarryIn(EmitterContext& context, std::uint64_t low, std::uint64_t high, bool uniform) {
    const AmpereOp op(low, high);
    if (!op.Bit(74)) {
        return nullptr;
    }
    return CarryTerm(context, op, 87, 90, uniform);
}

// Collects the addends in a list first and then sums them in one loop, so that sources, carry-ins
// and the negation constant all pass through the same carry counting. Subtraction is done as NOT
// plus one: 5 - 3 becomes 5 + FFFFFFFC + 1, which is 2 with one wrap.
void AIadd3(EmitterContext& context) {
    const AmpereOp op(context.CurrentOp.Word, context.CurrentOp.HighWord);
    const bool uniform = AUniform(context);
    const std::array<ASrc, 3> srcs = AAluSrcs(context, op.Low, op.High, uniform, true, false);
    const bool extended = op.Bit(74);

    std::vector<Operand*> terms;
    std::int32_t negations = 0;
    for (const ASrc& src : srcs) {
        Operand* value = AGet(context, src);
        // In the extended form a negated source is only inverted. The missing +1 is expected from
        // the carry-in, so that a subtraction split over two words adds it once, at the low word,
        // and not again in the high word.
        if (src.Neg) {
            value = context.BitwiseNot(value);
            if (!extended) {
                negations++;
            }
        }
        terms.push_back(value);
    }
    if (extended) {
        if (Operand* first = CarryTerm(context, op, 87, 90, uniform)) {
            terms.push_back(first);
        }
        if (Operand* second = CarryTerm(context, op, 77, 80, uniform)) {
            terms.push_back(second);
        }
    }
    // The pending +1s go in as one constant term rather than being folded into a source, so their
    // wrap is counted too. For 0 - 0, the sum 0 + FFFFFFFF does not wrap and the carry appears
    // only when this term is added.
    if (negations > 0) {
        // NOT v + 1 is -v.
        Operand* count = context.Const(negations);
        terms.push_back(count);
    }

    const std::uint32_t carryOut = static_cast<std::uint32_t>(op.Field(81, 84));
    const std::uint32_t secondCarryOut = static_cast<std::uint32_t>(op.Field(84, 87));
    // The wrap tests are emitted only if at least one carry output is a real predicate. Otherwise
    // carryCount stays null, and both the loop and the code after it must leave it alone.
    const bool carries = carryOut != Register::TrueIndex || secondCarryOut != Register::TrueIndex;
    Operand* sum = terms[0];
    Operand* carryCount = carries ? context.Const(0) : nullptr;
    // An unsigned add wrapped exactly when its result is below the previous sum. The wraps are
    // counted, not ORed, because three words can overflow twice: FFFFFFFF + FFFFFFFF gives
    // FFFFFFFE, and adding FFFFFFFF again gives FFFFFFFD, for a count of 2.
    for (std::size_t i = 1; i < terms.size(); i++) {
        Operand* next = context.IAdd(sum, terms[i]);
        if (carries) {
            Operand* wrapped = context.ICompareLessUnsigned(next, sum);
            Operand* increment = ZeroOrOne(context, wrapped);
            carryCount = context.IAdd(carryCount, increment);
        }
        sum = next;
    }

    // The sum and the carry count are both complete at this point, so Rd may name one of the
    // source registers.
    Write(context, ARd(op.Low, op.High, uniform), uniform, sum);
    if (!carries) {
        return;
    }
    const std::uint32_t bits[] = {1, 2};
    const std::uint32_t dests[] = {carryOut, secondCarryOut};
    for (int k = 0; k < 2; k++) {
        if (dests[k] == Register::TrueIndex) {
            continue;
        }
        Operand* bit = context.Const(bits[k]);
        Operand* masked = context.BitwiseAnd(carryCount, bit);
        Operand* zero = context.Const(0);
        Operand* set = context.ICompareNotEqual(masked, zero);
        WritePredicate(context, dests[k], uniform, set);
    }
}

// Keeps the low 32 bits of A * B + C. These bits do not depend on signedness, so no signed flag is
// read here, unlike in AImadWide and AImadHi.
void AImad(EmitterContext& context) {
    const AmpereOp op(context.CurrentOp.Word, context.CurrentOp.HighWord);
    const bool uniform = AUniform(context);
    const std::array<ASrc, 3> srcs = AAluSrcs(context, op.Low, op.High, uniform, true, false);
    // This emitter computes no carry-out, so an encoding that asks for one is refused instead of
    // leaving the predicate with a stale value.
    if (op.Field(81, 84) != Register::TrueIndex) {
        throw AFail(context, "IMAD predicate output");
    }
    Operand* a = AGet(context, srcs[0]);
    Operand* b = AInt(context, srcs[1]);
    Operand* result = context.IMultiply(a, b);
    // The extended form subtracts C as NOT C, with the +1 left to the carry-in added further down.
    // Without bit 74 the full negation has to be in the operand already, because nothing adds a 1
    // later.
    if (op.Bit(74) && srcs[2].Neg) {
        Operand* c = AGet(context, srcs[2]);
        Operand* inverted = context.BitwiseNot(c);
        result = context.IAdd(result, inverted);
    } else if (!srcs[2].IsZeroReg()) {
        Operand* c = AInt(context, srcs[2]);
        result = context.IAdd(result, c);
    }
    if (Operand* carryIn = AImadCarryIn(context, op.Low, op.High, uniform)) {
        result = context.IAdd(result, carryIn);
    }
    Write(context, ARd(op.Low, op.High, uniform), uniform, result);
}

// Forms the 64-bit product from separate low and high multiplies, then adds C's register pair and
// the optional carry-in through AddPair. Both halves are finished before the first register write,
// so the destination pair may overlap the sources.
void AImadWide(EmitterContext& context) {
    const AmpereOp op(context.CurrentOp.Word, context.CurrentOp.HighWord);
    const bool uniform = AUniform(context);
    const std::array<ASrc, 3> srcs = AAluSrcs(context, op.Low, op.High, uniform, true, false);
    // The factors are read with AGet and the addend goes to AddPair, neither of which is followed
    // by a negation here. A negated B or C therefore stops translation.
    if (srcs[1].Neg || srcs[2].Neg) {
        throw AFail(context, "IMAD.WIDE negation");
    }
    Operand* a = AGet(context, srcs[0]);
    Operand* b = AGet(context, srcs[1]);
    Operand* lo = context.IMultiply(a, b);
    Operand* hi = MultiplyHigh(context, a, b, op.Bit(73));
    // Stands for the carry-out when the addition is skipped. A requested predicate is then still
    // written, as false.
    Operand* carry = context.Const(0);
    Operand* carryIn = AImadCarryIn(context, op.Low, op.High, uniform);
    // C being the zero register is not enough to skip the addition: a carry-in alone can still
    // ripple from the low word into the high one.
    if (!srcs[2].IsZeroReg() || carryIn != nullptr) {
        const WideSum sum = AddPair(context, lo, hi, srcs[2], carryIn);
        lo = sum.Low;
        hi = sum.High;
        carry = sum.Carry;
    }
    // The carry-out is a general predicate in the uniform form too.
    const std::uint32_t carryOut = static_cast<std::uint32_t>(op.Field(81, 84));
    if (carryOut != Register::TrueIndex) {
        WritePredicate(context, carryOut, false, carry);
    }
    const std::uint32_t rd = ARd(op.Low, op.High, uniform);
    // The highest register number reads as zero and holds no data: 255 in the general file, 63 in
    // the uniform one. Each half is tested separately, so rd = 254 stores the low word and drops
    // the high word, and rd = 255 stores neither.
    const std::uint32_t limit = uniform ? 63 : 255;
    if (rd < limit) {
        Write(context, rd, uniform, lo);
    }
    if (rd + 1 < limit) {
        Write(context, rd + 1, uniform, hi);
    }
}

// Delivers the high word of the 64-bit A * B plus C's register pair. It uses the general register
// file throughout, hence the fixed false arguments.
void AImadHi(EmitterContext& context) {
    const AmpereOp op(context.CurrentOp.Word, context.CurrentOp.HighWord);
    const std::array<ASrc, 3> srcs = AAluSrcs(context, op.Low, op.High, false, true, false);
    if (srcs[2].Neg) {
        throw AFail(context, "IMAD.HI negation");
    }
    Operand* a = AGet(context, srcs[0]);
    Operand* b = AInt(context, srcs[1]);
    Operand* hi = MultiplyHigh(context, a, b, op.Bit(73));
    Operand* carry = context.Const(0);
    Operand* carryIn = AImadCarryIn(context, op.Low, op.High, false);
    if (!srcs[2].IsZeroReg() || carryIn != nullptr) {
        // The low product is not part of the result, but its sum with C's low word can carry into
        // the high word. It is emitted only when there is something to add.
        Operand* lo = context.IMultiply(a, b);
        const WideSum sum = AddPair(context, lo, hi, srcs[2], carryIn);
        hi = sum.High;
        carry = sum.Carry;
    }
    const std::uint32_t carryOut = static_cast<std::uint32_t>(op.Field(81, 84));
    if (carryOut != Register::TrueIndex) {
        WritePredicate(context, carryOut, false, carry);
    }
    Write(context, ARd(op.Low, op.High, false), false, hi);
}

// Computes (A << s) + B, or with bit 80 the high word of the shifted pair C:A plus B, so that two
// LEAs can build a 64-bit address. The shifted operand may be subtracted, and the carry-out is
// tracked through each add.
void ALea(EmitterContext& context) {
    const AmpereOp op(context.CurrentOp.Word, context.CurrentOp.HighWord);
    const bool uniform = AUniform(context);
    const std::array<ASrc, 3> srcs = AAluSrcs(context, op.Low, op.High, uniform, false, false);
    const std::uint32_t shift = static_cast<std::uint32_t>(op.Field(75, 80));
    const bool extended = op.Bit(74);
    const std::uint32_t form = op.Form();

    Operand* b = AGet(context, srcs[1]);
    if ((form == 1 || form == 5 || form == 6) && op.Bit(63)) {
        b = context.INegate(b);
    }
    Operand* a = AGet(context, srcs[0]);
    Operand* shifted = nullptr;
    if (!op.Bit(80)) {
        Operand* amount = context.Const(shift);
        shifted = context.ShiftLeft(a, amount);
    } else if (shift != 0) {
        // The high word of (C:A) << s.
        Operand* c = AGet(context, srcs[2]);
        Operand* amount = context.Const(shift);
        Operand* high = context.ShiftLeft(c, amount);
        Operand* rest = context.Const(32 - shift);
        Operand* fromLow = context.ShiftRightU32(a, rest);
        shifted = context.BitwiseOr(high, fromLow);
    } else {
        // A zero shift has its own branch because 32 - s would otherwise be a shift by the full
        // word width. Nothing moves out of A in this case, so C is the high word as it stands.
        shifted = AGet(context, srcs[2]);
    }

    bool plusOne = false;
    // Negation is NOT plus one, with the one deferred to addTerm, or left to the carry-in in the
    // extended form. Adding it as a separate term keeps the carry right: for a shifted value of 0
    // and B = 0, FFFFFFFF + 0 does not wrap but the +1 does.
    if (op.Bit(72)) {
        shifted = context.BitwiseNot(shifted);
        plusOne = !extended;
    }
    Operand* sum = context.IAdd(shifted, b);
    Operand* carry = context.ICompareLessUnsigned(sum, shifted);
    // A flag is enough here, in contrast to the count in AIadd3: two words plus a single 1 stay
    // below 2^33, so at most one of the adds wraps. The constant 1 and the carry-in exclude each
    // other through the extended flag.
    auto addTerm = [&](Operand* term) {
        Operand* next = context.IAdd(sum, term);
        Operand* wrapped = context.ICompareLessUnsigned(next, sum);
        carry = context.BitwiseOr(carry, wrapped);
        sum = next;
    };
    if (plusOne) {
        Operand* one = context.Const(1);
        addTerm(one);
    }
    if (extended) {
        if (Operand* carryIn = CarryTerm(context, op, 87, 90, uniform)) {
            addTerm(carryIn);
        }
    }
    Write(context, ARd(op.Low, op.High, uniform), uniform, sum);
    const std::uint32_t carryOut = static_cast<std::uint32_t>(op.Field(81, 84));
    if (carryOut != Register::TrueIndex) {
        WritePredicate(context, carryOut, uniform, carry);
    }
}

// Compares two words, combines the outcome with a predicate, and produces a second output from the
// inverted outcome. With bit 72 the words are the upper halves of 64-bit values, and the compare
// of the lower halves must have run before and left its result in a predicate.
void AIsetp(EmitterContext& context) {
    const AmpereOp op(context.CurrentOp.Word, context.CurrentOp.HighWord);
    const bool uniform = AUniform(context);
    const std::array<ASrc, 2> srcs = ASecond(context, op.Low, op.High, uniform, false, false);
    Operand* a = AGet(context, srcs[0]);
    Operand* b = AGet(context, srcs[1]);
    const std::uint32_t cond = static_cast<std::uint32_t>(op.Field(76, 79));
    const bool isSigned = op.Bit(73);

    Operand* result = nullptr;
    if (!op.Bit(72)) {
        result = GetIntComparison(context, static_cast<Decoders::IComp>(cond), a, b, isSigned);
    } else {
        // The high words of a 64-bit compare; the low words' outcome arrives as a predicate.
        Operand* lowPart = APredicate(context, op.Low, op.High, 68, 71, uniform);
        Operand* equal = context.ICompareEqual(a, b);
        switch (cond) {
        // Constant outcomes use 0 for false and -1 for true, so that the BitwiseNot further down
        // turns one into the other. A true value of 1 would invert to FFFFFFFE, which is not
        // false.
        case 0: result = context.Const(0); break;
        case 1:
        case 3:
        case 4:
        case 6: {
            // Strict and non-strict conditions share one path: unequal high words decide alone,
            // and on a tie the low outcome decides, already carrying its own strictness. Example:
            // 1:00000005 against 1:00000009 has equal high words, so the less-than of 5 and 9
            // gives the answer.
            const Decoders::IComp strict = cond < 4 ? Decoders::IComp::Lt : Decoders::IComp::Gt;
            Operand* high = GetIntComparison(context, strict, a, b, isSigned);
            Operand* tie = context.BitwiseAnd(equal, lowPart);
            result = context.BitwiseOr(high, tie);
            break;
        }
        case 2: result = context.BitwiseAnd(equal, lowPart); break;
        case 5: {
            // Not-equal is the one condition joined by OR: a difference in either half is enough,
            // while equality above needs both halves to match.
            Operand* differ = context.ICompareNotEqual(a, b);
            result = context.BitwiseOr(differ, lowPart);
            break;
        }
        default: result = context.Const(-1); break;
        }
    }

    Operand* predicate = APredicate(context, op.Low, op.High, 87, 90, uniform);
    const auto combine = static_cast<Decoders::BoolOp>(op.Field(74, 76));
    Operand* first = InstEmitAluHelper::GetPredLogicalOp(context, combine, result, predicate);
    WritePredicate(context, static_cast<std::uint32_t>(op.Field(81, 84)), uniform, first);
    Operand* inverted = context.BitwiseNot(result);
    Operand* second = InstEmitAluHelper::GetPredLogicalOp(context, combine, inverted, predicate);
    WritePredicate(context, static_cast<std::uint32_t>(op.Field(84, 87)), uniform, second);
}

// Minimum and maximum are both emitted and the predicate picks between them at run time: true
// takes the minimum, false the maximum. A fixed choice is simply a PT predicate, plain or
// inverted.
void AImnmx(EmitterContext& context) {
    const AmpereOp op(context.CurrentOp.Word, context.CurrentOp.HighWord);
    const bool uniform = AUniform(context);
    const std::array<ASrc, 2> srcs = ASecond(context, op.Low, op.High, uniform, false, false);
    Operand* a = AGet(context, srcs[0]);
    Operand* b = AGet(context, srcs[1]);
    const bool isSigned = op.Bit(73);
    Operand* min = isSigned ? context.IMinimumS32(a, b) : context.IMinimumU32(a, b);
    Operand* max = isSigned ? context.IMaximumS32(a, b) : context.IMaximumU32(a, b);
    Operand* predicate = APredicate(context, op.Low, op.High, 87, 90, uniform);
    Operand* result = context.ConditionalSelect(predicate, min, max);
    Write(context, ARd(op.Low, op.High, uniform), uniform, result);
}

// The single operand sits in position B, so it is taken from srcs[1] and srcs[0] is not used.
void AIabs(EmitterContext& context) {
    const AmpereOp op(context.CurrentOp.Word, context.CurrentOp.HighWord);
    const std::array<ASrc, 3> srcs = AAluSrcs(context, op.Low, op.High, false, false, false);
    Operand* value = AGet(context, srcs[1]);
    Operand* result = context.IAbsolute(value);
    Write(context, ARd(op.Low, op.High, false), false, result);
}

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
