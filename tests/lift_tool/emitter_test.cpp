// Function emission as the job runner relies on it: line shapes, counters, range errors.

#include <gtest/gtest.h>

#include "lift_tool/emitter.h"
#include "lift_tool/text.h"

namespace {

constexpr uint32_t kRet = 0xd65f03c0;
constexpr uint32_t kAdd = 0x91000400;  // add x0, x0, #1

// The words are moved into the image first, so the end has to be computed from m.image and not
// from the parameter. Two words at 0x1000 give an end of 0x1008, one past the last word.
emit::Module module_at(uint64_t base, std::vector<uint32_t> words) {
    emit::Module m;
    m.name = "main";
    m.base = base;
    m.image = std::move(words);
    m.end = base + 4 * m.image.size();
    return m;
}

TEST(Emitter, ZeroLengthRangeHasOnlyTheFallOff) {
    emit::Module m = module_at(0x1000, {kRet});
    emit::Emitter e(m);
    // One word at 0x1000 puts the image end at 0x1004, so this empty range starts exactly on the
    // end and must still be accepted.
    auto fn = e.function(0x1004, 0x1004);
    ASSERT_TRUE(fn.ok()) << fn.error();
    // No starts are listed, so running off the end becomes a trap here, while the next test lists
    // the following address and gets a tail call.
    EXPECT_EQ(fn->lines, (std::vector<std::string>{"void f_1004(RT_CPU c) {", "    FN_ENTER(0x1004ull);",
                                                   "    rt_udf(c, 0x1004ull);", "}"}));
    EXPECT_EQ(e.stats.get("functions"), 1);
    EXPECT_EQ(e.stats.get("instructions"), 0);
    // The call counters are listed even when nothing was called.
    EXPECT_EQ(e.stats.counts.count("external_branches"), 1u);
    // Looking the key up in the map proves that it is present, whatever its value.
    EXPECT_EQ(e.stats.counts.count("setjmp_sites"), 1u);
}

TEST(Emitter, FallOffIntoTheNextFunctionIsATailCall) {
    emit::Module m = module_at(0x1000, {kAdd, kRet, kRet});
    m.starts = {0x1000, 0x1004};
    // An engaged but empty set turns entry hooks off. Left unset, as in the test above, the
    // optional lets FN_ENTER be emitted.
    m.hooks = std::set<uint64_t>{};
    m.local_regs = 0;  // registers stay in the context
    emit::Emitter e(m);
    // The range holds only the add, so control runs off at 0x1004, which is in starts.
    auto fn = e.function(0x1000, 0x1004);
    ASSERT_TRUE(fn.ok()) << fn.error();
    EXPECT_EQ(fn->lines, (std::vector<std::string>{"void f_1000(RT_CPU c) {", "    /* no entry hook */",
                                                   "    c->x[0] = (uint64_t)(c->x[0] + 0x1ull);",
                                                   "    __attribute__((musttail)) return f_1004(c);", "}"}));
    EXPECT_EQ(fn->callees, (std::set<uint64_t>{0x1004}));
}

TEST(Emitter, RangesOutsideTheImageAreErrorsNotReads) {
    emit::Module m = module_at(0x1000, {kRet, kRet});
    emit::Emitter e(m);
    // The image covers 0x1000 up to 0x1008. The pairs start one word early, end one word late, lie
    // wholly outside, and end at the largest address, where further arithmetic on the end could
    // wrap.
    const std::pair<uint64_t, uint64_t> bad[] = {
        {0x0ffc, 0x1004}, {0x1004, 0x100c}, {0x2000, 0x2004}, {0x1000, UINT64_MAX}};
    for (const auto& [start, end] : bad) {
        auto fn = e.function(start, end);
        ASSERT_FALSE(fn.ok()) << std::hex << start;
        EXPECT_NE(fn.error().find("outside the code image"), std::string::npos) << fn.error();
    }
    // Both addresses lie inside the image, so only a check of their order can reject this pair.
    EXPECT_FALSE(e.function(0x1004, 0x1000).ok());  // ends before it starts
}

TEST(Emitter, UnsupportedWordsCountUnderTheirNormalisedMessage) {
    // The key is the text inside the comment with its outer blanks trimmed and each standalone run
    // of exactly eight lowercase hex digits removed. Blanks around a removed run stay, hence the
    // two spaces in "simd  x". Nine digits, capitals, or a run joined to a letter or underscore
    // are kept.
    const std::pair<std::string, std::string> keys[] = {
        {"rt_udf(c, 0x1ull); /* dp_reg 12345678 */", "dp_reg"},
        {"rt_udf(c, 0x1ull); /*   simd 0123abcd x  */", "simd  x"},
        {"rt_udf(c, 0x1ull); /* a-12345678-b */", "a--b"},
        {"rt_udf(c, 0x1ull); /* ldst 123456789 */", "ldst 123456789"},
        {"rt_udf(c, 0x1ull); /* ldst ABCDEF01 */", "ldst ABCDEF01"},
        {"rt_udf(c, 0x1ull); /* x_12345678 g1234567 */", "x_12345678 g1234567"},
    };
    for (const auto& [code, key] : keys) EXPECT_EQ(emit::unsupported_key(code), key) << code;

    // Two eret words (not liftable) at different addresses: one key, two words.
    emit::Module m = module_at(0x1000, {0xd69f03e0, 0xd69f03e0, kRet});
    emit::Emitter e(m);
    auto fn = e.function(0x1000, 0x100c);
    ASSERT_TRUE(fn.ok()) << fn.error();
    EXPECT_EQ(fn->lines[2], "    rt_udf(c, 0x1000ull); /* branch reg opc */");
    EXPECT_EQ(e.stats.get("traps"), 2);
    EXPECT_EQ(e.stats.get("unsupported"), 2);
    EXPECT_EQ(e.unsupported.counts, (std::map<std::string, int64_t, std::less<>>{{"branch reg opc", 2}}));
}

TEST(Text, LossyUtf8ReplacesEachIllFormedPiece) {
    // Some literals are split because a hex escape takes in as many hex digits as follow, so a "b"
    // directly after \xff would become part of the escape.
    const std::pair<std::string, std::string> cases[] = {
        {"main_0001.c", "main_0001.c"},
        {"\xc3\xa9", "\xc3\xa9"},
        {"a\xff"
         "b",
         "a\xef\xbf\xbd"
         "b"},
        {"\xe2\x82"
         "x",
         "\xef\xbf\xbd"
         "x"},                                                     // truncated sequence: one replacement
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate: lead byte alone is ill-formed
        {"\xf0\x9f\x98", "\xef\xbf\xbd"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(job::lossy_utf8(in), out);
}

}  // namespace
