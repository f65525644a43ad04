/*
 * Tests how Ampere instruction words become operands, and which texts the emitter helpers fail
 * with. Each test encodes an instruction with AmpereInst, decodes it through AmpereTable::GetOp
 * into the context's CurrentOp, and then calls the InstEmit helpers on that context. Results are
 * compared as short strings, built by the fixture for operand descriptions and by IrDumper for
 * emitted values. The fixture keeps one context per test, so the op decoded last is the current
 * one. The constant buffer 0 cases build their own fixtures, because each needs its own layout.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "shader/decoders/AmpereTable.h"
#include "shader/instructions/InstEmitAmpere.h"
#include "shader/translator/TranslatorException.h"
#include "support/AmpereEncoder.h"
#include "support/EmitFixture.h"
#include "support/IrDump.h"

namespace {

namespace Shader = Vesmorn::Graphics::Shader;
namespace InstEmit = Shader::Instructions::InstEmit;
using QarnTest::AmpereInst;
using Shader::FailureKind;
using Shader::TranslatorException;
using Shader::Decoders::AmpereTable;
using Shader::Decoders::ASrc;

class AmpereOperands : public ::testing::Test {
protected:
    EmitTest::EmitFixture Fixture;

    // The context is made on first use and then shared, so each call replaces CurrentOp for every
    // reference handed out earlier. Call it again before checking anything that depends on another
    // instruction or address.
    Shader::Translation::EmitterContext& Current(const AmpereInst& inst, std::uint64_t address = 0) {
        if (!Fixture.Context) {
            Fixture.MakeContext();
        }
        Fixture.Context->CurrentOp = AmpereTable::GetOp(address, inst.Low(), inst.High());
        return *Fixture.Context;
    }

    // Writes registers as r2, uniform registers as ur2, immediates in hex after # and constants as
    // c1[0x10], with - for negation and | for absolute value added at the end. Constants are
    // handled first because the prefix array is indexed by Kind and has entries for the other
    // three kinds only.
    std::string Text(const ASrc& src) {
        if (src.Kind == ASrc::KindConstant) {
            return fmt::format("c{}[0x{:x}]{}{}", src.Slot, src.Value, src.Neg ? "-" : "", src.Abs ? "|" : "");
        }
        static const char* const kinds[] = {"r", "ur", "#"};
        return fmt::format("{}{}{}{}", kinds[src.Kind],
                           src.Kind == ASrc::KindImmediate ? fmt::format("0x{:x}", src.Value)
                                                           : std::to_string(src.Value),
                           src.Neg ? "-" : "", src.Abs ? "|" : "");
    }

    // Puts the three sources before the slash and entry 1 of ASecond after it, so one string
    // checks both helpers on the same instruction.
    std::string Srcs(const AmpereInst& inst, bool uniform, bool neg = true, bool abs = true) {
        auto& context = Current(inst);
        const auto srcs = InstEmit::AAluSrcs(context, inst.Low(), inst.High(), uniform, neg, abs);
        const auto second = InstEmit::ASecond(context, inst.Low(), inst.High(), uniform, neg, abs);
        return Text(srcs[0]) + " " + Text(srcs[1]) + " " + Text(srcs[2]) + " / " + Text(second[1]);
    }

    // The failure message of running `action`, or "" when it does not fail.
    template <class F>
    std::string Failure(F action, FailureKind kind = FailureKind::NotSupported) {
        // A wrong failure kind is reported, yet the message is still returned for the caller to
        // compare. Exceptions of other types are not caught here.
        try {
            action();
        } catch (const TranslatorException& e) {
            EXPECT_EQ(e.Kind(), kind) << e.Message();
            return e.Message();
        }
        return "";
    }
};

// Operands A = 2, Rb = 3 (or UR3), C = 4, immediate 0x00000300 | 3, constant bank 1 offset 0x10.
AmpereInst Alu(std::uint32_t base, unsigned form) {
    // Bits 32 to 63 are cleared before Rb and the constant fields are written, since those live in
    // that range; clearing later would wipe them.
    return AmpereInst(base).Form(form).Ra(2).Rc(4).Set(32, 32, 0).Rb(3).Cbuf(1, 0x10);
}

TEST_F(AmpereOperands, FormsOrderTheOperands) {
    // Bits 32..63 hold Rb = 3 and the constant fields: the immediate reads all of them.
    const std::uint32_t imm = static_cast<std::uint32_t>(Alu(0x010, 1).Low() >> 32);
    const std::string i = fmt::format("#0x{:x}", imm);
    struct Case {
        unsigned Form;
        bool Uniform;
        std::string Expected;
    };
    // The part after the slash follows the operand that is not Rc. In form 2 the immediate is
    // third among the sources, but ASecond still returns it in entry 1.
    const std::vector<Case> cases = {
        {1, false, "r2 r3 r4 / r3"},
        {2, false, "r2 r4 " + i + " / " + i},
        {3, false, "r2 r4 c1[0x10] / c1[0x10]"},
        {4, false, "r2 " + i + " r4 / " + i},
        {5, false, "r2 c1[0x10] r4 / c1[0x10]"},
        {6, false, "r2 ur3 r4 / ur3"},
        {7, false, "r2 r4 ur3 / ur3"},
        {1, true, "ur2 ur3 ur4 / ur3"},
        {2, true, "ur2 ur4 " + i + " / " + i},
        {4, true, "ur2 " + i + " ur4 / " + i},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Srcs(Alu(c.Uniform ? 0x090 : 0x010, c.Form), c.Uniform), c.Expected)
            << "form " << c.Form << (c.Uniform ? " uniform" : "");
    }
    // Uniform registers are six bits wide: bits 30..31 and 38..39 do not belong to them.
    EXPECT_EQ(Srcs(AmpereInst(0x090).Form(1).Ra(0xC2).Rb(0xC3).Rc(0xC4), true), "ur2 ur3 ur4 / ur3");
}

TEST_F(AmpereOperands, ModifiersOnlyWhereAllowed) {
    // All the modifier bits are set at once, so the three results below differ only through the
    // neg and abs arguments.
    AmpereInst inst = Alu(0x010, 1).Bit(72).Bit(73).Bit(62).Bit(63).Bit(74).Bit(75);
    EXPECT_EQ(Srcs(inst, false), "r2-| r3-| r4-| / r3-|");
    EXPECT_EQ(Srcs(inst, false, true, false), "r2- r3- r4- / r3-");
    EXPECT_EQ(Srcs(inst, false, false, false), "r2 r3 r4 / r3");
    AmpereInst cbuf = Alu(0x010, 5).Bit(63).Bit(62);
    EXPECT_EQ(Srcs(cbuf, false), "r2 c1[0x10]-| r4 / c1[0x10]-|");
    // Immediates never carry modifiers.
    AmpereInst imm = AmpereInst(0x010).Form(4).Ra(2).Rc(4).Imm32(0xC0000001u);
    // Bits 30 and 31 of this immediate land on instruction bits 62 and 63, which act as modifiers
    // in the constant case above. Here they must stay part of the number.
    EXPECT_EQ(Srcs(imm, false), "r2 #0xc0000001 r4 / #0xc0000001");
}

TEST_F(AmpereOperands, Refusals) {
    const AmpereInst form0 = Alu(0x010, 0).Rd(9);
    EXPECT_EQ(Failure([&] { Srcs(form0, false); }),
              fmt::format("Ampere 010 at 0x0: ALU form 0 ({:016x}{:016x})", form0.High(), form0.Low()));
    // The message shows the full 12-bit opcode, not the base: 0x090 with form 3 in bits 9 to 11 is
    // 0x690.
    const AmpereInst uniform3 = Alu(0x090, 3);
    EXPECT_EQ(Failure([&] {
                  auto& context = Current(uniform3, 0x1a0);
                  (void)InstEmit::AAluSrcs(context, uniform3.Low(), uniform3.High(), true, true, true);
              }),
              fmt::format("Ampere 690 at 0x1a0: uniform ALU form 3 ({:016x}{:016x})", uniform3.High(), uniform3.Low()));
    // Together with form 3 above, these are the forms refused for uniform instructions, which
    // leaves 1, 2 and 4.
    for (unsigned form : {5u, 6u, 7u, 0u}) {
        EXPECT_NE(Failure([&] { Srcs(Alu(0x090, form), true); }).find(fmt::format("uniform ALU form {} (", form)),
                  std::string::npos);
    }
    const AmpereInst bankInUniform = Alu(0x010, 5).Bit(91);
    EXPECT_EQ(Failure([&] { Srcs(bankInUniform, false); }),
              fmt::format("Ampere a10 at 0x0: constant buffer operand with its bank in a uniform register "
                          "({:016x}{:016x})",
                          bankInUniform.High(), bankInUniform.Low()));

    // 0x12 is not a multiple of 4. The lambda both builds the operand and reads it, so the check
    // does not depend on which of the two steps throws.
    const AmpereInst unaligned = Alu(0x010, 5).Cbuf(3, 0x12);
    EXPECT_NE(Failure([&] {
                  auto& context = Current(unaligned);
                  InstEmit::AGet(context,
                                 InstEmit::ACbufOperand(context, unaligned.Low(), unaligned.High(), false, false));
              }).find(": unaligned constant buffer operand ("),
              std::string::npos);
    EXPECT_NE(Failure([&] {
                  auto& context = Current(Alu(0x010, 1));
                  ASrc src;
                  src.Value = 5;
                  src.Abs = true;
                  InstEmit::AInt(context, src);
              }).find(": integer absolute value modifier ("),
              std::string::npos);
}

TEST_F(AmpereOperands, FailureTexts) {
    // RET in the main function: the low word is just the opcode.
    auto& context = Current(AmpereInst(0x950ull, 0ull), 0x1a0);
    // AFail returns the exception instead of throwing it. The text holds the opcode, the address,
    // the reason and then the instruction in hex, high word first.
    EXPECT_EQ(InstEmit::AFail(context, "RET in the main function").Message(),
              "Ampere 950 at 0x1a0: RET in the main function (00000000000000000000000000000950)");
    EXPECT_EQ(InstEmit::AFail(context, "x").Kind(), FailureKind::NotSupported);

    // Decoding an unknown opcode still yields an op with an emitter that can be called; the
    // failure comes when that emitter runs.
    const AmpereInst unknown(0x00000000000000001ull, 0x00ffee0000000000ull);
    EXPECT_EQ(Failure([&] {
                  auto& c = Current(unknown, 0x40);
                  c.CurrentOp.Emitter(c);
              }),
              "Ampere instruction 001 at 0x40 (00ffee00000000000000000000000001) is not implemented");
    // A placeholder names its emitter.
    EXPECT_NE(Failure([&] { InstEmit::APending(Current(AmpereInst(0x221)), "AFadd"); }, FailureKind::NotImplemented)
                  .find("AFadd"),
              std::string::npos);
}

// Region starts are inclusive and ends exclusive: with the long layout, offset 47 is still in the
// first region and gives 31, while 48 opens the next and gives 528. The last region begins at
// offset 288 of bank 2, so 200 becomes 200 - 192 + 288 = 296. Offsets below 16 or past the last
// bound, other banks, and layouts of four entries or none leave the address unchanged.
TEST_F(AmpereOperands, MapC0Regions) {
    struct Case {
        const char* Name;
        std::vector<std::int32_t> Layout;  // empty: the job has none
        std::int32_t Bank, Offset, NewBank, NewOffset;
    };
    // Layout [1, 2, 3, 0x400, 20, 4, 5]: a = 48, b = 64, c = 96, d = 120, e = 152, f = 192, g = 0x400.
    const std::vector<std::int32_t> l = {1, 2, 3, 0x400, 20, 4, 5};
    const std::vector<Case> cases = {
        {"all bounds 16, g 0", {0, 0, 0, 0, 0}, 0, 0x20, 0, 0x20},
        {"last region [16, 0x100)", {0, 0, 0, 0x100, 0}, 0, 0x20, 2, 0x130},
        {"end of last region", {0, 0, 0, 0x100, 0}, 0, 0x100, 0, 0x100},
        {"below 16", l, 0, 12, 0, 12},
        {"first region", l, 0, 16, 24, 0},
        {"first region end", l, 0, 47, 24, 31},
        {"a..b", l, 0, 48, 0, 528},
        {"b..c", l, 0, 64 + 8, 0, 784 + 8},
        {"c..d", l, 0, 100, 2, 36},
        {"d..e", l, 0, 120, 2, 360},
        {"e..f", l, 0, 160, 2, 1384 + 8},
        {"f..g", l, 0, 200, 2, 296},
        {"past g", l, 0, 0x400, 0, 0x400},
        {"other bank", l, 1, 48, 1, 48},
        {"short layout", {1, 2, 3, 4}, 0, 48, 0, 48},
        {"no layout", {}, 0, 48, 0, 48},
        {"huge values do not overflow",
         {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
         0,
         0x20,
         24,
         0x10},
    };
    for (const Case& c : cases) {
        // A fresh fixture for each case stops one layout from reaching the next, and the layout is
        // set before the context is made.
        EmitTest::EmitFixture fixture;
        if (!c.Layout.empty()) {
            fixture.Accessor.AmpereComputeC0Layout = c.Layout;
        }
        auto& context = fixture.MakeContext();
        const InstEmit::ACbufAddress mapped = InstEmit::AMapC0(context, c.Bank, c.Offset);
        EXPECT_EQ(mapped.Bank, c.NewBank) << c.Name;
        EXPECT_EQ(mapped.Offset, c.NewOffset) << c.Name;
    }
    // The constant operand goes through the remapping.
    EmitTest::EmitFixture fixture;
    fixture.Accessor.AmpereComputeC0Layout = std::vector<std::int32_t>{0, 0, 0, 0x100, 0};
    auto& context = fixture.MakeContext();
    // 0xA10 is base 0x010 in form 5, the constant form. Bank 0 offset 0x20 must come out as bank 2
    // offset 0x130, the same result as the direct AMapC0 case.
    const AmpereInst inst = AmpereInst(0xA10).Cbuf(0, 0x20);
    context.CurrentOp = AmpereTable::GetOp(0, inst.Low(), inst.High());
    const ASrc src = InstEmit::ACbufOperand(context, inst.Low(), inst.High(), false, false);
    EXPECT_EQ(src.Slot, 2u);
    EXPECT_EQ(src.Value, 0x130u);
}

TEST_F(AmpereOperands, GetAndGetHigh) {
    auto& context = Current(AmpereInst(0x010));
    auto make = [](std::uint32_t kind, std::uint32_t value, std::uint32_t slot = 0) {
        ASrc src;
        src.Kind = kind;
        src.Value = value;
        src.Slot = slot;
        return src;
    };
    struct Case {
        ASrc Src;
        const char* Low;
        const char* High;
    };
    // The high half of a register is the next register, except that 254 and uniform 62 are
    // followed by the zero register and give 0. Immediates are sign-extended, so 0x80000000 has
    // 0xFFFFFFFF above it. A constant's byte offset becomes a word index: 0x18 is word 6, with
    // word 7 as its high half.
    const std::vector<Case> cases = {
        {make(ASrc::KindRegister, 4), "r4", "r5"},
        {make(ASrc::KindRegister, 254), "r254", "0x0"},
        {make(ASrc::KindRegister, 255), "0x0", "0x0"},
        {make(ASrc::KindUniformRegister, 61), "ur61", "ur62"},
        {make(ASrc::KindUniformRegister, 62), "ur62", "0x0"},
        {make(ASrc::KindUniformRegister, 63), "0x0", "0x0"},
        {make(ASrc::KindImmediate, 0x80000000u), "0x80000000", "0xFFFFFFFF"},
        {make(ASrc::KindImmediate, 0x7FFFFFFFu), "0x7FFFFFFF", "0x0"},
        {make(ASrc::KindConstant, 0x18, 3), "cb3[6]", "cb3[7]"},
        // The high word of an unaligned constant has no alignment check.
        {make(ASrc::KindConstant, 0x1A, 3), "", "cb3[7]"},
    };
    for (const Case& c : cases) {
        TestSupport::IrDumper dumper;
        if (*c.Low != '\0') {
            EXPECT_EQ(dumper.Operand(InstEmit::AGet(context, c.Src)), c.Low) << c.Low;
        }
        EXPECT_EQ(dumper.Operand(InstEmit::AGetHigh(context, c.Src)), c.High) << c.High;
        // Compares both directions: IsZeroReg must hold for register 255 and uniform 63 and for no
        // other case. The Kind test keeps an immediate from counting as a zero register.
        EXPECT_TRUE(c.Src.IsZeroReg() == (std::string(c.Low) == "0x0" && c.Src.Kind < ASrc::KindImmediate));
    }
    // AInt negates with an integer negation.
    ASrc negated = make(ASrc::KindRegister, 7);
    negated.Neg = true;
    // The earlier cases may have added operations to this shared context, so the count is saved
    // and only what AInt appends is dumped.
    const std::size_t before = context.Operations.size();
    InstEmit::AInt(context, negated);
    ASSERT_EQ(context.Operations.size(), before + 1);
    EXPECT_EQ(TestSupport::DumpOperations({context.Operations.data() + before, 1}), "  %0 = Negate r7\n");
}

TEST_F(AmpereOperands, RdAndUniform) {
    // The same field is cut to six bits for uniform instructions, so 0xFF gives 63 there and 255
    // otherwise. Each is the zero register of its own file.
    const AmpereInst inst = AmpereInst(0x090).Rd(0xFF);
    EXPECT_EQ(InstEmit::ARd(inst.Low(), inst.High(), true), 63u);
    EXPECT_EQ(InstEmit::ARd(inst.Low(), inst.High(), false), 255u);
    EXPECT_TRUE(InstEmit::AUniform(Current(inst)));
    EXPECT_FALSE(InstEmit::AUniform(Current(AmpereInst(0x010))));
}

}  // namespace
