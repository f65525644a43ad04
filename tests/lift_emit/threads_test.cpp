// Chunk text does not depend on which worker emits which chunk.

#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support.h"

namespace {

using namespace lift_emit_test;

// x tail-branches to y before reading x9; y branches back to x. The chunk calling x is the
// largest, so one worker analyses x (and y inside it) before it reaches the call of y.
constexpr const char* kCode = R"(
x:  cbnz x0, y
    add x0, x9, #1
    ret
y:  b x
c1: mov x9, #1
    add x9, x9, x9
    bl x
    nop
    nop
    nop
    nop
    ret
c2: mov x9, #1
    add x9, x9, x9
    bl y
    ret
end:
)";

TEST(Threads, SameChunkBytesWithOneAndEightWorkers) {
    if (!have_cross_tools()) GTEST_SKIP() << "the AArch64 cross tools are not installed";
    const Code code = assemble(kCode);
    Scratch dir;
    write_file(dir / "code.bin", code.bytes());
    std::string chunks;
    const std::vector<std::pair<std::string, std::string>> ranges = {
        {"c1", "c2"}, {"c2", "end"}, {"x", "y"}, {"y", "c1"}};
    for (size_t k = 0; k < ranges.size(); ++k)
        chunks += fmt::format("chunk {} {:x}:{:x}\n", k + 1, code.at(ranges[k].first), code.at(ranges[k].second));
    std::map<std::string, std::string> texts[2];
    const char* threads[2] = {"1", "8"};
    for (int run = 0; run < 2; ++run) {
        const std::string out = dir / fmt::format("out{}", run);
        std::filesystem::create_directory(out);
        write_file(dir / "job.txt", fmt::format("module m {:x} {:x}\nimage {}\noutdir {}\nstarts {:x} {:x} {:x} {:x}\n"
                                                "opts 6 1 0 1 0\n{}",
                                                code.base, code.at("end"), dir / "code.bin", out, code.at("x"),
                                                code.at("y"), code.at("c1"), code.at("c2"), chunks));
        const auto r = run_tool({"emit", dir / "job.txt", dir / "results.jsonl", threads[run]});
        ASSERT_EQ(r.status, 0) << r.err;
        for (auto& e : std::filesystem::directory_iterator(out))
            texts[run][e.path().filename().string()] = read_file(e.path().string());
    }
    EXPECT_EQ(texts[0], texts[1]);
    // y may read x9 (through x), so the call of y stores it back first.
    EXPECT_NE(texts[0]["m_0002.c"].find(fmt::format("c->x[9] = x9; c->x[30] = x30; f_{:x}(c);", code.at("y"))),
              std::string::npos)
        << texts[0]["m_0002.c"];
}

}  // namespace
