// MOV, UMOV, R2UR, SEL, S2R, CS2R, ULDC and LDC: the IR of every form, the refusals, loaded
// values through the IR evaluator, the banks a run-time bank may select and the bank-0 layout
// of compute jobs.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "AluFixture.h"
#include "shader/decoders/Decoder.h"
#include "shader/instructions/InstEmitAmpereAlu.h"

namespace {

using namespace AmpereAluTest;
namespace InstEmit = Shader::Instructions::InstEmit;

// LDC Rd, c[bank][offset] (immediate bank, Ra = RZ), size 4.
AmpereInst Ldc(unsigned rd, unsigned bank, unsigned offset) {
    // Ra = 255 makes the address base the constant 0, hence the "Add 0x0, offset" in the dumps.
    // Cases chain further setters onto the result, and a later one replaces the earlier value:
    // .Set(73, 3, 1) turns the word load into S8 and .Ra(6) gives it a register address.
    return AmpereInst(0xB82).Rd(rd).Ra(255).Cbuf(bank, offset).Set(73, 3, 4);
}

// ULDC URd, c[bank][offset] (0xAB9), size 4.
AmpereInst Uldc(unsigned urd, unsigned bank, unsigned offset) {
    // The destination is the six-bit field at bit 16, so uniform registers end at 63. This opcode
    // has no address register; the cases that need one build 0xABB by hand, with the register in
    // the six bits from bit 24.
    return AmpereInst(0xAB9).Set(16, 6, urd).Cbuf(bank, offset).Set(73, 3, 4);
}

// S2R, S2UR and CS2R all keep the special register number in the eight bits from bit 72, so one
// builder serves them. The two-register form of CS2R is not covered here: its cases add bit 80
// themselves.
AmpereInst Sreg(std::uint32_t opcode, unsigned rd, unsigned number) {
    return AmpereInst(opcode).Rd(rd).Set(72, 8, number);
}

// The comparison is on exact text, and temporaries are numbered in the order they are emitted.
// Emitting the same operations in another order, or one extra unused operation, therefore changes
// the expected strings even when the computed value stays the same.
TEST(AmpereMove, Dumps) {
    // Loads split a byte address into a word, then a vec4 index and a component: 0x18 is word 6,
    // so vec4 1, component 2. The number after [ConstantBuffer] is not the bank but a slot counted
    // from 1: c[2] alone is 0x1, while the run-time case has c[1] as 0x1 and c[3] as 0x2. Offsets
    // are signed 16-bit, so 0xFFF8 becomes 0xFFFFFFF8. A 64-bit load adds 1 to the word index and
    // splits it again, so its halves may lie in different vec4s. R255 and UR63 are zero registers,
    // so a pair starting just below them keeps only its first half.
    const std::vector<DumpCase> cases = {
        {"MOV register", AmpereInst(0x202).Rd(1).Rb(2), "  r1 = Copy r2\n"},
        {"MOV immediate", AmpereInst(0x802).Rd(1).Imm32(0x1234), "  r1 = Copy 0x1234\n"},
        {"MOV constant", AmpereInst(0xa02).Rd(1).Cbuf(3, 0x24), "  r1 = Copy cb3[9]\n"},
        {"MOV uniform register", AmpereInst(0xc02).Rd(1).Set(32, 6, 5), "  r1 = Copy ur5\n"},
        {"MOV from RZ writes 0", AmpereInst(0x202).Rd(1).Rb(255), "  r1 = Copy 0x0\n"},
        {"MOV to RZ writes nothing", AmpereInst(0x202).Rd(255).Rb(2), ""},
        {"UMOV immediate", AmpereInst(0x882).Set(16, 6, 4).Imm32(0xABCD), "  ur4 = Copy 0xABCD\n"},
        {"UMOV uniform register", AmpereInst(0xc82).Set(16, 6, 4).Set(32, 6, 9), "  ur4 = Copy ur9\n"},
        {"R2UR", AmpereInst(0x3c2).Set(16, 6, 4).Ra(7), "  ur4 = Copy r7\n"},
        {"SEL by !P1", AmpereInst(0x207).Rd(1).Ra(2).Rb(3).Set(87, 3, 1).Bit(90),
         "  %0 = BitwiseNot p1\n"
         "  %1 = ConditionalSelect %0, r2, r3\n"
         "  r1 = Copy %1\n"},
        {"SEL immediate", AmpereInst(0x807).Rd(1).Ra(2).Imm32(5).Set(87, 3, 0),
         "  %0 = ConditionalSelect p0, r2, 0x5\n"
         "  r1 = Copy %0\n"},
        {"SEL uniform by UP2", AmpereInst(0x287).Set(16, 6, 1).Set(24, 6, 2).Set(32, 6, 3).Set(87, 3, 2),
         "  %0 = ConditionalSelect up2, ur2, ur3\n"
         "  ur1 = Copy %0\n"},
        {"S2R thread id x", Sreg(0x919, 1, 33),
         "  %0 = Load [Input] 0x23, 0x0\n"
         "  r1 = Copy %0\n"},
        {"S2R of an unmapped number reads 0", Sreg(0x919, 1, 80), "  r1 = Copy 0x0\n"},
        {"S2UR block id x", Sreg(0x9c3, 3, 37),
         "  %0 = Load [Input] 0x6, 0x0\n"
         "  ur3 = Copy %0\n"},
        {"CS2R one register", Sreg(0x805, 2, 34),
         "  %0 = Load [Input] 0x23, 0x1\n"
         "  r2 = Copy %0\n"},
        {"CS2R two registers", Sreg(0x805, 2, 33).Bit(80),
         "  %0 = Load [Input] 0x23, 0x0\n"
         "  r2 = Copy %0\n"
         "  %1 = Load [Input] 0x23, 0x1\n"
         "  r3 = Copy %1\n"},
        {"CS2R two registers into R254 writes R254 only", Sreg(0x805, 254, 33).Bit(80),
         "  %0 = Load [Input] 0x23, 0x0\n"
         "  r254 = Copy %0\n"},
        {"CS2R of number 255 writes zeros", Sreg(0x805, 2, 255).Bit(80),
         "  r2 = Copy 0x0\n"
         "  r3 = Copy 0x0\n"},
        {"ULDC", Uldc(5, 3, 0x18),
         "  %0 = Add 0x0, 0x18\n"
         "  %1 = ShiftRightU32 %0, 0x2\n"
         "  %2 = ShiftRightU32 %1, 0x2\n"
         "  %3 = BitwiseAnd %1, 0x3\n"
         "  %4 = Load [ConstantBuffer] 0x1, 0x0, %2, %3\n"
         "  ur5 = Copy %4\n"},
        {"ULDC of a uniform-register address",
         AmpereInst(0xABB).Set(16, 6, 5).Set(24, 6, 6).Cbuf(3, 0xFFF8).Set(73, 3, 4),
         "  %0 = Add ur6, 0xFFFFFFF8\n"
         "  %1 = ShiftRightU32 %0, 0x2\n"
         "  %2 = ShiftRightU32 %1, 0x2\n"
         "  %3 = BitwiseAnd %1, 0x3\n"
         "  %4 = Load [ConstantBuffer] 0x1, 0x0, %2, %3\n"
         "  ur5 = Copy %4\n"},
        {"ULDC.64 into UR62 loads one word", Uldc(62, 3, 0x18).Set(73, 3, 5),
         "  %0 = Add 0x0, 0x18\n"
         "  %1 = ShiftRightU32 %0, 0x2\n"
         "  %2 = ShiftRightU32 %1, 0x2\n"
         "  %3 = BitwiseAnd %1, 0x3\n"
         "  %4 = Load [ConstantBuffer] 0x1, 0x0, %2, %3\n"
         "  ur62 = Copy %4\n"},
        {"LDC", Ldc(1, 2, 0x10),
         "  %0 = Add 0x0, 0x10\n"
         "  %1 = ShiftRightU32 %0, 0x2\n"
         "  %2 = ShiftRightU32 %1, 0x2\n"
         "  %3 = BitwiseAnd %1, 0x3\n"
         "  %4 = Load [ConstantBuffer] 0x1, 0x0, %2, %3\n"
         "  r1 = Copy %4\n"},
        {"LDC of a register address", Ldc(1, 2, 0x10).Ra(6),
         "  %0 = Add r6, 0x10\n"
         "  %1 = ShiftRightU32 %0, 0x2\n"
         "  %2 = ShiftRightU32 %1, 0x2\n"
         "  %3 = BitwiseAnd %1, 0x3\n"
         "  %4 = Load [ConstantBuffer] 0x1, 0x0, %2, %3\n"
         "  r1 = Copy %4\n"},
        {"LDC.64", Ldc(4, 2, 0x10).Set(73, 3, 5),
         "  %0 = Add 0x0, 0x10\n"
         "  %1 = ShiftRightU32 %0, 0x2\n"
         "  %2 = ShiftRightU32 %1, 0x2\n"
         "  %3 = BitwiseAnd %1, 0x3\n"
         "  %4 = Load [ConstantBuffer] 0x1, 0x0, %2, %3\n"
         "  r4 = Copy %4\n"
         "  %5 = Add %1, 0x1\n"
         "  %6 = ShiftRightU32 %5, 0x2\n"
         "  %7 = BitwiseAnd %5, 0x3\n"
         "  %8 = Load [ConstantBuffer] 0x1, 0x0, %6, %7\n"
         "  r5 = Copy %8\n"},
        {"LDC.64 into R254 loads one word", Ldc(254, 2, 0x10).Set(73, 3, 5),
         "  %0 = Add 0x0, 0x10\n"
         "  %1 = ShiftRightU32 %0, 0x2\n"
         "  %2 = ShiftRightU32 %1, 0x2\n"
         "  %3 = BitwiseAnd %1, 0x3\n"
         "  %4 = Load [ConstantBuffer] 0x1, 0x0, %2, %3\n"
         "  r254 = Copy %4\n"},
        {"LDC.S8", Ldc(1, 2, 0x13).Set(73, 3, 1),
         "  %0 = Add 0x0, 0x13\n"
         "  %1 = ShiftRightU32 %0, 0x2\n"
         "  %2 = ShiftRightU32 %1, 0x2\n"
         "  %3 = BitwiseAnd %1, 0x3\n"
         "  %4 = Load [ConstantBuffer] 0x1, 0x0, %2, %3\n"
         "  %5 = BitwiseAnd %0, 0x3\n"
         "  %6 = ShiftLeft %5, 0x3\n"
         "  %7 = ShiftRightU32 %4, %6\n"
         "  %8 = BitfieldExtractS32 %7, 0x0, 0x8\n"
         "  r1 = Copy %8\n"},
        {"LDC into RZ loads nothing", Ldc(255, 2, 0x12).Set(73, 3, 2),
         "  %0 = Add 0x0, 0x12\n"
         "  %1 = ShiftRightU32 %0, 0x2\n"},
        {"LDC with a run-time bank", Ldc(1, 3, 0x8).Ra(6).Set(78, 2, 2),
         "  %0 = ShiftRightU32 r6, 0x10\n"
         "  %1 = Add 0x3, %0\n"
         "  %2 = BitwiseAnd r6, 0xFFFF\n"
         "  %3 = Add %2, 0x8\n"
         "  %4 = ShiftRightU32 %3, 0x2\n"
         "  %5 = ShiftRightU32 %4, 0x2\n"
         "  %6 = BitwiseAnd %4, 0x3\n"
         "  %7 = CompareEqual %1, 0x1\n"
         "  %8 = Load [ConstantBuffer] 0x1, 0x0, %5, %6\n"
         "  %9 = ConditionalSelect %7, %8, 0x0\n"
         "  %10 = CompareEqual %1, 0x3\n"
         "  %11 = Load [ConstantBuffer] 0x2, 0x0, %5, %6\n"
         "  %12 = ConditionalSelect %10, %11, %9\n"
         "  r1 = Copy %12\n"},
    };
    ExpectDumps(cases);
}

// Each entry pairs an encoding with the message its translation must fail with. A refusal keeps an
// unsupported form from silently turning into a load of the wrong data.
TEST(AmpereMove, Refusals) {
    // Bits 78..79 hold the address mode: 1 is refused, while 2 and 3 are the run-time bank forms
    // used in the other tests. Sizes 0 to 5 are accepted, which leaves 6 and 7. The MOV operand
    // has no byte selection, so 0x22, which is no multiple of 4, cannot be expressed, whereas a
    // 16-bit LDC at byte 10 can.
    ExpectRefusals({
        {"ULDC with bit 91", Uldc(1, 3, 0).Bit(91), "ULDC with its bank in a uniform register"},
        {"LDC with bit 91", Ldc(1, 3, 0).Bit(91), "LDC with a bindless bank or the .IL address mode"},
        {"LDC.IL", Ldc(1, 3, 0).Set(78, 2, 1), "LDC with a bindless bank or the .IL address mode"},
        {"LDC size 6", Ldc(1, 3, 0).Set(73, 3, 6), "constant load size 6"},
        {"ULDC size 7", Uldc(1, 3, 0).Set(73, 3, 7), "constant load size 7"},
        {"MOV of an unaligned constant", AmpereInst(0xa02).Rd(1).Cbuf(3, 0x22), "unaligned constant buffer operand"},
    });
    // ULDC with a uniform-register address does not read bit 91.
    AluFixture fixture;
    // Bit 91 is refused for 0xAB9 above but must pass here, so the check has to depend on the
    // opcode and not on the bit alone.
    EXPECT_EQ(fixture.Failure(AmpereInst(0xABB).Set(16, 6, 1).Cbuf(3, 0).Set(73, 3, 4).Bit(91)), "");
}

TEST(AmpereMove, LoadedValues) {
    // Every word differs, so a wrong index shows in the result. Word 2 covers bytes 8 to 11,
    // lowest byte first: 02, 01, FF, 80. Bytes 10 and 11 have their top bit set, which makes the
    // signed and unsigned loads give different values.
    const std::vector<std::uint32_t> bank3 = {0x11111111u, 0x22222222u, 0x80FF0102u, 0x33333333u, 0x44444444u};
    struct Case {
        const char* Name;
        AmpereInst Inst;
        std::uint32_t Expected;
    };
    // With R6 = 8, offset 8 reaches byte 16, word 4, and offset 0xFFFC, which is -4, reaches byte
    // 4, word 1. For a run-time bank the upper half of the register is added to the bank field and
    // the lower half to the offset: R7 = 0x10008 with field 0 gives bank 1, byte 8, word 2, which
    // is 0x51. R8 = 0x10004 with field 2 gives bank 3, but only bank 1 and the instruction's own
    // bank 2 are candidates, so the result is 0. Bank 0 is filled with nines so that reading it
    // would be noticed.
    const Case cases[] = {
        {"word 2", Ldc(1, 3, 8), 0x80FF0102u},
        {"U8 at byte 9", Ldc(1, 3, 9).Set(73, 3, 0), 0x01},
        {"S8 at byte 11: bits 24..31 sign-extended", Ldc(1, 3, 11).Set(73, 3, 1), 0xFFFFFF80u},
        {"S8 at byte 10", Ldc(1, 3, 10).Set(73, 3, 1), 0xFFFFFFFFu},
        {"U16 at byte 10", Ldc(1, 3, 10).Set(73, 3, 2), 0x80FF},
        {"S16 at byte 10", Ldc(1, 3, 10).Set(73, 3, 3), 0xFFFF80FFu},
        {"R6 + 8", Ldc(1, 3, 0x8).Ra(6), 0x44444444u},
        {"R6 - 4 (negative offset)", Ldc(1, 3, 0xFFFC).Ra(6), 0x22222222u},
        {"run-time bank: its own field 3 with R6 = 8", Ldc(1, 3, 0).Ra(6).Set(78, 2, 2), 0x80FF0102u},
        {"run-time bank 1 is always a candidate (R7 = 0x10008)", Ldc(1, 0, 0).Ra(7).Set(78, 2, 2), 0x51u},
        {"run-time bank 2 + 1 is no candidate (R8 = 0x10004)", Ldc(1, 2, 0x4).Ra(8).Set(78, 2, 3), 0},
        {"run-time bank 0 is never read", Ldc(1, 0, 0).Ra(6).Set(78, 2, 2), 0},
    };
    for (const Case& c : cases) {
        // A fixture per case keeps temporaries, buffer slots and register values of one case out
        // of the next.
        AluFixture fixture;
        // All cases share these inputs; those whose address register is RZ ignore the three seeded
        // registers.
        Registers out = fixture.Run({c.Inst}, {{R(6), 8}, {R(7), 0x10008}, {R(8), 0x10004}},
                                    {{0, {9, 9, 9, 9}}, {1, {0, 0, 0x51}}, {2, {0, 0, 0}}, {3, bank3}});
        EXPECT_EQ(out[R(1)], c.Expected) << c.Name;
    }
    // Both 64-bit loads run in one program. The LDC at byte 8 takes words 2 and 3, the ULDC at
    // byte 4 takes words 1 and 2, so the pair starts at the given word and is not rounded down to
    // a multiple of 8 bytes.
    AluFixture pair;
    Registers out = pair.Run({Ldc(4, 3, 0x8).Set(73, 3, 5), Uldc(6, 3, 0x4).Set(73, 3, 5)}, {}, {{3, bank3}});
    EXPECT_EQ(out[R(4)], 0x80FF0102u);
    EXPECT_EQ(out[R(5)], 0x33333333u);
    EXPECT_EQ(out[UR(6)], 0x22222222u);
    EXPECT_EQ(out[UR(7)], 0x80FF0102u);
}

// Decodes `program` and hands it to a fresh context of `fixture`.
void Attach(AluFixture& fixture, const QarnTest::AmpereProgram& program) {
    // The order matters: the decoder reads the code words through the accessor, and Program has to
    // be stored in the context that Make has just created, since a later Make would replace that
    // context.
    fixture.Accessor.SetCodeWords(program.Words());
    fixture.Make();
    fixture.Context->Program =
        Shader::Decoders::Decoder::DecodeAmpere(fixture.Translator->Definitions, fixture.Accessor, 0);
}

TEST(AmpereMove, RuntimeBanksAreTheProgramsBanks) {
    QarnTest::AmpereProgram program;
    // The banks named here are all different, so each bit of the expected mask can be traced to
    // one instruction, and the absence of bits 7 and 9 shows that the last two constant operands
    // are left out.
    program.Add(AmpereInst(0xa10).Rd(1).Ra(2).Rc(4).Cbuf(3, 0x10));  // IADD3 with c[3]
    program.Add(AmpereInst(0xa02).Rd(2).Cbuf(5, 0x0));               // MOV c[5]
    program.Add(Ldc(3, 1, 0x20));                                    // LDC c[1]
    program.Add(AmpereInst(0xa90).Set(16, 6, 1).Cbuf(7, 0x0));       // uniform IADD3: no bank read
    program.Add(AmpereInst(0xa02).Rd(2).Cbuf(9, 0x0).Bit(91));       // bank in a register: not counted
    // The run-time load itself has bank field 0, which adds nothing to the mask.
    program.Add(Ldc(1, 0, 0).Ra(7).Set(78, 2, 2));
    program.Add(AmpereInst::Exit());
    AluFixture fixture;
    Attach(fixture, program);
    // Bit n of the mask stands for bank n. The second argument is the bank field of the load being
    // translated: 0 adds no bit because bank 0 is never a candidate, while 12 joins the mask
    // although no instruction of the program names it.
    EXPECT_EQ(InstEmit::ARuntimeBanks(*fixture.Context, 0), (1u << 1) | (1u << 3) | (1u << 5));
    EXPECT_EQ(InstEmit::ARuntimeBanks(*fixture.Context, 12), (1u << 1) | (1u << 3) | (1u << 5) | (1u << 12));

    // The selection chain tests the candidates from the lowest bank up.
    fixture.Make();
    // The new context starts without a program, so the code is decoded again; the accessor still
    // holds the words that Attach set.
    fixture.Context->Program =
        Shader::Decoders::Decoder::DecodeAmpere(fixture.Translator->Definitions, fixture.Accessor, 0);
    // Each candidate is loaded unconditionally and a select then keeps it or the previous result.
    // The compared constants differ, so at most one matches, and the initial 0x0 survives when
    // none does. The address is split once, before the chain, and shared by all three loads.
    EXPECT_EQ(fixture.Emit(Ldc(1, 0, 0).Ra(7).Set(78, 2, 2)), "  %0 = ShiftRightU32 r7, 0x10\n"
                                                              "  %1 = Add 0x0, %0\n"
                                                              "  %2 = BitwiseAnd r7, 0xFFFF\n"
                                                              "  %3 = Add %2, 0x0\n"
                                                              "  %4 = ShiftRightU32 %3, 0x2\n"
                                                              "  %5 = ShiftRightU32 %4, 0x2\n"
                                                              "  %6 = BitwiseAnd %4, 0x3\n"
                                                              "  %7 = CompareEqual %1, 0x1\n"
                                                              "  %8 = Load [ConstantBuffer] 0x1, 0x0, %5, %6\n"
                                                              "  %9 = ConditionalSelect %7, %8, 0x0\n"
                                                              "  %10 = CompareEqual %1, 0x3\n"
                                                              "  %11 = Load [ConstantBuffer] 0x2, 0x0, %5, %6\n"
                                                              "  %12 = ConditionalSelect %10, %11, %9\n"
                                                              "  %13 = CompareEqual %1, 0x5\n"
                                                              "  %14 = Load [ConstantBuffer] 0x3, 0x0, %5, %6\n"
                                                              "  %15 = ConditionalSelect %13, %14, %12\n"
                                                              "  r1 = Copy %15\n");

    // Through the evaluator: bank 5 is a candidate, bank 4 is not.
    for (const auto& [bank, expected] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{5, 55}, {4, 0}}) {
        // Only the upper half of R7 is set, so the offset is 0 and word 0 is read. Bank 4 does
        // hold 44, which makes the expected 0 proof that it was not considered.
        AluFixture run;
        // Needed before Run: the load alone names only bank 0, and it is this program's MOV from
        // c[5] that makes bank 5 a candidate.
        Attach(run, program);
        Registers out = run.Run({Ldc(1, 0, 0).Ra(7).Set(78, 2, 2)}, {{R(7), bank << 16}},
                                {{1, {11}}, {3, {33}}, {4, {44}}, {5, {55}}});
        EXPECT_EQ(out[R(1)], expected) << bank;
    }
}

// "nvn2_cs" [0, 0, 0, 0x100, 0x20]: bank-0 bytes [16, 0x30) move to bank 24 at -16, [0x30, 0x100)
// to bank 2 at -0x30 + 288, the rest stays.
TEST(AmpereMove, BankZeroLayoutOfComputeJobs) {
    std::map<int, std::vector<std::uint32_t>> banks;
    for (int bank : {0, 2, 24}) {
        // Each word records its own bank and index, so a loaded value tells exactly where it came
        // from. 0x100 words are 0x400 bytes, enough for the highest offset used, 0x200.
        for (std::uint32_t word = 0; word < 0x100; word++) {
            banks[bank].push_back(static_cast<std::uint32_t>(bank) << 16 | word);
        }
    }
    struct Case {
        const char* Name;
        AmpereInst Inst;
        std::int32_t Register;
        std::uint32_t Expected;  // bank << 16 | word
    };
    // Byte 0x20 lies in the first range: 0x20 - 16 = 0x10, word 4 of bank 24. Byte 0x40 lies in
    // the second: 0x40 - 0x30 + 288 = 0x130, word 0x4C of bank 2. Only a constant offset can be
    // matched against the ranges during translation, so with an address register the load stays in
    // bank 0, even though the register is 0 here and byte 0x20, word 8, is what it reads.
    const Case cases[] = {
        {"ULDC c[0][0x20] reads c[24][0x10]", Uldc(1, 0, 0x20), UR(1), 24u << 16 | 4},
        {"ULDC c[0][0x40] reads c[2][0x130]", Uldc(1, 0, 0x40), UR(1), 2u << 16 | 0x4C},
        {"ULDC c[0][0x200] stays", Uldc(1, 0, 0x200), UR(1), 0x80},
        {"ULDC c[0][0x8] below the layout stays", Uldc(1, 0, 0x8), UR(1), 2},
        {"LDC c[0][0x20] reads c[24][0x10]", Ldc(1, 0, 0x20), R(1), 24u << 16 | 4},
        {"LDC with a register address keeps bank 0", Ldc(1, 0, 0x20).Ra(3), R(1), 8},
        {"ULDC with a uniform-register address keeps bank 0",
         AmpereInst(0xABB).Set(16, 6, 1).Set(24, 6, 2).Cbuf(0, 0x20).Set(73, 3, 4), UR(1), 8},
        {"MOV of the operand c[0][0x40] reads c[2][0x130]", AmpereInst(0xa02).Rd(1).Cbuf(0, 0x40), R(1),
         2u << 16 | 0x4C},
    };
    for (const Case& c : cases) {
        AluFixture fixture;
        // The layout belongs to the accessor and has to be in place before Run translates the
        // instruction.
        fixture.Accessor.AmpereComputeC0Layout = std::vector<std::int32_t>{0, 0, 0, 0x100, 0x20};
        Registers out = fixture.Run({c.Inst}, {}, banks);
        EXPECT_EQ(out[c.Register], c.Expected) << c.Name;
    }

    // The run-time candidates follow the remapping: c[0][0x20] counts as bank 24, c[0][0x40]
    // as bank 2 and c[0][0x200] as bank 0, which is never a candidate.
    QarnTest::AmpereProgram program;
    program.Add(AmpereInst(0xa02).Rd(2).Cbuf(0, 0x20));
    program.Add(AmpereInst(0xa02).Rd(2).Cbuf(0, 0x40));
    program.Add(AmpereInst(0xa02).Rd(2).Cbuf(0, 0x200));
    program.Add(AmpereInst::Exit());
    AluFixture fixture;
    // Set before Attach, so the layout is already there when the program is decoded and its banks
    // are counted.
    fixture.Accessor.AmpereComputeC0Layout = std::vector<std::int32_t>{0, 0, 0, 0x100, 0x20};
    Attach(fixture, program);
    // Bank 1 is present although no instruction names it, because it is always a candidate. Bits 2
    // and 24 come from the remapped operands, which shows that the count uses the bank after
    // remapping and not the encoded field, which is 0 in all three MOVs.
    EXPECT_EQ(InstEmit::ARuntimeBanks(*fixture.Context, 0), (1u << 1) | (1u << 2) | (1u << 24));
}

}  // namespace
