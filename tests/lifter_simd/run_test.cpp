// Lifted vector statements run like the instructions themselves: each case
// executes once under qemu-aarch64 and once as lifted C (clang-16, x86-64,
// linked with the shared test run-time) from the same register contents, and
// all of v0..v7 and x0..x3 must agree afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "lifter/lifter.h"
#include "lifter/text.h"
#include "support/lift_rt/LiftRt.h"

namespace {

// Both programs and differences() rely on this layout: 128 bytes of vector registers at offset 0,
// then 32 bytes of general registers at offset 128, so 160 bytes for each case. Changing it means
// changing the load and store routines, the memcpy and fwrite sizes, and the offsets in
// differences().
constexpr size_t kState = 8 * 16 + 4 * 8;  // v0..v7, x0..x3

// A position in this list identifies a case everywhere: words[i], bodies[i], case_i and the output
// slice at i * kState. Each string must assemble to exactly one instruction, must leave x20, x21
// and x30 alone because the guest program uses them, and should put its result in v0..v7 or
// x0..x3, since nothing else is compared.
const std::vector<std::string> kCases = {
    // three registers of the same type
    "add v0.4s, v1.4s, v2.4s",
    "sub v0.8h, v1.8h, v2.8h",
    "add v0.2s, v1.2s, v2.2s",
    "sqadd v0.16b, v1.16b, v2.16b",
    "uqsub v0.8h, v1.8h, v2.8h",
    "sqsub v0.4s, v1.4s, v2.4s",
    "uqadd v0.2d, v1.2d, v2.2d",
    "cmgt v0.4s, v1.4s, v2.4s",
    "cmhi v0.8b, v1.8b, v2.8b",
    "cmge v0.2d, v1.2d, v2.2d",
    "cmhs v0.4h, v1.4h, v2.4h",
    "smax v0.8h, v1.8h, v2.8h",
    "umin v0.16b, v1.16b, v2.16b",
    "sabd v0.4s, v1.4s, v2.4s",
    "uabd v0.8b, v1.8b, v2.8b",
    "saba v0.8h, v1.8h, v2.8h",
    "cmtst v0.16b, v1.16b, v2.16b",
    "cmeq v0.4s, v1.4s, v1.4s",
    "mla v0.4s, v1.4s, v2.4s",
    "mls v0.8h, v1.8h, v2.8h",
    "mul v0.16b, v1.16b, v2.16b",
    "smaxp v0.4s, v1.4s, v2.4s",
    "uminp v0.8b, v1.8b, v2.8b",
    "addp v0.2s, v1.2s, v2.2s",
    "addp v0.2d, v1.2d, v2.2d",
    "and v0.16b, v1.16b, v2.16b",
    "bic v0.8b, v1.8b, v2.8b",
    "orn v0.16b, v1.16b, v2.16b",
    "eor v0.8b, v1.8b, v2.8b",
    "bsl v0.16b, v1.16b, v2.16b",
    "bit v0.16b, v1.16b, v2.16b",
    "bif v0.8b, v1.8b, v2.8b",
    "add d0, d1, d2",
    "sub d0, d1, d2",
    "cmgt d0, d1, d2",
    "cmhi d0, d1, d2",
    "cmge d0, d1, d2",
    "cmtst d0, d1, d2",
    "cmeq d0, d1, d1",
    // two-register miscellaneous
    "rev64 v0.4h, v1.4h",
    "rev64 v0.16b, v1.16b",
    "rev32 v0.8h, v1.8h",
    "rev16 v0.16b, v1.16b",
    "not v0.8b, v1.8b",
    "cmgt v0.4s, v1.4s, #0",
    "cmge v0.8h, v1.8h, #0",
    "cmeq v0.16b, v1.16b, #0",
    "cmle v0.2d, v1.2d, #0",
    "cmlt v0.4s, v1.4s, #0",
    "abs v0.16b, v1.16b",
    "abs v0.2d, v1.2d",
    "neg v0.4s, v1.4s",
    "abs d0, d1",
    "neg d0, d1",
    "cmgt d0, d1, #0",
    "cmle d0, d1, #0",
    "fabs v0.4s, v1.4s",
    "fneg v0.2d, v1.2d",
    "fabs v0.8h, v1.8h",
    "fneg v0.4h, v1.4h",
    // shift by immediate, the full-width right shifts among them
    "sshr v0.4s, v1.4s, #21",
    "sshr v0.4s, v1.4s, #32",
    "sshr v0.16b, v1.16b, #8",
    "ushr v0.8h, v1.8h, #16",
    "ushr v0.2d, v1.2d, #1",
    "ssra v0.2d, v1.2d, #64",
    "usra v0.2d, v1.2d, #64",
    "usra v0.2s, v1.2s, #32",
    "usra v0.4s, v1.4s, #7",
    "ssra v0.8b, v1.8b, #8",
    "shl v0.8h, v1.8h, #3",
    "shl v0.2d, v1.2d, #63",
    "sshr d0, d1, #64",
    "sshr d0, d1, #5",
    "ushr d0, d1, #64",
    "usra d0, d1, #64",
    "ssra d0, d1, #64",
    "usra d0, d1, #3",
    "shl d0, d1, #7",
    // by element
    "mul v0.8h, v1.8h, v3.h[5]",
    "mla v0.4s, v1.4s, v2.s[3]",
    "mls v0.4h, v1.4h, v7.h[0]",
    "mul v0.2s, v1.2s, v2.s[1]",
    // EXT, permutes, copies
    "ext v0.8b, v1.8b, v2.8b, #5",
    "ext v0.16b, v1.16b, v2.16b, #3",
    "uzp1 v0.8b, v1.8b, v2.8b",
    "uzp2 v0.4h, v1.4h, v2.4h",
    "uzp2 v0.16b, v1.16b, v2.16b",
    "trn1 v0.16b, v1.16b, v2.16b",
    "trn2 v0.2d, v1.2d, v2.2d",
    "trn2 v0.4h, v1.4h, v2.4h",
    "zip1 v0.4s, v1.4s, v2.4s",
    "zip2 v0.8h, v1.8h, v2.8h",
    "zip1 v0.2s, v1.2s, v2.2s",
    "dup v0.4s, v1.s[2]",
    "dup v0.8b, w1",
    "dup v0.2d, x3",
    "dup v0.4h, w2",
    "umov w0, v1.s[1]",
    "umov x0, v1.d[1]",
    "umov w1, v2.h[5]",
    "smov x0, v1.h[3]",
    "smov w2, v3.b[7]",
    "smov x1, v4.s[3]",
    "ins v0.b[15], w1",
    "ins v0.s[1], v1.s[3]",
    "ins v0.d[1], x2",
    "dup b0, v1.b[5]",
    "mov d0, v1.d[1]",
    "mov h0, v1.h[7]",
    "addp d0, v1.2d",
    // modified immediate
    "movi v0.2d, #0xff00ff00ff00ff00",
    "movi v0.16b, #0xa5",
    "movi d3, #0xff",
    "movi v2.8h, #0x7f, lsl #8",
    "mvni v0.4s, #0",
    "movi v0.2s, #0x12, msl #8",
    "mvni v0.2s, #0x12, msl #16",
    "bic v0.4h, #0x55, lsl #8",
    "orr v1.4s, #0x80, lsl #24",
    "bic v0.8h, #0xff",
    "fmov v0.4s, #1.0",
    "fmov v0.2s, #-0.5",
    "fmov v0.2d, #1.0",
    // scalar moves and sign operations
    "fmov s0, s1",
    "fmov d0, d1",
    "fabs d0, d1",
    "fneg s0, s1",
    "fmov s0, #1.0",
    "fmov d0, #-2.0",
    "fmov w0, s1",
    "fmov x0, d1",
    "fmov d0, x1",
    "fmov s0, w1",
    "fmov v0.d[1], x1",
    "fmov x0, v1.d[1]",
};

// Register contents before every case: bytes from a fixed generator, so
// lanes are positive, negative, small and large.
std::vector<uint8_t> initial_state() {
  std::vector<uint8_t> s(kState);
  uint32_t x = 0x12345678;
  for (auto& b : s) {
    // The multiplication wraps modulo 2^32. The low bits of such a generator repeat after short
    // periods, so each byte is taken from bits 23..30; the cast drops bit 31.
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 23);
  }
  // Byte 3 of v1 is the top byte of lane s[0], so that lane is negative, and as a byte lane it is
  // exactly -128, whose magnitude does not fit: "abs v0.16b, v1.16b" meets it. The next two lines
  // give v2 a byte of 127 and a byte of 0.
  s[16 * 1 + 3] = 0x80;  // some exact extremes
  s[16 * 2 + 7] = 0x7f;
  s[16 * 2 + 0] = 0x00;
  return s;
}

// Decimal with commas, such as "0, 128", is accepted both by the assembler's .byte and by a C
// array initializer, so both programs start from the same text.
std::string byte_list(const std::vector<uint8_t>& s) {
  std::string t;
  for (size_t i = 0; i < s.size(); ++i) t += (i ? ", " : "") + std::to_string(s[i]);
  return t;
}

// x20 keeps the address of the initial state and x21 the place for the next result, across all
// cases. The bl instructions overwrite x30, which does no harm because _start ends with the exit
// call and never returns.
std::string guest_program(const std::vector<uint8_t>& init) {
  std::ostringstream s;
  s << ".global _start\n.text\n_start:\n  adr x20, state\n  adr x21, out\n";
  // Reloading before each case keeps the result of one case out of the next. The store routine
  // moves x21 on by kState, so case i lands at i * 160.
  for (const auto& c : kCases) s << "  bl load\n  " << c << "\n  bl store\n";
  // On AArch64 Linux, system call 64 is write and 93 is exit. The whole result area goes to
  // standard output in one call whose return value is not looked at; a short write shows up later
  // as a wrong file size.
  s << "  mov x0, #1\n  adr x1, out\n  ldr x2, =" << kCases.size() * kState
    << "\n  mov x8, #64\n  svc #0\n  mov x0, #0\n  mov x8, #93\n  svc #0\n"
    << "load:\n  ldp q0, q1, [x20]\n  ldp q2, q3, [x20, #32]\n  ldp q4, q5, [x20, #64]\n"
    << "  ldp q6, q7, [x20, #96]\n  ldp x0, x1, [x20, #128]\n  ldp x2, x3, [x20, #144]\n  ret\n"
    << "store:\n  stp q0, q1, [x21]\n  stp q2, q3, [x21, #32]\n  stp q4, q5, [x21, #64]\n"
    << "  stp q6, q7, [x21, #96]\n  stp x0, x1, [x21, #128]\n  stp x2, x3, [x21, #144]\n"
    << "  add x21, x21, #" << kState << "\n  ret\n"
    << ".ltorg\n.data\n.balign 16\nstate: .byte " << byte_list(init) << "\n.bss\n.balign 16\nout: .skip "
    << kCases.size() * kState << "\n";
  return s.str();
}

// The parameter of each generated function has to be called c, because the lifted statements name
// the CPU state that way. The list of bodies must not be empty, or the table of cases would have
// no elements.
std::string host_program(const std::vector<uint8_t>& init, const std::vector<std::string>& bodies) {
  std::ostringstream s;
  s << "#include <stdio.h>\n#include \"simd.h\"\n"
    << "static const unsigned char init[" << kState << "] = {" << byte_list(init) << "};\n";
  for (size_t i = 0; i < bodies.size(); ++i) s << "static void case_" << i << "(RT_CPU c) { " << bodies[i] << " }\n";
  s << "typedef void (*Case)(RT_CPU);\nstatic const Case cases[] = {";
  for (size_t i = 0; i < bodies.size(); ++i) s << (i ? ", " : "") << "case_" << i;
  // The CPU state is cleared and filled again for each case, matching the guest's reload, and the
  // output has the same order: v0..v7, then x0..x3.
  s << "};\nint main(void) {\n  for (unsigned i = 0; i < sizeof cases / sizeof cases[0]; ++i) {\n"
    << "    Cpu cpu;\n    memset(&cpu, 0, sizeof cpu);\n    memcpy(cpu.v, init, 128);\n"
    << "    memcpy(cpu.x, init + 128, 32);\n    cases[i](&cpu);\n"
    << "    fwrite(cpu.v, 1, 128, stdout);\n    fwrite(cpu.x, 1, 32, stdout);\n  }\n  return 0;\n}\n";
  return s.str();
}

// A file that cannot be opened gives an empty string, which the size checks in the test then
// catch.
std::string read_file(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Error output is appended, so err.txt collects the messages of the commands run so far and can be
// shown when one fails. The redirection covers only stderr; a command may send its own stdout
// elsewhere.
bool run(const std::string& cmd, const std::string& dir) {
  const std::string full = cmd + " 2>>" + dir + "/err.txt";
  return std::system(full.c_str()) == 0;
}

// Registers in which the two states differ, as "name: guest / lifted" lines.
std::string differences(const std::string& guest, const std::string& host) {
  std::ostringstream s;
  s << std::hex;
  for (unsigned r = 0; r < 12; ++r) {
    // For example, r = 9 stands for x1: offset 128 + 8 = 136, length 8.
    const size_t off = r < 8 ? r * 16 : 128 + (r - 8) * 8, len = r < 8 ? 16 : 8;
    if (guest.compare(off, len, host, off, len) == 0) continue;
    s << (r < 8 ? "v" : "x") << (r < 8 ? r : r - 8) << ": ";
    for (const std::string* side : {&guest, &host}) {
      // Memory is little-endian, so going from the last byte down prints the register as one
      // number. Writing the two halves of a byte separately keeps leading zeros: 0x05 prints as
      // "05".
      for (size_t i = len; i-- > 0;) s << ((uint8_t)(*side)[off + i] >> 4) << ((uint8_t)(*side)[off + i] & 15);
      s << (side == &guest ? " / " : "\n");
    }
  }
  return s.str();
}

TEST(SimdRun, LiftedVectorStatementsMatchTheInstructions) {
  const std::vector<uint32_t> words = simd_test::assemble(kCases);
  // Without this, a string that assembled to no word or to several would pair later words with the
  // wrong case.
  ASSERT_EQ(words.size(), kCases.size());
  std::vector<std::string> bodies;
  for (size_t i = 0; i < words.size(); ++i) {
    const lifter::Lifted r = lifter::Lifter::lift(words[i], 0x80000);
    ASSERT_TRUE(r.ok()) << kCases[i] << ": " << r.error();
    bodies.push_back(r->code);
  }

  const std::vector<uint8_t> init = initial_state();
  const std::string dir = simd_test::scratch_dir("run");
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the assembler reads it. The same holds for host.c.
  std::ofstream(dir + "/guest.s") << guest_program(init);
  std::ofstream(dir + "/host.c") << host_program(init, bodies);
  // The chain stops at the first failing command. The fp16 extension is needed for the
  // half-precision cases such as "fabs v0.8h, v1.8h".
  ASSERT_TRUE(run("aarch64-linux-gnu-as -march=armv8.2-a+fp16 -o " + dir + "/guest.o " + dir + "/guest.s", dir) &&
              run("aarch64-linux-gnu-ld -o " + dir + "/guest " + dir + "/guest.o", dir) &&
              run("qemu-aarch64 " + dir + "/guest >" + dir + "/guest.out", dir))
      << read_file(dir + "/err.txt");
  // With lax vector conversions off, a lifted statement that mixes lane types without a cast fails
  // to compile, so this step checks types as well as building the program.
  ASSERT_TRUE(run("clang-16 -O1 -std=c11 -flax-vector-conversions=none -I " + lift_rt::dir() + " -o " + dir + "/host " +
                      dir + "/host.c" + lift_rt::source_words() + " -lm",
                  dir) &&
              run(dir + "/host >" + dir + "/host.out", dir))
      << read_file(dir + "/err.txt");

  const std::string guest = read_file(dir + "/guest.out"), host = read_file(dir + "/host.out");
  // Both sizes are settled before slicing, since substr throws when its start lies beyond the end.
  ASSERT_EQ(guest.size(), kCases.size() * kState);
  ASSERT_EQ(host.size(), kCases.size() * kState);
  for (size_t i = 0; i < kCases.size(); ++i) {
    const std::string g = guest.substr(i * kState, kState), h = host.substr(i * kState, kState);
    // A mismatch does not stop the loop, so one run reports every differing case. Comparing inside
    // EXPECT_TRUE keeps raw binary out of the message, which shows the registers in hex instead.
    EXPECT_TRUE(g == h) << kCases[i] << "\n  " << bodies[i] << "\n" << differences(g, h);
  }
  // Mismatching cases still reach this line, but a failed ASSERT returns earlier and leaves the
  // generated programs in place for inspection.
  std::filesystem::remove_all(dir);
}

}  // namespace
