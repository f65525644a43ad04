/*
 * Appends short IR sequences through the EmitterContext for arithmetic emitters to build on.
 * Operands go in and come out as IR values, so most of the arithmetic runs in the shader, while
 * integer limits and the folding of constant denormals are settled during translation. Integer
 * comparisons yield all ones for true, which lets booleans pass through bitwise operations and
 * makes a negated one the carry value 1. The Z and N flags are the shared state: the extended form
 * reads the Z an earlier call left, so a multi-word result is flagged from its low word to its
 * high word.
 */
#include "shader/instructions/InstEmitAluHelper.h"

#include <fmt/format.h>

#include "shader/instructions/InstEmitHelper.h"
#include "shader/instructions/InstEmitOperands.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmitAluHelper {

using Decoders::BoolOp;
using Decoders::IDstFmt;
using Decoders::ISrcDstFmt;
using Decoders::VectorSelect;
using IntermediateRepresentation::OperandType;

namespace {

// One template serves both format enums. Being [[noreturn]], it lets the default case of each
// range switch end without a value.
template <class Format>
[[noreturn]] void ThrowUnsupportedType(Format type) {
    ThrowArgument(fmt::format("The type \"{}\" is not a supported integer type.", EnumToString(type)));
}

}  // namespace

Operand* FlushDenormal(EmitterContext& context, Operand* value) {
    if (value->Type == OperandType::Constant) {
        // Dropping the sign bit lets one range test cover both signs: 0x80000001 becomes 1 and
        // folds to 0.
        const std::uint32_t magnitude = static_cast<std::uint32_t>(value->Value) & 0x7FFFFFFFu;
        // Magnitude 0 is outside the range, so a constant zero comes back as the same operand.
        if (magnitude >= 1 && magnitude <= 0x7FFFFFu) {
            return context.Const(0);
        }
        return value;
    }
    // The absolute value lets a single compare catch negative denormals too.
    Operand* absolute = context.FPAbsolute(value, Instruction::FP32);
    Operand* smallestNormal = context.Const(0x00800000);
    Operand* isDenormal = context.FPCompareLess(absolute, smallestNormal, Instruction::FP32);
    Operand* zero = context.Const(0);
    return context.ConditionalSelect(isDenormal, zero, value);
}

// The limits are 64-bit so that the U32 maximum and the S32 minimum fit one return type.
std::int64_t GetIntMin(IDstFmt type) {
    switch (type) {
    case IDstFmt::U16: return 0;
    case IDstFmt::U32: return 0;
    case IDstFmt::S16: return -32768;
    case IDstFmt::S32: return -2147483648LL;
    default: ThrowUnsupportedType(type);
    }
}

std::int64_t GetIntMax(IDstFmt type) {
    switch (type) {
    case IDstFmt::U16: return 65535;
    case IDstFmt::U32: return 4294967295LL;
    case IDstFmt::S16: return 32767;
    case IDstFmt::S32: return 2147483647;
    default: ThrowUnsupportedType(type);
    }
}

std::int64_t GetIntMin(ISrcDstFmt type) {
    switch (type) {
    case ISrcDstFmt::U8: return 0;
    case ISrcDstFmt::U16: return 0;
    case ISrcDstFmt::U32: return 0;
    case ISrcDstFmt::S8: return -128;
    case ISrcDstFmt::S16: return -32768;
    case ISrcDstFmt::S32: return -2147483648LL;
    default: ThrowUnsupportedType(type);
    }
}

std::int64_t GetIntMax(ISrcDstFmt type) {
    switch (type) {
    case ISrcDstFmt::U8: return 255;
    case ISrcDstFmt::U16: return 65535;
    case ISrcDstFmt::U32: return 4294967295LL;
    case ISrcDstFmt::S8: return 127;
    case ISrcDstFmt::S16: return 32767;
    case ISrcDstFmt::S32: return 2147483647;
    default: ThrowUnsupportedType(type);
    }
}

Operand* GetPredLogicalOp(EmitterContext& context, BoolOp logicalOp, Operand* input, Operand* predicate) {
    switch (logicalOp) {
    case BoolOp::And: return context.BitwiseAnd(input, predicate);
    case BoolOp::Or: return context.BitwiseOr(input, predicate);
    case BoolOp::Xor: return context.BitwiseExclusiveOr(input, predicate);
    default: return input;
    }
}

Operand* Extend(EmitterContext& context, Operand* src, VectorSelect type) {
    const int value = static_cast<int>(type);
    // These selections must leave early: 6 would give a shift of (6 - 4) * 16 = 32, beyond the
    // word.
    if (value == 6 || value == 7 || value >= 14) {
        return src;
    }
    const bool isSigned = value >= 8;
    // Bit 3 is the sign choice and the low three bits the position. For 13: signed, selection 5,
    // half-word, shift 16, size 16. For 2: unsigned byte, shift 16, size 8.
    const int selection = value & 7;
    const bool isByte = selection < 4;
    const int shift = isByte ? selection * 8 : (selection - 4) * 16;
    const int size = isByte ? 8 : 16;

    Operand* shiftAmount = context.Const(shift);
    Operand* shifted = context.ShiftRightU32(src, shiftAmount);
    if (!isSigned) {
        return InstEmitHelper::ZeroExtendTo32(context, shifted, size);
    }
    // The logical shift has already brought the field to bit 0, so extraction starts there and
    // copies the field's top bit upwards.
    Operand* offset = context.Const(0);
    Operand* bits = context.Const(size);
    return context.BitfieldExtractS32(shifted, offset, bits);
}

void SetZnFlags(EmitterContext& context, Operand* dest, bool setFlags, bool extended) {
    if (!setFlags) {
        return;
    }
    Operand* zero = context.Const(0);
    Operand* isZero = context.ICompareEqual(dest, zero);
    // The old Z has to be read before the copy below overwrites it. With low word 0 and high word
    // 5, the first call sets Z and the extended one clears it.
    if (extended) {
        Operand* oldZero = GetZF(context);
        isZero = context.BitwiseAnd(isZero, oldZero);
    }
    Operand* zeroFlag = GetZF(context);
    context.Copy(zeroFlag, isZero);

    // N looks at this word alone, so for a wide result it is right only after the high word's
    // call.
    Operand* zeroForSign = context.Const(0);
    Operand* isNegative = context.ICompareLess(dest, zeroForSign);
    Operand* negativeFlag = GetNF(context);
    context.Copy(negativeFlag, isNegative);
}

void SetFPZnFlags(EmitterContext& context, Operand* dest, bool setFlags, Instruction fpType) {
    if (!setFlags) {
        return;
    }
    Operand* zero = context.Const(0);
    if (fpType == Instruction::FP64) {
        // Both comparisons need a zero of the same width as dest.
        zero = context.FP32ConvertToFP64(zero);
    }
    Operand* isZero = context.FPCompareEqual(dest, zero, fpType);
    Operand* zeroFlag = GetZF(context);
    context.Copy(zeroFlag, isZero);

    Operand* isNegative = context.FPCompareLess(dest, zero, fpType);
    Operand* negativeFlag = GetNF(context);
    context.Copy(negativeFlag, isNegative);
}

Operand* AddWithCarry(EmitterContext& context, Operand* lhs, Operand* rhs, Operand*& carryOut) {
    Operand* sum = context.IAdd(lhs, rhs);
    // A wrapped sum is smaller than either operand: 0xFFFFFFFF + 1 gives 0, below lhs. Without a
    // wrap the sum is at least lhs.
    Operand* wrapped = context.ICompareLessUnsigned(sum, lhs);
    carryOut = context.INegate(wrapped);
    return sum;
}

std::pair<Operand*, Operand*> NegateLong(EmitterContext& context, Operand* low, Operand* high) {
    Operand* notLow = context.BitwiseNot(low);
    Operand* notHigh = context.BitwiseNot(high);
    Operand* one = context.Const(1);
    Operand* carry = nullptr;
    // Inverting and adding one carries only when low is 0. For 1:0 the low word is 0xFFFFFFFF + 1
    // = 0 with carry 1, and the high word 0xFFFFFFFE + 1 = 0xFFFFFFFF.
    Operand* resultLow = AddWithCarry(context, notLow, one, carry);
    Operand* resultHigh = context.IAdd(notHigh, carry);
    return {resultLow, resultHigh};
}

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmitAluHelper
