// Emitted functions run like the original: functions compiled by the cross compiler run under
// qemu-aarch64, and the same functions, emitted (flag and register locals, shared write marks,
// direct and reduced calls) and compiled with clang-16, run natively on the shared test
// run-time; the results must agree, under several register options.

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support.h"
#include "support/lift_rt/LiftRt.h"

namespace {

using namespace lift_emit_test;

// The order ties three places together: entry k here, entry k of kCalls and slot o[k] in the
// guest. The names must also match the guest's symbols exactly.
const char* const kFunctions[] = {"collatz",    "sumsq", "clamp3", "add128",  "ccmp_test",
                                  "stack_work", "mix",   "fib",    "wide_cmp"};
// How the guest's _start calls them, as C argument lists over a, b and c.
const char* const kCalls[] = {
    "a & 1023", "(u64)a & 255, (u64)b & 255", "a, b, c", "a, b, c, a ^ b", "a, b", "a", "a, b",
    "a & 15",   "(unsigned)a, (unsigned)b"};

// Returns the status from std::system, which is 0 when the shell command succeeds.
int sh(const std::string& cmd) { return std::system(cmd.c_str()); }

// Builds the C program that stands in for the guest's _start. Emitted functions are named by their
// hexadecimal guest address, so the prototypes and calls come from the symbol map; at() throws if
// a function is absent from it.
std::string host_source(const std::map<std::string, uint64_t>& at) {
    std::string protos, calls;
    for (size_t k = 0; k < std::size(kFunctions); ++k) {
        protos += fmt::format("void f_{:x}(RT_CPU c);\n", at.at(kFunctions[k]));
        calls += fmt::format("    o[{}] = run(f_{:x}, (u64[]){{{}, 0}});\n", k, at.at(kFunctions[k]), kCalls[k]);
    }
    // Doubled braces in this template come out as single ones. The generated run() starts from a
    // zeroed Cpu, points sp at the 16-byte aligned top of the array because the stack grows down,
    // and gives x4 to x30 distinct patterns, so a result that wrongly depends on one of them is
    // unlikely to agree by chance.
    return fmt::format(R"(#include <stdio.h>
#include <stdlib.h>
#include "cpu.h"
#include "simd.h"
#include "inputs.h"
typedef uint64_t u64;
typedef int64_t i64;
{}
static _Alignas(16) unsigned char stack[1 << 16];
static u64 run(void (*f)(RT_CPU), const u64 *args) {{
  Cpu cpu;
  memset(&cpu, 0, sizeof cpu);
  cpu.sp = (u64)(uintptr_t)(stack + sizeof stack);
  for (int r = 0; r < 4; ++r) cpu.x[r] = args[r];
  for (int r = 4; r < 31; ++r) cpu.x[r] = 0x1111111111111111ull * (u64)r;
  f(&cpu);
  return cpu.x[0];
}}
int main(void) {{
  static u64 out[kInputs * kResults];
  for (int k = 0; k < kInputs; ++k) {{
    const i64 a = kIn[k][0], b = kIn[k][1], c = kIn[k][2];
    u64 *o = out + k * kResults;
    (void)c;
{}  }}
  fwrite(out, sizeof out, 1, stdout);
  return 0;
}}
)",
                       protos, calls);
}

// The guest is built and run once to get the expected words. Its .text and symbols then describe
// the job, and each option set emits, builds and runs its own host program for comparison.
TEST(Exec, EmittedFunctionsRunLikeTheOriginal) {
    if (sh("command -v qemu-aarch64 >/dev/null && command -v aarch64-linux-gnu-gcc >/dev/null") != 0 || !have_clang())
        GTEST_SKIP() << "qemu-aarch64, aarch64-linux-gnu-gcc or clang-16 is missing";
    const std::string src = std::string(LIFT_EMIT_DIR) + "/exec";
    Scratch dir;
    const std::string d = dir.path();
    // The guest brings its own _start and makes raw system calls, so it is linked without a C
    // library; a static binary also lets qemu run it without a target loader.
    ASSERT_EQ(sh(fmt::format("aarch64-linux-gnu-gcc -O2 -fno-tree-vectorize -ffreestanding -fno-stack-protector "
                             "-nostdlib -static -I '{0}' -o '{1}/guest' '{0}/guest.c'",
                             src, d)),
              0);
    ASSERT_EQ(sh(fmt::format("qemu-aarch64 '{0}/guest' >'{0}/guest.out'", d)), 0);
    // nm -n sorts by address, which the chunk ranges below rely on.
    ASSERT_EQ(sh(fmt::format("cd '{0}' && aarch64-linux-gnu-objcopy -O binary -j .text guest text.bin && "
                             "aarch64-linux-gnu-nm -n guest >syms && "
                             "aarch64-linux-gnu-readelf -W -S guest | grep ' .text ' >section",
                             d)),
              0);
    std::istringstream section(read_file(dir / "section"));
    std::string word, vma, size;
    // Words are skipped up to the name because the index column splits unevenly: "[ 1]" reads as
    // two words, "[12]" as one.
    while (section >> word && word != ".text") {
    }
    // After the name come type, address, offset and size; word takes the two that are not needed.
    section >> word >> vma >> word >> size;
    const uint64_t base = std::stoull(vma, nullptr, 16);
    const uint64_t end = base + std::stoull(size, nullptr, 16);
    std::map<std::string, uint64_t> at;
    std::vector<uint64_t> starts;
    std::istringstream syms(read_file(dir / "syms"));
    std::string value, type, name;
    while (syms >> value >> type >> name) {
        const uint64_t a = std::stoull(value, nullptr, 16);
        // Keeps only code symbols inside the half-open range of .text, since only those bytes are
        // in text.bin.
        if ((type == "T" || type == "t") && a >= base && a < end) {
            at[name] = a;
            starts.push_back(a);
        }
    }
    ASSERT_TRUE(at.count("_start"));
    std::string chunk = "chunk 1";
    std::string start_line = "starts";
    // A function ends where the next one starts, and the last ends with the section. _start is
    // listed as a start but left out of the chunk, because the host's main does its work.
    for (size_t k = 0; k < starts.size(); ++k) {
        start_line += fmt::format(" {:x}", starts[k]);
        if (starts[k] != at["_start"])
            chunk += fmt::format(" {:x}:{:x}", starts[k], k + 1 < starts.size() ? starts[k + 1] : end);
    }
    // The host source depends only on the guest's addresses, so one copy serves every option set.
    write_file(dir / "host.c", host_source(at));
    const std::string guest_out = read_file(dir / "guest.out");
    // 10 inputs times 9 results of 8 bytes make 720 bytes. These literals, and the 9 in the final
    // loop, must follow kInputs and kResults.
    ASSERT_EQ(guest_out.size(), 10u * 9u * 8u);

    for (const char* opts : {"6 1 0 0 0", "3 1 2 1 0", "0 0 0 0 0", "31 0 0 1 0"}) {
        SCOPED_TRACE(opts);
        const std::string out = fmt::format("{}/out_{}", d, opts[0]);
        std::filesystem::create_directory(out);
        // The job carries the same starts and chunk each time; only the output directory and the
        // opts line vary.
        write_file(dir / "job.txt", fmt::format("module g {:x} {:x}\nimage {}/text.bin\noutdir {}\n{}\nopts {}\n{}\n",
                                                base, end, d, out, start_line, opts, chunk));
        const auto r = run_tool({"emit", dir / "job.txt", dir / "results.jsonl", "1"});
        ASSERT_EQ(r.status, 0) << r.err;
        // The name joins the module name g with chunk number 1, both set in the job.
        const std::string chunk_file = out + "/g_0001.c";
        ASSERT_EQ(compile_error(chunk_file), "");
        // The include path to the guest's directory makes the host use the same inputs.h. The
        // chunk is linked as an object file that this command does not build, so an earlier step
        // must have left it beside the source.
        ASSERT_EQ(sh(fmt::format("clang-16 -O1 -w -I '{}' -I '{}' '{}/host.c' '{}.o'{} -lm -o '{}/host'",
                                 lift_rt::dir(), src, d, chunk_file, lift_rt::source_words(), out)),
                  0);
        // A crash or nonzero exit prints the emitted source with the failure.
        ASSERT_EQ(sh(fmt::format("'{0}/host' >'{0}/host.out'", out)), 0) << read_file(chunk_file);
        const std::string host_out = read_file(out + "/host.out");
        ASSERT_EQ(host_out.size(), guest_out.size());
        // Both outputs hold 90 words, input by input: word 23 is input 2, function 5, which is
        // stack_work. A mismatch does not stop the loop, so one run reports every differing pair.
        for (size_t k = 0; k < guest_out.size() / 8; ++k) {
            uint64_t g = 0, h = 0;
            memcpy(&g, guest_out.data() + 8 * k, 8);
            memcpy(&h, host_out.data() + 8 * k, 8);
            EXPECT_EQ(h, g) << "input " << k / 9 << ", function " << kFunctions[k % 9];
        }
    }
}

}  // namespace
