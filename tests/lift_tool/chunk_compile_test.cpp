// Chunk files of a small module compile with clang against the shared test run-time.

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "helpers.h"
#include "lift_tool/chunk_file.h"
#include "lift_tool/job.h"
#include "support/lift_rt/LiftRt.h"

namespace {

using lift_test::read_bytes;
using lift_test::ScratchDir;
using lift_test::words_bytes;
using lift_test::write_bytes;

// Code at 0x10000: a framed function with loads, stores, a compare and branch, direct calls, a
// setjmp call, svc and mrs (0x10000); a resolved jump table, loop, tail calls and an external
// branch (0x10040); a spin loop and blr (0x10080); a computed br (0x10090, fall-back form);
// an unliftable eret and a fall-off (0x100a0).
const std::vector<uint32_t> kCode = {
    0xa9bf7bfd,  // stp x29, x30, [sp, #-16]!
    0x910003fd,  // mov x29, sp
    0x91000400,  // add x0, x0, #1
    0xf9400401,  // ldr x1, [x0, #8]
    0xb9000001,  // str w1, [x0]
    0xeb01001f,  // cmp x0, x1
    0x54000060,  // b.eq 0x10024
    0x94000009,  // bl 0x10040
    0x94000018,  // bl 0x10080 (setjmp)
    0xd4000001,  // svc #0
    0xd53bd042,  // mrs x2, tpidr_el0
    0xb4000042,  // cbz x2, 0x10034
    0x94003ff3,  // bl 0x1fffc (outside the job's functions)
    0xa8c17bfd,  // ldp x29, x30, [sp], #16
    0xd65f03c0,  // ret
    0xd503201f,  // nop
    0x10000083,  // 0x10040: adr x3, 0x10050
    0xb8607864,  // ldr w4, [x3, x0, lsl #2]
    0xd61f0080,  // br x4 (resolved: 0x10050, 0x10058)
    0x00000000,  // udf #0
    0x91000800,  // add x0, x0, #2
    0x17fffffb,  // b 0x10040
    0x36180040,  // tbz w0, #3, 0x10060
    0x14000009,  // b 0x10080
    0x14007fe8,  // b 0x30000
    0xd503201f, 0xd503201f, 0xd503201f, 0xd503201f, 0xd503201f, 0xd503201f, 0xd503201f,
    0xd1000400,  // 0x10080: sub x0, x0, #1
    0xb5ffffe0,  // cbnz x0, 0x10080 (spin gate)
    0xd63f00a0,  // blr x5
    0xd65f03c0,  // ret
    0x910010c6,  // 0x10090: add x6, x6, #4
    0xd61f00c0,  // br x6 (computed)
    0xf9400fe7,  // ldr x7, [sp, #24]
    0xd65f03c0,  // ret
    0xd69f03e0,  // 0x100a0: eret
    0x8b000000,  // add x0, x0, x0
};

const char* kJob = "module game 10000 10100\n"
                   "image {dir}/code.bin\n"
                   "outdir {dir}/out\n"
                   "starts 10000 10040 10080 10090 100a0\n"
                   "hooks 10000 10040 10080\n"
                   "setjmp 10080\n"
                   "resolved 10048 10050 10058\n"
                   "computed 10094\n"
                   "spin 10084 10080\n"
                   "chunk 1 10000:1003c 10090:100a0\n"
                   "chunk 2 10040:10064\n"
                   "chunk 3 10080:10090 100a0:100a8\n";

std::string clang_check(const std::string& c_file, const std::string& obj) {
    const std::string rt = lift_rt::dir();
    const std::string log = obj + ".log";
    const std::string cmd =
        fmt::format("clang-16 -c -O1 -Werror -I '{}' '{}' -o '{}' >'{}' 2>&1", rt, c_file, obj, log);
    if (std::system(cmd.c_str()) == 0) return {};
    return read_bytes(log) + "\n" + read_bytes(c_file);
}

TEST(ChunkCompile, EmittedChunksCompileAgainstTheRunTimeContract) {
    if (std::system("clang-16 --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "clang-16 is not installed";
    ScratchDir dir;
    std::filesystem::create_directory(dir / "out");
    write_bytes(dir / "code.bin", words_bytes(kCode));
    std::string job = kJob;
    for (size_t at; (at = job.find("{dir}")) != std::string::npos;) job.replace(at, 5, dir.path());
    write_bytes(dir / "job.txt", job);
    const auto st = job::run(dir / "job.txt", dir / "results.jsonl", 2);
    ASSERT_TRUE(st.ok()) << st.error();

    for (const char* name : {"game_0001.c", "game_0002.c", "game_0003.c"}) {
        const std::string c_file = dir / "out/" + name;
        EXPECT_EQ(clang_check(c_file, c_file + ".o"), "") << name;
    }
    // The chunk forms the module asks for are all present.
    const std::string one = read_bytes(dir / "out/game_0001.c");
    EXPECT_NE(one.find("#include \"platform/platform.h\"\nvoid rt_setjmp_arm(RT_CPU c, PlatJmp *j);\n"),
              std::string::npos);
    EXPECT_NE(one.find("static void fb_10090(RT_CPU c) {"), std::string::npos);
    EXPECT_NE(read_bytes(dir / "out/game_0002.c").find("case 0x10050ull: goto L_10050; case 0x10058ull: goto L_10058;"),
              std::string::npos);
    EXPECT_NE(read_bytes(dir / "out/game_0003.c").find("rt_spin_gate(c, 0x10080ull);"), std::string::npos);
}

TEST(ChunkCompile, PatchSwitchDeclarationCompiles) {
    if (std::system("clang-16 --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "clang-16 is not installed";
    ScratchDir dir;
    job::ChunkText chunk{"game",
                         4,
                         {"void f_1000(RT_CPU c) {\n"
                          "    FN_ENTER(0x1000ull);\n"
                          "    if (rt_patch_on[3]) { /* hint */ } else { c->x[0] = (uint64_t)(c->x[0] + 0x1ull); }\n"
                          "    __attribute__((musttail)) return f_2000(c);\n"
                          "}"},
                         {0x2000},
                         true,
                         false};
    write_bytes(dir / "game_0004.c", job::compose(chunk));
    EXPECT_EQ(clang_check(dir / "game_0004.c", dir / "game_0004.o"), "");
}

}  // namespace
