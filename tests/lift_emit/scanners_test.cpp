// The text scanners that the plans rely on: store blocks, register accesses and writes,
// escapes, flag effects and the local-flag rewrite.

#include <gtest/gtest.h>

#include "lift_tool/flag_plan.h"
#include "lift_tool/reg_plan.h"
#include "lift_tool/store_blocks.h"

namespace {

// Feeds single lines of C text to the scanners and checks exactly what they recognise, without an
// emitter or any cross tools. The store scanner splits a block into its parts or refuses it, the
// register scanners report accesses, plain writes and escaping calls, and the flag scanner reports
// what a text reads and defines. The last test applies a hand-made plan to such texts and checks
// the rewritten result. The near misses in the tables matter as much as the matches, as they fix
// where recognition stops.
TEST(StoreParts, AcceptsOnlyTheExactBlockShape) {
    using emit::StoreParts;
    struct Case {
        const char* text;
        // Empty when the text must be refused.
        std::optional<StoreParts> parts;
    };
    // The offset is signed: 0x18ull after a plus gives 24 and after a minus gives -24. Decimal
    // offsets come without a suffix and hexadecimal ones need ull and lowercase digits.
    // 9223372036854775808 is 2^63, one more than int64_t can hold.
    const Case cases[] = {
        {"{ uint64_t ea = c->x[19] + 0x18ull; ST64(ea, c->x[20]); }", StoreParts{"ST64", 19, 24, "c->x[20]"}},
        {"{ uint64_t ea = c->x[19] - 0x18ull; ST64(ea, c->x[20]); }", StoreParts{"ST64", 19, -24, "c->x[20]"}},
        {"{ uint64_t ea = c->x[29] - 32; STP64(ea, c->x[1], c->x[2]); }",
         StoreParts{"STP64", 29, -32, "c->x[1], c->x[2]"}},
        {"{ uint64_t ea = c->x[0] + 24; ST8(ea, (uint32_t)c->x[3]); }", StoreParts{"ST8", 0, 24, "(uint32_t)c->x[3]"}},
        {"{ uint64_t ea = c->x[19] + 0x18; ST64(ea, c->x[20]); }", std::nullopt},     // no ull
        {"{ uint64_t ea = c->x[19] + 0X18ull; ST64(ea, c->x[20]); }", std::nullopt},  // 0X
        {"{ uint64_t ea = c->x[19] + 0x1Aull; ST64(ea, c->x[20]); }", std::nullopt},  // uppercase
        {"{ uint64_t ea = c->sp + 0x10ull; ST64(ea, c->x[1]); }", std::nullopt},      // sp base
        {"{ uint64_t ea = c->x[0] + c->x[1]; ST32(ea, (uint32_t)c->x[3]); }", std::nullopt},
        {"{ uint64_t ea = c->x[1] + 8; ST64(ea, LD64(ea)); }", std::nullopt},         // mentions ea
        {"{ uint64_t ea = c->x[1] + 8; ST64(ea, v); c->x[1] = ea; }", std::nullopt},  // second statement
        {"{ uint64_t ea = c->x[1] + 8; STP64(ea, a, b, d); }", std::nullopt},         // three values
        {"{ uint64_t ea = c->x[1] + 8; LD64(ea, a); }", std::nullopt},
        {"{ uint64_t ea = c->x[1] + 9223372036854775808; ST64(ea, a); }", std::nullopt},  // past int64
        {"{ uint64_t ea = c->x[99999999999] + 8; ST64(ea, a); }", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(emit::store_parts(c.text), c.parts) << c.text;
    EXPECT_EQ(emit::store_bytes("ST16"), 2u);
    // A pair store counts both halves, two of 16 bytes here.
    EXPECT_EQ(emit::store_bytes("STP128"), 32u);
    EXPECT_EQ(emit::store_bytes("LD64"), std::nullopt);
}

TEST(RegScanners, AccessesWritesAndEscapes) {
    EXPECT_EQ(regs::reg_at("c->x[12] + 1", 0)->reg, 12u);
    // The length covers the whole access, the eight characters of c->x[12], so a caller can
    // continue right behind it.
    EXPECT_EQ(regs::reg_at("c->x[12] + 1", 0)->length, 8u);
    // The cast takes ten characters, so the access starts at index 10. sp is reported as register
    // 31.
    EXPECT_EQ(regs::reg_at("(uint32_t)c->sp", 10)->reg, 31u);
    // The name must end after sp; a longer identifier with the same beginning is no access.
    EXPECT_FALSE(regs::reg_at("c->spx", 0));
    EXPECT_FALSE(regs::reg_at("c->x[]", 0));

    struct Case {
        const char* text;
        // Bit n stands for register n, and bit 31 for sp.
        regs::RegSet written;
    };
    // Only a plain = counts as a write, with any blanks before it; == and += do not. In a chained
    // assignment both targets are found, so x7 and x8 are set together.
    const Case cases[] = {
        {"c->x[3] == c->x[4]", 0},
        {"c->x[3]  =  1;", 1u << 3},
        {"c->x[5] += 1;", 0},
        {"c->sp = ea; c->x[1] = (uint64_t)(v);", (1u << 31) | (1u << 1)},
        {"c->x[2]", 0},  // nothing after the access
        {"c->x[7]\t= c->x[8] = 0;", (1u << 7) | (1u << 8)},
    };
    for (const Case& c : cases) EXPECT_EQ(regs::written(c.text), c.written) << c.text;

    // An escape is a call whose whole name is one of the run-time functions and whose first
    // argument is exactly c. The three refusals each break one part: a longer name, another
    // argument and no argument.
    EXPECT_TRUE(regs::escapes("rt_svc(c, 0, 0x10ull);"));
    EXPECT_TRUE(regs::escapes("x; rt_udf(c, 0x10ull); /* m */"));
    EXPECT_FALSE(regs::escapes("my_rt_svc(c, 0);"));
    EXPECT_FALSE(regs::escapes("rt_svc(cpu, 0);"));
    EXPECT_FALSE(regs::escapes("rt_ticks()"));
}

TEST(FlagScanners, EffectsOfLiftedTexts) {
    using flags::Effect;
    struct Case {
        const char* text;
        Effect effect;
    };
    // The first field says whether the text reads flags, the second names the form it defines, so
    // subs64 gives sub64. The conditional compare defines nz, the packed form, because one arm
    // compares and the other stores a constant and no single operation describes both.
    const Case cases[] = {
        {"(void)(subs64(c, c->x[0], 0x3ull));", {false, "sub64"}},
        {"c->x[0] = (uint32_t)(logic32(c, (uint32_t)c->x[1]));", {false, "logic32"}},
        {"c->x[0] = (uint64_t)((COND_EQ(c)) ? c->x[1] : c->x[2]);", {true, std::nullopt}},
        {"c->x[0] = (uint64_t)(adc64(c, c->x[1], c->x[2]));", {true, std::nullopt}},
        {"c->x[0] = (uint64_t)(adcs64(c, c->x[1], c->x[2]));", {true, "nz"}},
        {"if (COND_NE(c)) (void)subs64(c, c->x[0], c->x[1]); else c->nzcv = 0x40000000ull;", {true, "nz"}},
        {"c->x[0] = (uint64_t)(c->nzcv);", {true, std::nullopt}},
        {"c->nzcv = c->x[0] & 0xf0000000ull;", {false, "nz"}},
        {"c->x[0] = (uint64_t)(my_subs64(c, 1, 2));", {false, std::nullopt}},  // not a set call
        {"c->x[0] = 1;", {false, std::nullopt}},
    };
    for (const Case& c : cases) {
        auto e = flags::effect(c.text);
        // Stops before the dereference below, which needs a result that succeeded.
        ASSERT_TRUE(e.ok()) << c.text;
        EXPECT_EQ(*e, c.effect) << c.text;
    }
    // One instruction can carry only one definition, so a second set call is an error that quotes
    // the whole text.
    auto two = flags::effect("subs64(c, a, b); adds64(c, a, b);");
    ASSERT_FALSE(two.ok());
    EXPECT_EQ(two.error(), "several flag definitions in one instruction: subs64(c, a, b); adds64(c, a, b);");
}

TEST(FlagRewrite, ReadAndDefinitionForms) {
    flags::Plan plan;
    // The plan is indexed by instruction: 1 reads the flags directly from a sub64, 2 reads the
    // packed form, and 0 and 3 have no read form.
    plan.reads = {std::nullopt, "sub64", "nz", std::nullopt};
    // Only instruction 0 packs, which is why its rewritten compare is followed by a store to F.nz.
    plan.pack = {true, false, false, false};
    plan.exits.assign(4, std::nullopt);
    struct Case {
        size_t index;
        const char* text;
        const char* out;
    };
    // sbc64 and adcs64 turn into variants that take the carry as an argument, read through CC_CS
    // in the planned form. In the conditional compare both arms store a packed value directly in
    // F.nz, so a later read does not depend on the arm taken.
    const Case cases[] = {
        {0, "(void)(subs64(c, c->x[0], 0x3ull));", "(void)(fsub64(&F, c->x[0], 0x3ull)); F.nz = fnz_sub64(&F);"},
        {1, "c->x[0] = (uint64_t)((COND_NE(c)) ? 1 : 2);", "c->x[0] = (uint64_t)((fc_sub64(&F, CC_NE)) ? 1 : 2);"},
        {1, "c->x[0] = (uint64_t)(sbc64(c, 0ull, c->x[1]));",
         "c->x[0] = (uint64_t)(sbc64f(fc_sub64(&F, CC_CS), 0ull, c->x[1]));"},
        {2, "c->x[0] = (uint64_t)(adcs64(c, c->x[1], c->x[2]));",
         "c->x[0] = (uint64_t)(adcs64f(&F, fc_nz(&F, CC_CS), c->x[1], c->x[2]));"},
        {2, "if (COND_NE(c)) (void)subs64(c, c->x[0], c->x[1]); else c->nzcv = 0x40000000ull;",
         "if (fc_nz(&F, CC_NE)) F.nz = nz_sub64(c->x[0], c->x[1]); else F.nz = 0x40000000ull;"},
        {2, "c->x[0] = (uint64_t)(c->nzcv);", "c->x[0] = (uint64_t)(fnz_nz(&F));"},
        {3, "c->nzcv = c->x[0] & 0xf0000000ull;", "F.nz = c->x[0] & 0xf0000000ull;"},
    };
    for (const Case& c : cases) {
        auto r = flags::rewrite(true, &plan, c.index, c.text);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, c.out);
        EXPECT_EQ(*flags::rewrite(false, &plan, c.index, c.text), c.text);  // context form kept
    }
    // A reader without a read form keeps its context access: refused.
    auto left = flags::rewrite(true, &plan, 3, "c->x[0] = COND_EQ(c);");
    // The read is refused because the local form would otherwise be mixed with a c->nzcv that the
    // function no longer keeps current.
    ASSERT_FALSE(left.ok());
    EXPECT_EQ(left.error(), "flag access left after the rewrite: c->x[0] = COND_EQ(c);");
}

}  // namespace
