// Shared write-mark runs over lifted store blocks.

#include <gtest/gtest.h>

#include "lift_tool/write_marks.h"

namespace {

using lifter::Insn;
using lifter::InsnKind;

Insn op(std::string code) { return lifter::op_insn(std::move(code)); }

// The offset is pasted in with its sign and spelling, so st64(1, "+ 4096", 3) gives "{ uint64_t ea
// = c->x[1] + 4096; ST64(ea, c->x[3]); }".
std::string st64(unsigned base, const char* off, unsigned value) {
    return "{ uint64_t ea = c->x[" + std::to_string(base) + "] " + off + "; ST64(ea, c->x[" + std::to_string(value) +
           "]); }";
}

// One input list with the text expected for each instruction; out needs an entry for every entry
// of in, because the check walks both by the same index.
struct Case {
    const char* name;
    std::vector<Insn> in;
    std::vector<std::string> out;  // codes after the pass
    int64_t runs;
    int64_t stores;
};

// In a shared run the stores change from ST64 to STS64, and the last one gains a single OVL_MARK
// reaching from the lowest byte stored to the end of the highest. Stores that find no partner must
// come back with their text unchanged.
TEST(WriteMarks, RunsOfStoresShareOneMark) {
    const std::string a = st64(29, "+ 0x10ull", 19), b = st64(29, "+ 0x18ull", 20);
    const std::string a_sts = "{ uint64_t ea = c->x[29] + 0x10ull; STS64(ea, c->x[19]); }";
    // Eight-byte stores at 16 and 24 cover bytes 16 to 31, hence offset 16 and length 16. The mark
    // spells the offset in decimal although the stores use hex.
    const std::string b_sts_mark =
        "{ uint64_t ea = c->x[29] + 0x18ull; STS64(ea, c->x[20]); OVL_MARK(c->x[29] + 16, 16); }";
    // Only the kind is set, so the code stays empty, and this case shows that a branch is
    // recognised by kind rather than by text.
    Insn jump;
    jump.kind = InsnKind::b;
    // The span decides at the limit: offsets 0 and 4088 end at 4096 bytes and share a mark, while
    // 0 and 4096 end at 4104 and do not. In the pair case the bytes run from -32 to -8, so the
    // length is 24, and the pair counts as one store of the two.
    const std::vector<Case> cases = {
        {"two stores", {op(a), op(b)}, {a_sts, b_sts_mark}, 1, 2},
        {"a pair and a store below the base",
         {op("{ uint64_t ea = c->x[29] - 32; STP64(ea, c->x[1], c->x[2]); }"), op(st64(29, "- 16", 3))},
         {"{ uint64_t ea = c->x[29] - 32; STS64(ea, c->x[1]); STS64(ea + 8, c->x[2]); }",
          "{ uint64_t ea = c->x[29] - 16; STS64(ea, c->x[3]); OVL_MARK(c->x[29] - 32, 24); }"},
         1,
         2},
        {"a single store keeps its mark", {op(a), op("c->x[0] = 1;")}, {a, "c->x[0] = 1;"}, 0, 0},
        {"span of 4104 bytes",
         {op(st64(1, "+ 0", 2)), op(st64(1, "+ 4096", 3))},
         {st64(1, "+ 0", 2), st64(1, "+ 4096", 3)},
         0,
         0},
        {"span of 4096 bytes",
         {op(st64(1, "+ 0", 2)), op(st64(1, "+ 4088", 3))},
         {"{ uint64_t ea = c->x[1] + 0; STS64(ea, c->x[2]); }",
          "{ uint64_t ea = c->x[1] + 4088; STS64(ea, c->x[3]); OVL_MARK(c->x[1] + 0, 4096); }"},
         1,
         2},
        {"the base assigned", {op(a), op("c->x[29] = c->x[0];"), op(b)}, {a, "c->x[29] = c->x[0];", b}, 0, 0},
        {"the base added to", {op(a), op("c->x[29]  += 16;"), op(b)}, {a, "c->x[29]  += 16;", b}, 0, 0},
        {"the base's address taken", {op(a), op("f(&c->x[29]);"), op(b)}, {a, "f(&c->x[29]);", b}, 0, 0},
        {"a run-time call", {op(a), op("rt_fpcr_sync(c);"), op(b)}, {a, "rt_fpcr_sync(c);", b}, 0, 0},
        {"a branch", {op(a), jump, op(b)}, {a, "", b}, 0, 0},
        {"a compare of the base does not end it",
         {op(a), op("(void)(subs64(c, c->x[29], 0x1ull));"), op(b)},
         {a_sts, "(void)(subs64(c, c->x[29], 0x1ull));", b_sts_mark},
         1,
         2},
        {"a load from the base does not end it",
         {op(a), op("{ uint64_t ea = c->x[29] + 0x8ull; uint64_t v = LD64(ea); c->x[1] = (uint64_t)(v); }"), op(b)},
         {a_sts, "{ uint64_t ea = c->x[29] + 0x8ull; uint64_t v = LD64(ea); c->x[1] = (uint64_t)(v); }", b_sts_mark},
         1,
         2},
        {"another base ends it, and starts the next run",
         {op(a), op(st64(1, "+ 0x0ull", 2)), op(st64(1, "+ 0x8ull", 3))},
         {a, "{ uint64_t ea = c->x[1] + 0x0ull; STS64(ea, c->x[2]); }",
          "{ uint64_t ea = c->x[1] + 0x8ull; STS64(ea, c->x[3]); OVL_MARK(c->x[1] + 0, 16); }"},
         1,
         2},
        {"stores through sp keep their marks",
         {op("{ uint64_t ea = c->sp + 0x10ull; ST64(ea, c->x[1]); }"),
          op("{ uint64_t ea = c->sp + 0x18ull; ST64(ea, c->x[2]); }")},
         {"{ uint64_t ea = c->sp + 0x10ull; ST64(ea, c->x[1]); }",
          "{ uint64_t ea = c->sp + 0x18ull; ST64(ea, c->x[2]); }"},
         0,
         0},
    };
    for (const Case& c : cases) {
        // The pass rewrites its argument in place, so it gets a copy and the table stays constant.
        std::vector<Insn> insns = c.in;
        std::vector<bool> patched(insns.size(), false);
        emit::Stats stats;
        emit::shared_mark_runs(insns, patched, stats);
        for (size_t k = 0; k < insns.size(); ++k) EXPECT_EQ(insns[k].code, c.out[k]) << c.name << " #" << k;
        EXPECT_EQ(stats.get("shared_mark_runs"), c.runs) << c.name;
        EXPECT_EQ(stats.get("shared_mark_stores"), c.stores) << c.name;
    }
    // A patched site between two stores ends the run.
    std::vector<Insn> insns = {op(a), op("c->x[0] = 1;"), op(b)};
    // Fresh counters, so the zero expected below cannot include runs from the table.
    emit::Stats stats;
    // The middle instruction writes only x0, which does not touch the base; the flag at index 1 is
    // what separates the stores.
    emit::shared_mark_runs(insns, {false, true, false}, stats);
    EXPECT_EQ(insns[0].code, a);
    EXPECT_EQ(stats.get("shared_mark_runs"), 0);
}

// What between two stores off x29 ends their run: the base written or its address taken, or a
// stop word outside the flag calls (whose "(c, " and "(c)" are none).
TEST(WriteMarks, WhatEndsARun) {
    // ends is true when this code, placed between the two stores, must keep them from sharing a
    // mark.
    struct Between {
        const char* code;
        bool ends;
    };
    // Many entries are near misses of one another. "<<=" writes the base but "<=" only compares
    // it, x[290] is not x[29], and iff and fora merely begin like keywords. Taking the address of
    // x[2] ends the run too, though it is not the base.
    const Between cases[] = {
        {"c->x[0] = (uint64_t)((COND_EQ(c)) ? c->x[1] : c->x[2]);", false},
        {"c->x[0] = (uint64_t)(adcs64(c, c->x[1], c->x[2]));", false},
        {"c->x[0] = (uint64_t)(logic32(c, (uint32_t)c->x[1]));", false},
        {"c->x[0] = f(c);", true},
        {"c->x[0] = g((c));", true},
        {"c->x[0] = (uint64_t)(adds64(c, h(c, 1), 0));", true},  // a "(c," past the flag call
        {"c->x[0] = (uint64_t)(adds64(c, 1, 2)) + COND_NE(c) + t(c,1);", true},
        {"c->pc = 0x10ull;", true},
        {"c->x[1] = 0; MUSTTAIL", true},
        {"c->x[1] = (uint64_t)(c->x[29] == 0);", false},
        {"c->x[290] = 1; c->x[2] = c->x[29];", false},
        {"c->x[29] <<= 1;", true},
        {"c->x[29]<=1;", false},
        {"c->x[29] ^= 1;", true},
        {"p = &c->x[2];", true},
        {"c->x[029] = 1;", false},  // not the text of the base
        {"wh = c->x[1]; iff = 2; fora = 3;", false},
        {"while (0) {}", true},
        {"c->x[1] = 1; if(c->x[2]) c->x[3] = 0;", true},
        {"__atomic_thread_fence(5);", true},
        {"c->x[3] = rt_ticks();", true},
    };
    const std::string a = st64(29, "+ 0x10ull", 19), b = st64(29, "+ 0x18ull", 20);
    for (const Between& c : cases) {
        // The stores are adjacent, at 16 and 24, so only the code between them can prevent the
        // run.
        std::vector<Insn> insns = {op(a), op(c.code), op(b)};
        emit::Stats stats;
        emit::shared_mark_runs(insns, std::vector<bool>(3, false), stats);
        // A run that ends early leaves two single stores, which count as no shared run, so the
        // total is 0 rather than 1.
        EXPECT_EQ(stats.get("shared_mark_runs"), c.ends ? 0 : 1) << c.code;
    }
}

}  // namespace
