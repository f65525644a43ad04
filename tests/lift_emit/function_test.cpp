// Function emission over assembled code: flag plan, register plan, patches and caves, the
// successor graph, the temporary-register analysis and jump tables.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

#include "lift_tool/emitter.h"
#include "support.h"

namespace {

using namespace lift_emit_test;

// Assembles short AArch64 sources, describes them in a Module and checks what an Emitter makes of
// them: C text, counters in stats, error strings, successor lists and the answers of reads_temps.
// A test changes the Module first (starts, patches, resolved tables, register options) and then
// builds the Emitter that it questions. Literal addresses in the expected text count from 0x10000,
// where code assembled without an explicit base starts. The emitted lines are joined with a
// newline after each, so an expected string that ends in a newline also pins the end of its line.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// The member function emit does not hide the namespace emit: lookup of a name in front of ::
// ignores functions, so emit::Emitter still resolves inside the tests.
class Emit : public testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running, so the bodies may call assemble
    // without asking for the tools themselves.
    void SetUp() override {
        if (!have_cross_tools()) GTEST_SKIP() << "the AArch64 cross tools are not installed";
    }
    // Emits the function from symbol `from` to `to` of the code.
    std::string emit(emit::Emitter& e, const Code& code, const std::string& from, const std::string& to) {
        auto fn = e.function(code.at(from), code.at(to));
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void. After a
        // failure the caller gets an empty string: its checks for absent text then hold trivially,
        // but the failure is already recorded here.
        EXPECT_TRUE(fn.ok()) << fn.error();
        return fn.ok() ? joined(fn->lines) : std::string();
    }
};

TEST_F(Emit, FlagPlanForms) {
    struct Case {
        const char* name;
        const char* source;
        // Substrings that the emitted text must contain; absent below lists those it must not
        // contain, and counters the exact values expected in stats. An empty counters map has a
        // meaning of its own, see the end of the loop.
        std::vector<std::string> present;
        std::vector<std::string> absent;
        std::map<std::string, int64_t> counters;
    };
    // Each source defines f and end, and may define g as a second function. In the case with two
    // forms, one path reaches label 2 from an adds and the other from a tst, so no single direct
    // form fits the b.eq; both paths pack into F.nz and the test reads that. In the tail branch
    // case the b.eq to g leaves the function with live flags, so c->nzcv is stored there but not
    // at the ret.
    const Case cases[] = {
        {"entry flags read by the first test",
         "f: b.eq 1f\n ret\n1: ret\nend: ret",
         {"    Flags F = {.nz = c->nzcv};", "if (fc_nz(&F, CC_EQ))"},
         {},
         {{"flag_entry_functions", 1}, {"flag_entry_reads", 1}, {"flag_reads_packed", 1}}},
        {"a discarded compare read directly",
         "f: cmp x0, #3\n b.ne 1f\n ret\n1: ret\nend: ret",
         {"    Flags F = {0};", "(void)(fsub64(&F, x0, 0x3ull));", "if (fc_sub64(&F, CC_NE))"},
         {"c->nzcv"},
         {{"flag_reads_direct", 1}, {"flag_entry_functions", 0}, {"flag_publishing_exits", 0}}},
        {"two forms reaching one test pack",
         "f: cbz x0, 1f\n adds x1, x1, x2\n b 2f\n1: tst x1, #1\n2: b.eq 3f\n ret\n3: ret\nend: ret",
         {"F.nz = fnz_add64(&F);", "F.nz = fnz_logic64(&F);", "fc_nz(&F, CC_EQ)"},
         {},
         {{"flag_reads_packed", 1}, {"flag_entry_reads", 0}}},
        {"a test after a call",
         "f: cmp x0, #1\n bl g\n b.eq 1f\n ret\n1: ret\ng: ret\nend: ret",
         {"fc_nz(&F, CC_EQ)"},
         {},
         {{"flag_reads_after_call", 1}, {"flag_reads_packed", 1}}},
        {"a return publishes nothing, a tail branch does",
         "f: cmp x0, #1\n b.eq g\n ret\ng: ret\nend: ret",
         {"c->nzcv = fnz_sub64(&F); __attribute__((musttail)) return f_", "    return;"},
         {"c->nzcv = fnz_sub64(&F); return;"},
         {{"flag_publishing_exits", 1}}},
        {"a dead reader reads the packed form",
         "f: ret\n b.eq f\nend: ret",
         {"fc_nz(&F, CC_EQ)"},
         {"Flags F = {.nz"},
         {{"flag_reads_packed", 1}, {"flag_entry_functions", 0}}},
        {"no flag access, no flag local", "f: add x0, x0, #1\n ret\nend: ret", {}, {"Flags F"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Code code = assemble(c.source);
        emit::Module m = module_of(code, {"f", "end"});
        // A source with g needs it registered as a function start. start_list is the vector form
        // of the starts set and has to be rebuilt after each change to the set, before the Emitter
        // is built.
        if (code.symbols.count("g")) {
            m.starts.insert(code.at("g"));
            m.start_list.assign(m.starts.begin(), m.starts.end());
        }
        emit::Emitter e(m);
        // With g present the emitted range stops at g, so a branch to g leaves the function
        // instead of becoming a goto.
        const std::string to = code.symbols.count("g") ? "g" : "end";
        const std::string text = emit(e, code, "f", to);
        for (const std::string& p : c.present) EXPECT_TRUE(has(text, p)) << p << "\n" << text;
        for (const std::string& a : c.absent) EXPECT_FALSE(has(text, a)) << a << "\n" << text;
        for (const auto& [name, value] : c.counters) EXPECT_EQ(e.stats.get(name), value) << name;
        // Looks into the map itself: without flag access the counter must not exist at all, which
        // is stricter than a value of zero.
        if (c.counters.empty()) {
            EXPECT_EQ(e.stats.counts.count("local_flag_functions"), 0u);
        }
    }
}

TEST_F(Emit, RegisterLocalsByUseAndOptions) {
    // x0 and x1 five uses each, sp three.
    const Code code =
        assemble("f: add x0, x0, x1\n add x1, x0, x1\n add x0, x1, x0\n mov x1, sp\n add sp, sp, #16\n ret\nend: ret");
    emit::Module m = module_of(code, {"f"});
    emit::Emitter e(m);
    std::string text = emit(e, code, "f", "end");
    EXPECT_TRUE(has(text, "    uint64_t x0 = c->x[0], x1 = c->x[1], sp_ = c->sp;\n")) << text;
    // The single ret stores all three locals back to the context, and these three stores are the
    // three reg_spills expected below.
    EXPECT_TRUE(has(text, "    c->x[0] = x0; c->x[1] = x1; c->sp = sp_; return;")) << text;
    EXPECT_EQ(e.stats.get("local_reg_functions"), 1);
    EXPECT_EQ(e.stats.get("reg_spills"), 3);

    // Only callee-saved registers used often enough; none at all.
    const Code saved =
        assemble("f: add x19, x19, x19\n add x20, x20, x0\n add x0, x0, x0\n add x0, x0, x0\n ret\nend: ret");
    emit::Module ms = module_of(saved, {"f"});
    ms.local_regs = 0;
    // x19 has three uses and just reaches the limit; x20 has two and misses it. x0 has seven, but
    // local_regs of 0 leaves no local for registers that are not callee-saved.
    ms.saved_min_uses = 3;
    emit::Emitter es(ms);
    text = emit(es, saved, "f", "end");
    EXPECT_TRUE(has(text, "    uint64_t x19 = c->x[19];\n")) << text;
    // Zero switches the callee-saved locals off; it does not mean that any number of uses is
    // enough.
    ms.saved_min_uses = 0;
    emit::Emitter none(ms);
    text = emit(none, saved, "f", "end");
    EXPECT_FALSE(has(text, "uint64_t x")) << text;
    EXPECT_EQ(none.stats.get("local_reg_functions"), 0);
    EXPECT_EQ(none.stats.get("reg_spills"), 0);
}

TEST_F(Emit, RegisterStoresAndReloadsAroundCallsAndEscapes) {
    // With f at 0x10000 the bl is at 0x10008, so its return address is 0x1000c; the svc is at
    // 0x10010 and g at 0x1001c. Adding or removing an instruction shifts these literals in the
    // expected text.
    const Code code =
        assemble("f: add x19, x19, #1\n add x0, x0, x19\n bl g\n add x0, x0, x19\n svc #0\n add x0, x0, x19\n ret\n"
                 "g: ret\nend: ret");
    emit::Module m = module_of(code, {"f", "g"});
    // Both x0 and x19 get locals here, one of each kind, so that a single call shows the
    // difference between a register the callee may change and one it preserves.
    m.local_regs = 2;
    emit::Emitter e(m);
    const std::string text = emit(e, code, "f", "g");
    // Dirty locals stored before the call; after it only x0 is reloaded (x19 is callee-saved).
    EXPECT_TRUE(has(text, "c->x[30] = 0x1000cull; c->x[0] = x0; c->x[19] = x19; f_1001c(c); x0 = c->x[0];\n")) << text;
    // An escaping statement stores what is dirty and reloads every local.
    EXPECT_TRUE(has(text, "    c->x[0] = x0; rt_svc(c, 0, 0x10010ull); x0 = c->x[0]; x19 = c->x[19];\n")) << text;
    // Nothing dirty since the svc but x0.
    EXPECT_TRUE(has(text, "    c->x[0] = x0; return;\n")) << text;
}

// The patch rules: lifted alternatives that function emission refuses.
TEST_F(Emit, PatchAndCaveErrors) {
    // The w_ labels behind end are never emitted as code of f. They only supply encodings, and
    // their branches are written relative to the dot, so they keep their distance wherever the
    // word is placed.
    const Code code = assemble(
        "f: cmp x0, #1\nsite: add x0, x0, #1\n ret\nbsite: bl g\nrsite: ret\nbcsite: b.eq f\ng: ret\nend: ret\n"
        "w_b: b .+8\nw_br: br x1\nw_bl: bl .+4\nw_nop: nop\nw_cmp: cmp x1, #2\nw_csel: csel x0, x1, x2, eq\n"
        "w_udf: udf #0\nw_beq: b.eq .+8\n");
    // at gives the address of a label, while w gives the instruction word assembled there.
    auto at = [&](const char* s) { return code.at(s); };
    auto w = [&](const char* s) { return code.word(s); };
    using Alts = std::vector<std::pair<size_t, emit::Alt>>;
    // An Alt without an address holds words that replace the instruction in place; one with an
    // address is a cave whose words are decoded from that address on.
    auto words = [](std::vector<uint32_t> ws) { return emit::Alt{std::nullopt, std::move(ws)}; };
    auto cave = [](uint64_t a, std::vector<uint32_t> ws) { return emit::Alt{a, std::move(ws)}; };
    // Lies outside the assembled code, which works because the cave's words come from the Alt and
    // are not read from the module.
    const uint64_t cave_at = 0x20000;
    struct Case {
        const char* site;
        // The number in each pair is the patch set, the index that the emitted code uses in
        // rt_patch_on.
        Alts alts;
        std::string error;
    };
    // The first case fails because a nop follows the b; as the last word a b is accepted, as the
    // later tests show. udf #0 encodes as 00000000 and is the second cave word, hence the address
    // 0x20004. The add at site writes no flags, so replacing it with a cmp makes the two ways
    // through the site disagree about the flags.
    const std::vector<Case> cases = {
        {"site",
         {{0, words({w("w_b"), w("w_nop")})}},
         fmt::format("{:#x}: replacement word {:08x} is a b", at("site"), w("w_b"))},
        {"site",
         {{0, words({w("w_br")})}},
         fmt::format("{:#x}: replacement word {:08x} is a br", at("site"), w("w_br"))},
        {"site",
         {{0, cave(cave_at, {w("w_nop"), w("w_cmp")})}},
         fmt::format("{:#x}: the cave at 0x20000 does not end in a b or a ret", at("site"))},
        {"site",
         {{0, cave(cave_at, {w("w_nop"), w("w_udf"), w("w_b")})}},
         fmt::format("{:#x}: cave word 00000000 at 0x20004 is a trap", at("site"))},
        {"site", {{0, cave(cave_at, {})}}, fmt::format("{:#x}: the cave at 0x20000 has no words", at("site"))},
        {"site",
         {{0, cave(cave_at, {w("w_b")})}, {0, cave(cave_at + 0x100, {w("w_b")})}},
         fmt::format("{:#x}: two caves for patch set 0", at("site"))},
        {"rsite", {{0, words({w("w_nop")})}}, fmt::format("{:#x}: patched instruction is a ret", at("rsite"))},
        {"site",
         {{0, words({w("w_cmp"), w("w_csel")})}},
         fmt::format("{:#x}: several flag-using words in one alternative", at("site"))},
        {"site", {{0, words({w("w_cmp")})}}, fmt::format("{:#x}: the alternatives write different flags", at("site"))},
        {"bsite", {{0, words({w("w_csel")})}}, fmt::format("{:#x}: a patched call that uses flags", at("bsite"))},
        {"bcsite", {{0, cave(cave_at, {w("w_b")})}}, fmt::format("{:#x}: a cave site over a bcond", at("bcsite"))},
    };
    for (const Case& c : cases) {
        // A new Module for each case, so that exactly one patched site can be the cause of the
        // error.
        emit::Module m = module_of(code, {"f", "g"});
        m.patches[code.at(c.site)] = c.alts;
        emit::Emitter e(m);
        // The range from f to g covers the sites of all cases, so the error arises during an
        // ordinary emission and not from a direct query of the patch.
        auto fn = e.function(code.at("f"), code.at("g"));
        // Stops the test here, since error() has a meaning only for a result that failed.
        ASSERT_FALSE(fn.ok()) << c.error;
        EXPECT_EQ(fn.error(), c.error);
    }
    // Accepted: a single bl; a cave of op, bcond and b; a word holding a pc-relative branch is
    // decoded at the site.
    emit::Module m = module_of(code, {"f", "g"});
    m.patches[code.at("site")] = {{1, words({w("w_bl")})}, {2, cave(cave_at, {w("w_nop"), w("w_beq"), w("w_b")})}};
    emit::Emitter e(m);
    auto alts = e.replacements(code.at("site"));
    ASSERT_TRUE(alts.ok()) << alts.error();
    // The bl .+4 was assembled elsewhere; decoded at the site, it must point to the site plus 4.
    EXPECT_EQ(alts->at(0).insns[0].target.addr, code.at("site") + 4);
    // One cave among the alternatives is enough to make it a cave site, although set 1 replaces
    // the word in place.
    EXPECT_TRUE(e.cave_site(code.at("site")));
}

// Fault: an alternative that defines the flags and then branches out must publish its own
// definition, not the one from before the site.
TEST_F(Emit, PatchAlternativeBranchingOutPublishesItsFlags) {
    // The cmp before the site defines flags of the sub64 form, the adds at the site and in the
    // alternative those of the add64 form. This lets the text show which definition was published.
    const Code code = assemble("f: cmp x0, #0\nsite: adds x1, x1, x2\n csel x0, x1, x0, cs\n ret\nend: ret\n"
                               "w_adds: adds x1, x1, x3\nw_out: b .+0x1000");
    emit::Module m = module_of(code, {"f"});
    // The second word branches 0x1000 bytes ahead, well past end, so the alternative leaves the
    // function right after its own adds.
    m.patches[code.at("site")] = {{4, emit::Alt{std::nullopt, {code.word("w_adds"), code.word("w_out")}}}};
    emit::Emitter e(m);
    const std::string text = emit(e, code, "f", "end");
    EXPECT_TRUE(has(text, "if (rt_patch_on[4]) { x1 = (uint64_t)(fadd64(&F, x1, (uint64_t)(x3))); "
                          "c->nzcv = fnz_add64(&F); "))
        << text;
    // A pack of the sub64 form could only come from the cmp before the site, and so would be a
    // stale value.
    EXPECT_FALSE(has(text, "fnz_sub64")) << text;
    EXPECT_EQ(e.stats.get("flag_publishing_exits"), 1);
}

// Fault: a setjmp call in an alternative and the site's own setjmp call share one call-site
// address and so one buffer.
TEST_F(Emit, SetjmpCallsOfOneSiteShareOneBuffer) {
    // The site is at 0x10004 and g at 0x1000c. w_call branches 8 bytes ahead, so placed at the
    // site it calls g, just like the original bl.
    const Code code = assemble("f: nop\nsite: bl g\n ret\ng: ret\nend: ret\nw_call: bl .+8");
    emit::Module m = module_of(code, {"f", "g"});
    m.setjmp = {code.at("g")};
    m.patches[code.at("site")] = {{0, emit::Alt{std::nullopt, {code.word("w_call")}}}};
    emit::Emitter e(m);
    const std::string text = emit(e, code, "f", "g");
    // The first and the last match being at the same place means there is at most one declaration;
    // the next check rules out none.
    EXPECT_EQ(text.find("PlatJmp sj_"), text.rfind("PlatJmp sj_")) << text;
    EXPECT_TRUE(has(text, fmt::format("    PlatJmp sj_{:x};\n", code.at("site")))) << text;
    EXPECT_EQ(e.stats.get("setjmp_sites"), 2);  // two calls
    EXPECT_TRUE(e.uses_setjmp);
}

// Fault: per-worker storage (successor lists, flag sets, register scans) that keeps something
// of the function before. A long function after a short one after a long one must come out as
// from a fresh emitter.
TEST_F(Emit, EachFunctionAsFromAFreshEmitter) {
    const Code code =
        assemble("big: cmp x0, #4\n b.hi 2f\n mov x9, #0\n1: add x9, x9, #1\n adds x1, x1, x9\n cmp x9, x0\n b.lo 1b\n"
                 " stp x1, x9, [sp, #-16]!\n bl small\n b.eq 2f\n ldp x1, x9, [sp], #16\n2: ret\n"
                 "small: subs x2, x2, #1\n b.ne small\n ret\n"
                 "mid: cbz x3, 1f\n str x3, [x4, #8]\n str x5, [x4, #16]\n1: b big\nend:");
    emit::Module m = module_of(code, {"big", "small", "mid"});
    // big returns each time after small, so leftovers from a longer or a shorter function would
    // both show. mid brings different registers and a tail branch to big in between.
    const std::vector<std::pair<std::string, std::string>> order{{"big", "small"}, {"small", "mid"}, {"big", "small"},
                                                                 {"mid", "end"},   {"small", "mid"}, {"big", "small"}};
    emit::Emitter reused(m);
    for (const auto& [from, to] : order) {
        SCOPED_TRACE(from);
        // A thread of its own: the storage kept for a worker is per thread.
        std::string expected;
        // Has the same comparator as the counts map in stats; with another one the types would
        // differ and could be neither assigned nor compared.
        std::map<std::string, int64_t, std::less<>> expected_stats;
        // The join follows at once, so nothing runs in parallel and the variables captured by
        // reference outlive the thread. SCOPED_TRACE is per thread: a failure inside it does not
        // show the name of the function.
        std::thread([&] {
            emit::Emitter fresh(m);
            expected = emit(fresh, code, from, to);
            expected_stats = fresh.stats.counts;
        }).join();
        // The reused emitter keeps adding to its counters, so they are cleared to compare one
        // function at a time. Only the counters are reset; everything else stays as the previous
        // function left it.
        reused.stats.clear();
        EXPECT_EQ(emit(reused, code, from, to), expected);
        EXPECT_EQ(reused.stats.counts, expected_stats);
    }
}

TEST_F(Emit, SuccessorGraph) {
    // Nodes are instruction indexes: f is 0, site 2, csite 3, the br 4 and mid 5. The nine
    // instructions up to end are nodes 0 to 8, and node 9 stands for running off the end. far,
    // w_back and cave lie past the range.
    const Code code = assemble("f: b.eq far\n cbz x0, f\nsite: add x0, x0, #1\ncsite: nop\n br x1\n"
                               "mid: nop\n ret\n ret\n nop\nend: ret\nw_back: b .-8\nfar: ret\ncave: b mid");
    emit::Module m = module_of(code, {"f"});
    m.end = code.at("end");
    // Decoded at site, index 2, the b .-8 goes back two instructions to index 0.
    m.patches[code.at("site")] = {{0, emit::Alt{std::nullopt, {code.word("w_back")}}}};
    // This branch was assembled at cave, so the Alt must carry that very address for its target to
    // come out as mid.
    m.patches[code.at("csite")] = {{1, emit::Alt{code.at("cave"), {code.word("cave")}}}};
    emit::Emitter e(m);
    const emit::Range range{code.at("f"), code.at("end")};
    std::vector<lifter::Insn> insns;
    for (uint64_t a = range.start; a < range.end; a += 4) insns.push_back(e.lift(a));
    // The table belongs to the br, 16 bytes into f. Of its three targets, 0x999000 is outside the
    // range and mid + 6 falls inside an instruction, which leaves mid alone.
    emit::TableMap tables{
        {code.at("f") + 16, emit::Table{emit::Table::Resolved, {code.at("mid"), 0x999000, code.at("mid") + 6}}}};
    emit::SiteAlts alts;
    for (const auto& [site, list] : m.patches) alts[site] = *e.replacements(site);
    const emit::Graph g = e.flow(insns, range, tables, alts);
    using V = std::vector<size_t>;
    EXPECT_EQ(g[0], V{1});       // bcond out of the function: only the next
    EXPECT_EQ(g[1], (V{0, 2}));  // cbz back to the start, then the next
    EXPECT_EQ(g[2], (V{3, 0}));  // patched op: next, and the alternative's b to f
    EXPECT_EQ(g[3], (V{4, 5}));  // cave branching to mid
    EXPECT_EQ(g[4], V{5});       // table: the one instruction target inside
    EXPECT_EQ(g[6], V{});        // ret
    EXPECT_EQ(g[8], V{9});       // last op reaches the fall-off node
    EXPECT_EQ(g[9], V{});
}

TEST_F(Emit, TemporaryRegisterAnalysis) {
    struct Case {
        const char* name;
        const char* callee;
        bool reads;
    };
    // The temporaries are x9 to x15, and a case is true when one of them may be read before it is
    // written. A br can reach code that is not known, so it counts as a read unless all seven have
    // been written first. A read after a call does not count against the function.
    const Case cases[] = {
        {"writes x9 first", "mov x9, #1\n add x0, x0, x9\n ret", false},
        {"reads x9 to write it", "add x9, x9, #1\n ret", true},
        {"reads x12 only after a call", "bl other\n add x0, x12, #1\n ret", false},
        {"a reachable trap", "cbz x0, 1f\n ret\n1: udf #0", true},
        {"an unreachable trap", "ret\n udf #0", false},
        {"a br through the dispatcher", "br x1", true},
        {"a br after writing every temporary",
         "mov x9, #0\n mov x10, #0\n mov x11, #0\n mov x12, #0\n mov x13, #0\n mov x14, #0\n mov x15, #0\n br x1",
         false},
        {"falls off into the last function", "nop", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Code code = assemble(fmt::format("callee: {}\nother: ret\nlast: ret\nend:", c.callee));
        emit::Module m = module_of(code, {"callee", "other"});
        // Here callee becomes the last function: with other no longer a start and the module
        // ending there, the nop runs off the end. What follows is unknown, so the answer must be
        // that it may read.
        if (std::string(c.name) == "falls off into the last function") {
            m.starts.erase(code.at("other"));
            m.end = code.at("other");
        }
        m.start_list.assign(m.starts.begin(), m.starts.end());
        emit::Emitter e(m);
        EXPECT_EQ(e.reads_temps(code.at("callee")), c.reads);
        // Only functions found to read a temporary are counted, so a false answer leaves the
        // counter at zero.
        EXPECT_EQ(e.stats.get("temps_read_functions"), c.reads ? 1 : 0);
    }
}

TEST_F(Emit, TemporaryAnalysisCyclesSizesAndPatches) {
    // Two functions tail-branching to each other are decided without looping.
    const Code pair = assemble("p: mov x0, #1\n b q\nq: cbz x0, p\n ret\nend:");
    emit::Module mp = module_of(pair, {"p", "q"});
    emit::Emitter ep(mp);
    EXPECT_FALSE(ep.reads_temps(pair.at("p")));
    EXPECT_FALSE(ep.reads_temps(pair.at("q")));
    // A reachable patched site: may read.
    emit::Module patched = mp;
    // The empty word list shows that reaching the site is enough, whatever the alternative holds.
    // The question below is about p, so the answer also has to travel through its branch to q.
    patched.patches[pair.at("q")] = {{0, emit::Alt{std::nullopt, {}}}};
    emit::Emitter pe(patched);
    EXPECT_TRUE(pe.reads_temps(pair.at("p")));
    // A callee longer than 80000 bytes: may read, without lifting it and without counting it.
    const Code big = assemble("big: ret\n .skip 80000\nend:");
    emit::Module mb = module_of(big, {"big"});
    emit::Emitter eb(mb);
    EXPECT_TRUE(eb.reads_temps(big.at("big")));
    EXPECT_EQ(eb.stats.counts.count("temps_read_functions"), 0u);
}

// Fault: an answer that rested on an analysis still in progress must not be remembered. x
// tail-branches to y before it reads x9; y only branches back to x.
TEST_F(Emit, TemporaryAnswersDoNotDependOnTheOrderOfQuestions) {
    // Asked about x first, the analysis enters y while x is still open, and y alone looks like it
    // reads nothing. Storing that as final would answer false for y later, whereas asking y first
    // finds the x9 read through x.
    const Code code = assemble("x: cbnz x0, y\n add x0, x9, #1\n ret\ny: b x\nend:");
    emit::Module m = module_of(code, {"x", "y"});
    emit::Emitter first_x(m);
    EXPECT_TRUE(first_x.reads_temps(code.at("x")));
    EXPECT_TRUE(first_x.reads_temps(code.at("y")));
    emit::Emitter first_y(m);
    EXPECT_TRUE(first_y.reads_temps(code.at("y")));
    // Compares the remembered answers too, since these serve later questions. at throws if either
    // emitter has not stored one for y.
    EXPECT_EQ(first_x.temps_memo.at(code.at("y")), first_y.temps_memo.at(code.at("y")));
}

TEST_F(Emit, JumpTableCasesOnlyForInstructionsOfTheFunction) {
    const Code code = assemble("f: br x3\na: nop\nb: ret\nend: ret");
    emit::Module m = module_of(code, {"f"});
    // Five entries: b twice, an address outside the function, one in the middle of an instruction,
    // and a. Two cases remain, in order of first appearance: 0x10008 for b, then 0x10004 for a.
    m.resolved[code.at("f")] = {code.at("b"), 0x999000, code.at("a") + 2, code.at("b"), code.at("a")};
    emit::Emitter e(m);
    const std::string text = emit(e, code, "f", "end");
    // A value without a case breaks out of the switch and goes through the dispatcher, so the
    // dropped targets are still handled at run time.
    EXPECT_TRUE(
        has(text, "    switch (x3) { case 0x10008ull: goto L_10008; case 0x10004ull: goto L_10004; default: break; }\n"
                  "    c->pc = x3; __attribute__((musttail)) return rt_dispatch(c);\n"))
        << text;
    // Counts the entries as resolved, including the duplicate and the two that got no case.
    EXPECT_EQ(e.stats.get("jump_table_targets"), 5);
}

}  // namespace
