// A seeded sweep over random modules built from a pool of assembled instructions (and some raw
// words), with random patches, caves, tables and options: emission ends in text or an error
// message, never a crash, and finished text holds no register mark and balanced braces.

#include <random>

#include <gtest/gtest.h>

#include "lift_tool/chunk_file.h"
#include "lift_tool/emitter.h"
#include "support.h"

namespace {

using namespace lift_emit_test;

// Each line assembles to one word, so an index into pool.words picks one instruction. Branch
// targets are written relative to the instruction itself, so a word copied to another address
// still branches by the same distance.
constexpr const char* kPool = R"(
    cmp x0, #3
    adds x1, x1, x2
    tst w3, #1
    csel x0, x1, x2, ne
    ccmp x0, x1, #4, ne
    adc x0, x1, x2
    sbcs w0, w1, w2
    mrs x0, nzcv
    msr nzcv, x1
    b.eq .+8
    b.ne .-8
    cbz x0, .+12
    tbnz w1, #3, .-4
    b .+16
    b .-12
    bl .+20
    bl .-24
    blr x3
    br x4
    ret
    svc #0
    udf #0
    eret
    stp x29, x30, [sp, #-16]!
    str x19, [x29, #16]
    str x20, [x29, #24]
    ldr x1, [x0, #8]
    add x9, x9, #1
    mov x10, x9
    add sp, sp, #32
    nop
)";

// Stopping at a negative depth rejects "}{", whose counts alone would match.
bool balanced(const std::string& text) {
    long depth = 0;
    for (char ch : text) {
        depth += ch == '{' ? 1 : ch == '}' ? -1 : 0;
        if (depth < 0) return false;
    }
    return depth == 0;
}

TEST(Sweep, RandomModulesEmitOrFailCleanly) {
    if (!have_cross_tools()) GTEST_SKIP() << "the AArch64 cross tools are not installed";
    const Code pool = assemble(kPool);
    // The fixed seed and the plain remainder in pick() make a failing round repeatable; adding or
    // moving a draw changes everything drawn after it.
    std::mt19937_64 rng(20261220);
    // Gives 0 to n - 1, so n must not be zero.
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    int emitted = 0, failed = 0;
    for (int round = 0; round < 150; ++round) {
        emit::Module m;
        m.base = 0x40000;
        const size_t words = 8 + pick(56);
        // About one word in ten is raw random bits, which may be no valid instruction.
        for (size_t k = 0; k < words; ++k)
            m.image.push_back(pick(10) == 0 ? static_cast<uint32_t>(rng()) : pool.words[pick(pool.words.size())]);
        // The module's end falls zero, one or two words before the end of the image.
        m.end = m.base + 4 * words - 4 * pick(3);
        // The index runs up to words + 1, so an address may lie at the end of the image or one
        // word past it, and one in eight is two bytes off word alignment.
        auto addr = [&] { return m.base + 4 * pick(words + 2) + (pick(8) == 0 ? 2 : 0); };
        for (int k = 0; k < 4; ++k) m.starts.insert(addr());
        m.starts.insert(m.base);
        m.start_list.assign(m.starts.begin(), m.starts.end());
        if (pick(2)) m.setjmp.insert(addr());
        // Up to three patch sites; when an address is drawn twice, the later list replaces the
        // earlier one.
        for (int k = pick(4); k > 0; --k) {
            std::vector<std::pair<size_t, emit::Alt>> alts;
            for (int a = 1 + pick(2); a > 0; --a) {
                emit::Alt alt;
                // Otherwise the cave keeps its default; a drawn one is word-aligned and inside the
                // image.
                if (pick(3) == 0) alt.cave = m.base + 4 * pick(words);
                for (int w = pick(4); w > 0; --w) alt.words.push_back(pool.words[pick(pool.words.size())]);
                alts.emplace_back(pick(4), std::move(alt));
            }
            m.patches[addr()] = std::move(alts);
        }
        for (int k = pick(3); k > 0; --k) m.resolved[addr()] = {addr(), addr(), addr()};
        if (pick(3) == 0) m.computed.insert(addr());
        if (pick(2)) m.spin[addr()] = addr();
        m.local_regs = pick(8);
        m.saved_min_uses = pick(3);
        m.callee_saved = pick(2);
        m.skip_temp_stores = pick(2);

        // One emitter serves the whole round, as its uses_patches and uses_setjmp are read only
        // after the loop over the functions.
        emit::Emitter e(m);
        job::ChunkText chunk{"sweep", static_cast<size_t>(round), {}, {}, false, false};
        // Each function ends where the next start begins, so the last start only closes the one
        // before it.
        for (size_t s = 0; s + 1 < m.start_list.size(); ++s) {
            auto fn = e.function(m.start_list[s], m.start_list[s + 1]);
            if (!fn) {
                ++failed;
                EXPECT_FALSE(fn.error().empty());
                continue;
            }
            ++emitted;
            std::string text;
            for (const std::string& l : fn->lines) text += l + "\n";
            // A zero byte in the text is a register mark left unreplaced.
            EXPECT_EQ(text.find('\0'), std::string::npos) << text;
            EXPECT_TRUE(balanced(text)) << text;
            text.pop_back();
            chunk.functions.push_back(text);
            chunk.callees.insert(fn->callees.begin(), fn->callees.end());
        }
        // The first rounds' chunks also go through the compiler (labels, names, declarations).
        if (round < 20 && !chunk.functions.empty() && have_clang()) {
            chunk.uses_patches = e.uses_patches;
            chunk.uses_setjmp = e.uses_setjmp;
            Scratch dir;
            write_file(dir / "sweep.c", job::compose(chunk));
            EXPECT_EQ(compile_error(dir / "sweep.c"), "") << read_file(dir / "sweep.c");
        }
    }
    // The sweep must reach both outcomes to mean anything.
    EXPECT_GT(emitted, 100);
    // If changes to the pool or the draws make nearly all functions succeed, this fails instead of
    // letting the error path go untested.
    EXPECT_GT(failed, 10);
}

}  // namespace
