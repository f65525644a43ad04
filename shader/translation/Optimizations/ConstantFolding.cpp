/*
 * Evaluates an operation during translation when its sources are constants and rewrites it in
 * place as a Copy. The RunPass that takes a DirtyBlocks pointer picks the fold by the exact
 * instruction value; Unary, Binary, Ternary or Whole then checks the sources and hands the raw
 * 32-bit words, or the whole operation, to the fold's function. FoldTo makes the constant and
 * Rewrite applies it. A constant-buffer Load takes a path of its own, because its result is a
 * reference to a buffer word and not a known value.
 */
#include "shader/translation/Optimizations/ConstantFolding.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "shader/translation/Optimizations/DirtyBlocks.h"
#include "shader/translator/IntermediateRepresentation/OperandHelper.h"
#include "shader/translator/ResourceManager.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::Translation::Optimizations::ConstantFolding {

namespace {

using IR::Instruction;
using u32 = std::uint32_t;
using s32 = std::int32_t;

// Reinterprets the bits without converting the number: 0x3F800000 becomes 1.0f, not 1065353216.0f.
float F(u32 bits) { return std::bit_cast<float>(bits); }
u32 Bits(float value) { return std::bit_cast<u32>(value); }
s32 S(u32 bits) { return static_cast<s32>(bits); }
// As plain integers, combinations such as FP32 | Add can serve as case labels beside the bare
// instructions.
constexpr s32 Code(Instruction inst) { return static_cast<s32>(inst); }
// True is all ones, so a folded BitwiseNot of a true comparison gives 0, which is false.
u32 Bool(bool value) { return value ? 0xFFFFFFFFu : 0u; }

// Does not check the operand's type, so AreAllSourcesConstant must have accepted the operation
// first; otherwise Value may not be a number at all.
u32 Source(const IR::Operation* operation, int index) { return static_cast<u32>(operation->GetSource(index)->Value); }

// A null source counts as not constant. An operation without sources passes, as the loop finds
// nothing to reject.
bool AreAllSourcesConstant(const IR::Operation* operation) {
    for (const IR::Operand* source : operation->Sources()) {
        if (source == nullptr || source->Type != IR::OperandType::Constant) {
            return false;
        }
    }
    return true;
}

// Where new constants go and who hears of the rewrite.
struct Folder {
    IR::IrArena& Arena;
    // Null when the caller does not track dirty blocks.
    DirtyBlocks* Dirty;
};

// DirtyBlocks::TurnInto performs the same edit but marks the affected nodes before and after it.
// Bypassing it when Dirty is set would leave nodes unmarked that may now need another visit.
void Rewrite(const Folder& folder, IR::Operation* operation, IR::Operand* source) {
    if (folder.Dirty != nullptr) {
        folder.Dirty->TurnInto(operation, Instruction::Copy, source);
    } else {
        operation->TurnInto(Instruction::Copy, source);
    }
}

// The value is a bare bit pattern, so integer, float and boolean results all go through here.
void FoldTo(const Folder& folder, IR::Operation* operation, u32 value) {
    IR::Operand* constant = IR::OperandHelper::Const(folder.Arena, value);
    Rewrite(folder, operation, constant);
}

// The folds below look at the sources only once the instruction is known to fold, so
// operations that never fold do not read their operands.
template <class Fn>
void Unary(const Folder& folder, IR::Operation* operation, Fn fn) {
    if (!AreAllSourcesConstant(operation)) {
        return;
    }
    const u32 x = Source(operation, 0);
    FoldTo(folder, operation, fn(x));
}

template <class Fn>
void Binary(const Folder& folder, IR::Operation* operation, Fn fn) {
    if (!AreAllSourcesConstant(operation)) {
        return;
    }
    const u32 x = Source(operation, 0);
    const u32 y = Source(operation, 1);
    FoldTo(folder, operation, fn(x, y));
}

template <class Fn>
void Ternary(const Folder& folder, IR::Operation* operation, Fn fn) {
    if (!AreAllSourcesConstant(operation)) {
        return;
    }
    const u32 x = Source(operation, 0);
    const u32 y = Source(operation, 1);
    const u32 z = Source(operation, 2);
    FoldTo(folder, operation, fn(x, y, z));
}

// A fold computed from the whole operation.
template <class Fn>
void Whole(const Folder& folder, IR::Operation* operation, Fn fn) {
    // The function receives the operation itself, for folds that also need its Index or that share
    // source decoding.
    if (!AreAllSourcesConstant(operation)) {
        return;
    }
    FoldTo(folder, operation, fn(operation));
}

// The bounds arrive as text so that the signed, unsigned and float clamps can share one message.
[[noreturn]] void ThrowClampBounds(const std::string& minimum, const std::string& maximum) {
    ThrowArgument(fmt::format("'{}' cannot be greater than {}.", minimum, maximum));
}

int BitCount(u32 value) {
    int count = 0;
    for (int bit = 0; bit < 32; ++bit) {
        count += static_cast<int>((value >> bit) & 1u);
    }
    return count;
}

// (value >> offset) masked to length bits; lengths 0 and 32 keep all bits.
u32 GetBitfieldExtractValue(const IR::Operation* operation) {
    const u32 value = Source(operation, 0);
    const u32 offset = Source(operation, 1) & 31u;
    const u32 length = Source(operation, 2);
    // With value 0xABCD, offset 4 and length 8, the shift gives 0xABC, the mask is 0xFFFFFFFF >>
    // 24 = 0xFF and the result is 0xBC. The & 31 keeps length 0 from shifting by 32, which C++
    // leaves undefined.
    return (value >> offset) & (0xFFFFFFFFu >> ((32u - length) & 31u));
}

// Moves the field's top bit up to bit 31, then shifts back while copying that bit downwards. A
// field of 0xBC with length 8 has shift 24 and high 0xBC000000; sign is 0xFFFFFF00, so the result
// is 0xFFFFFFBC, or -68. For lengths 0 and 32 the shift is 0 and the field is returned unchanged.
u32 BitfieldExtractS32(const IR::Operation* operation) {
    const u32 field = GetBitfieldExtractValue(operation);
    const u32 shift = (32u - Source(operation, 2)) & 31u;
    const u32 high = field << shift;
    // Arithmetic shift right written without relying on signed shifts.
    const u32 sign = (high & 0x80000000u) != 0 ? ~(0xFFFFFFFFu >> shift) : 0u;
    return (high >> shift) | sign;
}

// Widens a 16-bit float exactly; every half value has a 32-bit counterpart, so no rounding is
// needed.
float HalfToFloat(u32 half) {
    const u32 sign = (half >> 15) & 1u;
    const u32 exponent = (half >> 10) & 0x1Fu;
    const u32 mantissa = half & 0x3FFu;
    u32 bits;
    if (exponent == 0x1F) {
        // Infinity has a zero mantissa and stays infinity; a NaN keeps its non-zero mantissa bits
        // and so stays NaN.
        bits = (sign << 31) | 0x7F800000u | (mantissa << 13);
    } else if (exponent != 0) {
        // The exponent bias goes from 15 to 127, hence the 112. For 0x3C00 the exponent 15 becomes
        // 127, giving 0x3F800000, which is 1.0.
        bits = (sign << 31) | ((exponent + 112u) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign << 31;
    } else {
        // Subnormal half: normalise the mantissa.
        u32 e = 113;
        u32 m = mantissa;
        // Ends because the mantissa is non-zero here. Each shift that brings the leading one
        // towards bit 10 lowers the exponent by one: 0x0001 takes ten shifts, so e is 103 and the
        // value is 2^-24.
        while ((m & 0x400u) == 0) {
            m <<= 1;
            --e;
        }
        bits = (sign << 31) | (e << 23) | ((m & 0x3FFu) << 13);
    }
    return F(bits);
}

u32 UnpackHalf2x16(const IR::Operation* operation) {
    // Index selects the half: 0 reads the low 16 bits, 1 the high 16. With source 0x3C000000 and
    // Index 1, half is 0x3C00 and the result is 1.0.
    const u32 shift = (static_cast<u32>(operation->Index) * 16u) & 31u;
    const u32 source = Source(operation, 0);
    const u32 sign = (shift != 0 && (source & 0x80000000u) != 0) ? ~(0xFFFFFFFFu >> shift) : 0u;
    // The mask cuts off the copied sign bits, so HalfToFloat sees just the 16 bits of the chosen
    // half.
    const u32 half = ((source >> shift) | sign) & 0xFFFFu;
    return Bits(HalfToFloat(half));
}

void FoldConstantBufferLoad(const Folder& folder, ResourceManager& resourceManager, IR::Operation* operation) {
    if (!AreAllSourcesConstant(operation)) {
        return;
    }
    if (operation->StorageKind != IR::StorageKind::ConstantBuffer || operation->SourcesCount() != 4) {
        return;
    }
    int32_t slot = 0;
    // The first source is a binding that must map to a slot, and the second must be 0; any other
    // shape stays a load.
    if (!resourceManager.TryGetConstantBufferSlot(S(Source(operation, 0)), slot) || Source(operation, 1) != 0) {
        return;
    }
    // A word offset that does not fit beside the slot stays a load.
    const std::uint64_t word = static_cast<std::uint64_t>(Source(operation, 2)) * 4u + Source(operation, 3);
    // The word offset has 27 bits in the operand. It is computed in 64 bits so that a large index
    // cannot wrap past this test: 0x40000000 * 4 would be 0 in 32 bits.
    if (word > 0x7FFFFFFu) {
        return;
    }
    // The slot sits above bit 27 and the word offset below it. Slot 3 with third source 5 and
    // fourth source 2 gives word 22 and the value 0x18000016.
    IR::Operand* cbuf = IR::Operand::New(folder.Arena, IR::OperandType::ConstantBuffer,
                                         S((static_cast<u32>(slot) << 27) | static_cast<u32>(word)));
    // The new source has type ConstantBuffer, not Constant, so AreAllSourcesConstant rejects any
    // operation that reads it directly.
    Rewrite(folder, operation, cbuf);
}

// The count is taken modulo 32, and the vacated high bits are filled from the sign: 0x80000000
// shifted by 4 gives 0x08000000 | 0xF0000000 = 0xF8000000.
u32 ShiftRightArithmetic(u32 x, u32 count) {
    const u32 n = count & 31u;
    const u32 sign = (n != 0 && (x & 0x80000000u) != 0) ? ~(0xFFFFFFFFu >> n) : 0u;
    return (x >> n) | sign;
}

// Division by zero folds to 0 instead of faulting in the translator. Other quotients round towards
// zero, so -7 / 2 gives -3.
u32 DivideSigned(u32 x, u32 y) {
    if (y == 0) {
        return 0;
    }
    // The lowest integer divided by -1 does not fit in 32 bits and is undefined in C++, so the
    // wrapped result, x itself, is returned.
    if (x == 0x80000000u && y == 0xFFFFFFFFu) {
        return x;
    }
    return static_cast<u32>(S(x) / S(y));
}

}  // namespace

void RunPass(IR::IrArena& arena, ResourceManager& resourceManager, IR::Operation* operation) {
    RunPass(arena, resourceManager, operation, nullptr);
}

void RunPass(IR::IrArena& arena, ResourceManager& resourceManager, IR::Operation* operation, DirtyBlocks* dirty) {
    const Folder a{arena, dirty};
    IR::Operation* op = operation;
    // The match is on the whole value: a type flag combination without a case of its own reaches
    // default and is not folded.
    switch (Code(operation->Instruction)) {
    // Unsigned arithmetic wraps modulo 2^32 with the same bits as two's complement, whereas signed
    // overflow would be undefined. Subtract, Multiply and Negate rely on this too.
    case Code(Instruction::Add): Binary(a, op, [](u32 x, u32 y) { return x + y; }); break;
    case Code(Instruction::BitCount): Unary(a, op, [](u32 x) { return static_cast<u32>(BitCount(x)); }); break;
    case Code(Instruction::BitfieldExtractS32): Whole(a, op, BitfieldExtractS32); break;
    case Code(Instruction::BitfieldExtractU32): Whole(a, op, GetBitfieldExtractValue); break;
    case Code(Instruction::BitwiseAnd): Binary(a, op, [](u32 x, u32 y) { return x & y; }); break;
    case Code(Instruction::BitwiseExclusiveOr): Binary(a, op, [](u32 x, u32 y) { return x ^ y; }); break;
    case Code(Instruction::BitwiseNot): Unary(a, op, [](u32 x) { return ~x; }); break;
    case Code(Instruction::BitwiseOr): Binary(a, op, [](u32 x, u32 y) { return x | y; }); break;
    case Code(Instruction::Clamp):
        Ternary(a, op, [](u32 x, u32 y, u32 z) {
            // Runs only when all three sources are constants, so reversed bounds that are not yet
            // constant raise no error here.
            if (S(y) > S(z)) {
                ThrowClampBounds(fmt::format("{}", S(y)), fmt::format("{}", S(z)));
            }
            return S(x) < S(y) ? y : (S(x) > S(z) ? z : x);
        });
        break;
    case Code(Instruction::ClampU32):
        Ternary(a, op, [](u32 x, u32 y, u32 z) {
            if (y > z) {
                ThrowClampBounds(fmt::format("{}", y), fmt::format("{}", z));
            }
            return x < y ? y : (x > z ? z : x);
        });
        break;
    case Code(Instruction::CompareEqual): Binary(a, op, [](u32 x, u32 y) { return Bool(x == y); }); break;
    // Ordered comparisons without the U32 suffix are signed: 0xFFFFFFFF against 1 is -1 > 1, false
    // here but true for CompareGreaterU32.
    case Code(Instruction::CompareGreater): Binary(a, op, [](u32 x, u32 y) { return Bool(S(x) > S(y)); }); break;
    case Code(Instruction::CompareGreaterOrEqual):
        Binary(a, op, [](u32 x, u32 y) { return Bool(S(x) >= S(y)); });
        break;
    case Code(Instruction::CompareGreaterOrEqualU32): Binary(a, op, [](u32 x, u32 y) { return Bool(x >= y); }); break;
    case Code(Instruction::CompareGreaterU32): Binary(a, op, [](u32 x, u32 y) { return Bool(x > y); }); break;
    case Code(Instruction::CompareLess): Binary(a, op, [](u32 x, u32 y) { return Bool(S(x) < S(y)); }); break;
    case Code(Instruction::CompareLessOrEqual): Binary(a, op, [](u32 x, u32 y) { return Bool(S(x) <= S(y)); }); break;
    case Code(Instruction::CompareLessOrEqualU32): Binary(a, op, [](u32 x, u32 y) { return Bool(x <= y); }); break;
    case Code(Instruction::CompareLessU32): Binary(a, op, [](u32 x, u32 y) { return Bool(x < y); }); break;
    case Code(Instruction::CompareNotEqual): Binary(a, op, [](u32 x, u32 y) { return Bool(x != y); }); break;
    case Code(Instruction::Divide): Binary(a, op, DivideSigned); break;
    case Code(Instruction::FP32 | Instruction::Add):
        Binary(a, op, [](u32 x, u32 y) { return Bits(F(x) + F(y)); });
        break;
    case Code(Instruction::FP32 | Instruction::Clamp):
        Ternary(a, op, [](u32 x, u32 y, u32 z) {
            // Comparisons with NaN are false, so a NaN bound raises no error and a NaN x is
            // returned unchanged.
            if (F(y) > F(z)) {
                ThrowClampBounds(fmt::format("{}", F(y)), fmt::format("{}", F(z)));
            }
            return F(y) > F(x) ? y : (F(x) > F(z) ? z : x);
        });
        break;
    case Code(Instruction::FP32 | Instruction::CompareEqual):
        // Compares values, not bits: 0.0 equals -0.0, and NaN does not equal itself.
        Binary(a, op, [](u32 x, u32 y) { return Bool(F(x) == F(y)); });
        break;
    case Code(Instruction::FP32 | Instruction::CompareGreater):
        Binary(a, op, [](u32 x, u32 y) { return Bool(F(x) > F(y)); });
        break;
    case Code(Instruction::FP32 | Instruction::CompareGreaterOrEqual):
        Binary(a, op, [](u32 x, u32 y) { return Bool(F(x) >= F(y)); });
        break;
    case Code(Instruction::FP32 | Instruction::CompareLess):
        Binary(a, op, [](u32 x, u32 y) { return Bool(F(x) < F(y)); });
        break;
    case Code(Instruction::FP32 | Instruction::CompareLessOrEqual):
        Binary(a, op, [](u32 x, u32 y) { return Bool(F(x) <= F(y)); });
        break;
    case Code(Instruction::FP32 | Instruction::CompareNotEqual):
        // Ordered, as the generated code compares: false when either value is NaN.
        Binary(a, op, [](u32 x, u32 y) { return Bool(!std::isnan(F(x)) && !std::isnan(F(y)) && F(x) != F(y)); });
        break;
    case Code(Instruction::FP32 | Instruction::Divide):
        // Unlike the integer Divide, a zero divisor has no special case; IEEE arithmetic yields an
        // infinity or NaN.
        Binary(a, op, [](u32 x, u32 y) { return Bits(F(x) / F(y)); });
        break;
    case Code(Instruction::FP32 | Instruction::IsNan):
        Unary(a, op, [](u32 x) { return Bool(std::isnan(F(x))); });
        break;
    case Code(Instruction::FP32 | Instruction::Multiply):
        Binary(a, op, [](u32 x, u32 y) { return Bits(F(x) * F(y)); });
        break;
    // Flips just the sign bit, so 0.0 becomes -0.0 and a NaN keeps its payload.
    case Code(Instruction::FP32 | Instruction::Negate): Unary(a, op, [](u32 x) { return x ^ 0x80000000u; }); break;
    case Code(Instruction::FP32 | Instruction::Subtract):
        Binary(a, op, [](u32 x, u32 y) { return Bits(F(x) - F(y)); });
        break;
    case Code(Instruction::Load): FoldConstantBufferLoad(a, resourceManager, op); break;
    case Code(Instruction::Maximum): Binary(a, op, [](u32 x, u32 y) { return S(x) > S(y) ? x : y; }); break;
    case Code(Instruction::MaximumU32): Binary(a, op, [](u32 x, u32 y) { return x > y ? x : y; }); break;
    case Code(Instruction::Minimum): Binary(a, op, [](u32 x, u32 y) { return S(x) < S(y) ? x : y; }); break;
    case Code(Instruction::MinimumU32): Binary(a, op, [](u32 x, u32 y) { return x < y ? x : y; }); break;
    case Code(Instruction::Multiply): Binary(a, op, [](u32 x, u32 y) { return x * y; }); break;
    case Code(Instruction::Negate): Unary(a, op, [](u32 x) { return 0u - x; }); break;
    // The count is taken modulo 32, so 33 shifts by 1; C++ leaves shifts of 32 or more undefined.
    case Code(Instruction::ShiftLeft): Binary(a, op, [](u32 x, u32 y) { return x << (y & 31u); }); break;
    case Code(Instruction::ShiftRightS32): Binary(a, op, ShiftRightArithmetic); break;
    case Code(Instruction::ShiftRightU32): Binary(a, op, [](u32 x, u32 y) { return x >> (y & 31u); }); break;
    case Code(Instruction::Subtract): Binary(a, op, [](u32 x, u32 y) { return x - y; }); break;
    case Code(Instruction::UnpackHalf2x16): Whole(a, op, UnpackHalf2x16); break;
    default: break;
    }
}

}  // namespace Vesmorn::Graphics::Shader::Translation::Optimizations::ConstantFolding
