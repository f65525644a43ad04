// What the emitted IR computes: instruction words run by the IR evaluator on register
// values, for the carries, sign rules, clamps and shift widths that the dumps alone do not
// show to be right.

#include "FlowControlHarness.h"
#include "support/EmitFixture.h"

namespace EmitTest {
namespace {

using QarnTest::MaxwellProgram;

struct SemanticsCase {
    const char* Name;
    // The words run in order as one program, so a case can chain instructions through the flags.
    std::vector<std::uint64_t> Words;
    // Registers, predicates and flags not listed here start as 0; the P2R case with only P0 set
    // depends on that.
    RegisterState Before;
    RegisterState Expected;  // checked registers only
    // Keyed by constant buffer slot, each entry holding that buffer's words from offset 0.
    std::map<int, std::vector<std::uint32_t>> ConstantBuffers = {};
};

void ExpectSemantics(const std::vector<SemanticsCase>& cases) {
    for (const SemanticsCase& c : cases) {
        RegisterState after = RunWords(c.Words, c.Before, c.ConstantBuffers);
        // Registers that a case does not list may change unnoticed, so a case meant to show that
        // something is kept must name it in Expected.
        for (const auto& [key, value] : c.Expected) {
            EXPECT_EQ(after[key], value) << c.Name << ": register key 0x" << std::hex << key;
        }
    }
}

// r1 := op(r2, r3, r4).
MaxwellWord W(const char* pattern) { return MaxwellWord(pattern).Dest(1).SrcA(2).SrcB(3).SrcC(4); }
// Meant for forms without a third source. Bit 39 belongs to other fields there, such as M in SHL
// and the predicate of IMNMX, which the cases set themselves.
MaxwellWord W2(const char* pattern) { return MaxwellWord(pattern).Dest(1).SrcA(2).SrcB(3); }

// How an LEA.CC / LEA.HI.X pair forms rLow:rHigh = base + [-](rIndexHigh:rIndex << shift): the
// base in c1[base], c1[base + 1] (constant-buffer forms) or in registers base, base + 1.
struct LeaPairShape {
    bool Cbuf;
    // Encoded in five bits, so 0 to 31.
    unsigned Shift;
    // Negates the shifted index as a 64-bit value; the base keeps its sign.
    bool Negate;
};

// The low word has to run first, because its CC bit writes the carry that the X bit of the high
// word reads. The high instruction reads rIndex again for the bits shifted out of the low word:
// index 0x01000007 with shift 8 gives 0x700 below and 1 above. Therefore rLow must not be rIndex,
// rIndexHigh or, in the register form, base + 1, or the second instruction would read an
// overwritten value.
std::vector<std::uint64_t> LeaPair(const LeaPairShape& s, unsigned rLow, unsigned rHigh, unsigned rIndex,
                                   unsigned rIndexHigh, unsigned base) {
    const MaxwellWord low =
        s.Cbuf ? MaxwellWord("0100101111010x").Cbuf(1, base) : MaxwellWord("0101101111010x").SrcB(base);
    // Shift, negate and X sit at different bits in the two high forms, and elsewhere again in the
    // low form. All of them must get the same shift and sign, or the two halves describe different
    // addresses.
    const MaxwellWord high =
        s.Cbuf ? MaxwellWord("000110xxxxxxxx").Cbuf(1, base + 1).Set(51, 5, s.Shift).Bit(56, s.Negate).Bit(57)
               : MaxwellWord("0101101111011x").SrcB(base + 1).Set(28, 5, s.Shift).Bit(37, s.Negate).Bit(38);
    return {MaxwellWord(low).Pred(7).Dest(rLow).SrcA(rIndex).Set(39, 5, s.Shift).Bit(45, s.Negate).Bit(47),
            MaxwellWord(high).Pred(7).Dest(rHigh).SrcA(rIndex).SrcC(rIndexHigh)};
}

TEST(EmitSemantics, Arithmetic) {
    // True for a predicate or flag is all ones, not 1. The flag indexes are 0 for Z, 1 for N, 2
    // for C and 3 for V.
    const std::uint32_t t = 0xFFFFFFFFu;
    // The first row adds 5 + 0xFFFFFFFF + 1, which returns to 5 with a carry; comparing the sum
    // with A by less-than alone would miss it. IADD3 gives (0x20000 >> 16) + 1 = 3. IMAD.HI tells
    // the sign rules apart: 0xFFFFFFFF * 2 has high word 1 unsigned but 0xFFFFFFFF when A is -1.
    // Negated LEA.HI of 5:0 is 0xFFFFFFFB, since negating a zero low word carries into the high
    // one. XMAD with Csfu computes -1 + 0x20000 - 0x10000 = 0xFFFF, and the merge row 3 * 4 + 1 =
    // 0xD below B's low half, 4.
    ExpectSemantics({
        {"IADD.X.CC: a sum equal to A with a carry in carries out",
         {W2("0101110000010x").Bit(43).Bit(47)},
         {{Gpr(2), 5}, {Gpr(3), 0xFFFFFFFFu}, {Flag(2), t}, {Flag(0), t}},
         {{Gpr(1), 5}, {Flag(2), t}, {Flag(0), 0}, {Flag(1), 0}, {Flag(3), 0}}},
        {"IADD.CC: signed overflow",
         {W2("0101110000010x").Bit(47)},
         {{Gpr(2), 0x7FFFFFFFu}, {Gpr(3), 1}},
         {{Gpr(1), 0x80000000u}, {Flag(3), t}, {Flag(1), t}, {Flag(2), 0}}},
        {"IADD.X without CC adds the carry, flags kept",
         {W2("0101110000010x").Bit(43)},
         {{Gpr(2), 1}, {Gpr(3), 2}, {Flag(2), t}, {Flag(0), t}},
         {{Gpr(1), 4}, {Flag(2), t}, {Flag(0), t}}},
        {"IADD3 shifting the partial sum right",
         {W("010111001100xx").Set(37, 2, 1)},
         {{Gpr(2), 0x10000}, {Gpr(3), 0x10000}, {Gpr(4), 1}},
         {{Gpr(1), 3}}},
        {"IMAD.HI signed A, unsigned B",
         {W("010110100xxxxx").SrcC(255).Bit(54).Bit(48)},
         {{Gpr(2), 0xFFFFFFFFu}, {Gpr(3), 2}},
         {{Gpr(1), 0xFFFFFFFFu}}},
        {"IMAD.HI unsigned",
         {W("010110100xxxxx").SrcC(255).Bit(54)},
         {{Gpr(2), 0xFFFFFFFFu}, {Gpr(3), 2}},
         {{Gpr(1), 1}}},
        {"IMAD.HI unsigned A, signed B",
         {W("010110100xxxxx").SrcC(255).Bit(54).Bit(53)},
         {{Gpr(2), 2}, {Gpr(3), 0xFFFFFFFFu}},
         {{Gpr(1), 0xFFFFFFFFu}}},
        {"LEA.HI negated with low word 0",
         {W("0101101111011x").Bit(37)},
         {{Gpr(2), 0}, {Gpr(4), 5}, {Gpr(3), 0}},
         {{Gpr(1), 0xFFFFFFFBu}}},
        {"LEA.HI shift 4 carries the top of A",
         {W("0101101111011x").Set(28, 5, 4)},
         {{Gpr(2), 0xF0000000u}, {Gpr(4), 1}, {Gpr(3), 0x100}},
         {{Gpr(1), 0x11F}}},
        {"LEA without CC and LEA.HI without X: no carry added, flags kept",
         {W2("0101101111010x").Dest(5), W("0101101111011x")},
         {{Gpr(2), 0x10}, {Gpr(3), 0xFFFFFFF0u}, {Gpr(4), 7}, {Flag(2), t}, {Flag(0), t}},
         {{Gpr(5), 0}, {Gpr(1), 0xFFFFFFF7u}, {Flag(2), t}, {Flag(0), t}}},
        {"XMAD Csfu takes 0x10000 off C for a negative signed half",
         {W("0101101100xxxx").Bit(48).Set(50, 3, 3)},
         {{Gpr(2), 0xFFFF}, {Gpr(3), 1}, {Gpr(4), 0x20000}},
         {{Gpr(1), 0x0000FFFFu}}},
        {"XMAD with merge keeps the low half and puts B's low half on top",
         {W("0101101100xxxx").Bit(37)},
         {{Gpr(2), 3}, {Gpr(3), 0x00050004}, {Gpr(4), 1}},
         {{Gpr(1), 0x0004000Du}}},
        {"IMNMX inverted PT picks the maximum",
         {W2("0101110000100x").Set(39, 3, 7).Bit(42).Bit(48)},
         {{Gpr(2), 0xFFFFFFFFu}, {Gpr(3), 3}},
         {{Gpr(1), 3}}},
    });
}

// LEA.CC r1 = [-]r2 << s + base low, then LEA.HI.X r5 = high word of [-](r3:r2) << s + base high
// + carry: the 64-bit address compiled code forms from an index and a base in registers r6:r7
// (R form) or in c1[0..1] (C form). The flags are read after the pair by IADD.X r8 = RZ + RZ
// and by CSETP P0..P3 on C, Z, N and V. Each case runs from all flags clear and all set.
TEST(EmitSemantics, LeaCarryChain) {
    // Masks for the expected column, in a different order from the Flag indexes. C has to stay 1,
    // because the IADD.X check compares r8 with Flags & C directly.
    enum : unsigned { C = 1, Z = 2, N = 4, V = 8 };
    struct LeaCase {
        const char* Name;
        LeaPairShape Shape;
        std::uint32_t Index, IndexHigh;
        std::uint64_t Base;
        std::uint64_t Address;
        // Describes the low sum only, as only the low LEA has CC: an address of 0x1'00000000 still
        // expects Z.
        unsigned Flags;
    };
    // In the negated rows C means no borrow. 0x1000 + 0xFFFFFF00 carries, so the high word is 2 -
    // 1 + 1 = 2; 0x80 + 0xFFFFFF00 does not, so it is 2 - 1 = 1. Negated index 0 must leave C
    // clear, although adding the inverted index and 1 in one sum would carry out. The last index
    // is -5, so -(-5 << 2) = 20 and 0xFFFFFFF0 + 20 wraps to 4.
    const LeaCase cases[] = {
        {"R, no carry", {false, 2, false}, 0x10, 0, 0x1'00001000, 0x1'00001040, 0},
        {"R, the low sum wraps", {false, 4, false}, 0x10, 0, 0x1'FFFFFFF0, 0x2'000000F0, C},
        {"R, the low sum wraps to 0", {false, 4, false}, 1, 0, 0x0'FFFFFFF0, 0x1'00000000, C | Z},
        {"R, positive overflow", {false, 2, false}, 0x10000000, 0, 0x0'40000000, 0x0'80000000, N | V},
        {"R, negative overflow", {false, 1, false}, 0x40000000, 0, 0x0'80000000, 0x1'00000000, C | Z | V},
        {"C, bits shifted into the high word", {true, 8, false}, 0x01000007, 0, 0x7'FFFFFF00, 0x9'00000600, C},
        {"C, low sum 0xFFFFFFFF", {true, 0, false}, 0xFF, 0, 0x3'FFFFFF00, 0x3'FFFFFFFF, N},
        {"R negated: base - 0x100 carries", {false, 8, true}, 1, 0, 0x2'00001000, 0x2'00000F00, C},
        {"R negated: base - 0x100 borrows", {false, 8, true}, 1, 0, 0x2'00000080, 0x1'FFFFFF80, N},
        {"C negated index 0", {true, 5, true}, 0, 0, 0x3'00000010, 0x3'00000010, 0},
        {"C negated negative index", {true, 2, true}, 0xFFFFFFFB, 0xFFFFFFFF, 0x5'FFFFFFF0, 0x6'00000004, C},
    };
    const std::uint32_t t = 0xFFFFFFFFu;
    // With source PT and the operation and, pd receives the condition unchanged; the second result
    // goes to PT and is dropped.
    auto csetp = [](unsigned pd, unsigned code) {
        return MaxwellWord("0101000010100x").Set(3, 3, pd).Set(0, 3, 7).Set(8, 5, code).Set(39, 3, 7);
    };
    for (const LeaCase& c : cases) {
        std::vector<std::uint64_t> words = LeaPair(c.Shape, 1, 5, 2, 3, c.Shape.Cbuf ? 0 : 6);
        // None of these readers sets CC, so each one sees the flags just as the LEA pair left
        // them. Codes 22, 10, 21 and 23 are C, Z, N and V.
        words.insert(words.end(), {MaxwellWord("0101110000010x").Dest(8).SrcA(255).SrcB(255).Bit(43), csetp(0, 22),
                                   csetp(1, 10), csetp(2, 21), csetp(3, 23)});
        const auto baseLow = static_cast<std::uint32_t>(c.Base);
        const auto baseHigh = static_cast<std::uint32_t>(c.Base >> 32);
        // Starting from both states shows that LEA.CC replaces all four flags and that no old
        // carry leaks into the address.
        for (const std::uint32_t flags : {0u, t}) {
            RegisterState before{{Gpr(2), c.Index}, {Gpr(3), c.IndexHigh}, {Gpr(6), baseLow}, {Gpr(7), baseHigh}};
            for (int flag = 0; flag < 4; flag++) {
                before[Flag(flag)] = flags;
            }
            // Both forms get the base in c1 as well as in r6:r7; the pair reads only the place its
            // shape selects.
            RegisterState after = RunWords(words, before, {{1, {baseLow, baseHigh}}});
            // The high word is widened before the shift, which would otherwise be by the full
            // width of a 32-bit type.
            const std::uint64_t address = std::uint64_t{after[Gpr(5)]} << 32 | after[Gpr(1)];
            EXPECT_EQ(address, c.Address) << c.Name << ", flags before 0x" << std::hex << flags;
            const auto set = [&](unsigned flag) { return (c.Flags & flag) != 0 ? t : 0u; };
            EXPECT_EQ(after[Gpr(8)], c.Flags & C) << c.Name << ": IADD.X reads the carry";
            EXPECT_EQ(after[Pred(0)], set(C)) << c.Name << ": C";
            EXPECT_EQ(after[Pred(1)], set(Z)) << c.Name << ": Z";
            EXPECT_EQ(after[Pred(2)], set(N)) << c.Name << ": N";
            EXPECT_EQ(after[Pred(3)], set(V)) << c.Name << ": V";
        }
    }
}

// A program through decoding, SSA and the optimizer (its storage-buffer lowering included), then
// the IR evaluator: buffers A (address c1[4..5], 16 words) and B (c1[8..9]) are reached through
// LEA.CC/LEA.HI.X addresses base + [-](index << shift), A's from the C form, B's from the R form
// with the base moved into registers. The word loaded from A (inline access) goes, plus 0x700,
// to the same offset of B, or of A when c1[12] is not 0: a phi of the two addresses, which the
// run-time range check over the high words lowers.
TEST(EmitSemantics, LeaAddressesReachTheirStorageBufferWords) {
    struct StorageCase {
        const char* Name;
        std::uint32_t Index, IndexHigh;
        unsigned Shift;
        bool Negate;
        std::uint64_t BaseA, BaseB;
        std::uint32_t Word;  // the word the address reaches
    };
    // The word is the byte offset divided by 4: 5 << 2 = 20 bytes is word 5, -(-5 << 2) is 20
    // again, and 40 with shift 0 is word 10. The last case gives both buffers the same high
    // address word, so the low words must tell them apart.
    const StorageCase cases[] = {
        {"A's low sum wraps", 5, 0, 2, false, 0x1'FFFFFFF0, 0x2'00000100, 5},
        {"negated negative index, B's low sum wraps", 0xFFFFFFFB, 0xFFFFFFFF, 2, true, 0x3'00000040, 0x4'FFFFFFF0, 5},
        {"no wrap, shift 0", 40, 0, 0, false, 0x1'00000000, 0x1'00000080, 10},
    };
    // Function matching and this transform pass are replaced by empty functions; the remaining
    // steps keep their defaults.
    static const Translation::PipelineSteps steps = [] {
        Translation::PipelineSteps s;
        s.MatchFunctions = [](Vesmorn::Graphics::Shader::Decoders::DecodedProgram&) {};
        s.TransformPassesRunPass = [](Translation::TransformContext&) {};
        return s;
    }();
    const auto mov = [](unsigned rd, unsigned rb) { return MaxwellWord("0101110010011x").Pred(7).Dest(rd).SrcB(rb); };
    for (const StorageCase& c : cases) {
        MaxwellProgram program;
        program.Add(MaxwellWord::Mov32I(0, c.Index));
        program.Add(MaxwellWord::Mov32I(1, c.IndexHigh));
        // Forms A's address in r2:r3 from the index in r0:r1 and the base in c1[4..5].
        for (std::uint64_t word : LeaPair({true, c.Shift, c.Negate}, 2, 3, 0, 1, 4)) {
            program.Add(word);
        }
        program.Add(MaxwellWord("1110111011010x").Pred(7).Dest(4).SrcA(2).Bit(45).Set(48, 3, 4));  // LDG.E R4, [R2]
        program.Add(MaxwellWord("0100110010011x").Pred(7).Dest(10).Cbuf(1, 8));                    // MOV R10, c1[8]
        program.Add(MaxwellWord("0100110010011x").Pred(7).Dest(11).Cbuf(1, 9));
        // Forms B's address in r6:r7. The index in r0:r1 must still be intact here, so nothing
        // before this may overwrite it.
        for (std::uint64_t word : LeaPair({false, c.Shift, c.Negate}, 6, 7, 0, 1, 10)) {
            program.Add(word);
        }
        // ISETP.NE.AND P0, PT, RZ, c1[12], PT
        program.Add(MaxwellWord("010010110110xx")
                        .Pred(7)
                        .Set(3, 3, 0)
                        .Set(0, 3, 7)
                        .SrcA(255)
                        .Cbuf(1, 12)
                        .Set(49, 3, 5)
                        .Set(39, 3, 7));
        // These two moves run only when P0 is set and replace B's address with A's. Both halves
        // need the same predicate, or the store would mix the two addresses. The later Pred call
        // overrides the PT set inside mov.
        program.Add(mov(6, 2).Pred(0));
        program.Add(mov(7, 3).Pred(0));
        program.Add(MaxwellWord("0001110xxxxxxx").Pred(7).Dest(4).SrcA(4).Imm32(0x700));
        program.Add(MaxwellWord("1110111011011x").Pred(7).Dest(4).SrcA(6).Bit(45).Set(48, 3, 4));  // STG.E [R6], R4
        program.Add(MaxwellWord::Exit());
        FlowControlHarness harness(program, {}, steps);

        std::map<int, int> bindingByOffset;
        for (const Shader::BufferDescriptor& d : harness.Shader.ResourceManager->GetStorageBufferDescriptors()) {
            bindingByOffset[d.CbufOffset] = d.Binding;
        }
        // An assertion is needed here because the lookups below would insert binding 0 for a
        // missing offset and make both buffers share it.
        ASSERT_EQ(bindingByOffset.size(), 2u) << c.Name;
        // Sixteen words are 64 bytes, the size placed after each address in c1.
        std::vector<std::uint32_t> a(16);
        std::vector<std::uint32_t> b(16);
        // The fills share no value, so a load from the wrong word or buffer changes the stored
        // result. With word 5 the value stored is 1005 + 0x700 = 2797.
        for (std::uint32_t i = 0; i < 16; i++) {
            a[i] = 1000 + i;
            b[i] = 0xDEAD0000u + i;
        }
        for (const bool toA : {false, true}) {
            TestSupport::ShaderMemory memory;
            // Word positions matter: the addresses sit at 4 and 8 to match the offsets used as
            // binding keys, and word 12 is the selector that ISETP compares with zero.
            memory.ConstantBuffers[1] = {0,
                                         0,
                                         0,
                                         0,
                                         static_cast<std::uint32_t>(c.BaseA),
                                         static_cast<std::uint32_t>(c.BaseA >> 32),
                                         64,
                                         0,
                                         static_cast<std::uint32_t>(c.BaseB),
                                         static_cast<std::uint32_t>(c.BaseB >> 32),
                                         64,
                                         0,
                                         toA ? 1u : 0u};
            memory.Storage[bindingByOffset[4]] = a;
            memory.Storage[bindingByOffset[8]] = b;
            TestSupport::IrEvaluator evaluator(harness.Shader.Functions);
            TestSupport::ShaderMemory out = evaluator.Run(0, {}, std::move(memory)).Memory;
            // Both buffers are compared in full, so a store to the wrong word fails as well as a
            // missing one, and the buffer not selected must stay unchanged.
            std::vector<std::uint32_t> wantA = a;
            std::vector<std::uint32_t> wantB = b;
            (toA ? wantA : wantB)[c.Word] = a[c.Word] + 0x700;
            EXPECT_EQ(out.Storage[bindingByOffset[4]], wantA) << c.Name << (toA ? ", stored to A" : ", stored to B");
            EXPECT_EQ(out.Storage[bindingByOffset[8]], wantB) << c.Name << (toA ? ", stored to A" : ", stored to B");
        }
    }
}

// Register operands put the widths under test at run time, so clamps and selects are really
// exercised. Pattern 0101101111111x is the left SHF and 0101110011111x the right one.
TEST(EmitSemantics, BitsAndShifts) {
    // Descriptor 0x0828 is start 40, width 8, and 0x0028 the same start with width 0, which must
    // give 0 in spite of the sign. BFI 0x081C is start 28 with its width cut from 8 to 4. The
    // shift amount of 0x10000 is 31 - 16 = 15, and signed FLO finds the highest bit that differs
    // from the sign. The 32-bit funnel by 4 is 0x10 | 0xF. Past its width, signed SHF gives 0
    // while signed SHR fills with the sign, so the two must not share that fallback.
    ExpectSemantics({
        {"BFE signed, register start 40: copies of A's sign",
         {W2("0101110000000x").Bit(48)},
         {{Gpr(2), 0x80000000u}, {Gpr(3), 0x0828}},
         {{Gpr(1), 0xFFFFFFFFu}}},
        {"BFE signed, start 40, width 0: 0",
         {W2("0101110000000x").Bit(48)},
         {{Gpr(2), 0x80000000u}, {Gpr(3), 0x0028}},
         {{Gpr(1), 0}}},
        {"BFE unsigned, field cut at bit 31",
         {W2("0101110000000x")},
         {{Gpr(2), 0xABCD0000u}, {Gpr(3), 0x1010}},
         {{Gpr(1), 0xABCD}}},
        {"BFI start 28 width 8 inserts four bits",
         {W("0101101111110x")},
         {{Gpr(2), 0xFF}, {Gpr(3), 0x081C}, {Gpr(4), 0}},
         {{Gpr(1), 0xF0000000u}}},
        {"FLO shift amount of 0x10000 is 15", {W2("0101110000110x").Bit(41)}, {{Gpr(3), 0x10000}}, {{Gpr(1), 15}}},
        {"FLO signed of -2 finds bit 0", {W2("0101110000110x").Bit(48)}, {{Gpr(3), 0xFFFFFFFEu}}, {{Gpr(1), 0}}},
        {"SHF left 64-bit by 40 is A << 8",
         {W("0101101111111x").Set(37, 2, 2)},
         {{Gpr(2), 0x12345678u}, {Gpr(3), 40}, {Gpr(4), 0xAAAAAAAAu}},
         {{Gpr(1), 0x34567800u}}},
        {"SHF left 64-bit by 64 without M is 0",
         {W("0101101111111x").Set(37, 2, 2)},
         {{Gpr(2), 1}, {Gpr(3), 64}, {Gpr(4), 1}},
         {{Gpr(1), 0}}},
        {"SHF left 64-bit by 64 with M is C",
         {W("0101101111111x").Set(37, 2, 2).Bit(50)},
         {{Gpr(2), 1}, {Gpr(3), 64}, {Gpr(4), 0x77}},
         {{Gpr(1), 0x77}}},
        {"SHF left 32-bit funnel by 4",
         {W("0101101111111x")},
         {{Gpr(2), 0xF0000000u}, {Gpr(3), 4}, {Gpr(4), 0x1}},
         {{Gpr(1), 0x1F}}},
        {"SHF right signed 64-bit by 40 fills with the sign",
         {W("0101110011111x").Set(37, 2, 3)},
         {{Gpr(2), 0}, {Gpr(3), 40}, {Gpr(4), 0x80000000u}},
         {{Gpr(1), 0xFF800000u}}},
        {"SHF right signed 64-bit by 70 without M is 0",
         {W("0101110011111x").Set(37, 2, 3)},
         {{Gpr(2), 0}, {Gpr(3), 70}, {Gpr(4), 0x80000000u}},
         {{Gpr(1), 0}}},
        {"SHF right 32-bit by 0 is A",
         {W("0101110011111x")},
         {{Gpr(2), 0x1234}, {Gpr(3), 0}, {Gpr(4), 0xFFFF}},
         {{Gpr(1), 0x1234}}},
        {"SHL by 32 without M is 0", {W2("0101110001001x")}, {{Gpr(2), 1}, {Gpr(3), 32}}, {{Gpr(1), 0}}},
        {"SHL by 32 with M is A", {W2("0101110001001x").Bit(39)}, {{Gpr(2), 1}, {Gpr(3), 32}}, {{Gpr(1), 1}}},
        {"SHR signed by 40 without M is the sign fill",
         {W2("0101110000101x").Bit(48)},
         {{Gpr(2), 0x80000000u}, {Gpr(3), 40}},
         {{Gpr(1), 0xFFFFFFFFu}}},
        {"SHR unsigned by 40 without M is 0",
         {W2("0101110000101x")},
         {{Gpr(2), 0x80000000u}, {Gpr(3), 40}},
         {{Gpr(1), 0}}},
    });
}

TEST(EmitSemantics, ComparisonsAndPredicates) {
    const std::uint32_t t = 0xFFFFFFFFu;
    // ISETP P1, P2 = r2 ? r3 (extended with bit 43), source PT, BoolOp and.
    auto isetp = [](unsigned cond, bool extended) {
        // Conditions used here are 1 for Lt, 2 for Eq, 4 for Gt and 6 for Ge. P1 receives the test
        // and P2 its inverse; callers may replace the sources afterwards.
        return MaxwellWord("010110110110xx")
            .SrcA(2)
            .SrcB(3)
            .Set(49, 3, cond)
            .Set(39, 3, 7)
            .Bit(43, extended)
            .Set(3, 3, 1)
            .Set(0, 3, 2);
    };
    // An extended compare settles equal high words by the flags of the low subtraction: C means no
    // borrow, Z means equal low words. In the 64-bit row 3 - 2 sets C and leaves Z clear, so 1:3
    // is greater than 1:2. ISET sets Z even though it was clear before, so X does not AND in the
    // old Z there. Register mask 0x102 counts only as 0x02, so P1 is packed and P0 is not. Value
    // 0x41 with mask 0x7F sets P0 and P6 and clears the others, P3 among them.
    ExpectSemantics({
        {"extended Eq of equal high words with Z clear is false",
         {isetp(2, true)},
         {{Gpr(2), 7}, {Gpr(3), 7}, {Flag(0), 0}},
         {{Pred(1), 0}, {Pred(2), t}}},
        {"extended Ge of equal high words follows C",
         {isetp(6, true)},
         {{Gpr(2), 7}, {Gpr(3), 7}, {Flag(2), t}},
         {{Pred(1), t}, {Pred(2), 0}}},
        {"extended Lt of equal high words with C clear is true",
         {isetp(1, true)},
         {{Gpr(2), 7}, {Gpr(3), 7}, {Flag(2), 0}},
         {{Pred(1), t}}},
        {"64-bit unsigned compare: ISETP.X after IADD.CC of the low words",
         {W2("0101110000010x").Dest(255).Set(48, 2, 1).Bit(47), isetp(4, true).SrcA(5).SrcB(6)},
         {{Gpr(2), 3}, {Gpr(3), 2}, {Gpr(5), 1}, {Gpr(6), 1}},
         {{Pred(1), t}}},
        {"ISET with BVal, X and CC: a false test leaves N clear and sets Z",
         {MaxwellWord("010110110101xx").Dest(1).SrcA(2).SrcB(3).Set(49, 3, 2).Set(39, 3, 7).Bit(44).Bit(43).Bit(47)},
         {{Gpr(2), 1}, {Gpr(3), 2}, {Flag(1), t}},
         {{Gpr(1), 0}, {Flag(0), t}, {Flag(1), 0}}},
        {"P2R byte 1, mask 0xFF, only P0 set",
         {MaxwellWord("0011100x11101x").Dest(1).SrcA(2).Imm20(0xFF).Set(41, 2, 1)},
         {{Gpr(2), 0xAAAAAAAAu}, {Pred(0), t}},
         {{Gpr(1), 0xAAAA01AAu}}},
        {"P2R flags with mask 0x0F into byte 0",
         {MaxwellWord("0011100x11101x").Dest(1).SrcA(2).Imm20(0x0F).Bit(40)},
         {{Gpr(2), 0xFFFFFF00u}, {Flag(0), t}, {Flag(2), t}},
         {{Gpr(1), 0xFFFFFF05u}}},
        {"R2P flags from byte 2 with mask 0xF",
         {MaxwellWord("0011100x11110x").SrcA(2).Imm20(0xF).Bit(40).Set(41, 2, 2)},
         {{Gpr(2), 0x000A0000u}, {Flag(0), t}, {Flag(2), 0}},
         {{Flag(0), 0}, {Flag(1), t}, {Flag(2), 0}, {Flag(3), t}}},
        {"P2R R with the mask in a register",
         {MaxwellWord("0101110011101x").Dest(1).SrcA(2).SrcB(3)},
         {{Gpr(2), 0}, {Gpr(3), 0x102}, {Pred(1), t}, {Pred(0), t}},
         {{Gpr(1), 0x2}}},
        {"R2P C unpacks byte 0 into P0..P6",
         {MaxwellWord("0100110011110x").SrcA(2).Cbuf(0, 0)},
         {{Gpr(2), 0x41}, {Pred(0), 0}, {Pred(3), t}},
         {{Pred(0), t}, {Pred(3), 0}, {Pred(6), t}},
         {{0, {0x7F}}}},
        {"R2P with mask 0 changes nothing",
         {MaxwellWord("0011100x11110x").SrcA(2).Imm20(0)},
         {{Gpr(2), 0x7F}, {Pred(3), 0}},
         {{Pred(3), 0}}},
        {"PSETP and with the second source inverted",
         {MaxwellWord("0101000010010x").Set(12, 3, 0).Set(29, 3, 1).Bit(32).Set(39, 3, 7).Set(3, 3, 2).Set(0, 3, 3)},
         {{Pred(0), t}, {Pred(1), 0}},
         {{Pred(2), t}, {Pred(3), 0}}},
    });
}

}  // namespace
}  // namespace EmitTest
