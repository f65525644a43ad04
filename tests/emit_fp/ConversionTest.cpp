// F2F, F2I, I2F and I2I: the IR of each form and format, and edge values run through the
// evaluator.

#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "support/EmitFixture.h"

namespace EmitTest {
namespace {

constexpr const char* F2fR = "0101110010101x";
constexpr const char* F2fI = "0011100x10101x";
constexpr const char* F2fC = "0100110010101x";
constexpr const char* F2iR = "0101110010110x";
constexpr const char* F2iI = "0011100x10110x";
constexpr const char* F2iC = "0100110010110x";
constexpr const char* I2fR = "0101110010111x";
constexpr const char* I2fI = "0011100x10111x";
constexpr const char* I2fC = "0100110010111x";
constexpr const char* I2iR = "0101110011100x";
constexpr const char* I2iI = "0011100x11100x";
constexpr const char* I2iC = "0100110011100x";

// Formats: DstFmt F16 1, F32 2, F64 3; integer formats bit 2 signed, low bits 8/16/32/64.
MaxwellWord F2f(const char* pattern, unsigned src, unsigned dst, unsigned rounding = 0) {
    // The rounding mode is split: its low two bits go to 39 and 40, its third to 42. Bit 41
    // between them selects the high F16 half and is left to the tests. Mode 5 (floor) therefore
    // sets bits 39 and 42. Modes 4 to 7 are round, floor, ceiling and truncate.
    return MaxwellWord(pattern)
        .Dest(1)
        .SrcB(2)
        .Set(10, 2, src)
        .Set(8, 2, dst)
        .Set(39, 2, rounding)
        .Set(42, 1, rounding >> 2);
}
MaxwellWord F2i(const char* pattern, unsigned src, unsigned dst, unsigned rounding = 0) {
    // The destination number is split too: its low two bits go to bit 8 and the signed flag to bit
    // 12, so S16, number 5, is 1 at bit 8 plus bit 12. This relies on Set keeping only the low
    // bits of the value, or the 5 would spill into the source format at bit 10. Rounding is 0 to 3
    // here, in the order that F2F numbers 4 to 7.
    return MaxwellWord(pattern)
        .Dest(1)
        .SrcB(2)
        .Set(10, 2, src)
        .Set(8, 2, dst)
        .Set(12, 1, dst >> 2)
        .Set(39, 2, rounding);
}
MaxwellWord I2f(const char* pattern, unsigned src, unsigned dst, unsigned byteSel = 0) {
    // Here the source is the integer, so its signed flag goes to bit 13, while the float
    // destination needs only two bits. byteSel picks the byte where the source field starts, for
    // sources narrower than 32 bits.
    return MaxwellWord(pattern).Dest(1).SrcB(2).Set(10, 2, src).Set(13, 1, src >> 2).Set(8, 2, dst).Set(41, 2, byteSel);
}
MaxwellWord I2i(const char* pattern, unsigned src, unsigned dst, unsigned byteSel = 0) {
    // Both formats are integers, so there are two signed flags: bit 13 for the source and bit 12
    // for the destination.
    return MaxwellWord(pattern)
        .Dest(1)
        .SrcB(2)
        .Set(10, 2, src)
        .Set(13, 1, src >> 2)
        .Set(8, 2, dst)
        .Set(12, 1, dst >> 2)
        .Set(41, 2, byteSel);
}

// The order of steps is fixed: read or unpack the source, absolute, negate, round or convert,
// clamp, then write. A rounding operation appears only when source and destination formats are
// equal; F32 to F64 with truncate is just a widening. F16 values are handled as FP32 and packed at
// the end with zero in the high lane.
TEST(Conversion, F2f) {
    // A 64-bit result goes to two registers, low word first, so those cases replace destination r1
    // with r4 and expect r4 and r5. Float immediates are the top 20 bits of a word: 0x3F800
    // becomes 0x3F800000, which is 1.0, and for F64 they form the high word above a zero low word.
    ExpectCases({
        {"F32 to F32 floor, abs then negate", F2f(F2fR, 2, 2, 5).Bit(49).Bit(45),
         "  %0 = Absolute|FP32 r2\n"
         "  %1 = Negate|FP32 %0\n"
         "  %2 = Floor|FP32 %1\n"
         "  r1 = Copy %2\n"},
        {"rounding 1 converts without rounding", F2f(F2fR, 2, 2, 1), "  r1 = Copy r2\n"},
        {"F32 to F64 with truncate: formats differ, only the widening", F2f(F2fR, 2, 3, 7).Dest(4),
         "  %0 = ConvertFP32ToFP64 r2\n"
         "  %1 = UnpackDouble2x32 %0\n"
         "  r4 = Copy %1\n"
         "  %2 = UnpackDouble2x32 idx=1 %0\n"
         "  r5 = Copy %2\n"},
        {"F64 to F32 saturated", F2f(F2fR, 3, 2).Bit(50),
         "  %0 = PackDouble2x32 r2, r3\n"
         "  %1 = ConvertFP64ToFP32 %0\n"
         "  %2 = Clamp|FP32 %1, 0x0, 0x3F800000\n"
         "  r1 = Copy %2\n"},
        {"F64 to F64 round, FP64 abs", F2f(F2fR, 3, 3, 4).Dest(4).Bit(49),
         "  %0 = PackDouble2x32 r2, r3\n"
         "  %1 = Absolute|FP64 %0\n"
         "  %2 = Round|FP64 %1\n"
         "  %3 = UnpackDouble2x32 %2\n"
         "  r4 = Copy %3\n"
         "  %4 = UnpackDouble2x32 idx=1 %2\n"
         "  r5 = Copy %4\n"},
        {"F16 high half to F16: low lane written, high lane +0", F2f(F2fR, 1, 1, 6).Bit(41),
         "  %0 = UnpackHalf2x16 r2\n"
         "  %1 = UnpackHalf2x16 idx=1 r2\n"
         "  %2 = Ceiling|FP32 %1\n"
         "  %3 = PackHalf2x16 %2, 0x0\n"
         "  r1 = Copy %3\n"},
        {"F16 to F64 widens the half's FP32 value", F2f(F2fC, 1, 3).Dest(4).Cbuf(1, 2),
         "  %0 = UnpackHalf2x16 cb1[2]\n"
         "  %1 = UnpackHalf2x16 idx=1 cb1[2]\n"
         "  %2 = ConvertFP32ToFP64 %0\n"
         "  %3 = UnpackDouble2x32 %2\n"
         "  r4 = Copy %3\n"
         "  %4 = UnpackDouble2x32 idx=1 %2\n"
         "  r5 = Copy %4\n"},
        {"F64 to F16 narrows to FP32 before the pack", F2f(F2fR, 3, 1),
         "  %0 = PackDouble2x32 r2, r3\n"
         "  %1 = ConvertFP64ToFP32 %0\n"
         "  %2 = PackHalf2x16 %1, 0x0\n"
         "  r1 = Copy %2\n"},
        {"destination format 0: widened for the pair write", F2f(F2fR, 2, 0).Dest(4),
         "  %0 = ConvertFP32ToFP64 r2\n"
         "  %1 = UnpackDouble2x32 %0\n"
         "  r4 = Copy %1\n"
         "  %2 = UnpackDouble2x32 idx=1 %0\n"
         "  r5 = Copy %2\n"},
        {"I: F32 immediate", F2f(F2fI, 2, 2).Imm20(0x3F800), "  r1 = Copy 0x3F800000\n"},
        {"I: F64 immediate is the high word", F2f(F2fI, 3, 2).Imm20(0x3FF00),
         "  %0 = PackDouble2x32 0x0, 0x3FF00000\n"
         "  %1 = ConvertFP64ToFP32 %0\n"
         "  r1 = Copy %1\n"},
        {"C: F64 pair of words", F2f(F2fC, 3, 3).Dest(4).Cbuf(0, 4),
         "  %0 = PackDouble2x32 cb0[4], cb0[5]\n"
         "  %1 = UnpackDouble2x32 %0\n"
         "  r4 = Copy %1\n"
         "  %2 = UnpackDouble2x32 idx=1 %0\n"
         "  r5 = Copy %2\n"},
    });
}

// The value is rounded, then limited to the 32-bit range before the conversion, since converting
// an out-of-range float has no dependable result. NaN is detected before the limits are applied
// and replaced by 0 at the end. Narrow formats first convert to 32 bits and then clamp as
// integers: 40000 to S16 converts to 40000 and is then cut to 32767.
TEST(Conversion, F2i) {
    // FP32 cannot hold 2^32 - 1 or 2^31 - 1, so the upper limits are the floats just below:
    // 0x4F7FFFFF is 4294967040 and 0x4EFFFFFF is 2147483520. A compare and select then supplies
    // the true maximum for larger inputs. It tests the value from before the Minimum, because
    // afterwards nothing could exceed the limit. FP64 holds both maxima exactly, so its cases need
    // no select.
    ExpectCases({
        {"F32 to U32 round: negatives clamp to 0 first, NaN gives 0", F2i(F2iR, 2, 2, 0),
         "  %0 = Round|FP32 r2\n"
         "  %1 = IsNan|FP32 %0\n"
         "  %2 = Maximum|FP32 %0, 0x0\n"
         "  %3 = Minimum|FP32 %2, 0x4F7FFFFF\n"
         "  %4 = ConvertFP32ToU32 %3\n"
         "  %5 = CompareLess|FP32 0x4F7FFFFF, %2\n"
         "  %6 = ConditionalSelect %5, 0xFFFFFFFF, %4\n"
         "  %7 = ConditionalSelect %1, 0x0, %6\n"
         "  r1 = Copy %7\n"},
        {"F32 to S16 truncate, abs and negate, clamped", F2i(F2iR, 2, 5, 3).Bit(49).Bit(45),
         "  %0 = Absolute|FP32 r2\n"
         "  %1 = Negate|FP32 %0\n"
         "  %2 = Truncate|FP32 %1\n"
         "  %3 = IsNan|FP32 %2\n"
         "  %4 = Maximum|FP32 %2, 0xCF000000\n"
         "  %5 = Minimum|FP32 %4, 0x4EFFFFFF\n"
         "  %6 = ConvertFP32ToS32 %5\n"
         "  %7 = CompareLess|FP32 0x4EFFFFFF, %4\n"
         "  %8 = ConditionalSelect %7, 0x7FFFFFFF, %6\n"
         "  %9 = ConditionalSelect %3, 0x0, %8\n"
         "  %10 = Clamp %9, 0xFFFF8000, 0x7FFF\n"
         "  r1 = Copy %10\n"},
        {"F64 to U16 floor", F2i(F2iR, 3, 1, 1),
         "  %0 = PackDouble2x32 r2, r3\n"
         "  %1 = Floor|FP64 %0\n"
         "  %2 = IsNan|FP64 %1\n"
         "  %3 = PackDouble2x32 0x0, 0x0\n"
         "  %4 = Maximum|FP64 %1, %3\n"
         "  %5 = PackDouble2x32 0xFFE00000, 0x41EFFFFF\n"
         "  %6 = Minimum|FP64 %4, %5\n"
         "  %7 = ConvertFP64ToU32 %6\n"
         "  %8 = ConditionalSelect %2, 0x0, %7\n"
         "  %9 = ClampU32 %8, 0x0, 0xFFFF\n"
         "  r1 = Copy %9\n"},
        {"F64 to S32 ceiling", F2i(F2iC, 3, 6, 2).Cbuf(2, 6),
         "  %0 = PackDouble2x32 cb2[6], cb2[7]\n"
         "  %1 = Ceiling|FP64 %0\n"
         "  %2 = IsNan|FP64 %1\n"
         "  %3 = PackDouble2x32 0x0, 0xC1E00000\n"
         "  %4 = Maximum|FP64 %1, %3\n"
         "  %5 = PackDouble2x32 0xFFC00000, 0x41DFFFFF\n"
         "  %6 = Minimum|FP64 %4, %5\n"
         "  %7 = ConvertFP64ToS32 %6\n"
         "  %8 = ConditionalSelect %2, 0x0, %7\n"
         "  r1 = Copy %8\n"},
        {"S64 converts to 32 bits into Rd only", F2i(F2iR, 2, 7, 3),
         "  %0 = Truncate|FP32 r2\n"
         "  %1 = IsNan|FP32 %0\n"
         "  %2 = Maximum|FP32 %0, 0xCF000000\n"
         "  %3 = Minimum|FP32 %2, 0x4EFFFFFF\n"
         "  %4 = ConvertFP32ToS32 %3\n"
         "  %5 = CompareLess|FP32 0x4EFFFFFF, %2\n"
         "  %6 = ConditionalSelect %5, 0x7FFFFFFF, %4\n"
         "  %7 = ConditionalSelect %1, 0x0, %6\n"
         "  r1 = Copy %7\n"},
        {"I: F16 high lane of the immediate", F2i(F2iI, 1, 6, 3).Imm20(0x3C000).Bit(41),
         "  %0 = UnpackHalf2x16 0x3C000000\n"
         "  %1 = UnpackHalf2x16 idx=1 0x3C000000\n"
         "  %2 = Truncate|FP32 %1\n"
         "  %3 = IsNan|FP32 %2\n"
         "  %4 = Maximum|FP32 %2, 0xCF000000\n"
         "  %5 = Minimum|FP32 %4, 0x4EFFFFFF\n"
         "  %6 = ConvertFP32ToS32 %5\n"
         "  %7 = CompareLess|FP32 0x4EFFFFFF, %4\n"
         "  %8 = ConditionalSelect %7, 0x7FFFFFFF, %6\n"
         "  %9 = ConditionalSelect %3, 0x0, %8\n"
         "  r1 = Copy %9\n"},
    });

    // U64 warns (S64 does not) and converts as U32.
    EmitFixture fixture;
    EXPECT_EQ(fixture.EmitFresh(F2i(F2iR, 2, 3, 3)), "  %0 = Truncate|FP32 r2\n"
                                                     "  %1 = IsNan|FP32 %0\n"
                                                     "  %2 = Maximum|FP32 %0, 0x0\n"
                                                     "  %3 = Minimum|FP32 %2, 0x4F7FFFFF\n"
                                                     "  %4 = ConvertFP32ToU32 %3\n"
                                                     "  %5 = CompareLess|FP32 0x4F7FFFFF, %2\n"
                                                     "  %6 = ConditionalSelect %5, 0xFFFFFFFF, %4\n"
                                                     "  %7 = ConditionalSelect %1, 0x0, %6\n"
                                                     "  r1 = Copy %7\n");
    // The same fixture is used again because the log survives between runs. One line after both
    // conversions proves that S64 added none.
    fixture.EmitFresh(F2i(F2iR, 2, 7, 3));
    EXPECT_EQ(fixture.Accessor.LogLines, std::vector<std::string>{"Unimplemented 64-bits F2I."});
}

TEST(Conversion, FloatSourceFormatZeroFailsTheTranslation) {
    for (const char* pattern : {F2fR, F2fI, F2fC, F2iR, F2iI, F2iC}) {
        EmitFixture fixture;
        try {
            // The destination is a valid format 2, so the source format left at 0 is the only
            // cause for the failure.
            fixture.EmitFresh(MaxwellWord(pattern).Dest(1).SrcB(2).Set(8, 2, 2));
            // ADD_FAILURE lets the loop go on to the remaining patterns, where FAIL would return
            // from the test.
            ADD_FAILURE() << pattern << ": no failure";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "Invalid floating point type \"0\".") << pattern;
        }
    }
}

// Absolute and negate act on the whole register, and the byte or half is taken afterwards, the
// reverse of I2I. With register value 1, negate gives 0xFFFFFFFF, so a U8 source reads 255 and an
// S8 source reads -1.
TEST(Conversion, I2f) {
    // The extract offset is selector * 8. A 16-bit source with selector 3 starts at bit 24, where
    // only 8 bits are left, so the width shrinks to 8. Integer immediates are sign-extended rather
    // than shifted up: 0xFFFFF becomes 0xFFFFFFFF.
    ExpectCases({
        {"S16 selector 2: bits 16..31 sign-extended", I2f(I2fR, 5, 2, 2),
         "  %0 = BitfieldExtractS32 r2, 0x10, 0x10\n"
         "  %1 = ConvertS32ToFP32 %0\n"
         "  r1 = Copy %1\n"},
        {"S8 with abs and negate: whole register first, then the byte", I2f(I2fR, 4, 2, 1).Bit(49).Bit(45),
         "  %0 = Absolute r2\n"
         "  %1 = Negate %0\n"
         "  %2 = BitfieldExtractS32 %1, 0x8, 0x8\n"
         "  %3 = ConvertS32ToFP32 %2\n"
         "  r1 = Copy %3\n"},
        {"U8 selector 3", I2f(I2fR, 0, 2, 3),
         "  %0 = BitfieldExtractU32 r2, 0x18, 0x8\n"
         "  %1 = ConvertU32ToFP32 %0\n"
         "  r1 = Copy %1\n"},
        {"U32 to F64", I2f(I2fR, 2, 3).Dest(4),
         "  %0 = ConvertU32ToFP64 r2\n"
         "  %1 = UnpackDouble2x32 %0\n"
         "  r4 = Copy %1\n"
         "  %2 = UnpackDouble2x32 idx=1 %0\n"
         "  r5 = Copy %2\n"},
        {"S64 converts its low word", I2f(I2fR, 7, 2),
         "  %0 = ConvertS32ToFP32 r2\n"
         "  r1 = Copy %0\n"},
        {"I: immediate sign-extended, F16 destination", I2f(I2fI, 6, 1).Imm20(0xFFFFF),
         "  %0 = ConvertS32ToFP32 0xFFFFFFFF\n"
         "  %1 = PackHalf2x16 %0, 0x0\n"
         "  r1 = Copy %1\n"},
        {"S16 selector 3 takes the 8 bits that exist", I2f(I2fR, 5, 2, 3),
         "  %0 = BitfieldExtractS32 r2, 0x18, 0x8\n"
         "  %1 = ConvertS32ToFP32 %0\n"
         "  r1 = Copy %1\n"},
        {"destination format 0 is written as a pair, so the value is a double", I2f(I2fR, 6, 0).Dest(4),
         "  %0 = ConvertS32ToFP64 r2\n"
         "  %1 = UnpackDouble2x32 %0\n"
         "  r4 = Copy %1\n"
         "  %2 = UnpackDouble2x32 idx=1 %0\n"
         "  r5 = Copy %2\n"},
        {"C: U16", I2f(I2fC, 1, 2).Cbuf(3, 1),
         "  %0 = BitfieldExtractU32 cb3[1], 0x0, 0x10\n"
         "  %1 = ConvertU32ToFP32 %0\n"
         "  r1 = Copy %1\n"},
    });
}

// The narrow source is extracted first, then absolute and negate apply, then the clamp. Without
// saturation the destination size has no effect, so S32 to U8 writes the full register. The flags
// are computed from the value after the clamp, the same one that is written.
TEST(Conversion, I2i) {
    // The clamp follows the sign of the source. An unsigned source needs ClampU32, since a signed
    // clamp would take 0xFFFFFFFF for -1 and not limit it to 0x7F. S32 to U32 uses Maximum with 0
    // instead, because an upper bound of 0xFFFFFFFF would itself be -1 in a signed clamp.
    ExpectCases({
        {"S32 to U8 without saturate writes the full value", I2i(I2iR, 6, 0), "  r1 = Copy r2\n"},
        {"U8 selector 3, extracted before the negate", I2i(I2iR, 0, 6, 3).Bit(45),
         "  %0 = BitfieldExtractU32 r2, 0x18, 0x8\n"
         "  %1 = Negate %0\n"
         "  r1 = Copy %1\n"},
        {"S16 to S8 saturated, abs", I2i(I2iR, 5, 4).Bit(50).Bit(49),
         "  %0 = BitfieldExtractS32 r2, 0x0, 0x10\n"
         "  %1 = Absolute %0\n"
         "  %2 = Clamp %1, 0xFFFFFF80, 0x7F\n"
         "  r1 = Copy %2\n"},
        {"U32 to U32 saturated: the no-op clamp is emitted", I2i(I2iR, 2, 2).Bit(50),
         "  %0 = ClampU32 r2, 0x0, 0xFFFFFFFF\n"
         "  r1 = Copy %0\n"},
        {"S32 to U16 saturated with flags: signed clamp to [0, 0xFFFF]", I2i(I2iR, 6, 1).Bit(50).Bit(47),
         "  %0 = Clamp r2, 0x0, 0xFFFF\n"
         "  r1 = Copy %0\n"
         "  %1 = CompareEqual %0, 0x0\n"
         "  fz = Copy %1\n"
         "  %2 = CompareLess %0, 0x0\n"
         "  fn = Copy %2\n"},
        {"S32 to U32 saturated: negatives to 0", I2i(I2iR, 6, 2).Bit(50),
         "  %0 = Maximum r2, 0x0\n"
         "  r1 = Copy %0\n"},
        {"U32 to S8 saturated: unsigned clamp to [0, 0x7F]", I2i(I2iR, 2, 4).Bit(50),
         "  %0 = ClampU32 r2, 0x0, 0x7F\n"
         "  r1 = Copy %0\n"},
        {"I: sign-extended immediate to S32", I2i(I2iI, 6, 6).Imm20(0x80000), "  r1 = Copy 0xFFF80000\n"},
        {"U16 selector 3 takes the 8 bits that exist", I2i(I2iR, 1, 2, 3),
         "  %0 = BitfieldExtractU32 r2, 0x18, 0x8\n"
         "  r1 = Copy %0\n"},
        {"C: S8 selector 2", I2i(I2iC, 4, 6, 2).Cbuf(1, 0),
         "  %0 = BitfieldExtractS32 cb1[0], 0x10, 0x8\n"
         "  r1 = Copy %0\n"},
    });

    // A 64-bit source or destination warns and emits nothing.
    for (auto [src, dst] : {std::pair{3u, 6u}, std::pair{6u, 7u}}) {
        EmitFixture fixture;
        // Bit 47 asks for flags as well, so the empty result shows that neither the register nor
        // the flags are written.
        EXPECT_EQ(fixture.EmitFresh(I2i(I2iR, src, dst).Bit(47)), "");
        EXPECT_EQ(fixture.Accessor.LogLines, std::vector<std::string>{"Invalid I2I encoding."});
    }
}

std::uint32_t Bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// One conversion of register 2 into register 1.
std::uint32_t Convert(std::uint64_t word, std::uint32_t value) {
    // Register 1 starts with a marker value, so an instruction that writes nothing can be told
    // apart from one that writes 0.
    return RunWords({word}, {{Gpr(1), 0xCCCCCCCCu}, {Gpr(2), value}})[Gpr(1)];
}

// The IR tests above fix the shape of the code; this one runs it and checks the numbers at the
// borders of each range. Floats are compared as bit patterns, which makes NaN and infinity results
// exact to check.
TEST(Conversion, EdgeValues) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::uint32_t nan = 0x7FC00000u;
    struct Case {
        const char* Name;
        std::uint64_t Word;
        std::uint32_t Input;
        std::uint32_t Expected;
    };
    // Some expected values come from the number formats. 65520 lies halfway between 65504, the
    // largest half float, and 65536, so it rounds to infinity, 0x7C00. 0xFFFFFFFF has no exact
    // float and becomes 2^32. The absolute value of 0x80000000 wraps to itself in 32 bits, so I2F
    // still gives -2^31.
    const Case cases[] = {
        // F2I: round is to nearest even; negatives reach unsigned formats as 0.
        {"F2I.U32 round -3.7", F2i(F2iR, 2, 2, 0), Bits(-3.7f), 0},
        {"F2I.S32 round 2.5", F2i(F2iR, 2, 6, 0), Bits(2.5f), 2},
        {"F2I.S32 floor -1.5", F2i(F2iR, 2, 6, 1), Bits(-1.5f), 0xFFFFFFFEu},
        {"F2I.S32 ceil -1.5", F2i(F2iR, 2, 6, 2), Bits(-1.5f), 0xFFFFFFFFu},
        {"F2I.S32 trunc -1.7", F2i(F2iR, 2, 6, 3), Bits(-1.7f), 0xFFFFFFFFu},
        {"F2I.S16 40000 clamps", F2i(F2iR, 2, 5, 3), Bits(40000.0f), 32767},
        {"F2I.S16 -40000 clamps", F2i(F2iR, 2, 5, 3), Bits(-40000.0f), 0xFFFF8000u},
        {"F2I.U16 70000 clamps", F2i(F2iR, 2, 1, 3), Bits(70000.0f), 0xFFFF},
        {"F2I.U16 -5 is 0", F2i(F2iR, 2, 1, 3), Bits(-5.0f), 0},
        {"F2I.S32 +inf saturates", F2i(F2iR, 2, 6, 3), Bits(inf), 0x7FFFFFFFu},
        {"F2I.S32 -inf saturates", F2i(F2iR, 2, 6, 3), Bits(-inf), 0x80000000u},
        {"F2I.U32 +inf saturates", F2i(F2iR, 2, 2, 3), Bits(inf), 0xFFFFFFFFu},
        {"F2I.U32 -inf is 0", F2i(F2iR, 2, 2, 3), Bits(-inf), 0},
        {"F2I.S32 NaN is 0", F2i(F2iR, 2, 6, 3), nan, 0},
        {"F2I.U32 NaN is 0", F2i(F2iR, 2, 2, 3), nan, 0},
        {"F2I.S32 3e9 saturates", F2i(F2iR, 2, 6, 3), Bits(3e9f), 0x7FFFFFFFu},
        {"F2I.S32 2^31 saturates", F2i(F2iR, 2, 6, 3), Bits(2147483648.0f), 0x7FFFFFFFu},
        {"F2I.S32 largest float below 2^31", F2i(F2iR, 2, 6, 3), Bits(2147483520.0f), 0x7FFFFF80u},
        {"F2I.S32 -3e9 saturates", F2i(F2iR, 2, 6, 0), Bits(-3e9f), 0x80000000u},
        {"F2I.U32 5e9 saturates", F2i(F2iR, 2, 2, 2), Bits(5e9f), 0xFFFFFFFFu},
        {"F2I.U32 largest float below 2^32", F2i(F2iR, 2, 2, 3), Bits(4294967040.0f), 0xFFFFFF00u},
        {"F2I.S16 1e10 clamps", F2i(F2iR, 2, 5, 3), Bits(1e10f), 32767},
        {"F2I.U16 NaN is 0", F2i(F2iR, 2, 1, 3), 0xFFC00001u, 0},
        {"F2I.U32 |-8| with abs", F2i(F2iR, 2, 2, 3).Bit(49), Bits(-8.0f), 8},
        {"F2I.S32 F16 high lane 1.0", F2i(F2iR, 1, 6, 3).Bit(41), 0x3C000000u, 1},
        // F2F
        {"F2F floor -1.5", F2f(F2fR, 2, 2, 5), Bits(-1.5f), Bits(-2.0f)},
        {"F2F rounding 1 keeps -1.5", F2f(F2fR, 2, 2, 1), Bits(-1.5f), Bits(-1.5f)},
        {"F2F round 0.5 to even", F2f(F2fR, 2, 2, 4), Bits(0.5f), Bits(0.0f)},
        {"F2F saturate of NaN-free 3.0", F2f(F2fR, 2, 2).Bit(50), Bits(3.0f), Bits(1.0f)},
        {"F2F.F16 of 1.0 into the low lane", F2f(F2fR, 2, 1), Bits(1.0f), 0x3C00u},
        {"F2F.F16 of 65520 overflows to +inf", F2f(F2fR, 2, 1), Bits(65520.0f), 0x7C00u},
        {"F2F.F16 of -inf", F2f(F2fR, 2, 1), Bits(-inf), 0xFC00u},
        {"F2F.F16 of NaN stays NaN", F2f(F2fR, 2, 1), nan, 0x7E00u},
        {"F2F F16 high lane to F32", F2f(F2fR, 1, 2).Bit(41), 0xBC003C00u, Bits(-1.0f)},
        {"F2F F16 low lane to F32", F2f(F2fR, 1, 2), 0xBC003C00u, Bits(1.0f)},
        // I2F: abs/negate act before the byte is taken.
        {"I2F S16 selector 2", I2f(I2fR, 5, 2, 2), 0x80000000u, Bits(-32768.0f)},
        {"I2F S8 negated register", I2f(I2fR, 4, 2).Bit(45), 0x00000001u, Bits(-1.0f)},
        {"I2F U8 negated register", I2f(I2fR, 0, 2).Bit(45), 0x00000001u, Bits(255.0f)},
        {"I2F U32 max", I2f(I2fR, 2, 2), 0xFFFFFFFFu, Bits(4294967296.0f)},
        {"I2F S32 min with abs stays negative", I2f(I2fR, 6, 2).Bit(49), 0x80000000u, Bits(-2147483648.0f)},
        {"I2F S16 selector 3: bits 24..31 sign-extended", I2f(I2fR, 5, 2, 3), 0x80123456u, Bits(-128.0f)},
        {"I2F to F16", I2f(I2fR, 6, 1), 0xFFFFFFFEu, 0xC000u},
        // I2I: extraction first, then abs/negate, then the clamp.
        {"I2I S32 to U8 unsaturated keeps all bits", I2i(I2iR, 6, 0), 0x12345678u, 0x12345678u},
        {"I2I S32 to U8 saturated -5", I2i(I2iR, 6, 0).Bit(50), 0xFFFFFFFBu, 0},
        {"I2I S32 to S16 saturated 100000", I2i(I2iR, 6, 5).Bit(50), 100000u, 32767},
        {"I2I U8 selector 3", I2i(I2iR, 0, 2, 3), 0xAB000000u, 0xABu},
        {"I2I S32 to U32 saturated -1", I2i(I2iR, 6, 2).Bit(50), 0xFFFFFFFFu, 0},
        {"I2I U32 to S16 saturated 0xFFFFFFFF", I2i(I2iR, 2, 5).Bit(50), 0xFFFFFFFFu, 32767},
        {"I2I U32 to S32 saturated 0x80000000", I2i(I2iR, 2, 6).Bit(50), 0x80000000u, 0x7FFFFFFFu},
        {"I2I S8 -128 negated", I2i(I2iR, 4, 6).Bit(45), 0x00000080u, 128},
        {"I2I S8 -128 negated, saturated to S8", I2i(I2iR, 4, 4).Bit(45).Bit(50), 0x00000080u, 127},
    };
    for (const Case& c : cases) {
        // The case name is attached to the check because the loop gives no other hint which
        // conversion failed.
        EXPECT_EQ(Convert(c.Word, c.Input), c.Expected) << c.Name;
    }
    // I2I with a 64-bit format leaves Rd alone.
    EXPECT_EQ(Convert(I2i(I2iR, 7, 6), 5), 0xCCCCCCCCu);
    // I2I flags: Z and N of the written value.
    RegisterState flags = RunWords({I2i(I2iR, 4, 6).Bit(47)}, {{Gpr(2), 0x000000F0u}});
    // 0xF0 as S8 is -16, so Z is clear and N is set; without the sign extension it would be 240
    // and N would be clear. A true flag is held as all ones.
    EXPECT_EQ(flags[Flag(0)], 0u);
    EXPECT_EQ(flags[Flag(1)], 0xFFFFFFFFu);
}

}  // namespace
}  // namespace EmitTest
