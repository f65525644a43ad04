// VMAD, VMNMX and VSETP: the emitted forms and their values on sub-word operands.

#include "MemFixture.h"

namespace EmitTest {
namespace {

// Operands R2 (A), R3 or the immediate (B), R4 (C); result R1.
MaxwellWord Video(const char* pattern, unsigned aSelect, unsigned bSelect) {
    // A selector has four bits that are not adjacent in the word: the low three go to 36..38 for A
    // and 28..30 for B, the top one to 48 or 49. Bit 50 selects the register form of B; the
    // immediate cases clear it again and write their value over bits 20..35, which also replaces
    // B's low selector bits.
    return MaxwellWord(pattern)
        .Dest(1)
        .SrcA(2)
        .SrcB(3)
        .SrcC(4)
        .Set(36, 3, aSelect)
        .Bit(48, aSelect >> 3)
        .Set(28, 3, bSelect)
        .Bit(49, bSelect >> 3)
        .Bit(50);
}
MaxwellWord Vmad(unsigned aSelect, unsigned bSelect, unsigned mode = 0, unsigned scale = 0, bool sat = false) {
    // Mode 0 is A*B+C, 1 is A*B-C, 2 is -(A*B)+C and 3 is A*B+C+1. Scale 1 shifts the wide result
    // right by 7 and scale 2 by 15.
    return Video("01011111xxxxxx", aSelect, bSelect).Set(53, 2, mode).Set(51, 2, scale).Bit(55, sat);
}
MaxwellWord Vmnmx(unsigned aSelect, unsigned bSelect, bool max, unsigned postOp = 7, bool sat = false,
                  bool dFormat = false) {
    // Post operation 7 returns the plain minimum or maximum and leaves C out; 0 to 6 combine the
    // result with C. Bit 54 asks for a signed result format, which moves the saturation bounds.
    return Video("0011101xxxxxxx", aSelect, bSelect).Bit(56, max).Set(51, 3, postOp).Bit(55, sat).Bit(54, dFormat);
}
// Destinations P1 (bits 3..5) and P2 (bits 0..2); source predicate P3 combined by AND.
MaxwellWord Vsetp(unsigned aSelect, unsigned bSelect, unsigned cond) {
    // The condition is split: its low two bits sit in 43..44 and its third in 47, so condition 4
    // sets only bit 47. A later Set on the same bits wins, which lets a caller replace both
    // destinations with PT.
    return Video("0101000011110x", aSelect, bSelect)
        .Set(0, 3, 2)
        .Set(3, 3, 1)
        .Set(39, 3, 3)
        .Set(43, 2, cond & 3)
        .Bit(47, cond >> 2)
        .Set(45, 2, 0);
}

// Bit 3 of a selector means signed. The low three bits pick the part: 0 and up a byte by number, 4
// and 5 the low and high half, 6 the whole word. S8B1 is thus 8 + 1 = 9 and S16H0 is 8 + 4 = 12.
constexpr unsigned U8B0 = 0, U16H1 = 5, U32 = 6, S8B0 = 8, S8B1 = 9, S16H0 = 12, S32 = 14;

TEST(Video, EmittedForms) {
    // Listings are compared as exact text, so the order of operations and the numbering of
    // temporaries count. In VMAD the unsigned compare finds the carry out of the low word as an
    // all-ones mask, and Negate turns it into 1 for the high word. VSETP into PT still computes
    // both results but copies neither.
    ExpectLoggedCases({
        {"VMAD unsigned words: one high multiply", Vmad(U32, U32),
         "  %0 = Multiply r2, r3\n"
         "  %1 = MultiplyHighU32 r2, r3\n"
         "  %2 = Add %0, r4\n"
         "  %3 = CompareLessU32 %2, %0\n"
         "  %4 = Negate %3\n"
         "  %5 = Add %1, %4\n"
         "  r1 = Copy %2\n"},
        {"VMAD A*B-C sign-extends -C", Vmad(U32, U32, 1),
         "  %0 = Negate r4\n"
         "  %1 = Multiply r2, r3\n"
         "  %2 = MultiplyHighU32 r2, r3\n"
         "  %3 = Add %1, %0\n"
         "  %4 = CompareLessU32 %3, %1\n"
         "  %5 = Negate %4\n"
         "  %6 = Add %2, %5\n"
         "  %7 = ShiftRightS32 %0, 0x1F\n"
         "  %8 = Add %6, %7\n"
         "  r1 = Copy %3\n"},
        {"VMNMX signed byte against unsigned half", Vmnmx(S8B1, U16H1, false),
         "  %0 = ShiftRightU32 r2, 0x8\n"
         "  %1 = BitfieldExtractS32 %0, 0x0, 0x8\n"
         "  %2 = ShiftRightU32 r3, 0x10\n"
         "  %3 = BitwiseAnd %2, 0xFFFF\n"
         "  %4 = Minimum %1, %3\n"
         "  %5 = CompareLess %3, 0x0\n"
         "  %6 = ConditionalSelect %5, %3, %4\n"
         "  r1 = Copy %6\n"},
        {"VSETP whole word against a signed byte: false, no compare", Vsetp(U32, S8B0, 1),
         "  %0 = ShiftRightU32 r3, 0x0\n"
         "  %1 = BitfieldExtractS32 %0, 0x0, 0x8\n"
         "  %2 = BitwiseNot 0x0\n"
         "  %3 = BitwiseAnd 0x0, p3\n"
         "  %4 = BitwiseAnd %2, p3\n"
         "  p1 = Copy %3\n"
         "  p2 = Copy %4\n"},
        {"VSETP into PT and PT", Vsetp(S32, S32, 1).Set(0, 6, 0x3F),
         "  %0 = CompareLess r2, r3\n"
         "  %1 = BitwiseNot %0\n"
         "  %2 = BitwiseAnd %0, p3\n"
         "  %3 = BitwiseAnd %1, p3\n"},
    });
}

struct ValueCase {
    const char* Name;
    std::uint64_t Word;
    // Initial values of R2, R3 and R4, then the value R1 must hold afterwards. Immediate cases
    // pass 0 for B because their operand is in the word.
    std::uint32_t A, B, C, Expected;
};

void ExpectValues(const std::vector<ValueCase>& cases) {
    for (const ValueCase& c : cases) {
        const RegisterState state = RunWords({c.Word}, {{Gpr(2), c.A}, {Gpr(3), c.B}, {Gpr(4), c.C}});
        EXPECT_EQ(state.at(Gpr(1)), c.Expected) << c.Name;
    }
}

TEST(Video, MultiplyAddValues) {
    // Scaled cases expose the high word. 0xFFFFFFFF * 1 + 1 is 0x100000000, and shifted right by 7
    // it gives 0x2000000; a lost carry would give 0. Likewise 1 * 1 - 3 is -2, which shifts to
    // 0xFFFFFFFF only if the high word is all ones. Unscaled, the same -2 passes saturation
    // unchanged as 0xFFFFFFFE.
    ExpectValues({
        {"unsigned words, low word of A*B+C", Vmad(U32, U32), 0x10000, 0x10003, 5, 0x30005},
        {"plus one carries into the high word before scaling", Vmad(U32, U32, 3, 1), 0xFFFFFFFF, 1, 0, 0x2000000},
        {"scale by 2^-15", Vmad(U32, U32, 0, 2), 0x12345678, 0x100, 0, 0x2468AC},
        {"A*B-C keeps the borrow in the high word", Vmad(U32, U32, 1, 1), 1, 1, 3, 0xFFFFFFFF},
        {"A*B-C saturated stays in range", Vmad(U32, U32, 1, 0, true), 1, 1, 3, 0xFFFFFFFE},
        {"-(A*B)+C", Vmad(S32, S32, 2), 3, 5, 20, 5},
        {"mixed signs: signed byte times unsigned word", Vmad(S8B0, U32), 0xFF, 7, 0, 0xFFFFFFF9},
        {"saturated unsigned overflow", Vmad(U32, U32, 0, 0, true), 0x10000, 0x10000, 0, 0xFFFFFFFF},
        {"saturated unsigned, negative high word", Vmad(S8B0, U32, 0, 0, true), 0xFF, 2, 0, 0},
        {"saturated signed, positive overflow", Vmad(S32, U32, 0, 0, true), 0x7FFFFFFF, 4, 0, 0x7FFFFFFF},
        {"saturated signed, negative overflow", Vmad(S32, U32, 0, 0, true), 0x80000000, 4, 0, 0x80000000},
        {"signed immediate 0x8000 is -32768", Vmad(U32, U8B0).Bit(50, false).Set(20, 16, 0x8000).Bit(49), 2, 0, 0,
         0xFFFF0000},
        {"unsigned immediate", Vmad(U32, U8B0).Bit(50, false).Set(20, 16, 0x8000), 2, 0, 0, 0x10000},
    });
}

TEST(Video, MinimumMaximumValues) {
    // The saturation rows show that the format flag, not the operands' signs, sets the bounds:
    // min(-16, 5) is -16 and becomes 0 without the signed format, while the unsigned 0x90000000
    // becomes 0x7FFFFFFF with it. In the insertion rows only the selected part of C changes.
    ExpectValues({
        {"unsigned word with top bit against signed -1: the unsigned one", Vmnmx(U32, S8B0, false), 0x80000000, 0xFF,
         0x1234, 0x80000000},
        {"signed min", Vmnmx(S16H0, S16H0, false), 0xFFFE, 3, 0, 0xFFFFFFFE},
        {"unsigned max", Vmnmx(U8B0, U8B0, true), 0xFE, 3, 0, 0xFE},
        {"mixed max is unsigned", Vmnmx(S8B0, U8B0, true), 0xFF, 3, 0, 0xFFFFFFFF},
        {"saturated signed result without signed format clamps at 0", Vmnmx(S32, S32, false, 7, true), 0xFFFFFFF0, 5, 0,
         0},
        {"saturated unsigned result with signed format clamps at INT_MAX", Vmnmx(U32, U32, true, 7, true, true),
         0x90000000, 5, 0, 0x7FFFFFFF},
        {"post op: into C's high half", Vmnmx(U32, U32, true, 0), 0xABCD, 1, 0x12345678, 0xABCD5678},
        {"post op: into C's low half", Vmnmx(U32, U32, true, 1), 0xABCD, 1, 0x12345678, 0x1234ABCD},
        {"post op: into C's low byte", Vmnmx(U32, U32, true, 2), 0xAB, 1, 0x12345678, 0x123456AB},
        {"post op: into C's third byte", Vmnmx(U32, U32, true, 3), 0xAB, 1, 0x12345678, 0x12AB5678},
        {"post op: plus C", Vmnmx(U32, U32, true, 4), 7, 1, 10, 17},
        {"post op: signed min with C", Vmnmx(S32, S32, true, 5, false, true), 7, 1, 0xFFFFFFFF, 0xFFFFFFFF},
        {"post op: unsigned max with C", Vmnmx(U32, U32, true, 6), 7, 1, 0xFFFFFFFF, 0xFFFFFFFF},
    });
}

TEST(Video, SetPredicateValues) {
    struct Case {
        const char* Name;
        std::uint64_t Word;
        std::uint32_t A, B;
        bool First;
    };
    // The mixed byte row tells the two compares apart: 0xFF extends to -1, which is below 5 when
    // signed, but as 0xFFFFFFFF it would not be when unsigned.
    const Case cases[] = {
        {"signed bytes, -1 < 5", Vsetp(S8B0, S8B0, 1), 0xFF, 5, true},
        {"unsigned bytes, 255 > 5", Vsetp(U8B0, U8B0, 4), 0xFF, 5, true},
        {"signed byte against unsigned byte compares signed", Vsetp(S8B0, U8B0, 1), 0xFF, 5, true},
        {"whole unsigned word against a signed byte is false", Vsetp(U32, S8B0, 5), 1, 2, false},
        {"signed words equal", Vsetp(S32, S32, 2), 0xFFFFFFFF, 0xFFFFFFFF, true},
    };
    for (const Case& c : cases) {
        // P3 starts as all ones, the register form of true, so the AND lets both results through.
        // R4 is left unset because the compare takes no C.
        const RegisterState state = RunWords({c.Word}, {{Gpr(2), c.A}, {Gpr(3), c.B}, {Pred(3), 0xFFFFFFFFu}});
        EXPECT_EQ(state.at(Pred(1)) != 0, c.First) << c.Name;
        // P2 receives the inverted compare ANDed with P3, so with P3 true it must be the opposite
        // of P1, even where the compare is replaced by a constant false.
        EXPECT_EQ(state.at(Pred(2)) != 0, !c.First) << c.Name;
    }
}

}  // namespace
}  // namespace EmitTest
