/*
 * Interprets shader IR functions on 32-bit words on the CPU. IrEvaluator::Run builds a Frame for
 * the entry function, moves the given memory into the EvalResult and hands both to RunFunction,
 * which walks the blocks, resolves phis and either handles an operation itself or passes it to
 * EvaluatePure. Loads, stores and atomics go through MemoryWord, which turns address words into a
 * reference to one stored word. Nested calls recurse with a fresh Frame but share the EvalResult,
 * so memory, registers, the step count and the way the run ended are common to the whole run.
 */
#include "tests/support/IrEvaluator.h"

#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <unordered_map>

#include <fmt/format.h>

#include "shader/translator/IntermediateRepresentation/Operation.h"
#include "shader/translator/IntermediateRepresentation/PhiNode.h"

namespace TestSupport {

namespace {

using I = IR::Instruction;
using SK = IR::StorageKind;
using u32 = std::uint32_t;
using s32 = std::int32_t;

float F(u32 v) { return std::bit_cast<float>(v); }
u32 U(float f) { return std::bit_cast<u32>(f); }
s32 S(u32 v) { return static_cast<s32>(v); }
// True is the all-ones word, so bitwise operations on Booleans agree with the logical ones.
u32 B(bool b) { return b ? 0xFFFFFFFFu : 0u; }

// C++ leaves a shift by 32 or more undefined on a 32-bit word, so these helpers define it: zero
// here, copies of the sign bit in ShiftRightS.
u32 ShiftLeft(u32 v, u32 n) { return n >= 32 ? 0 : v << n; }
u32 ShiftRightU(u32 v, u32 n) { return n >= 32 ? 0 : v >> n; }
u32 ShiftRightS(u32 v, u32 n) {
    const bool negative = (v & 0x80000000u) != 0;
    if (n >= 32) {
        return negative ? 0xFFFFFFFFu : 0u;
    }
    const u32 shifted = v >> n;
    // The vacated high bits are filled by hand: 0x80000000 by 4 shifts to 0x08000000, and the mask
    // 0xF0000000 makes it 0xF8000000.
    return negative && n > 0 ? shifted | ~(0xFFFFFFFFu >> n) : shifted;
}

// Out of range and NaN the conversions are undefined in SPIR-V; they give 0x80000000 here, as
// lavapipe does, so that a translation relying on them shows.
constexpr u32 UndefinedConversion = 0x80000000u;

s32 ToS32(float f) {
    // Written as a negated range test so that NaN, which fails both comparisons, also takes this
    // path. The lower bound is included because -2^31 fits in s32; 2^31 does not.
    if (!(f >= -2147483648.0f && f < 2147483648.0f)) {
        return static_cast<s32>(UndefinedConversion);
    }
    return static_cast<s32>(f);
}

u32 ToU32(float f) {
    // Negative values above -1 truncate to 0, which is in range.
    if (!(f > -1.0f && f < 4294967296.0f)) {
        return UndefinedConversion;
    }
    return f <= 0.0f ? 0u : static_cast<u32>(f);
}

// The offset wraps modulo 32, and so does a width other than 32. With v = 0xF0, offset 4 and 4
// bits the field is 0xF; the signed form sees its top bit set and returns 0xFFFFFFFF.
u32 BitfieldExtract(u32 v, u32 offset, u32 bits, bool sign) {
    offset &= 31;
    if (bits == 32) {
        return v >> offset;  // the whole word, as SPIR-V extracts a 32-bit field
    }
    bits &= 31;
    // Must come before the masks below, which would otherwise shift by 32.
    if (bits == 0) {
        return 0;
    }
    u32 field = (v >> offset) & (0xFFFFFFFFu >> (32 - bits));
    if (sign && ((field >> (bits - 1)) & 1u)) {
        field |= ~(0xFFFFFFFFu >> (32 - bits));
    }
    return field;
}

u32 BitfieldInsert(u32 base, u32 insert, u32 offset, u32 bits) {
    offset &= 31;
    bits &= 31;
    if (bits == 0) {
        return base;
    }
    // For offset 8 and 8 bits the mask is 0xFF00, so inserting 0x12 into 0xFFFFFFFF gives
    // 0xFFFF12FF. Bits of insert beyond the field are cut off by the mask.
    const u32 mask = (0xFFFFFFFFu >> (32 - bits)) << offset;
    return (base & ~mask) | ((insert << offset) & mask);
}

// IEEE binary16 to single precision, exactly (finite values computed through the value).
float HalfToFloat(u32 h) {
    // The sign is applied by multiplication, which keeps a negative zero negative.
    const float sign = (h & 0x8000u) != 0 ? -1.0f : 1.0f;
    const int exponent = static_cast<int>((h >> 10) & 0x1Fu);
    const u32 mantissa = h & 0x3FFu;
    if (exponent == 0x1F) {
        // Infinity or NaN: sign and payload carried over.
        return F(((h & 0x8000u) << 16) | 0x7F800000u | (mantissa << 13));
    }
    // Subnormals have no implicit leading bit and count in steps of 2^-24.
    if (exponent == 0) {
        return sign * std::ldexp(static_cast<float>(mantissa), -24);
    }
    // The implicit bit makes the mantissa 1024..2047, hence 25 (bias 15 plus 10 mantissa bits) is
    // taken off the exponent. 0x3C00 has exponent 15 and mantissa 0: 1024 * 2^-10 = 1.0.
    return sign * std::ldexp(static_cast<float>(mantissa | 0x400u), exponent - 25);
}

// Single precision to binary16, rounding to nearest even; NaN gives 0x7E00.
u32 FloatToHalf(float f) {
    const u32 sign = (U(f) >> 16) & 0x8000u;
    if (std::isnan(f)) {
        return 0x7E00u;
    }
    const float magnitude = std::fabs(f);
    // 65520 lies halfway between 65504, the largest finite half, and 65536; the tie goes to even,
    // which is infinity.
    if (magnitude >= 65520.0f) {
        return sign | 0x7C00u;
    }
    // A value that rounds up to 1024 steps sets bit 10, which is already the encoding of the
    // smallest normal half, so no carry handling is needed.
    if (magnitude < std::ldexp(1.0f, -14)) {
        // Subnormal: a multiple of 2^-24, nearbyint rounds to even.
        return sign | static_cast<u32>(std::nearbyint(std::ldexp(magnitude, 24)));
    }
    int exponent = 0;
    std::frexp(magnitude, &exponent);  // magnitude = m * 2^exponent, 0.5 <= m < 1
    u32 scaled = static_cast<u32>(std::nearbyint(std::ldexp(magnitude, 11 - exponent)));  // 1024..2048
    int biased = exponent - 1 + 15;
    // Rounding can reach the next power of two, which renormalizes: 1.9999 scales to 2048 and
    // becomes 1024 with the exponent one higher, giving 0x4000, or 2.0.
    if (scaled == 2048u) {
        scaled = 1024u;
        ++biased;
    }
    if (biased >= 31) {
        return sign | 0x7C00u;
    }
    return sign | (static_cast<u32>(biased) << 10) | (scaled & 0x3FFu);
}

// Marked noreturn so that the default cases calling it need no return value of their own.
[[noreturn]] void Unknown(I inst) {
    throw std::runtime_error(
        fmt::format("evaluator: unsupported instruction {}", Vesmorn::Graphics::Shader::EnumToString(inst)));
}

u32 Arg(std::span<const u32> args, std::size_t i, I inst) {
    if (i >= args.size()) {
        throw std::runtime_error(
            fmt::format("evaluator: {} lacks source {}", Vesmorn::Graphics::Shader::EnumToString(inst), i));
    }
    return args[i];
}

// Uses find rather than operator[], so that an id the test did not supply throws and is not
// created as an empty region. The reference points into the map, so writes through it change the
// memory.
std::vector<u32>& Region(std::map<int, std::vector<u32>>& regions, int id, const char* what) {
    auto it = regions.find(id);
    if (it == regions.end()) {
        throw std::runtime_error(fmt::format("evaluator: no {} {}", what, id));
    }
    return it->second;
}

u32& Word(std::vector<u32>& region, u32 index, const char* what) {
    if (index >= region.size()) {
        throw std::runtime_error(fmt::format("evaluator: {} word {} out of range", what, index));
    }
    return region[index];
}

}  // namespace

// Compares the whole instruction value, type flags included. RunFunction counts these as steps
// before skipping them.
bool IsNoEffectInstruction(IR::Instruction inst) {
    switch (inst) {
    case I::Barrier:
    case I::MemoryBarrier:
    case I::GroupMemoryBarrier:
    case I::SubgroupBarrier:
    case I::MarkLabel:
    case I::Comment: return true;
    default: return false;
    }
}

std::uint32_t EvaluatePure(IR::Instruction inst, std::span<const std::uint32_t> a) { return EvaluatePure(inst, 0, a); }

std::uint32_t EvaluatePure(IR::Instruction inst, int index, std::span<const std::uint32_t> a) {
    // The type flag decides how the same words are read; the opcode itself is what remains under
    // I::Mask. FP64 is refused up front because an argument here is a single 32-bit word.
    const bool fp32 = (inst & I::FP32) == I::FP32;
    if ((inst & I::FP64) == I::FP64) {
        Unknown(inst);
    }
    const I code = inst & I::Mask;
    // Sources are fetched on demand, so a missing one throws only if the chosen case really uses
    // it.
    auto x = [&](std::size_t i) { return Arg(a, i, inst); };
    switch (code) {
    case I::Add: return fp32 ? U(F(x(0)) + F(x(1))) : x(0) + x(1);
    case I::Subtract: return fp32 ? U(F(x(0)) - F(x(1))) : x(0) - x(1);
    case I::Multiply: return fp32 ? U(F(x(0)) * F(x(1))) : x(0) * x(1);
    case I::Divide:
        if (fp32) {
            return U(F(x(0)) / F(x(1)));
        }
        // Integer division is signed. A zero divisor and -2^31 / -1 are both undefined in C++, so
        // they get fixed results, 0 and 0x80000000, before the division is reached.
        if (x(1) == 0) {
            return 0;
        }
        if (x(0) == 0x80000000u && x(1) == 0xFFFFFFFFu) {
            return 0x80000000u;
        }
        return static_cast<u32>(S(x(0)) / S(x(1)));
    case I::Modulo:
        if (fp32) {
            // fmod truncates the quotient, so the result has the sign of the dividend: -7 and 3
            // give -1, as the integer form below does.
            return U(std::fmod(F(x(0)), F(x(1))));
        }
        if (x(1) == 0 || (x(0) == 0x80000000u && x(1) == 0xFFFFFFFFu)) {
            return 0;
        }
        return static_cast<u32>(S(x(0)) % S(x(1)));
    // Subtraction in unsigned arithmetic wraps, so 0x80000000 negates to itself without signed
    // overflow.
    case I::Negate: return fp32 ? U(-F(x(0))) : 0u - x(0);
    case I::Absolute:
        if (fp32) {
            // Clearing the sign bit works on NaN and -0 too, and leaves a NaN payload alone.
            return x(0) & 0x7FFFFFFFu;
        }
        return S(x(0)) < 0 ? 0u - x(0) : x(0);
    case I::Minimum:
        if (fp32) {
            // A comparison with NaN is false, so source 0 is returned whenever either operand is
            // NaN: (NaN, 1) gives NaN while (1, NaN) gives 1. Equal operands also give source 0.
            // Maximum follows the same rule.
            return F(x(1)) < F(x(0)) ? x(1) : x(0);
        }
        return S(x(1)) < S(x(0)) ? x(1) : x(0);
    case I::Maximum:
        if (fp32) {
            return F(x(1)) > F(x(0)) ? x(1) : x(0);
        }
        return S(x(1)) > S(x(0)) ? x(1) : x(0);
    case I::MinimumU32: return x(1) < x(0) ? x(1) : x(0);
    case I::MaximumU32: return x(1) > x(0) ? x(1) : x(0);
    case I::Clamp:
        if (fp32) {
            const float v = F(x(0));
            // The lower bound is tested first, so with crossed bounds a value of 0 clamped to 5..3
            // gives 5. NaN fails both tests and passes through.
            return U(v < F(x(1)) ? F(x(1)) : (v > F(x(2)) ? F(x(2)) : v));
        }
        return static_cast<u32>(S(x(0)) < S(x(1)) ? S(x(1)) : (S(x(0)) > S(x(2)) ? S(x(2)) : S(x(0))));
    case I::ClampU32: return x(0) < x(1) ? x(1) : (x(0) > x(2) ? x(2) : x(0));
    case I::FusedMultiplyAdd:
        if (!fp32) {
            Unknown(inst);
        }
        // std::fma rounds once, after the addition; a separate multiply and add could differ in
        // the last bit.
        return U(std::fma(F(x(0)), F(x(1)), F(x(2))));
    // From here to SquareRoot the source is read as a float whether or not the FP32 flag is set.
    case I::Floor: return U(std::floor(F(x(0))));
    case I::Ceiling: return U(std::ceil(F(x(0))));
    case I::Truncate: return U(std::trunc(F(x(0))));
    // nearbyint follows the current rounding mode; in the default one ties go to even, so 2.5
    // gives 2 and 3.5 gives 4.
    case I::Round: return U(std::nearbyint(F(x(0))));
    case I::SquareRoot: return U(std::sqrt(F(x(0))));
    case I::BitwiseAnd: return x(0) & x(1);
    case I::BitwiseOr: return x(0) | x(1);
    case I::BitwiseExclusiveOr: return x(0) ^ x(1);
    case I::BitwiseNot: return ~x(0);
    case I::ShiftLeft: return ShiftLeft(x(0), x(1));
    case I::ShiftRightU32: return ShiftRightU(x(0), x(1));
    case I::ShiftRightS32: return ShiftRightS(x(0), x(1));
    case I::BitCount: return static_cast<u32>(std::popcount(x(0)));
    case I::BitfieldReverse: {
        u32 v = x(0), r = 0;
        for (int i = 0; i < 32; ++i) {
            // Bit 0 enters first and is pushed up by the 31 later rounds, so 1 becomes 0x80000000.
            r = (r << 1) | ((v >> i) & 1u);
        }
        return r;
    }
    // The Find instructions number bits from the least significant one and return all ones when
    // there is no bit to report.
    case I::FindLSB: return x(0) == 0 ? 0xFFFFFFFFu : static_cast<u32>(std::countr_zero(x(0)));
    case I::FindMSBU32: return x(0) == 0 ? 0xFFFFFFFFu : static_cast<u32>(31 - std::countl_zero(x(0)));
    case I::FindMSBS32: {
        // The highest bit that differs from the sign bit; none for 0 and -1.
        const u32 v = (x(0) & 0x80000000u) != 0 ? ~x(0) : x(0);
        // 0xFFFFFF00 is inverted to 0xFF, whose highest bit is 7.
        return v == 0 ? 0xFFFFFFFFu : static_cast<u32>(31 - std::countl_zero(v));
    }
    case I::BitfieldExtractS32: return BitfieldExtract(x(0), x(1), x(2), true);
    case I::BitfieldExtractU32: return BitfieldExtract(x(0), x(1), x(2), false);
    case I::BitfieldInsert: return BitfieldInsert(x(0), x(1), x(2), x(3));
    case I::MultiplyHighS32:
        // The product is formed in 64 bits and its upper word kept. Signedness matters: 0xFFFFFFFF
        // times 1 gives 0xFFFFFFFF here but 0 in the unsigned form.
        return static_cast<u32>(
            static_cast<std::uint64_t>(static_cast<std::int64_t>(S(x(0))) * static_cast<std::int64_t>(S(x(1)))) >> 32);
    case I::MultiplyHighU32:
        return static_cast<u32>((static_cast<std::uint64_t>(x(0)) * static_cast<std::uint64_t>(x(1))) >> 32);
    // As floats 0.0 equals -0.0 and NaN equals nothing; the integer form compares the bits.
    case I::CompareEqual: return B(fp32 ? F(x(0)) == F(x(1)) : x(0) == x(1));
    // FP CompareNotEqual is ordered (OpFOrdNotEqual): false when either operand is NaN.
    case I::CompareNotEqual: return B(fp32 ? std::islessgreater(F(x(0)), F(x(1))) : x(0) != x(1));
    case I::CompareLess: return B(fp32 ? F(x(0)) < F(x(1)) : S(x(0)) < S(x(1)));
    case I::CompareLessOrEqual: return B(fp32 ? F(x(0)) <= F(x(1)) : S(x(0)) <= S(x(1)));
    case I::CompareGreater: return B(fp32 ? F(x(0)) > F(x(1)) : S(x(0)) > S(x(1)));
    case I::CompareGreaterOrEqual: return B(fp32 ? F(x(0)) >= F(x(1)) : S(x(0)) >= S(x(1)));
    case I::CompareLessU32: return B(x(0) < x(1));
    case I::CompareLessOrEqualU32: return B(x(0) <= x(1));
    case I::CompareGreaterU32: return B(x(0) > x(1));
    case I::CompareGreaterOrEqualU32: return B(x(0) >= x(1));
    case I::IsNan: return B(std::isnan(F(x(0))));
    // Logical operations accept any nonzero word as true, and B brings the result back to 0 or all
    // ones.
    case I::LogicalAnd: return B(x(0) != 0 && x(1) != 0);
    case I::LogicalOr: return B(x(0) != 0 || x(1) != 0);
    case I::LogicalExclusiveOr: return B((x(0) != 0) != (x(1) != 0));
    case I::LogicalNot: return B(x(0) == 0);
    case I::ConditionalSelect: return x(0) != 0 ? x(1) : x(2);
    case I::Copy: return x(0);
    // Source 0 fills the low half: 1.0 and 2.0 pack to 0x40003C00.
    case I::PackHalf2x16: return FloatToHalf(F(x(0))) | (FloatToHalf(F(x(1))) << 16);
    // The low bit of index picks the half, so index 1 of 0x40003C00 yields 0x4000, which is 2.0.
    case I::UnpackHalf2x16: return U(HalfToFloat((x(0) >> ((static_cast<u32>(index) & 1u) * 16u)) & 0xFFFFu));
    case I::ConvertS32ToFP32: return U(static_cast<float>(S(x(0))));
    case I::ConvertU32ToFP32: return U(static_cast<float>(x(0)));
    case I::ConvertFP32ToS32: return static_cast<u32>(ToS32(F(x(0))));
    case I::ConvertFP32ToU32: return ToU32(F(x(0)));
    default: Unknown(inst);
    }
}

std::uint32_t EvaluateAtomic(IR::Instruction inst, std::uint32_t old, std::uint32_t compare, std::uint32_t value) {
    // Tested ahead of the switch because the cases there match the bare instruction, with no type
    // flag stripped.
    if (inst == (I::AtomicAdd | I::FP32)) {
        return U(F(old) + F(value));
    }
    switch (inst) {
    case I::AtomicAdd: return old + value;
    case I::AtomicAnd: return old & value;
    // A failed comparison returns the old word, so the caller can store the result
    // unconditionally.
    case I::AtomicCompareAndSwap: return old == compare ? value : old;
    case I::AtomicMinS32: return S(value) < S(old) ? value : old;
    case I::AtomicMinU32: return value < old ? value : old;
    case I::AtomicMaxS32: return S(value) > S(old) ? value : old;
    case I::AtomicMaxU32: return value > old ? value : old;
    case I::AtomicOr: return old | value;
    case I::AtomicSwap: return value;
    case I::AtomicXor: return old ^ value;
    default: Unknown(inst);
    }
}

// Address holds only the address sources; a store or atomic must remove its value operands first.
// The returned reference points into memory, which lets one function serve loads, stores and
// atomics alike.
std::uint32_t& MemoryWord(ShaderMemory& memory, IR::StorageKind kind, std::span<const std::uint32_t> address,
                          const EvalOptions& options) {
    auto at = [&](std::size_t i) -> u32 {
        if (i >= address.size()) {
            throw std::runtime_error("evaluator: memory access lacks an address source");
        }
        return address[i];
    };
    switch (kind) {
    case SK::LocalMemory: return Word(Region(memory.Local, S(at(0)), "local memory"), at(1), "local memory");
    case SK::SharedMemory: return Word(Region(memory.Shared, S(at(0)), "shared memory"), at(1), "shared memory");
    case SK::StorageBuffer:
        if (at(1) != 0) {
            throw std::runtime_error("evaluator: storage buffer field other than 0");
        }
        return Word(Region(memory.Storage, S(at(0)), "storage buffer"), at(2), "storage buffer");
    case SK::GlobalMemory: {
        // Low word 0x10 with high word 1 addresses 0x100000010. Global is keyed by that byte
        // address, one entry per word.
        const std::uint64_t byteAddress = static_cast<std::uint64_t>(at(1)) << 32 | at(0);
        if ((byteAddress & 3u) != 0) {
            throw std::runtime_error(
                fmt::format("evaluator: global memory address 0x{:X} not word aligned", byteAddress));
        }
        auto it = memory.Global.find(byteAddress);
        if (it == memory.Global.end()) {
            throw std::runtime_error(fmt::format("evaluator: no global memory word at 0x{:X}", byteAddress));
        }
        return it->second;
    }
    case SK::ConstantBuffer: {
        // Only this path maps a binding to a slot; a ConstantBuffer operand already carries its
        // slot. The region is a flat array of words, so vector 2, word 3 is index 11.
        const int binding = S(at(0));
        const int slot = options.CbBindingToSlot ? options.CbBindingToSlot(binding) : binding;
        return Word(Region(memory.ConstantBuffers, slot, "constant buffer"), at(2) * 4 + at(3), "constant buffer");
    }
    case SK::Input:
    case SK::InputPerPatch:
    case SK::Output:
    case SK::OutputPerPatch: {
        // The storage kind leads the key, since Input and InputPerPatch share one map, as do the
        // two output kinds; equal addresses would otherwise collide.
        std::vector<s32> key{static_cast<s32>(kind)};
        for (u32 v : address) {
            key.push_back(S(v));
        }
        auto& map = (kind == SK::Input || kind == SK::InputPerPatch) ? memory.Inputs : memory.Outputs;
        // operator[] inserts a missing key as 0. Because ShaderMemory compares whole maps, even a
        // load of an unset input shows up when two results are compared.
        return map[key];
    }
    default:
        throw std::runtime_error(
            fmt::format("evaluator: unsupported storage kind {}", Vesmorn::Graphics::Shader::EnumToString(kind)));
    }
}

// State of one call. Locals are keyed by the address of the operand object, so a definition and
// its uses must share that object; two operands with equal contents are separate variables.
struct IrEvaluator::Frame {
    IR::Function* Function;
    std::vector<u32> Args;  // inputs then outputs
    std::unordered_map<const IR::Operand*, u32> Locals;
};

// Only the pointers are copied, so the functions must outlive the evaluator. Their position in the
// span is the index that Run and Call use.
IrEvaluator::IrEvaluator(std::span<IR::Function* const> functions, EvalOptions options)
    : functions_(functions.begin(), functions.end()), options_(std::move(options)) {}

EvalResult IrEvaluator::Run(int functionIndex, std::span<const std::uint32_t> args, ShaderMemory memory) {
    if (functionIndex < 0 || static_cast<std::size_t>(functionIndex) >= functions_.size()) {
        throw std::runtime_error("evaluator: no such function");
    }
    IR::Function* f = functions_[static_cast<std::size_t>(functionIndex)];
    // Arguments start at zero, with outputs placed after the inputs: with two inputs, output 0 is
    // Args[2]. Surplus args are ignored and missing ones stay 0.
    Frame frame{f, std::vector<u32>(static_cast<std::size_t>(f->InArgumentsCount + f->OutArgumentsCount), 0u), {}};
    for (std::size_t i = 0; i < args.size() && i < static_cast<std::size_t>(f->InArgumentsCount); ++i) {
        frame.Args[i] = args[i];
    }
    EvalResult result;
    result.Memory = std::move(memory);
    // An exception thrown inside a nested call leaves depth_ raised, so each run starts it afresh.
    depth_ = 0;
    RunFunction(frame, result);
    // Also reached after a discard or the step limit, in which case the outputs hold whatever had
    // been written by then.
    result.OutArguments.assign(frame.Args.begin() + f->InArgumentsCount, frame.Args.end());
    return result;
}

// Executes one function to its end, recursing for Call. A caller must check result.How afterwards,
// because a discard or the step limit is reported there and has to stop the outer functions too.
void IrEvaluator::RunFunction(Frame& frame, EvalResult& result) {
    auto read = [&](const IR::Operand* o) -> u32 {
        if (o == nullptr) {
            throw std::runtime_error("evaluator: absent source");
        }
        switch (o->Type) {
        case IR::OperandType::Constant: return static_cast<u32>(o->Value);
        case IR::OperandType::Undefined: return 0;
        case IR::OperandType::LocalVariable: {
            auto it = frame.Locals.find(o);
            // A local read before it was written gives 0, like an undefined operand, which keeps
            // runs repeatable.
            return it == frame.Locals.end() ? 0u : it->second;
        }
        case IR::OperandType::Argument:
            if (o->Value < 0 || static_cast<std::size_t>(o->Value) >= frame.Args.size()) {
                throw std::runtime_error("evaluator: argument index out of range");
            }
            return frame.Args[static_cast<std::size_t>(o->Value)];
        case IR::OperandType::Register: {
            auto it = result.Memory.Registers.find(o->Value);
            return it == result.Memory.Registers.end() ? 0u : it->second;
        }
        case IR::OperandType::ConstantBuffer: {
            auto& region = Region(result.Memory.ConstantBuffers, o->GetCbufSlot(), "constant buffer");
            return Word(region, static_cast<u32>(o->GetCbufOffset()), "constant buffer");
        }
        default: throw std::runtime_error("evaluator: unsupported operand type");
        }
    };
    // A null destination is accepted, so an operation without a result can pass through here.
    // Destinations of other operand types are dropped without an error.
    auto write = [&](const IR::Operand* d, u32 v) {
        if (d == nullptr) {
            return;
        }
        if (d->Type == IR::OperandType::LocalVariable) {
            frame.Locals[d] = v;
        } else if (d->Type == IR::OperandType::Register) {
            result.Memory.Registers[d->Value] = v;
        } else if (d->Type == IR::OperandType::Argument) {
            if (d->Value < 0 || static_cast<std::size_t>(d->Value) >= frame.Args.size()) {
                throw std::runtime_error("evaluator: argument index out of range");
            }
            frame.Args[static_cast<std::size_t>(d->Value)] = v;
        }
    };

    if (frame.Function->Blocks.empty()) {
        return;
    }
    IR::BasicBlock* block = frame.Function->Blocks[0];
    // A phi source names the block from whose end its value comes: the predecessor, or a block
    // dominating it where the definition lives. The source whose block ended last is taken, as
    // the copies placed at the ends of those blocks would leave it.
    std::map<const IR::BasicBlock*, std::uint64_t> endedAt;
    // Incremented before it is stored, so the first block to end gets 1 and 0 can stand for "not
    // ended" in the search below.
    std::uint64_t blocksEnded = 0;
    // Running off the last block ends the function like a Return without a value.
    while (block != nullptr) {
        // Phis read their sources together, then write.
        std::vector<std::pair<const IR::Operand*, u32>> phiValues;
        for (IR::INode* node : block->Operations) {
            const IR::PhiNode* phi = IR::As<IR::PhiNode>(node);
            if (phi == nullptr) {
                continue;
            }
            const IR::PhiSource* latest = nullptr;
            std::uint64_t latestEnd = 0;
            for (const IR::PhiSource& s : phi->Sources()) {
                const auto ended = endedAt.find(s.Block);
                // In a loop header the entry block may have ended at 1 and the loop's last block
                // at 4, so the latter's value wins; on first entry only the former is in the map.
                if (ended != endedAt.end() && ended->second > latestEnd) {
                    latest = &s;
                    latestEnd = ended->second;
                }
            }
            // If none of the named blocks has ended, the destination is left as it was.
            if (latest != nullptr) {
                phiValues.emplace_back(phi->Dest(), read(latest->Operand));
            }
        }
        // Writing only after all reads lets phis that use each other's results swap: with a = 1
        // and b = 2, a = phi(b) and b = phi(a) give 2 and 1.
        for (auto& [d, v] : phiValues) {
            write(d, v);
        }

        // Fall-through is the default successor; a taken branch replaces it.
        IR::BasicBlock* next = block->Next;
        for (IR::INode* node : block->Operations) {
            IR::Operation* op = IR::As<IR::Operation>(node);
            if (op == nullptr) {
                continue;
            }
            // The count lives in the shared result, so callees draw on the same budget. With a
            // limit of 3 the fourth operation stops the run before it executes, leaving Steps at
            // 4.
            if (++result.Steps > options_.StepLimit) {
                result.How = EvalResult::End::StepLimit;
                return;
            }
            const I inst = op->Instruction;
            std::vector<u32> srcs;
            // Reads the operands only when called, so branches and returns touch just the source
            // they need. The reference is to srcs, which the next call refills.
            auto sources = [&]() -> std::vector<u32>& {
                srcs.clear();
                for (IR::Operand* s : op->Sources()) {
                    srcs.push_back(read(s));
                }
                return srcs;
            };
            if (inst == I::Branch) {
                // Breaking out skips the rest of the block but still reaches the bookkeeping that
                // records its end.
                next = block->Branch;
                break;
            }
            if (inst == I::BranchIfTrue || inst == I::BranchIfFalse) {
                const bool c = read(op->GetSource(0)) != 0;
                // One test covers both forms: the branch is taken when the condition matches the
                // sense of the instruction.
                if (c == (inst == I::BranchIfTrue)) {
                    next = block->Branch;
                }
                break;
            }
            if (inst == I::Return) {
                if (op->SourcesCount() > 0) {
                    result.ReturnValue = read(op->GetSource(0));
                }
                return;
            }
            if (inst == I::Discard) {
                result.How = EvalResult::End::Discarded;
                return;
            }
            if (IsNoEffectInstruction(inst)) {
                continue;
            }
            if (inst == I::Load) {
                std::vector<u32>& s = sources();
                write(op->Dest(), MemoryWord(result.Memory, op->StorageKind, s, options_));
                continue;
            }
            // Has to precede the general Store, which would pass the storage kind on to
            // MemoryWord, where the small kinds have no case.
            if (inst == I::Store && (op->StorageKind == SK::SharedMemory8 || op->StorageKind == SK::SharedMemory16)) {
                // (memory id, byte offset, value): the low 8 or 16 bits at that byte, little-endian.
                std::vector<u32>& s = sources();
                if (s.size() != 3) {
                    throw std::runtime_error("evaluator: small shared store needs three sources");
                }
                const u32 bits = op->StorageKind == SK::SharedMemory8 ? 8u : 16u;
                const u32 word[] = {s[0], s[1] >> 2};
                u32& target = MemoryWord(result.Memory, SK::SharedMemory, word, options_);
                // A 16-bit store of 0xABCD at byte offset 6 selects word 1 and bit offset 16,
                // replacing the upper half and keeping the lower.
                target = BitfieldInsert(target, s[2], (s[1] & 3u) * 8u, bits);
                continue;
            }
            if (inst == I::Store) {
                std::vector<u32>& s = sources();
                if (s.empty()) {
                    throw std::runtime_error("evaluator: store without value");
                }
                // The value is the last source. It is popped so that what remains is purely the
                // address; for outputs it would otherwise become part of the key.
                const u32 value = s.back();
                s.pop_back();
                MemoryWord(result.Memory, op->StorageKind, s, options_) = value;
                continue;
            }
            if (IR::InstructionExtensions::IsAtomic(inst)) {
                // Runs before the sources are read and the word is looked up, so the atomic sees
                // what the callback wrote, and no reference is held while it may change the
                // memory.
                if (options_.BeforeAtomic) {
                    options_.BeforeAtomic(result.Memory, *op);
                }
                std::vector<u32>& s = sources();
                const bool cas = (inst & I::Mask) == I::AtomicCompareAndSwap;
                const std::size_t operands = cas ? 2 : 1;
                if (s.size() < operands) {
                    throw std::runtime_error("evaluator: atomic without value");
                }
                const u32 value = s.back();
                // The compare value sits just before the new value, and both are removed to leave
                // the address.
                const u32 compare = cas ? s[s.size() - 2] : 0;
                s.resize(s.size() - operands);
                u32& word = MemoryWord(result.Memory, op->StorageKind, s, options_);
                // Copied before the assignment because word refers to the memory itself; the
                // destination receives this earlier value.
                const u32 old = word;
                word = EvaluateAtomic(inst, old, compare, value);
                write(op->Dest(), old);
                continue;
            }
            if (inst == I::Call) {
                std::vector<u32>& s = sources();
                // Source 0 is the callee's index. With no sources the index is set to the function
                // count, which the next check rejects.
                const std::size_t index = s.empty() ? functions_.size() : s[0];
                // At most 64 calls may be nested, which turns endless recursion into an exception
                // rather than a stack overflow.
                if (index >= functions_.size() || ++depth_ > 64) {
                    throw std::runtime_error("evaluator: bad call");
                }
                IR::Function* callee = functions_[index];
                Frame inner{callee,
                            std::vector<u32>(
                                static_cast<std::size_t>(callee->InArgumentsCount + callee->OutArgumentsCount), 0u),
                            {}};
                // Source i + 1 supplies input i; inputs without a source stay 0.
                for (int i = 0; i < callee->InArgumentsCount && static_cast<std::size_t>(i + 1) < s.size(); ++i) {
                    inner.Args[static_cast<std::size_t>(i)] = s[static_cast<std::size_t>(i + 1)];
                }
                // ReturnValue is shared with the callee. Clearing it makes a callee that returns
                // nothing yield 0, and the saved value is restored once the outputs are written.
                std::optional<u32> saved = result.ReturnValue;
                result.ReturnValue.reset();
                RunFunction(inner, result);
                --depth_;
                // A discard or the step limit in the callee ends the caller as well, before any
                // destination is written.
                if (result.How != EvalResult::End::Returned) {
                    return;
                }
                write(op->Dest(), result.ReturnValue.value_or(0));
                // Destination 0 takes the return value, so output j goes to destination j + 1.
                for (int j = 0; j < callee->OutArgumentsCount && j + 1 < op->DestsCount(); ++j) {
                    write(op->GetDest(j + 1), inner.Args[static_cast<std::size_t>(callee->InArgumentsCount + j)]);
                }
                // Output arguments may also be passed as the sources after the inputs.
                for (int j = 0; j < callee->OutArgumentsCount; ++j) {
                    // With two inputs, output 0 is source 3: one place for the callee index, two
                    // for the inputs. Only local variables are written back.
                    const int slot = 1 + callee->InArgumentsCount + j;
                    if (slot < op->SourcesCount() && op->GetSource(slot)->Type == IR::OperandType::LocalVariable) {
                        write(op->GetSource(slot), inner.Args[static_cast<std::size_t>(callee->InArgumentsCount + j)]);
                    }
                }
                result.ReturnValue = saved;
                continue;
            }
            if (node->Kind() == IR::NodeKind::TextureOperation && options_.Texture) {
                const std::vector<u32> results = options_.Texture(*op, sources());
                // Surplus results are ignored, and destinations without a result keep their value.
                for (int j = 0; j < op->DestsCount() && static_cast<std::size_t>(j) < results.size(); ++j) {
                    write(op->GetDest(j), results[static_cast<std::size_t>(j)]);
                }
                continue;
            }
            write(op->Dest(), EvaluatePure(inst, op->Index, sources()));
        }
        // Recorded at the end of each pass and overwritten on the next, so when a block branches
        // to itself its phis see the end of the previous pass.
        endedAt[block] = ++blocksEnded;
        block = next;
    }
}

}  // namespace TestSupport
