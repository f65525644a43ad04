// Integer and floating-point instructions of Maxwell compute shaders, each case its own program
// through qarn_xlate's front end, run on lavapipe and compared with values computed here.
//
// Every program loads a = in[2 tid], b = in[2 tid + 1] into R4 and R5, runs the case's
// instructions (R0 holds tid; R6 is the result; R7..R9 are free) and stores R6 to out[tid].
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "E2eFixture.h"
#include "MaxwellOps.h"

namespace {

using namespace QarnE2e;

// Used both as the local size of the workgroup and as the number of results compared. The value
// generators below take i from 0 to 31 and cycle through shorter tables with a modulo.
constexpr std::uint32_t Threads = 32;
using u32 = std::uint32_t;
using i32 = std::int32_t;

// Inputs (a, b) of thread i.
using Inputs = std::function<std::pair<u32, u32>(u32 i)>;

// One instruction sequence with a model of its result. The cases are aggregate-initialized, so
// leaving the last member out keeps tolerance at 0 and demands equal bits.
struct AluCase {
    const char* name;
    // Encoded instruction words, spliced between the loads and the store. They may overwrite the
    // scratch registers but must leave R12 and R13 alone, which already hold the output address.
    std::vector<std::uint64_t> body;
    // Gets and returns raw 32-bit words, also for float cases, so one signature serves integers,
    // floats and packed halves.
    std::function<u32(u32 a, u32 b, u32 tid)> expect;
    Inputs inputs;
    float tolerance = 0;  // > 0: compare as floats within tolerance * max(1, |expected|)
};

// The buffer addresses come from constant buffer 1: words 4 and 5 hold the input address, words 8
// and 9 the output address. With the constants used in RunCases, thread 3 forms 0x10000 + 3 * 8 =
// 0x10018, loads R4 from there and R5 from 0x1001C, and stores R6 at 0x40000 + 3 * 4 = 0x4000C.
MaxwellProgram AluProgram(const std::vector<std::uint64_t>& body) {
    MaxwellProgram program;
    program.Add(S2r(0, SrTidX));
    program.Add(ShlI(1, 0, 3));
    // The low word is added without passing a carry on, and the high word is copied unchanged
    // below. That holds because the largest offset, 31 * 8 = 248, cannot overflow the low address
    // word 0x10000.
    program.Add(IaddC(2, 1, 1, 4));
    program.Add(MovC(3, 1, 5));
    program.Add(Ldg(4, 2, 0));
    program.Add(Ldg(5, 2, 4));
    program.Add(ShlI(1, 0, 2));
    // The output address is computed before the body runs, so a case may change R0 to R5 freely
    // once it has read what it needs.
    program.Add(IaddC(12, 1, 1, 8));
    program.Add(MovC(13, 1, 9));
    for (std::uint64_t word : body) {
        program.Add(word);
    }
    // R6 is stored whatever the body did, so a case that writes R6 under a predicate has to give
    // it a value on the other path too.
    program.Add(Stg(6, 12, 0));
    program.Add(MaxwellWord::Exit());
    return program;
}

class AluRun : public ComputeRun {
protected:
    // Translates, runs and checks the cases one after another. Word 4 of c1 (0x10000) is the input
    // address and word 8 (0x40000) the output address; words 6 and 10 equal the byte sizes of
    // those two buffers. The ASSERT macros return from this function, so a program that fails to
    // translate ends the loop, while a wrong value is reported and the next thread and case are
    // still checked.
    void RunCases(const std::vector<AluCase>& cases) {
        // c1[12..13]: a 64-bit operand of the constant-buffer forms.
        const std::vector<u32> c1 = {0, 0,       0, 0,           0x10000, 0,          8 * Threads,
                                     0, 0x40000, 0, 4 * Threads, 0,       0x3F810000, 0x40000000};
        for (const AluCase& c : cases) {
            // Puts the case name on failures raised inside this iteration, since the source line
            // is the same for every case.
            SCOPED_TRACE(c.name);
            const Translated t =
                Translate(AluProgram(c.body), {{"local", {Threads, 1, 1}}, {"c1", QarnTest::HexWords(c1)}});
            ASSERT_FALSE(t.Spirv.empty());
            // The program touches two storage buffers, input and output. Any other count means
            // that the addresses built from c1 were not resolved to those two, and the lookup by
            // cb_offset below would not hold.
            ASSERT_EQ(t.Result.at("sbufs").size(), 2u) << t.Result.dump();
            std::vector<u32> input(2 * Threads);
            for (u32 i = 0; i < Threads; i++) {
                // Thread i owns words 2i and 2i + 1, matching the tid * 8 byte offset computed in
                // AluProgram.
                std::tie(input[2 * i], input[2 * i + 1]) = c.inputs(i);
            }
            // The callback supplies the initial contents of a buffer, chosen by the c1 word of its
            // address. The output starts as 0xDEADBEEF, so a store that never happens shows up as
            // that pattern instead of a plausible zero.
            const auto out = Run(
                t, 1, [&](int, int word) { return word == 4 ? input : std::vector<u32>(Threads, 0xDEADBEEFu); }, c1);
            ASSERT_EQ(out.size(), 2u);
            // The order of the two buffers in the translation result is not assumed: the output is
            // the one whose address comes from c1 word 8.
            const std::vector<u32>& result = t.Result["sbufs"][0]["cb_offset"] == 8 ? out[0] : out[1];
            for (u32 i = 0; i < Threads; i++) {
                const u32 a = input[2 * i];
                const u32 b = input[2 * i + 1];
                const u32 want = c.expect(a, b, i);
                // Equal bits skip the tolerance check. This matters for infinities: MUFU.RCP of
                // -|a| with a = 0 expects -inf, and EXPECT_NEAR would compute -inf - -inf = NaN
                // and fail. With equal bits the EXPECT_EQ branch accepts it.
                if (c.tolerance > 0 && result[i] != want) {
                    const float w = BitsFloat(want);
                    // The bound is relative for results above 1 in magnitude and absolute below.
                    // With tolerance 1e-5, an expected 181 may be off by 0.00181, while an
                    // expected 0.004 may be off by 0.00001.
                    EXPECT_NEAR(BitsFloat(result[i]), w, c.tolerance * std::max(1.0f, std::fabs(w)))
                        << "thread " << i << " a " << BitsFloat(a) << " b " << BitsFloat(b);
                } else {
                    EXPECT_EQ(result[i], want) << std::hex << "thread " << i << " a 0x" << a << " b 0x" << b;
                }
            }
        }
    }
};

// Integer inputs: edge values paired so that every value meets several others.
const u32 IntValues[] = {0,          1,          2,          3,          7,          31,         32,
                         33,         0xFFFF,     0x10000,    0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFF,
                         0xFFFFFFFE, 0x12345678, 0xDEADBEEF, 0x00FF00FF, 0xCAFEF00D, 0x40000000, 0xFFFF0000};
// 21 values, so the 32 threads use each of them as a, and the first 11 a second time.
constexpr u32 IntCount = sizeof(IntValues) / sizeof(IntValues[0]);
std::pair<u32, u32> IntPairs(u32 i) { return {IntValues[i % IntCount], IntValues[(i * 7 + 3) % IntCount]}; }
// b a shift amount, including 0 and amounts of 32 and more.
std::pair<u32, u32> IntAndShift(u32 i) {
    // 33, 40 and 255 tell a clamped shift from one that uses the low five bits: a shift by 33 must
    // clear the word or leave the sign fill, not shift by 1. The 11 amounts and 21 values have no
    // common factor, so no pair repeats within the 32 threads.
    static const u32 amounts[] = {0, 1, 4, 15, 16, 31, 32, 33, 40, 255, 0x80000000};
    return {IntValues[i % IntCount], amounts[i % 11]};
}

// Widening one operand first makes the multiplication 64 bits wide; multiplying two u32 values
// would drop the high word before the shift.
u32 MulHiU(u32 a, u32 b) { return static_cast<u32>((std::uint64_t{a} * b) >> 32); }
// The casts to i32 sign-extend both factors. For a = 0xFFFFFFFF and b = 3 the product is -3 and
// the high word 0xFFFFFFFF, where MulHiU gives 2.
u32 MulHiS(u32 a, u32 b) {
    const std::int64_t p = std::int64_t{static_cast<i32>(a)} * static_cast<i32>(b);
    return static_cast<u32>(static_cast<std::uint64_t>(p) >> 32);
}
// C++ leaves a shift of a 32-bit value by 32 or more undefined, so these amounts are answered
// separately with 32 copies of the sign bit. Lshr and Shl below return 0 for them for the same
// reason.
u32 Ashr(u32 a, u32 s) {
    return s >= 32 ? ((a >> 31) != 0 ? 0xFFFFFFFFu : 0u) : static_cast<u32>(static_cast<i32>(a) >> s);
}
u32 Lshr(u32 a, u32 s) { return s >= 32 ? 0u : a >> s; }
u32 Shl(u32 a, u32 s) { return s >= 32 ? 0u : a << s; }
// BFE as the hardware does it: the field is cut at bit 31; a field starting at 32 or later is
// empty (0, or the sign fill for signed extraction of a non-empty width).
u32 Bfe(u32 a, u32 desc, bool isSigned) {
    // The descriptor keeps the start in its low byte and the width in the next: 0x0810 is 8 bits
    // from bit 16, which is byte 2.
    const u32 start = desc & 0xFF;
    const u32 width = (desc >> 8) & 0xFF;
    // Tested before the start, so a zero width gives 0 even for a signed extraction that begins
    // past bit 31.
    if (width == 0) {
        return 0;
    }
    // Also keeps the shift by start below defined. Descriptor 0x0428 starts at bit 40 and reaches
    // this branch.
    if (start >= 32) {
        return isSigned ? Ashr(a, 31) : 0;
    }
    // Descriptor 0x081C asks for 8 bits from bit 28, of which 4 exist, so w becomes 4 and the sign
    // of a signed field is taken from bit 31.
    const u32 w = std::min(width, 32 - start);
    // A width of 32 needs its own mask because 1u << 32 is undefined; descriptor 0x2000 takes that
    // path.
    const u32 field = (a >> start) & (w == 32 ? 0xFFFFFFFFu : ((1u << w) - 1));
    // A 32-bit field already has its sign in bit 31 and needs no extension.
    if (!isSigned || w == 32) {
        return field;
    }
    // Sign extension without a signed shift: for w = 8, field 0x80 becomes 0x80 ^ 0x80 = 0 and
    // then 0 - 0x80 = 0xFFFFFF80, while 0x7F becomes 0xFF - 0x80 = 0x7F.
    const u32 sign = 1u << (w - 1);
    return (field ^ sign) - sign;
}
std::pair<u32, u32> IntAndField(u32 i) {
    // Covers a field ending exactly at bit 31 (0x0C14), one cut there (0x081C), the full word
    // (0x2000), the top bit alone (0x011F), a start past the word (0x0428) and an empty field
    // (0x0008).
    static const u32 descs[] = {0x0800, 0x0404, 0x1010, 0x0818, 0x081C, 0x2000, 0x011F, 0x0428, 0x0008, 0x1F01, 0x0C14};
    return {IntValues[i % IntCount], descs[i % 11]};
}

// The expectations use u32 arithmetic, which wraps modulo 2^32 as the registers do, and cast to
// i32 where signedness changes the answer. Several cases add or merge tid from R0, which gives the
// third operand a value that differs between threads.
TEST_F(AluRun, IntegerArithmetic) {
    // The LOP3 tables follow from applying the wanted function to 0xF0, 0xCC and 0xAA for the
    // three operands: (0xF0 & 0xCC) ^ 0xAA = 0x6A, and (0xF0 & 0xCC) | (~0xF0 & 0xAA) = 0xCA
    // within a byte. The 20-bit immediate 0xFFFFD is -3 after sign extension. The BFI descriptor
    // 0x0C04 means 12 bits from bit 4, hence the mask 0xFFF0. The funnel shift by tid stays at 31
    // or less, so the 64-bit shift in its expectation is defined.
    const std::vector<AluCase> cases = {
        {"IADD3 a - b + tid", {Iadd3R(6, 4, 5, 0, true)}, [](u32 a, u32 b, u32 t) { return a - b + t; }, IntPairs},
        {"IADD with negated A: b - a", {IaddNeg(6, 4, 5, 2)}, [](u32 a, u32 b, u32) { return b - a; }, IntPairs},
        {"IADD32I and IADD with a negative 20-bit immediate",
         {Iadd32i(7, 4, 0x9ABCDEF0), IaddI(6, 7, 0xFFFFD)},
         [](u32 a, u32, u32) { return a + 0x9ABCDEF0u - 3u; },
         IntPairs},
        {"IMAD a * b + tid", {ImadR(6, 4, 5, 0)}, [](u32 a, u32 b, u32 t) { return a * b + t; }, IntPairs},
        {"IMAD.HI unsigned", {ImadR(6, 4, 5, RZ, true)}, [](u32 a, u32 b, u32) { return MulHiU(a, b); }, IntPairs},
        {"IMAD.HI signed plus tid",
         {ImadR(6, 4, 5, 0, true, true, true)},
         [](u32 a, u32 b, u32 t) { return MulHiS(a, b) + t; },
         IntPairs},
        {"XMAD sequence of a 32-bit multiply",
         {XmadR(6, 4, false, 5, false, RZ), XmadR(7, 4, false, 5, true, RZ, 0, false, true),
          XmadR(6, 4, true, 7, true, 6, 4, true)},
         [](u32 a, u32 b, u32) { return a * b; },
         IntPairs},
        {"ISCADD (a << 5) + b", {IscaddR(6, 4, 5, 5)}, [](u32 a, u32 b, u32) { return (a << 5) + b; }, IntPairs},
        {"LEA (a << 3) + b, then LEA -(r << 2) + tid",
         {LeaR(7, 4, 5, 3), LeaR(6, 7, 0, 2, true)},
         [](u32 a, u32 b, u32 t) { return t - (((a << 3) + b) << 2); },
         IntPairs},
        {"SHR signed by register", {ShrR(6, 4, 5, true)}, [](u32 a, u32 s, u32) { return Ashr(a, s); }, IntAndShift},
        {"SHR unsigned by register", {ShrR(6, 4, 5, false)}, [](u32 a, u32 s, u32) { return Lshr(a, s); }, IntAndShift},
        {"SHL by register", {ShlR(6, 4, 5)}, [](u32 a, u32 s, u32) { return Shl(a, s); }, IntAndShift},
        {"SHR signed by immediate 13", {ShrI(6, 4, 13, true)}, [](u32 a, u32, u32) { return Ashr(a, 13); }, IntPairs},
        {"SHF.L rotate by 7", {ShfLI(6, 4, 7, 4)}, [](u32 a, u32, u32) { return std::rotl(a, 7); }, IntPairs},
        {"SHF.R funnel of (b:a) by tid",
         {ShfRR(6, 4, 0, 5)},
         [](u32 a, u32 b, u32 t) { return static_cast<u32>(((std::uint64_t{b} << 32) | a) >> t); },
         IntPairs},
        {"LOP3 (a & b) ^ tid", {Lop3R(6, 4, 5, 0, 0x6A)}, [](u32 a, u32 b, u32 t) { return (a & b) ^ t; }, IntPairs},
        {"LOP3 a ? b : tid (bitwise select)",
         {Lop3R(6, 4, 5, 0, 0xCA)},
         [](u32 a, u32 b, u32 t) { return (a & b) | (~a & t); },
         IntPairs},
        {"LOP a & ~b, then LOP32I or",
         {LopR(7, 4, 5, 0, false, true), Lop32i(6, 7, 0x00F0000F, 1)},
         [](u32 a, u32 b, u32) { return (a & ~b) | 0x00F0000Fu; },
         IntPairs},
        {"BFE unsigned by register",
         {BfeR(6, 4, 5, false)},
         [](u32 a, u32 d, u32) { return Bfe(a, d, false); },
         IntAndField},
        {"BFE signed by register",
         {BfeR(6, 4, 5, true)},
         [](u32 a, u32 d, u32) { return Bfe(a, d, true); },
         IntAndField},
        {"BFE signed byte 2 by immediate",
         {BfeI(6, 4, 0x0810, true)},
         [](u32 a, u32, u32) { return Bfe(a, 0x0810, true); },
         IntPairs},
        {"BFI b into a at bit 4, 12 bits",
         {Mov32i(7, 0x0C04), BfiR(6, 5, 7, 4)},
         [](u32 a, u32 b, u32) { return (a & ~0xFFF0u) | ((b & 0xFFFu) << 4); },
         IntPairs},
        {"POPC a + b",
         {PopcR(7, 4), PopcR(8, 5), MaxwellWord::IaddR(6, 7, 8)},
         [](u32 a, u32 b, u32) { return static_cast<u32>(std::popcount(a) + std::popcount(b)); },
         IntPairs},
        {"FLO unsigned",
         {FloR(6, 4)},
         [](u32 a, u32, u32) { return a == 0 ? 0xFFFFFFFFu : 31u - std::countl_zero(a); },
         IntPairs},
        {"FLO.SH",
         {FloR(6, 4, true)},
         [](u32 a, u32, u32) { return a == 0 ? 0xFFFFFFFFu : static_cast<u32>(std::countl_zero(a)); },
         IntPairs},
        {"IMNMX signed minimum",
         {ImnmxR(6, 4, 5, true, false)},
         [](u32 a, u32 b, u32) { return static_cast<u32>(std::min(static_cast<i32>(a), static_cast<i32>(b))); },
         IntPairs},
        {"IMNMX unsigned maximum",
         {ImnmxR(6, 4, 5, false, true)},
         [](u32 a, u32 b, u32) { return std::max(a, b); },
         IntPairs},
    };
    RunCases(cases);
}

// Float results are compared as words through this, so +0.0 and -0.0 count as different wherever
// no tolerance is given.
u32 F(float value) { return FloatBits(value); }
float Fa(u32 bits) { return BitsFloat(bits); }

// Float inputs with exact sums and products: a in -8 .. 7.5 by halves, b in 0.25 .. 6.25.
std::pair<u32, u32> FloatPairs(u32 i) {
    // Thread 16 has a = 0, while b is never 0 or negative, so the reciprocal, root and logarithm
    // cases on b stay finite.
    return {F((static_cast<float>(i) - 16.0f) * 0.5f), F(static_cast<float>(i % 7) + 0.25f)};
}
// Values whose rounding to integers differs by mode, ties included.
std::pair<u32, u32> RoundingPairs(u32 i) {
    // 2.5 gives 2 to nearest even, 2 by floor, 3 by ceiling and 2 by truncation; -1.5 gives -2,
    // -2, -1 and -1. Every value fits an i32, so the casts in the expectations are defined.
    static const float values[] = {0.5f,   1.5f,  2.5f,   -0.5f,  -1.5f, -2.5f, 0.25f, 0.75f,
                                   -0.75f, 3.99f, -3.99f, 100.0f, -0.0f, 7.5f,  1e6f,  -123.456f};
    return {F(values[i % 16]), 0};
}

// Values past the integer ranges, NaNs, and floats a half does not hold.
std::pair<u32, u32> OutOfRangePairs(u32 i) {
    // The range ends are approached from both sides: 2147483520 is the largest float below 2^31
    // and 4294967040 the largest below 2^32. The NaNs are written as bits to fix their sign and
    // payload.
    static const u32 values[] = {0x7FC00000u,      0xFFC00001u, F(INFINITY),      F(-INFINITY),
                                 F(3e9f),          F(-3e9f),    F(2147483648.0f), F(2147483520.0f),
                                 F(4294967040.0f), F(5e9f),     F(1e10f),         F(-1e10f),
                                 F(12345.5f),      F(-0.75f),   F(65535.5f),      F(70000.3f)};
    return {values[i % 16], 0};
}
// Floats a half does not hold: rounded, overflowing and underflowing ones, and subnormal halves.
std::pair<u32, u32> UnroundedPairs(u32 i) {
    // 12345.5 lies where halves are 8 apart and becomes 12344. 65520 is midway between 65504 and
    // 65536 and rounds to infinity, 1e-8 rounds to 0, and 3.1e-5 is below the smallest normal
    // half.
    static const float values[] = {12345.5f, 12345.7f, -2051.3f, 65520.0f, -70000.3f, 1e-8f, 3.1e-5f, 0.1f};
    return {F(values[i % 8]), 0};
}
// The hardware's conversions: saturating, NaN to 0.
u32 SaturateS32(u32 a) {
    const float v = Fa(a);
    // NaN has to go first: it fails both comparisons below and would reach the cast, which is
    // undefined for it.
    if (std::isnan(v)) return 0;
    // The limit is written as 2^31 because a float cannot hold 2147483647. With this and the next
    // line passed, the truncated value fits an i32 and the cast is defined.
    if (v >= 2147483648.0f) return 0x7FFFFFFFu;
    if (v <= -2147483648.0f) return 0x80000000u;
    return static_cast<u32>(static_cast<i32>(std::trunc(v)));
}
u32 SaturateU32(u32 a) {
    const float v = Fa(a);
    // Negative inputs, -0.75 included, end at 0 here, so the cast below sees values from above 0
    // to below 2^32.
    if (std::isnan(v) || v <= 0.0f) return 0;
    if (v >= 4294967296.0f) return 0xFFFFFFFFu;
    return static_cast<u32>(std::trunc(v));
}

// Declared early because the input generator below and the F2F cases need them before the
// half-precision helpers are defined.
u32 Half(float value);
float FromHalf(u32 bits);
// a a float, b two halves.
std::pair<u32, u32> FloatAndHalfPairs(u32 i) {
    // Thread 0 gets -4.5 in the low lane and -3.0 in the high lane. All the values are exact in a
    // half, and the two lanes mostly differ, so reading the wrong lane changes the result.
    return {FloatPairs(i).first, Half(static_cast<float>(i % 9) - 4.5f) | Half(static_cast<float>(i) * 0.25f - 3.0f)
                                                                              << 16};
}

// Products whose scaling is exact while scaling A first is not: A near the float maximum (A x 8
// overflows), A near the smallest normal (A / 8 is subnormal and loses its low bits; lavapipe
// flushes it to 0), a product whose doubling overflows, and plain values. No result is subnormal.
std::pair<u32, u32> ScaleEdgePairs(u32 i) {
    // Take the first pair with a factor of 2: the product is a quarter of the maximum and doubles
    // to half of it, while doubling A first would already give infinity. 1048576 is 2^20, which
    // lifts the near-subnormal inputs far enough that even a division by 8 leaves a normal result.
    static const std::pair<u32, float> pairs[] = {
        {0x7F7FFFFFu, 0.25f},      {0x7F7FC99Eu, -0.1875f},   {0x7F7FFFFFu, 0.125f},
        {0x7F7FFFFFu, 1.0f},       {0x00800001u, 1048576.0f}, {0x00800003u, 1048576.0f},
        {0x80800001u, 1048576.0f}, {F(3.0f), 4.0f},           {F(-1.5f), 0.5f}};
    const auto& [a, b] = pairs[i % 9];
    return {a, F(b)};
}
// Builds a case that differs from its siblings in the scale code and the matching factor. The
// factor is captured by value because the lambda runs after this function has returned.
AluCase ScaledFmul(const char* name, unsigned code, float factor) {
    return {name,
            {FmulR(6, 4, 5, code)},
            [factor](u32 a, u32 b, u32) {
                // Storing the product in a float rounds it before the scaling, which fixes the
                // order the test is about. The factors are powers of two, so the second step adds
                // no rounding unless the result leaves the normal range.
                const float product = Fa(a) * Fa(b);
                return F(product * factor);
            },
            ScaleEdgePairs};
}

// With FloatPairs, sums and products fit a float exactly, so the order of operations and a fused
// or separate multiply-add cannot change the bits, and these cases need no tolerance. The MUFU
// functions are approximations and get one.
TEST_F(AluRun, FloatArithmetic) {
    // Where one case checks two instructions, their results are combined so that both stay
    // visible. FSET.BF yields 0x3F800000 or 0, and the FSET mask is first reduced to 2, a bit
    // clear in 0x3F800000, before the two are ORed. The half-float case adds its two results as
    // integers, not as floats.
    const std::vector<AluCase> cases = {
        {"FADD a + b", {FaddR(6, 4, 5)}, [](u32 a, u32 b, u32) { return F(Fa(a) + Fa(b)); }, FloatPairs},
        {"FADD |a| - b",
         {FaddR(6, 4, 5, true, true)},
         [](u32 a, u32 b, u32) { return F(std::fabs(Fa(a)) - Fa(b)); },
         FloatPairs},
        {"FADD32I a + 1.5", {Fadd32i(6, 4, 1.5f)}, [](u32 a, u32, u32) { return F(Fa(a) + 1.5f); }, FloatPairs},
        {"FMUL a * b", {FmulR(6, 4, 5)}, [](u32 a, u32 b, u32) { return F(Fa(a) * Fa(b)); }, FloatPairs},
        {"FMUL.D2 and FMUL.M4",
         {FmulR(7, 4, 5, 1), FmulR(6, 7, 5, 5)},
         [](u32 a, u32 b, u32) { return F(Fa(a) * 0.5f * Fa(b) * 4.0f * Fa(b)); },
         FloatPairs},
        {"FMUL32I a * -0.25", {Fmul32i(6, 4, -0.25f)}, [](u32 a, u32, u32) { return F(Fa(a) * -0.25f); }, FloatPairs},
        ScaledFmul("FMUL.M2 at the ends of the range", 6, 2.0f),
        ScaledFmul("FMUL.M4 at the ends of the range", 5, 4.0f),
        ScaledFmul("FMUL.M8 at the ends of the range", 4, 8.0f),
        ScaledFmul("FMUL.D2 at the ends of the range", 1, 0.5f),
        ScaledFmul("FMUL.D4 at the ends of the range", 2, 0.25f),
        ScaledFmul("FMUL.D8 at the ends of the range", 3, 0.125f),
        {"FFMA a * b - a",
         {FfmaR(6, 4, 5, 4, true)},
         [](u32 a, u32 b, u32) { return F(Fa(a) * Fa(b) - Fa(a)); },
         FloatPairs},
        {"FMNMX minimum",
         {FmnmxR(6, 4, 5, false)},
         [](u32 a, u32 b, u32) { return F(std::fmin(Fa(a), Fa(b))); },
         FloatPairs},
        {"FMNMX maximum",
         {FmnmxR(6, 4, 5, true)},
         [](u32 a, u32 b, u32) { return F(std::fmax(Fa(a), Fa(b))); },
         FloatPairs},
        {"MUFU.RCP", {MufuR(6, 5, MRcp)}, [](u32, u32 b, u32) { return F(1.0f / Fa(b)); }, FloatPairs, 1e-6f},
        {"MUFU.RSQ",
         {MufuR(6, 5, MRsq)},
         [](u32, u32 b, u32) { return F(1.0f / std::sqrt(Fa(b))); },
         FloatPairs,
         1e-6f},
        {"MUFU.SQRT", {MufuR(6, 5, MSqrt)}, [](u32, u32 b, u32) { return F(std::sqrt(Fa(b))); }, FloatPairs, 1e-6f},
        {"MUFU.EX2", {MufuR(6, 4, MEx2)}, [](u32 a, u32, u32) { return F(std::exp2(Fa(a))); }, FloatPairs, 1e-5f},
        {"MUFU.LG2", {MufuR(6, 5, MLg2)}, [](u32, u32 b, u32) { return F(std::log2(Fa(b))); }, FloatPairs, 1e-5f},
        {"MUFU.SIN", {MufuR(6, 4, MSin)}, [](u32 a, u32, u32) { return F(std::sin(Fa(a))); }, FloatPairs, 1e-4f},
        {"MUFU.COS", {MufuR(6, 4, MCos)}, [](u32 a, u32, u32) { return F(std::cos(Fa(a))); }, FloatPairs, 1e-4f},
        {"F2I.S32 round to nearest even",
         {F2iR(6, 4, 0)},
         [](u32 a, u32, u32) { return static_cast<u32>(static_cast<i32>(std::nearbyint(Fa(a)))); },
         RoundingPairs},
        {"F2I.S32 floor",
         {F2iR(6, 4, 1)},
         [](u32 a, u32, u32) { return static_cast<u32>(static_cast<i32>(std::floor(Fa(a)))); },
         RoundingPairs},
        {"F2I.S32 ceiling",
         {F2iR(6, 4, 2)},
         [](u32 a, u32, u32) { return static_cast<u32>(static_cast<i32>(std::ceil(Fa(a)))); },
         RoundingPairs},
        {"F2I.S32 truncate",
         {F2iR(6, 4, 3)},
         [](u32 a, u32, u32) { return static_cast<u32>(static_cast<i32>(std::trunc(Fa(a)))); },
         RoundingPairs},
        {"F2I.U32 truncate, negative to 0",
         {F2iR(6, 4, 3, false)},
         [](u32 a, u32, u32) { return Fa(a) <= 0 ? 0u : static_cast<u32>(std::trunc(Fa(a))); },
         RoundingPairs},
        {"FADD.SAT, FMUL.SAT and FFMA.SAT clamp to [0, 1]",
         {FaddR(7, 4, 5).Bit(50), FmulR(8, 4, 5).Bit(50), FfmaR(9, 4, 5, 5).Bit(50), FaddR(6, 7, 8), FaddR(6, 6, 9)},
         [](u32 a, u32 b, u32) {
             // For a = 0 and b = 2.25 the three clamped terms are 1, 0 and 1, so the sum is 2; for
             // a = 0.5 and b = 3.25 each term reaches 1 and the sum is 3.
             const auto sat = [](float v) { return std::fmin(std::fmax(v, 0.0f), 1.0f); };
             return F(sat(Fa(a) + Fa(b)) + sat(Fa(a) * Fa(b)) + sat(Fa(a) * Fa(b) + Fa(b)));
         },
         FloatPairs},
        {"MUFU.RCP of -|a|",
         {MufuR(6, 4, MRcp).Bit(46).Bit(48)},
         [](u32 a, u32, u32) { return F(1.0f / -std::fabs(Fa(a))); },
         FloatPairs,
         1e-6f},
        {"F2F.F16.F32 packs the low lane, F2F.F32.F16 with SH reads the high lane",
         {F2fR(7, 4, 1, 2), F2fR(8, 5, 2, 1).Bit(41), LopR(8, 8, 8, 0), MaxwellWord::IaddR(6, 7, 8)},
         [](u32 a, u32 b, u32) { return Half(Fa(a)) + F(FromHalf(b >> 16)); },
         FloatAndHalfPairs},
        {"F2F.F16.F32 then F2F.F32.F16 rounds to a half",
         {F2fR(7, 4, 1, 2), F2fR(6, 7, 2, 1)},
         [](u32 a, u32, u32) { return F(FromHalf(Half(Fa(a)))); },
         UnroundedPairs},
        {"F2I.S32 saturates, NaN gives 0",
         {F2iR(6, 4, 3)},
         [](u32 a, u32, u32) { return SaturateS32(a); },
         OutOfRangePairs},
        {"F2I.U32 saturates, NaN gives 0",
         {F2iR(6, 4, 3, false)},
         [](u32 a, u32, u32) { return SaturateU32(a); },
         OutOfRangePairs},
        {"F2I.S16 clamps",
         {F2iR(6, 4, 3).Set(8, 2, 1)},
         [](u32 a, u32, u32) { return static_cast<u32>(std::clamp(static_cast<i32>(SaturateS32(a)), -32768, 32767)); },
         OutOfRangePairs},
        {"F2F.F32.F32 floor and ceiling",
         {F2fR(7, 4, 2, 2, 5), F2fR(8, 4, 2, 2, 6), FaddR(6, 7, 8)},
         [](u32 a, u32, u32) { return F(std::floor(Fa(a)) + std::ceil(Fa(a))); },
         RoundingPairs},
        {"FSET.BF and FSET mask",
         {FsetR(7, 4, 5, FLt, true), FsetR(8, 4, 5, FGe, false), Lop32i(8, 8, 2, 0), LopR(6, 7, 8, 1)},
         [](u32 a, u32 b, u32) { return (Fa(a) < Fa(b) ? F(1.0f) : 0u) | (Fa(a) >= Fa(b) ? 2u : 0u); },
         FloatPairs},
        {"FCMP selects by the sign of c",
         {FcmpR(6, 4, 5, 4, FGt)},
         [](u32 a, u32 b, u32) { return Fa(a) > 0.0f ? a : b; },
         FloatPairs},
        {"I2F.F32.S32",
         {I2fR(6, 4, true)},
         [](u32 a, u32, u32) { return F(static_cast<float>(static_cast<i32>(a))); },
         IntPairs},
        {"I2F.F32.U32", {I2fR(6, 4, false)}, [](u32 a, u32, u32) { return F(static_cast<float>(a)); }, IntPairs},
        {"I2F.F32.S8 of byte 2 and I2F.F32.U16 of the high half",
         {I2fSub(7, 4, 4, 2), I2fSub(8, 4, 1, 2), FaddR(6, 7, 8)},
         [](u32 a, u32, u32) {
             // Both conversions read the same bits with different signedness. For a = 0xDEADBEEF,
             // byte 2 is 0xAD = -83 and the high half is 0xDEAD = 57005, so the sum is 56922,
             // exact in a float.
             return F(static_cast<float>(static_cast<std::int8_t>(a >> 16)) + static_cast<float>(a >> 16));
         },
         IntPairs},
        {"I2I.S16.S32 and I2I.U8.S32 saturate",
         {I2iR(7, 4, 5, 6, 0, true), I2iR(8, 5, 0, 6, 0, true), Lop3R(6, 7, 8, RZ, 0x3C)},
         [](u32 a, u32 b, u32) {
             // The clamped value is sign-extended to the whole register: a = 0x80000000 gives
             // -32768, stored as 0xFFFF8000.
             const u32 s16 = static_cast<u32>(std::clamp(static_cast<i32>(a), -32768, 32767));
             // The source is signed, so a negative b saturates to 0, not to 255.
             const u32 u8 = static_cast<u32>(std::clamp(static_cast<i32>(b), 0, 255));
             return s16 ^ u8;
         },
         IntPairs},
        {"I2I.S32.S8 of byte 1, negated",
         {I2iR(6, 4, 6, 4, 1, false, true)},
         [](u32 a, u32, u32) { return static_cast<u32>(-static_cast<i32>(static_cast<std::int8_t>(a >> 8))); },
         IntPairs},
        {"ICMP selects by the signed comparison of c with 0",
         {IcmpR(6, 4, 5, 0, ILe, true), IcmpR(6, 6, 4, 5, ILt, true)},
         [](u32 a, u32 b, u32 t) {
             // The first ICMP tests tid against 0, which holds in thread 0 alone. Its result in R6
             // is then the first operand of the second ICMP, which tests b.
             const u32 first = static_cast<i32>(t) <= 0 ? a : b;
             return static_cast<i32>(b) < 0 ? first : a;
         },
         IntPairs},
    };
    RunCases(cases);
}

// Floats with the comparison edge cases: signed zeros, infinities and NaN.
std::pair<u32, u32> SpecialFloatPairs(u32 i) {
    static const float values[] = {0.0f,
                                   -0.0f,
                                   1.0f,
                                   -1.0f,
                                   std::numeric_limits<float>::quiet_NaN(),
                                   std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(),
                                   2.5f};
    // The offset between the two indices grows by one every 8 threads. Threads 0 to 7 pair each
    // value with itself, NaN with NaN included; thread 8 compares +0.0 with -0.0, and thread 12
    // NaN with infinity.
    return {F(values[i % 8]), F(values[(i / 8 + i) % 8])};
}

// Comparisons writing predicates, and instructions guarded by or selecting on them.
TEST_F(AluRun, ComparisonsAndPredicatedInstructions) {
    const auto s = [](u32 v) { return static_cast<i32>(v); };
    // Cases that guard a write first put a default in R6 or write it under both polarities of the
    // predicate. With a NaN operand, ordered LT is false and unordered NEU true, so the FSETP case
    // yields 2. In the FMNMX case a NaN fails GE, and the default -5.0 survives.
    const std::vector<AluCase> cases = {
        {"ISETP.LT signed guards two instructions",
         {IsetpR(0, 4, 5, ILt, true), Iadd32i(6, 0, 100).Pred(0), ShlI(6, 0, 4).Pred(0, true)},
         [=](u32 a, u32 b, u32 t) { return s(a) < s(b) ? t + 100 : t << 4; },
         IntPairs},
        {"ISETP.LT unsigned selects with SEL",
         {IsetpR(0, 4, 5, ILt, false), SelR(6, 4, 5, 0)},
         [](u32 a, u32 b, u32) { return a < b ? a : b; },
         IntPairs},
        {"ISETP folds a second predicate with OR",
         {IsetpI(1, 4, 0, IGe, true), IsetpI(0, 5, 32, ILt, false, 1, false, 1), Mov32i(6, 0), Mov32i(6, 1).Pred(0)},
         [=](u32 a, u32 b, u32) { return (b < 32 || s(a) >= 0) ? 1u : 0u; },
         IntPairs},
        {"PSETP xor of an inverted and a plain predicate",
         {IsetpR(0, 4, 5, IEq), IsetpR(1, 4, 5, IGt, false), PsetpAB(2, 0, true, 1, false, 2), Mov32i(6, 7),
          Mov32i(6, 9).Pred(2)},
         [](u32 a, u32 b, u32) { return ((a != b) != (a > b)) ? 9u : 7u; },
         IntPairs},
        {"ISET mask and ISET.BF one",
         {IsetR(7, 4, 5, ILe, true), IsetR(8, 4, 5, IGt, false, true), LopR(6, 7, 8, 1)},
         [=](u32 a, u32 b, u32) { return (s(a) <= s(b) ? 0xFFFFFFFFu : 0u) | (a > b ? F(1.0f) : 0u); },
         IntPairs},
        {"FSETP ordered LT and unordered NEU",
         {FsetpR(0, 4, 5, FLt), FsetpR(1, 4, 5, FNeu), Mov32i(6, 0), Iadd32i(6, 6, 1).Pred(0),
          Iadd32i(6, 6, 2).Pred(1)},
         [](u32 a, u32 b, u32) { return (Fa(a) < Fa(b) ? 1u : 0u) + (!(Fa(a) == Fa(b)) ? 2u : 0u); },
         SpecialFloatPairs},
        {"IADD.CC flags through CSETP EQ, NE, HS, LO, OFT, N, GT into P2R",
         {IaddCcX(8, 4, 5, true, false), Csetp(0, 2), Csetp(1, 5), Csetp(2, 22), Csetp(3, 17), Csetp(4, 23),
          Csetp(5, 21), Csetp(6, 4), P2rI(6, 0, 0x7F)},
         [=](u32 a, u32 b, u32 t) {
             const u32 r = a + b;
             // The 64-bit sum cannot overflow. It shows signed overflow by differing from the
             // wrapped result, and it keeps the true sign for GT.
             const std::int64_t exact = std::int64_t{s(a)} + s(b);
             // An unsigned sum is smaller than an operand exactly when it wrapped: 0xFFFFFFFF + 3
             // gives 2.
             const bool carry = r < a;
             const bool overflow = exact != s(r);
             // Bit i is the condition written to predicate i. For a = 1 and b = 0x7FFFFFFF the sum
             // is 0x80000000: NE, no carry, overflow and N are set, and GT as well because the
             // exact sum is positive, giving 0x7A.
             const bool bits[] = {r == 0, r != 0, carry, !carry, overflow, s(r) < 0, exact > 0};
             // P2R replaces the bits named by its mask 0x7F and keeps the others from R0.
             u32 out = t & ~0x7Fu;
             for (int i = 0; i < 7; i++) {
                 out |= bits[i] ? 1u << i : 0u;
             }
             return out;
         },
         IntPairs},
        {"R2P sets P0..P3 from a; SEL and P2R read them back",
         {R2pI(4, 0x0F), SelR(7, 4, 5, 2), P2rI(6, 5, 0x0F), MaxwellWord::IaddR(6, 6, 7)},
         [](u32 a, u32 b, u32) { return ((b & ~0x0Fu) | (a & 0x0F)) + ((a & 4) != 0 ? a : b); },
         IntPairs},
        {"FSETP.GE guards FMNMX",
         {FsetpR(0, 4, 5, FGe), Mov32i(6, F(-5.0f)), FmnmxR(6, 4, 5, true).Pred(0)},
         [](u32 a, u32 b, u32) { return Fa(a) >= Fa(b) ? F(std::fmax(Fa(a), Fa(b))) : F(-5.0f); },
         SpecialFloatPairs},
    };
    RunCases(cases);
}

// Shift amounts below 64 for the signed 64-bit funnel shift.
std::pair<u32, u32> IntAndWideShift(u32 i) {
    // The expectation shifts a 64-bit value by this amount without a check, and C++ defines that
    // below 64. Amounts from 32 on move the high word into the low one.
    static const u32 amounts[] = {0, 1, 16, 31, 32, 33, 40, 63};
    return {IntValues[i % IntCount], amounts[i % 8]};
}

// The high word is widened before the shift; shifting a u32 by 32 would be undefined.
std::uint64_t Pair(u32 high, u32 low) { return std::uint64_t{high} << 32 | low; }
u32 High(std::uint64_t value) { return static_cast<u32>(value >> 32); }
// The flags of x + y as IADD.CC sets them, packed as carry << 4 | V << 3 | N << 2 | Z << 1 | C.
u32 LeaFlags(u32 x, u32 y) {
    // Thread 1 of the first flag case has x = 8 and y = 0x7FFFFFFF: r is 0x80000007, so N and V
    // are set and the result is 0x0C. In thread 13, x = 0xFFFFFFF8 with the same y wraps to
    // 0x7FFFFFF7 and gives C alone, 0x11 with the carry repeated in bit 4.
    const u32 r = x + y;
    const bool c = r < x;
    // Overflow needs operands of equal sign, ~(x ^ y), and a result of the other sign, r ^ x; bit
    // 31 of the AND holds both conditions.
    const bool v = static_cast<i32>((r ^ x) & ~(x ^ y)) < 0;
    const u32 bits = (c ? 1u : 0u) | (r == 0 ? 2u : 0u) | (r >> 31) << 2 | (v ? 8u : 0u);
    // The carry appears twice because the program reads it twice, through CSETP into a predicate
    // and through IADD.X of two zero registers.
    return (c ? 1u : 0u) << 4 | bits;
}

// Carry chains, half-word parts and 64-bit funnel shifts.
TEST_F(AluRun, WideIntegerArithmetic) {
    // The carry out of a 32-bit addition, 0 or 1, read from bit 32 of the widened sum.
    const auto carry = [](u32 x, u32 y) { return static_cast<u32>((std::uint64_t{x} + y) >> 32); };
    // These sequences hand a carry from one instruction to the next in the condition code, so
    // their order matters and no other flag-setting instruction may come between. Low words go to
    // R8 or R9 and are dropped; what is compared is the high word or the carry, which is wrong as
    // soon as the carry is lost. For IADD.CC then IADD.X, the low words a + b produce the carry
    // and the high word is b + a plus that carry.
    const std::vector<AluCase> cases = {
        {"IADD.CC then IADD.X: high word of (b:a) + (a:b)",
         {IaddCcX(8, 4, 5, true, false), IaddCcX(6, 5, 4, false, true)},
         [=](u32 a, u32 b, u32) { return a + b + carry(a, b); },
         IntPairs},
        {"IADD.X.CC passes the carry on: carry out of (a:a) + (b:b)",
         {IaddCcX(8, 4, 5, true, false), IaddCcX(9, 4, 5, true, true), IaddCcX(6, RZ, RZ, false, true)},
         [=](u32 a, u32 b, u32) { return static_cast<u32>((std::uint64_t{a} + b + carry(a, b)) >> 32); },
         IntPairs},
        {"IADD3 of the high half of a and the low half of b, shifted right",
         {Iadd3Parts(6, 4, 2, 5, 1, 0, 1)},
         [](u32 a, u32 b, u32 t) { return (((a >> 16) + (b & 0xFFFF)) >> 16) + t; },
         IntPairs},
        {"IADD3 of the low half of a and the high half of b, shifted left",
         {Iadd3Parts(6, 4, 1, 5, 2, 0, 2)},
         [](u32 a, u32 b, u32 t) { return (((a & 0xFFFF) + (b >> 16)) << 16) + t; },
         IntPairs},
        {"LEA.HI: high word of (tid:a) << 5, plus b",
         {LeaHiR(6, 4, 5, 0, 5)},
         [](u32 a, u32 b, u32 t) { return ((t << 5) | (a >> 27)) + b; },
         IntPairs},
        {"LEA.CC then LEA.HI.X: high word of (a << 4) + (tid:b)",
         {LeaR(8, 4, 5, 4, false, true), LeaHiR(6, 4, 0, RZ, 4, false, true)},
         [](u32 a, u32 b, u32 t) { return High((std::uint64_t{a} << 4) + Pair(t, b)); },
         IntPairs},
        {"negated: high word of (tid:b) - (a << 4)",
         {LeaR(8, 4, 5, 4, true, true), LeaHiR(6, 4, 0, RZ, 4, true, true)},
         [](u32 a, u32 b, u32 t) { return High(Pair(t, b) - (std::uint64_t{a} << 4)); },
         IntPairs},
        {"C forms: high word of ((tid:a) << 16) + c1[12..13]",
         {LeaC(8, 4, 1, 12, 16, false, true), LeaHiC(6, 4, 1, 13, 0, 16, false, true)},
         [](u32 a, u32, u32 t) { return High((Pair(t, a) << 16) + Pair(0x40000000, 0x3F810000)); },
         IntPairs},
        {"C forms negated: high word of c1[12..13] - ((tid:a) << 16)",
         {LeaC(8, 4, 1, 12, 16, true, true), LeaHiC(6, 4, 1, 13, 0, 16, true, true)},
         [](u32 a, u32, u32 t) { return High(Pair(0x40000000, 0x3F810000) - (Pair(t, a) << 16)); },
         IntPairs},
        {"LEA.CC flags through CSETP C, Z, N, V and IADD.X: carry << 4 | V N Z C",
         {LeaR(8, 4, 5, 3, false, true), Csetp(0, 22), Csetp(1, 10), Csetp(2, 21), Csetp(3, 23), P2rI(7, RZ, 0x0F),
          IaddCcX(9, RZ, RZ, false, true), LeaR(6, 9, 7, 4)},
         [](u32 a, u32 b, u32) { return LeaFlags(a << 3, b); },
         IntPairs},
        {"the same after LEA.CC with A negated",
         {LeaR(8, 4, 5, 3, true, true), Csetp(0, 22), Csetp(1, 10), Csetp(2, 21), Csetp(3, 23), P2rI(7, RZ, 0x0F),
          IaddCcX(9, RZ, RZ, false, true), LeaR(6, 9, 7, 4)},
         [](u32 a, u32 b, u32) { return LeaFlags(0u - (a << 3), b); },
         IntPairs},
        {"SHF.L.U64 by register: high word of (tid:a) << b",
         {ShfLR(6, 4, 5, 0, 2)},
         [](u32 a, u32 s, u32 t) {
             // Amounts of 64 and more give 0 and are kept away from the undefined C++ shift. For s
             // = 40, tid is shifted out entirely and the high word is a << 8.
             return s >= 64 ? 0u : static_cast<u32>((((std::uint64_t{t} << 32) | a) << s) >> 32);
         },
         IntAndShift},
        {"SHF.R.S64 by register: low word of (a:tid) >> b, signed",
         {ShfRRMode(6, 0, 5, 4, 3)},
         [](u32 a, u32 s, u32 t) {
             // a is the high word, so its bit 31 is the sign that fills from the left: a =
             // 0x80000000 shifted by 40 leaves 0xFF800000.
             const auto wide = static_cast<std::int64_t>((std::uint64_t{a} << 32) | t);
             return static_cast<u32>(static_cast<std::uint64_t>(wide >> s));
         },
         IntAndWideShift},
    };
    RunCases(cases);
}

// Half-precision lanes: exact values, packed two per word (lane 0 low).
u32 Half(float value) {
    // The conversion rounds to the nearest half, so this also serves as the model for F2F.F16.F32.
    const _Float16 h = static_cast<_Float16>(value);
    std::uint16_t bits;
    std::memcpy(&bits, &h, sizeof bits);
    return bits;
}
float FromHalf(u32 bits) {
    // Keeps the low 16 bits, which lets Lane and the F2F cases pass a word with other bits above
    // the lane.
    const std::uint16_t b = static_cast<std::uint16_t>(bits);
    _Float16 h;
    std::memcpy(&h, &b, sizeof h);
    return static_cast<float>(h);
}
// Half returns its 16 bits zero-extended, so the low lane cannot disturb the high one: Pack(1.0,
// -2.0) is 0xC0003C00.
u32 Pack(float low, float high) { return Half(low) | Half(high) << 16; }
float Lane(u32 word, int lane) { return FromHalf(word >> (16 * lane)); }
std::pair<u32, u32> HalfPairs(u32 i) {
    static const float values[] = {-2.0f, -1.5f, -0.5f, 0.0f, 0.25f, 1.0f, 3.0f, 6.5f};
    // The four lanes step through the table at different rates, so a swapped operand or lane shows
    // up in some thread.
    return {Pack(values[i % 8], values[(i / 2) % 8]), Pack(values[(i + 3) % 8], values[(i * 5 + 1) % 8])};
}

// The expectations compute in float and round in Pack. The lane values are small enough for sums
// and products to be exact in a half, the largest product being 6.5 * 6.5 = 42.25, so this gives
// the same bits as half arithmetic.
TEST_F(AluRun, HalfPrecisionPairs) {
    const std::vector<AluCase> cases = {
        {"HADD2 a + b",
         {Hadd2R(6, 4, 5)},
         [](u32 a, u32 b, u32) { return Pack(Lane(a, 0) + Lane(b, 0), Lane(a, 1) + Lane(b, 1)); },
         HalfPairs},
        {"HADD2 a - b.H1H1",
         {Hadd2R(6, 4, 5, 3, true)},
         [](u32 a, u32 b, u32) { return Pack(Lane(a, 0) - Lane(b, 1), Lane(a, 1) - Lane(b, 1)); },
         HalfPairs},
        {"HADD2 to one FP32",
         {Hadd2R(6, 4, 5, 0, false, 1)},
         [](u32 a, u32 b, u32) { return F(Lane(a, 0) + Lane(b, 0)); },
         HalfPairs},
        {"HMUL2 a.H0H0 * b",
         {Hmul2R(6, 4, 5, 2)},
         [](u32 a, u32 b, u32) { return Pack(Lane(a, 0) * Lane(b, 0), Lane(a, 0) * Lane(b, 1)); },
         HalfPairs},
        {"HFMA2 a * b - a",
         {Hfma2R(6, 4, 5, 4, true)},
         [](u32 a, u32 b, u32) {
             return Pack(Lane(a, 0) * Lane(b, 0) - Lane(a, 0), Lane(a, 1) * Lane(b, 1) - Lane(a, 1));
         },
         HalfPairs},
    };
    RunCases(cases);
}

// Doubles: a = in[4 tid .. +1] in R4:R5, b = in[4 tid + 2 .. +3] in R6:R7; the case's result in
// R8:R9 goes to out[2 tid .. +1].
struct DoubleCase {
    const char* name;
    // May overwrite R0 to R3 as well, which are not read again after the loads. Both R8 and R9 are
    // stored, so a body with a 32-bit result has to clear R9.
    std::vector<std::uint64_t> body;
    // Returns the full 64 bits of the register pair; 32-bit results are zero-extended to match the
    // cleared R9.
    std::function<std::uint64_t(double a, double b)> expect;
    // Also accepted (Vulkan lets fma round the product on its own).
    std::function<std::uint64_t(double a, double b)> alternative = nullptr;
};

std::uint64_t D(double value) { return std::bit_cast<std::uint64_t>(value); }

TEST_F(AluRun, DoublePrecision) {
    // The DFMA expectation rounds once, through std::fma. The integer round trip adds 0.0 to its
    // expectation because an integer has no negative zero: trunc(-0.5) is -0.0, and -0.0 + 0.0 is
    // +0.0.
    const std::vector<DoubleCase> cases = {
        {"DADD a + b", {DaddR(8, 4, 6)}, [](double a, double b) { return D(a + b); }},
        {"DADD a - b", {DaddR(8, 4, 6, true)}, [](double a, double b) { return D(a - b); }},
        {"DMUL a * b", {DmulR(8, 4, 6)}, [](double a, double b) { return D(a * b); }},
        {"DFMA a * b - a",
         {DfmaR(8, 4, 6, 4, true)},
         [](double a, double b) { return D(std::fma(a, b, -a)); },
         [](double a, double b) {
             // volatile stops the compiler from contracting the multiplication and subtraction
             // into a fused operation, which would make this the same as the first expectation.
             volatile double product = a * b;
             return D(product - a);
         }},
        {"F2F.F32.F64",
         {F2fR(8, 4, 2, 3), Mov32i(9, 0)},
         [](double a, double) { return std::uint64_t{F(static_cast<float>(a))}; }},
        {"F2F.F64.F32 of the float in b's low word",
         {F2fR(8, 6, 3, 2)},
         [](double, double b) { return D(static_cast<double>(BitsFloat(static_cast<u32>(D(b))))); }},
        {"F2F.F64.F64 floor", {F2fR(8, 4, 3, 3, 5)}, [](double a, double) { return D(std::floor(a)); }},
        {"F2I.S32.F64 floor",
         {F2iR(8, 4, 1).Set(10, 2, 3), Mov32i(9, 0)},
         [](double a, double) { return std::uint64_t{static_cast<u32>(static_cast<i32>(std::floor(a)))}; }},
        {"F2I.S32.F64 truncate, then I2F.F64.S32",
         {F2iR(2, 4, 3).Set(10, 2, 3), I2fR(8, 2, true).Set(8, 2, 3)},
         [](double a, double) { return D(std::trunc(a) + 0.0); },
         // lavapipe folds the round trip into a truncation, keeping -0.0 for -1 < a < 0; Vulkan
         // does not require signed zeros to be kept
         [](double a, double) { return D(std::trunc(a)); }},
    };
    // Same layout as in RunCases with the sizes doubled: 16 bytes of input and 8 bytes of output
    // per thread.
    const std::vector<u32> c1 = {0, 0, 0, 0, 0x10000, 0, 16 * Threads, 0, 0x40000, 0, 8 * Threads, 0};
    std::vector<u32> input(4 * Threads);
    for (u32 i = 0; i < Threads; i++) {
        // Runs from about -5.17 to 5.17 and is never 0. Dividing by 3 leaves values with long
        // fractions, so results need rounding, and threads 13 to 15 fall between -1 and 0, where
        // truncation gives a negative zero.
        const double a = (static_cast<double>(i) - 15.5) / 3.0;
        const double b = i % 5 == 4 ? static_cast<double>(FloatBits(1.0f / (i + 1.0f))) : 1e10 / (i + 7.0);
        const std::uint64_t bits[] = {D(a), D(b)};
        for (int k = 0; k < 2; k++) {
            // The low word comes first, the order in which a 64-bit load fills a register pair.
            // For thread 2, a occupies words 8 and 9, and b words 10 and 11.
            input[4 * i + 2 * k] = static_cast<u32>(bits[k]);
            input[4 * i + 2 * k + 1] = static_cast<u32>(bits[k] >> 32);
        }
    }
    for (const DoubleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Repeats AluProgram with 64-bit accesses. Thread 3 reads a at 0x10000 + 3 * 16 = 0x10030
        // and b at 0x10038, and stores to 0x40000 + 3 * 8 = 0x40018.
        MaxwellProgram program;
        program.Add(S2r(0, SrTidX));
        program.Add(ShlI(1, 0, 4));
        program.Add(IaddC(2, 1, 1, 4));
        program.Add(MovC(3, 1, 5));
        program.Add(LdgN(4, 2, 0, B64));
        program.Add(LdgN(6, 2, 8, B64));
        program.Add(ShlI(1, 0, 3));
        program.Add(IaddC(12, 1, 1, 8));
        program.Add(MovC(13, 1, 9));
        for (std::uint64_t word : c.body) {
            program.Add(word);
        }
        program.Add(StgN(8, 12, 0, B64));
        program.Add(MaxwellWord::Exit());
        const Translated t = Translate(program, {{"local", {Threads, 1, 1}}, {"c1", QarnTest::HexWords(c1)}});
        ASSERT_FALSE(t.Spirv.empty());
        ASSERT_EQ(t.Result.at("sbufs").size(), 2u) << t.Result.dump();
        const auto out =
            Run(t, 1, [&](int, int word) { return word == 4 ? input : std::vector<u32>(2 * Threads, 0xDEADBEEFu); });
        ASSERT_EQ(out.size(), 2u);
        const std::vector<u32>& result = t.Result["sbufs"][0]["cb_offset"] == 8 ? out[0] : out[1];
        for (u32 i = 0; i < Threads; i++) {
            // Rebuilds a double's bits from two input words, so the expectation starts from
            // exactly what the shader loaded.
            const auto word = [&](u32 at) { return std::uint64_t{input[at]} | std::uint64_t{input[at + 1]} << 32; };
            const double a = std::bit_cast<double>(word(4 * i));
            const double b = std::bit_cast<double>(word(4 * i + 2));
            const std::uint64_t got = std::uint64_t{result[2 * i]} | std::uint64_t{result[2 * i + 1]} << 32;
            // A case without an alternative holds an empty std::function, which tests false, and
            // goes straight to the comparison with expect.
            if (c.alternative && got == c.alternative(a, b)) {
                continue;
            }
            // Compares bits, not doubles, so a wrong zero sign or a last-place rounding difference
            // fails unless the alternative has accepted it.
            EXPECT_EQ(got, c.expect(a, b)) << std::hex << "thread " << i << " a " << a << " b " << b;
        }
    }
}

}  // namespace
