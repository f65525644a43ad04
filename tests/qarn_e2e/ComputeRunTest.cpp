// Maxwell compute shaders through the whole front end (job, code file, translation, result file),
// then run on lavapipe with the buffers bound as the result file describes.
#include "E2eFixture.h"
#include "MaxwellOps.h"

namespace {

using namespace QarnE2e;
constexpr unsigned TidX = SrTidX;

// out[tid] = tid * 3 + 7, the store's address being the buffer base in c[1][4..5] plus tid * 4.
// With "sbuf_align" the host binds the buffer at the base aligned down, so the words land after
// the base's distance from that alignment.
TEST_F(ComputeRun, GlobalStoreTracedToConstantBufferBase) {
    MaxwellProgram program;
    program.Add(S2r(0, TidX));
    program.Add(MaxwellWord::ShlI(1, 0, 2));
    program.Add(IaddC(2, 1, 1, 4));
    program.Add(MovC(3, 1, 5));
    program.Add(MaxwellWord::IaddR(4, 0, 0));
    program.Add(MaxwellWord::IaddR(4, 4, 0));
    program.Add(MaxwellWord::MovI(5, 7));
    program.Add(MaxwellWord::IaddR(4, 4, 5));
    program.Add(Stg(4, 2, 0));
    program.Add(MaxwellWord::Exit());

    constexpr std::uint32_t Threads = 32;
    struct Case {
        const char* name;
        std::uint32_t base;
        Json align;
        std::uint32_t firstWord;
    };
    const Case cases[] = {
        {"aligned base", 0x10000, nullptr, 0},
        {"unaligned base, no alignment given", 0x10010, nullptr, 0},
        {"unaligned base, 256-byte alignment", 0x10010, 256, 4},
        {"unaligned base, 64-byte alignment", 0x100F0, 64, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint32_t> c1 = {0, 0, 0, 0, c.base, 0, 4 * Threads};
        Json job = {{"local", {Threads, 1, 1}}, {"c1", QarnTest::HexWords(c1)}};
        if (!c.align.is_null()) {
            job["sbuf_align"] = c.align;
        }
        const Translated t = Translate(program, job);
        ASSERT_FALSE(t.Spirv.empty());
        ASSERT_EQ(t.Result.at("sbufs").size(), 1u) << t.Result.dump();
        EXPECT_EQ(t.Result["sbufs"][0]["cb_slot"], 1);
        EXPECT_EQ(t.Result["sbufs"][0]["cb_offset"], 4);

        const auto out = Run(
            t, 1, [](int, int) { return std::vector<std::uint32_t>(Threads + 16, 0xDEADBEEFu); }, c1);
        ASSERT_EQ(out.size(), 1u);
        for (std::uint32_t i = 0; i < Threads + 16; i++) {
            const bool written = i >= c.firstWord && i < c.firstWord + Threads;
            EXPECT_EQ(out[0][i], written ? (i - c.firstWord) * 3 + 7 : 0xDEADBEEFu) << "word " << i;
        }
    }
}

// Each thread writes tid * 2 + 100 to shared word tid, waits at the barrier and publishes its
// neighbour's word (tid ^ 1) to out[tid].
TEST_F(ComputeRun, SharedMemoryExchangeAcrossTheBarrier) {
    MaxwellProgram program;
    program.Add(S2r(0, TidX));
    program.Add(MaxwellWord::ShlI(1, 0, 2));
    program.Add(MaxwellWord::IaddR(2, 0, 0));
    program.Add(MaxwellWord::MovI(5, 100));
    program.Add(MaxwellWord::IaddR(2, 2, 5));
    program.Add(Sts(2, 1, 0));
    program.Add(BarSync());
    program.Add(XorI(3, 0, 1));
    program.Add(MaxwellWord::ShlI(3, 3, 2));
    program.Add(Lds(4, 3, 0));
    program.Add(IaddC(6, 1, 1, 4));
    program.Add(MovC(7, 1, 5));
    program.Add(Stg(4, 6, 0));
    program.Add(MaxwellWord::Exit());

    constexpr std::uint32_t Threads = 64;
    const Translated t = Translate(program, {{"local", {Threads, 1, 1}},
                                             {"shared", 4 * Threads},
                                             {"c1", QarnTest::HexWords({0, 0, 0, 0, 0x20000, 0, 4 * Threads})}});
    ASSERT_FALSE(t.Spirv.empty());
    ASSERT_EQ(t.Result.at("sbufs").size(), 1u) << t.Result.dump();

    const auto out = Run(t, 1, [](int, int) { return std::vector<std::uint32_t>(Threads, 0xDEADBEEFu); });
    ASSERT_EQ(out.size(), 1u);
    for (std::uint32_t tid = 0; tid < Threads; tid++) {
        EXPECT_EQ(out[0][tid], (tid ^ 1) * 2 + 100) << "thread " << tid;
    }
}

// Two buffers, one read and one written, named by different constant-buffer pairs: the result
// file's bindings must reach the right buffers. out[tid] = in[tid] * 2 + tid over two groups.
TEST_F(ComputeRun, LoadAndStoreThroughTwoBuffers) {
    constexpr unsigned CtaIdX = 37;
    constexpr std::uint32_t Threads = 16;
    constexpr std::uint32_t Groups = 2;
    MaxwellProgram program;
    program.Add(S2r(0, TidX));
    program.Add(S2r(8, CtaIdX));
    program.Add(MaxwellWord::ShlI(8, 8, 4));
    program.Add(MaxwellWord::IaddR(0, 0, 8));  // global index
    program.Add(MaxwellWord::ShlI(1, 0, 2));
    program.Add(IaddC(2, 1, 1, 4));  // in
    program.Add(MovC(3, 1, 5));
    program.Add(IaddC(6, 1, 1, 8));  // out
    program.Add(MovC(7, 1, 9));
    program.Add(Ldg(4, 2, 0));
    program.Add(MaxwellWord::IaddR(4, 4, 4));
    program.Add(MaxwellWord::IaddR(4, 4, 0));
    program.Add(Stg(4, 6, 0));
    program.Add(MaxwellWord::Exit());

    const std::uint32_t n = Threads * Groups;
    const Translated t =
        Translate(program, {{"local", {Threads, 1, 1}},
                            {"c1", QarnTest::HexWords({0, 0, 0, 0, 0x10000, 0, 4 * n, 0, 0x40000, 0, 4 * n, 0})}});
    ASSERT_FALSE(t.Spirv.empty());
    ASSERT_EQ(t.Result.at("sbufs").size(), 2u) << t.Result.dump();

    std::vector<std::uint32_t> input(n);
    for (std::uint32_t i = 0; i < n; i++) {
        input[i] = 0x1000u * i + 0x80000000u + 3;
    }
    const auto out = Run(t, Groups, [&](int slot, int word) {
        EXPECT_EQ(slot, 1);
        return word == 4 ? input : std::vector<std::uint32_t>(n, 0xDEADBEEFu);
    });
    ASSERT_EQ(out.size(), 2u);
    const size_t written = t.Result["sbufs"][0]["cb_offset"] == 8 ? 0 : 1;
    EXPECT_EQ(out[1 - written], input) << "the input buffer is unchanged";
    for (std::uint32_t i = 0; i < n; i++) {
        EXPECT_EQ(out[written][i], input[i] * 2u + i) << "index " << i;
    }
}

}  // namespace
