// What the emitted IR computes: instruction words run by the IR evaluator on register
// values, for the carries, sign rules, clamps and shift widths that the dumps alone do not
// show to be right.

#include "support/EmitFixture.h"

namespace EmitTest {
namespace {

struct SemanticsCase {
    const char* Name;
    std::vector<std::uint64_t> Words;
    RegisterState Before;
    RegisterState Expected; // checked registers only
    std::map<int, std::vector<std::uint32_t>> ConstantBuffers = {};
};

void ExpectSemantics(const std::vector<SemanticsCase>& cases) {
    for (const SemanticsCase& c : cases) {
        RegisterState after = RunWords(c.Words, c.Before, c.ConstantBuffers);
        for (const auto& [key, value] : c.Expected) {
            EXPECT_EQ(after[key], value) << c.Name << ": register key 0x" << std::hex << key;
        }
    }
}

// r1 := op(r2, r3, r4).
MaxwellWord W(const char* pattern) { return MaxwellWord(pattern).Dest(1).SrcA(2).SrcB(3).SrcC(4); }
MaxwellWord W2(const char* pattern) { return MaxwellWord(pattern).Dest(1).SrcA(2).SrcB(3); }

TEST(EmitSemantics, Arithmetic) {
    const std::uint32_t t = 0xFFFFFFFFu;
    ExpectSemantics({
        {"IADD.X.CC: a sum equal to A with a carry in carries out", {W2("0101110000010x").Bit(43).Bit(47)},
         {{Gpr(2), 5}, {Gpr(3), 0xFFFFFFFFu}, {Flag(2), t}, {Flag(0), t}},
         {{Gpr(1), 5}, {Flag(2), t}, {Flag(0), 0}, {Flag(1), 0}, {Flag(3), 0}}},
        {"IADD.CC: signed overflow", {W2("0101110000010x").Bit(47)},
         {{Gpr(2), 0x7FFFFFFFu}, {Gpr(3), 1}},
         {{Gpr(1), 0x80000000u}, {Flag(3), t}, {Flag(1), t}, {Flag(2), 0}}},
        {"IADD.X without CC adds the carry, flags kept", {W2("0101110000010x").Bit(43)},
         {{Gpr(2), 1}, {Gpr(3), 2}, {Flag(2), t}, {Flag(0), t}},
         {{Gpr(1), 4}, {Flag(2), t}, {Flag(0), t}}},
        {"IADD3 shifting the partial sum right", {W("010111001100xx").Set(37, 2, 1)},
         {{Gpr(2), 0x10000}, {Gpr(3), 0x10000}, {Gpr(4), 1}}, {{Gpr(1), 3}}},
        {"IMAD.HI signed A, unsigned B", {W("010110100xxxxx").SrcC(255).Bit(54).Bit(48)},
         {{Gpr(2), 0xFFFFFFFFu}, {Gpr(3), 2}}, {{Gpr(1), 0xFFFFFFFFu}}},
        {"IMAD.HI unsigned", {W("010110100xxxxx").SrcC(255).Bit(54)},
         {{Gpr(2), 0xFFFFFFFFu}, {Gpr(3), 2}}, {{Gpr(1), 1}}},
        {"IMAD.HI unsigned A, signed B", {W("010110100xxxxx").SrcC(255).Bit(54).Bit(53)},
         {{Gpr(2), 2}, {Gpr(3), 0xFFFFFFFFu}}, {{Gpr(1), 0xFFFFFFFFu}}},
        {"LEA.HI negated with low word 0", {W("0101101111011x").Bit(37)},
         {{Gpr(2), 0}, {Gpr(4), 5}, {Gpr(3), 0}}, {{Gpr(1), 0xFFFFFFFBu}}},
        {"LEA.HI shift 4 carries the top of A", {W("0101101111011x").Set(28, 5, 4)},
         {{Gpr(2), 0xF0000000u}, {Gpr(4), 1}, {Gpr(3), 0x100}}, {{Gpr(1), 0x11F}}},
        {"XMAD Csfu takes 0x10000 off C for a negative signed half", {W("0101101100xxxx").Bit(48).Set(50, 3, 3)},
         {{Gpr(2), 0xFFFF}, {Gpr(3), 1}, {Gpr(4), 0x20000}}, {{Gpr(1), 0x0000FFFFu}}},
        {"XMAD with merge keeps the low half and puts B's low half on top",
         {W("0101101100xxxx").Bit(37)}, {{Gpr(2), 3}, {Gpr(3), 0x00050004}, {Gpr(4), 1}}, {{Gpr(1), 0x0004000Du}}},
        {"IMNMX inverted PT picks the maximum", {W2("0101110000100x").Set(39, 3, 7).Bit(42).Bit(48)},
         {{Gpr(2), 0xFFFFFFFFu}, {Gpr(3), 3}}, {{Gpr(1), 3}}},
    });
}

TEST(EmitSemantics, BitsAndShifts) {
    ExpectSemantics({
        {"BFE signed, register start 40: copies of A's sign", {W2("0101110000000x").Bit(48)},
         {{Gpr(2), 0x80000000u}, {Gpr(3), 0x0828}}, {{Gpr(1), 0xFFFFFFFFu}}},
        {"BFE signed, start 40, width 0: 0", {W2("0101110000000x").Bit(48)},
         {{Gpr(2), 0x80000000u}, {Gpr(3), 0x0028}}, {{Gpr(1), 0}}},
        {"BFE unsigned, field cut at bit 31", {W2("0101110000000x")},
         {{Gpr(2), 0xABCD0000u}, {Gpr(3), 0x1010}}, {{Gpr(1), 0xABCD}}},
        {"BFI start 28 width 8 inserts four bits", {W("0101101111110x")},
         {{Gpr(2), 0xFF}, {Gpr(3), 0x081C}, {Gpr(4), 0}}, {{Gpr(1), 0xF0000000u}}},
        {"FLO shift amount of 0x10000 is 15", {W2("0101110000110x").Bit(41)}, {{Gpr(3), 0x10000}}, {{Gpr(1), 15}}},
        {"FLO signed of -2 finds bit 0", {W2("0101110000110x").Bit(48)}, {{Gpr(3), 0xFFFFFFFEu}}, {{Gpr(1), 0}}},
        {"SHF left 64-bit by 40 is A << 8", {W("0101101111111x").Set(37, 2, 2)},
         {{Gpr(2), 0x12345678u}, {Gpr(3), 40}, {Gpr(4), 0xAAAAAAAAu}}, {{Gpr(1), 0x34567800u}}},
        {"SHF left 64-bit by 64 without M is 0", {W("0101101111111x").Set(37, 2, 2)},
         {{Gpr(2), 1}, {Gpr(3), 64}, {Gpr(4), 1}}, {{Gpr(1), 0}}},
        {"SHF left 64-bit by 64 with M is C", {W("0101101111111x").Set(37, 2, 2).Bit(50)},
         {{Gpr(2), 1}, {Gpr(3), 64}, {Gpr(4), 0x77}}, {{Gpr(1), 0x77}}},
        {"SHF left 32-bit funnel by 4", {W("0101101111111x")},
         {{Gpr(2), 0xF0000000u}, {Gpr(3), 4}, {Gpr(4), 0x1}}, {{Gpr(1), 0x1F}}},
        {"SHF right signed 64-bit by 40 fills with the sign", {W("0101110011111x").Set(37, 2, 3)},
         {{Gpr(2), 0}, {Gpr(3), 40}, {Gpr(4), 0x80000000u}}, {{Gpr(1), 0xFF800000u}}},
        {"SHF right signed 64-bit by 70 without M is 0", {W("0101110011111x").Set(37, 2, 3)},
         {{Gpr(2), 0}, {Gpr(3), 70}, {Gpr(4), 0x80000000u}}, {{Gpr(1), 0}}},
        {"SHF right 32-bit by 0 is A", {W("0101110011111x")},
         {{Gpr(2), 0x1234}, {Gpr(3), 0}, {Gpr(4), 0xFFFF}}, {{Gpr(1), 0x1234}}},
        {"SHL by 32 without M is 0", {W2("0101110001001x")}, {{Gpr(2), 1}, {Gpr(3), 32}}, {{Gpr(1), 0}}},
        {"SHL by 32 with M is A", {W2("0101110001001x").Bit(39)}, {{Gpr(2), 1}, {Gpr(3), 32}}, {{Gpr(1), 1}}},
        {"SHR signed by 40 without M is the sign fill", {W2("0101110000101x").Bit(48)},
         {{Gpr(2), 0x80000000u}, {Gpr(3), 40}}, {{Gpr(1), 0xFFFFFFFFu}}},
        {"SHR unsigned by 40 without M is 0", {W2("0101110000101x")},
         {{Gpr(2), 0x80000000u}, {Gpr(3), 40}}, {{Gpr(1), 0}}},
    });
}

TEST(EmitSemantics, ComparisonsAndPredicates) {
    const std::uint32_t t = 0xFFFFFFFFu;
    // ISETP P1, P2 = r2 ? r3 (extended with bit 43), source PT, BoolOp and.
    auto isetp = [](unsigned cond, bool extended) {
        return MaxwellWord("010110110110xx").SrcA(2).SrcB(3).Set(49, 3, cond).Set(39, 3, 7).Bit(43, extended)
            .Set(3, 3, 1).Set(0, 3, 2);
    };
    ExpectSemantics({
        {"extended Eq of equal high words with Z clear is false", {isetp(2, true)},
         {{Gpr(2), 7}, {Gpr(3), 7}, {Flag(0), 0}}, {{Pred(1), 0}, {Pred(2), t}}},
        {"extended Ge of equal high words follows C", {isetp(6, true)},
         {{Gpr(2), 7}, {Gpr(3), 7}, {Flag(2), t}}, {{Pred(1), t}, {Pred(2), 0}}},
        {"extended Lt of equal high words with C clear is true", {isetp(1, true)},
         {{Gpr(2), 7}, {Gpr(3), 7}, {Flag(2), 0}}, {{Pred(1), t}}},
        {"64-bit unsigned compare: ISETP.X after IADD.CC of the low words",
         {W2("0101110000010x").Dest(255).Set(48, 2, 1).Bit(47), isetp(4, true).SrcA(5).SrcB(6)},
         {{Gpr(2), 3}, {Gpr(3), 2}, {Gpr(5), 1}, {Gpr(6), 1}}, {{Pred(1), t}}},
        {"ISET with BVal, X and CC: a false test leaves N clear and sets Z",
         {MaxwellWord("010110110101xx").Dest(1).SrcA(2).SrcB(3).Set(49, 3, 2).Set(39, 3, 7).Bit(44).Bit(43).Bit(47)},
         {{Gpr(2), 1}, {Gpr(3), 2}, {Flag(1), t}}, {{Gpr(1), 0}, {Flag(0), t}, {Flag(1), 0}}},
        {"P2R byte 1, mask 0xFF, only P0 set", {MaxwellWord("0011100x11101x").Dest(1).SrcA(2).Imm20(0xFF).Set(41, 2, 1)},
         {{Gpr(2), 0xAAAAAAAAu}, {Pred(0), t}}, {{Gpr(1), 0xAAAA01AAu}}},
        {"P2R flags with mask 0x0F into byte 0", {MaxwellWord("0011100x11101x").Dest(1).SrcA(2).Imm20(0x0F).Bit(40)},
         {{Gpr(2), 0xFFFFFF00u}, {Flag(0), t}, {Flag(2), t}}, {{Gpr(1), 0xFFFFFF05u}}},
        {"R2P flags from byte 2 with mask 0xF", {MaxwellWord("0011100x11110x").SrcA(2).Imm20(0xF).Bit(40).Set(41, 2, 2)},
         {{Gpr(2), 0x000A0000u}, {Flag(0), t}, {Flag(2), 0}}, {{Flag(0), 0}, {Flag(1), t}, {Flag(2), 0}, {Flag(3), t}}},
        {"P2R R with the mask in a register", {MaxwellWord("0101110011101x").Dest(1).SrcA(2).SrcB(3)},
         {{Gpr(2), 0}, {Gpr(3), 0x102}, {Pred(1), t}, {Pred(0), t}}, {{Gpr(1), 0x2}}},
        {"R2P C unpacks byte 0 into P0..P6", {MaxwellWord("0100110011110x").SrcA(2).Cbuf(0, 0)},
         {{Gpr(2), 0x41}, {Pred(0), 0}, {Pred(3), t}}, {{Pred(0), t}, {Pred(3), 0}, {Pred(6), t}}, {{0, {0x7F}}}},
        {"R2P with mask 0 changes nothing", {MaxwellWord("0011100x11110x").SrcA(2).Imm20(0)},
         {{Gpr(2), 0x7F}, {Pred(3), 0}}, {{Pred(3), 0}}},
        {"PSETP and with the second source inverted", {MaxwellWord("0101000010010x").Set(12, 3, 0).Set(29, 3, 1).Bit(32).Set(39, 3, 7).Set(3, 3, 2).Set(0, 3, 3)},
         {{Pred(0), t}, {Pred(1), 0}}, {{Pred(2), t}, {Pred(3), 0}}},
    });
}

} // namespace
} // namespace EmitTest
