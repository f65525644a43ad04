// Lifted integer data processing runs like the instruction itself: each
// case runs once as the real instruction under qemu-aarch64 and once as the
// lifted C statement compiled natively against the shared test run-time,
// from the same register and flag state; the results must match.
#include <capstone/capstone.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lifter/lifter.h"
#include "lifter/text.h"
#include "support/lift_rt/LiftRt.h"
#include "words.h"

namespace lifter_test {
namespace {

namespace fs = std::filesystem;
using lifter::Lifter;

// Per case: x0..x30, nzcv in; x0..x30, nzcv out; memory hash; memory flag;
// v0..v31 in; v0..v31 out (two words each).
constexpr int kStateWords = 194;
// Words 0..30 and 31 hold the input registers and flags, 32..62 and 63 their outputs. The vector
// blocks take 64 words each, so 66 + 64 = 130 and 130 + 64 = 194. The generated programs repeat
// these positions as plain numbers: the guest assembly uses byte offsets 528 (66 * 8) and 1040
// (130 * 8), and both C programs index words 64 and 65. A change of layout has to be made in all
// of them together.
constexpr int kHash = 64, kMemFlag = 65, kVIn = 66, kVOut = 130;
// Memory cases work on a region mapped at the same address by both sides.
constexpr uint64_t kRegion = 0x200000000ull, kRegionBytes = 0x20000;

// The word goes into the guest as a raw instruction and the code becomes the body of a host
// function, so both must describe the same instruction. The memory flag makes both sides fill and
// hash the shared region around the case. The forced registers overwrite the random state by
// index, in list order, so a later entry for the same register wins.
struct ExecCase {
  uint32_t word;
  std::string code;
  bool memory = false;
  std::vector<std::pair<unsigned, uint64_t>> regs;  // register values forced by the case
};

// Returns the raw status of std::system; callers compare it with 0 and nothing else.
int sh(const std::string& cmd) { return std::system(cmd.c_str()); }

// The checks are chained with &&, so one absent tool gives a nonzero status, and the tests then
// skip instead of failing.
bool tools_present() {
  return sh("command -v qemu-aarch64 >/dev/null && command -v aarch64-linux-gnu-gcc >/dev/null && "
            "command -v clang-16 >/dev/null") == 0;
}

// Integer data processing whose text can run on registers alone: no stack
// pointer, no PC-relative value, no pointer authentication.
bool runnable(uint32_t w, const lifter::Lifted& r, csh cs) {
  // Bits 28..26 = 100 select the immediate class and bits 27..25 = 101 the register class. Bits
  // 28..24 = 10000 are ADR and ADRP, whose result depends on the address: the text is lifted for
  // 0x80000, but the guest runs the word elsewhere.
  bool dp = lifter::bits(w, 28, 26) == 0b100 || lifter::bits(w, 27, 25) == 0b101;
  if (!dp || lifter::bits(w, 28, 24) == 0b10000 || !r || r->kind != lifter::InsnKind::op) return false;
  const std::string& t = r->code;
  // The guest wrapper keeps its save area on the stack pointer, and a state has no slot for SP, so
  // text that touches it cannot be compared.
  if (t.find("c->sp") != std::string::npos || t.find("pac") != std::string::npos ||
      t.find("0x9E3779B97F4A7C15ull") != std::string::npos) {
    return false;
  }
  // Capstone acts as a second decoder: a word it does not decode gives n = 0 and is dropped, even
  // if the lifter accepted it. The instruction buffer exists only after a successful decode, hence
  // the test before freeing.
  cs_insn* ci = nullptr;
  size_t n = cs_disasm(cs, reinterpret_cast<const uint8_t*>(&w), 4, 0x80000, 1, &ci);
  if (ci) cs_free(ci, n);
  return n == 1;
}

// The sequence depends on the seed alone, so a fixed seed gives the same cases and register values
// on every run and a failure can be reproduced.
struct Rng {
  uint64_t s;
  uint64_t next() {
    uint64_t z = (s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // Register values that stress carries, signs and widths.
  uint64_t value() {
    static constexpr uint64_t special[] = {0,
                                           1,
                                           2,
                                           ~0ull,
                                           0x7fffffff,
                                           0x80000000,
                                           0xffffffff,
                                           0x100000000ull,
                                           0x7fffffffffffffffull,
                                           0x8000000000000000ull,
                                           0xfffffffffffffffeull};
    // About a quarter of the values come from the special list, a quarter are zero-extended 32-bit
    // numbers, and half are full 64-bit numbers.
    uint64_t k = next() % 4;
    if (k == 0) return special[next() % std::size(special)];
    if (k == 1) return next() & 0xffffffff;
    return next();
  }
};

// Takes every runnable corpus word first, then tops up with random words. If Capstone does not
// open, the list is empty and the size check in the calling test fails.
std::vector<ExecCase> select_cases() {
  csh cs;
  std::vector<ExecCase> cases;
  if (cs_open(CS_ARCH_ARM64, CS_MODE_ARM, &cs) != CS_ERR_OK) return cases;
  // Lifts at the same address that runnable() passes to Capstone. These cases force no registers
  // and leave the memory flag off.
  auto consider = [&](uint32_t w) {
    auto r = Lifter::lift(w, 0x80000);
    if (runnable(w, r, cs)) cases.push_back({w, r->code, false, {}});
  };
  for (uint32_t w : all_words()) consider(w);
  Rng rng{99};
  // The second bound ends the loop when too few random words are accepted. The limit of 3000
  // applies to the random part; corpus words are not cut off by it.
  for (int n = 0; cases.size() < 3000 && n < 200000; ++n) {
    uint32_t w = (uint32_t)rng.next();
    // Steers a random word into one of the two accepted classes. Odd rounds clear bits 28..26 and
    // set bit 28, giving 100; even rounds clear bits 27..25 and set bits 27 and 25, giving 101.
    // Without this, most random words would fail the class test.
    w = n % 2 ? (w & ~0x1c000000u) | 0x10000000u : (w & ~0x0e000000u) | 0x0a000000u;
    consider(w);
  }
  cs_close(&cs);
  return cases;
}

// Register-file loads and stores in every addressing form, with the base
// pointing into the shared region and register offsets kept small. Forms
// whose outcome the architecture leaves unpredictable (write-back into the
// transferred register, a status register equal to a data register, a load
// pair into one register) are left out.
std::vector<ExecCase> select_memory_cases() {
  csh cs;
  std::vector<ExecCase> cases;
  if (cs_open(CS_ARCH_ARM64, CS_MODE_ARM, &cs) != CS_ERR_OK) return cases;
  Rng rng{4242};
  // Each candidate is the fixed bits plus random bits under the mask, so a mask bit left at 0
  // keeps the fixed value. In the first form bits 21..18 stay 0, which holds imm12 to 255 and a
  // doubleword offset to 255 * 8 = 2040 bytes.
  static constexpr struct {
    uint32_t fixed, random;
  } forms[] = {
      {0x39000000, 0xc0c3ffff},          // unsigned offset, imm12 below 256
      {0x38000000, 0xc0dffc1f | 0x3e0},  // 9-bit offsets (bit 21 clear)
      {0x38200800, 0xc0dff3ff},          // register offset
      {0x38200000, 0xc0dff3ff},          // atomic memory operations
      {0x28000000, 0xc1ffffff},          // general-register pairs
      {0x08000000, 0xc0ffffff},          // exclusive, ordered, compare-and-swap
  };
  // Rotating by n gives the forms equal numbers of attempts, though not equal numbers of accepted
  // cases.
  for (int n = 0; cases.size() < 2500 && n < 400000; ++n) {
    const auto& f = forms[n % std::size(forms)];
    uint32_t w = f.fixed | ((uint32_t)rng.next() & f.random);
    if (f.fixed == 0x38000000) w &= ~(1u << 21);
    unsigned rt = w & 31, rn = (w >> 5) & 31, rs = (w >> 16) & 31, rt2 = (w >> 10) & 31;
    // Register number 31 as a base means SP, which the state does not carry.
    if (rn == 31) continue;
    // Within the 9-bit offset form, bits 11..10 are 01 for post-index and 11 for pre-index, so bit
    // 10 alone marks write-back. For pairs, bit 23 does the same job.
    bool wb_single = (f.fixed == 0x38000000) && (((w >> 10) & 1) == 1);
    bool wb_pair = f.fixed == 0x28000000 && ((w >> 23) & 1);
    bool pair = f.fixed == 0x28000000;
    bool excl = f.fixed == 0x08000000;
    if (wb_single && rt == rn) continue;
    if (pair && (wb_pair && (rt == rn || rt2 == rn))) continue;
    if (pair && ((w >> 22) & 1) && rt == rt2) continue;
    // Compares the raw register fields without first telling which instruction of the class the
    // word encodes.
    if (excl && (rs == rt || rs == rn || rs == rt2 || rt == rt2)) continue;
    // Base and offset both get forced values, with the offset stored second. If they were one
    // register, the small offset would replace the region address and the access would miss the
    // mapping.
    if (f.fixed == 0x38200800 && rs == rn) continue;
    auto r = Lifter::lift(w, 0x80000);
    if (!r || r->kind != lifter::InsnKind::op || r->code.find("c->sp") != std::string::npos) continue;
    cs_insn* ci = nullptr;
    size_t k = cs_disasm(cs, reinterpret_cast<const uint8_t*>(&w), 4, 0x80000, 1, &ci);
    if (ci) cs_free(ci, k);
    if (k != 1) continue;
    ExecCase c{w, r->code, true, {}};
    // The base lies between 0x200010000 and 0x200013ff0, leaving at least 0x10000 bytes below it
    // and 0xc010 above, far more than the offsets generated here can reach. The mask 0x3ff0 also
    // keeps it a multiple of 16, which suits the alignment needs of exclusive and atomic accesses.
    c.regs.push_back({rn, kRegion + kRegionBytes / 2 + (rng.next() & 0x3ff0)});
    // An offset of at most 255 scaled by 8 is 2040 bytes, well inside the region. As the value is
    // small and positive, the sign-extending and zero-extending forms agree on it.
    if (f.fixed == 0x38200800 && rs != rn) c.regs.push_back({rs, rng.next() & 0xff});
    cases.push_back(std::move(c));
  }
  cs_close(&cs);
  return cases;
}

// Region fill and hash, the same C text in both programs.
std::string memory_helpers() {
  // The fill depends on the case index, so both programs must number the cases alike; each case
  // then starts from its own pattern and cannot see stores of an earlier one. The hash folds in
  // all 0x20000 / 8 = 16384 words in order, so a stray store anywhere in the region shows up,
  // though not where it happened.
  return R"(static void fill_region(long i) {
  volatile unsigned long *m = (volatile unsigned long *)0x200000000L;
  unsigned long x = (unsigned long)i * 0x9e3779b97f4a7c15ul + 1;
  for (long k = 0; k < 0x20000L / 8; ++k) m[k] = x = x * 6364136223846793005ul + 1442695040888963407ul;
}
static unsigned long hash_region(void) {
  volatile unsigned long *m = (volatile unsigned long *)0x200000000L;
  unsigned long h = 14695981039346656037ul;
  for (long k = 0; k < 0x20000L / 8; ++k) h = (h ^ m[k]) * 1099511628211ul;
  return h;
}
)";
}

// The guest program: reads the states from standard input, runs every case
// on its state and writes the states and the illegal-instruction marks.
std::string guest_source(const std::vector<ExecCase>& cases) {
  // N is one more than the number of cases, because the assembly adds a final undefined word. The
  // state array, the illegal marks and the case table all have this length.
  std::string s;
  s += "typedef unsigned long u64;\n#define N " + std::to_string(cases.size() + 1) + "\n";
  // The guest is freestanding and makes raw Linux system calls. One handler serves signals 4, 7
  // and 11: it marks the current case and moves the saved pc on by 4, so the wrapper continues
  // after the faulting word and still stores its state. A bad transfer exits with 3 and a failed
  // mapping with 4. The output is the state array followed by the N marks, an order
  // run_and_compare() relies on when it splits the file.
  s += R"(u64 states[N][194];
volatile u64 illegal[N];
static volatile long cur;
extern void (*const case_table[N])(u64 *);
#define REGION 0x200000000L
#define REGION_BYTES 0x20000L
extern void sig_restorer(void);
static long sys6(long n, long a, long b, long c, long d, long e, long f) {
  register long x8 __asm__("x8") = n;
  register long x0 __asm__("x0") = a;
  register long x1 __asm__("x1") = b;
  register long x2 __asm__("x2") = c;
  register long x3 __asm__("x3") = d;
  register long x4 __asm__("x4") = e;
  register long x5 __asm__("x5") = f;
  __asm__ volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4), "r"(x5) : "memory");
  return x0;
}
static long sys(long n, long a, long b, long c, long d) { return sys6(n, a, b, c, d, 0, 0); }
)" + memory_helpers() +
       R"(
struct ksigaction { void (*handler)(int, void *, void *); u64 flags; void (*restorer)(void); u64 mask; };
static void on_ill(int sig, void *info, void *uc) {
  (void)sig; (void)info;
  *(u64 *)((char *)uc + 440) += 4; /* uc_mcontext.pc */
  illegal[cur] = 1;
}
static void io(int nr, int fd, char *p, long len) {
  while (len > 0) { long k = sys(nr, fd, (long)p, len, 0); if (k <= 0) sys(93, 3, 0, 0, 0); p += k; len -= k; }
}
void start_c(void) {
  struct ksigaction a = {on_ill, 4 | 0x04000000, sig_restorer, 0};
  sys(134, 4, (long)&a, 0, 8);
  sys(134, 7, (long)&a, 0, 8);
  sys(134, 11, (long)&a, 0, 8);
  if (sys6(222, REGION, REGION_BYTES, 3, 0x32, -1, 0) != REGION) sys(93, 4, 0, 0, 0);
  io(63, 0, (char *)states, sizeof states);
  for (cur = 0; cur < N; ++cur) {
    if (states[cur][65]) fill_region(cur);
    case_table[cur](states[cur]);
    if (states[cur][65]) states[cur][64] = hash_region();
  }
  io(64, 1, (char *)states, sizeof states);
  io(64, 1, (char *)illegal, sizeof illegal);
  sys(93, 0, 0, 0, 0);
}
)";
  return s;
}

// Builds the entry point, the signal return stub and one wrapper function per case, plus the table
// through which start_c() calls them by index.
std::string guest_asm(const std::vector<ExecCase>& cases) {
  // The wrapper gets the state pointer in x0. Its frame holds the results at 0..255, the saved
  // x19..x30 from 256 and the pointer at 352. Vectors and flags are loaded before the general
  // registers, and x0 and x1 come last because they serve as base and scratch. After the tested
  // word all general registers hold results, so they go to the stack first; flags are read next,
  // before the copy loop's cmp destroys them. The loop then copies 32 words to byte 256, which is
  // word 32.
  std::string s = R"(.text
.global _start
_start:
  mov x29, #0
  bl start_c
  b .
.global sig_restorer
sig_restorer:
  mov x8, #139
  svc #0
.macro CASE name, word
\name:
  sub sp, sp, #384
  stp x19, x20, [sp, #256]
  stp x21, x22, [sp, #272]
  stp x23, x24, [sp, #288]
  stp x25, x26, [sp, #304]
  stp x27, x28, [sp, #320]
  stp x29, x30, [sp, #336]
  str x0, [sp, #352]
  add x1, x0, #528
  ldp q0, q1, [x1, #0]
  ldp q2, q3, [x1, #32]
  ldp q4, q5, [x1, #64]
  ldp q6, q7, [x1, #96]
  ldp q8, q9, [x1, #128]
  ldp q10, q11, [x1, #160]
  ldp q12, q13, [x1, #192]
  ldp q14, q15, [x1, #224]
  ldp q16, q17, [x1, #256]
  ldp q18, q19, [x1, #288]
  ldp q20, q21, [x1, #320]
  ldp q22, q23, [x1, #352]
  ldp q24, q25, [x1, #384]
  ldp q26, q27, [x1, #416]
  ldp q28, q29, [x1, #448]
  ldp q30, q31, [x1, #480]
  ldr x1, [x0, #248]
  msr nzcv, x1
  ldp x2, x3, [x0, #16]
  ldp x4, x5, [x0, #32]
  ldp x6, x7, [x0, #48]
  ldp x8, x9, [x0, #64]
  ldp x10, x11, [x0, #80]
  ldp x12, x13, [x0, #96]
  ldp x14, x15, [x0, #112]
  ldp x16, x17, [x0, #128]
  ldp x18, x19, [x0, #144]
  ldp x20, x21, [x0, #160]
  ldp x22, x23, [x0, #176]
  ldp x24, x25, [x0, #192]
  ldp x26, x27, [x0, #208]
  ldp x28, x29, [x0, #224]
  ldr x30, [x0, #240]
  ldp x0, x1, [x0]
  .inst \word
  stp x0, x1, [sp, #0]
  stp x2, x3, [sp, #16]
  stp x4, x5, [sp, #32]
  stp x6, x7, [sp, #48]
  stp x8, x9, [sp, #64]
  stp x10, x11, [sp, #80]
  stp x12, x13, [sp, #96]
  stp x14, x15, [sp, #112]
  stp x16, x17, [sp, #128]
  stp x18, x19, [sp, #144]
  stp x20, x21, [sp, #160]
  stp x22, x23, [sp, #176]
  stp x24, x25, [sp, #192]
  stp x26, x27, [sp, #208]
  stp x28, x29, [sp, #224]
  str x30, [sp, #240]
  mrs x0, nzcv
  str x0, [sp, #248]
  ldr x0, [sp, #352]
  add x1, x0, #1040
  stp q0, q1, [x1, #0]
  stp q2, q3, [x1, #32]
  stp q4, q5, [x1, #64]
  stp q6, q7, [x1, #96]
  stp q8, q9, [x1, #128]
  stp q10, q11, [x1, #160]
  stp q12, q13, [x1, #192]
  stp q14, q15, [x1, #224]
  stp q16, q17, [x1, #256]
  stp q18, q19, [x1, #288]
  stp q20, q21, [x1, #320]
  stp q22, q23, [x1, #352]
  stp q24, q25, [x1, #384]
  stp q26, q27, [x1, #416]
  stp q28, q29, [x1, #448]
  stp q30, q31, [x1, #480]
  add x0, x0, #256
  mov x1, #0
1:
  ldr x2, [sp, x1, lsl #3]
  str x2, [x0, x1, lsl #3]
  add x1, x1, #1
  cmp x1, #32
  b.ne 1b
  ldp x19, x20, [sp, #256]
  ldp x21, x22, [sp, #272]
  ldp x23, x24, [sp, #288]
  ldp x25, x26, [sp, #304]
  ldp x27, x28, [sp, #320]
  ldp x29, x30, [sp, #336]
  add sp, sp, #384
  ret
.endm
)";
  // The index in the label is also the index into the states and the host's function table.
  for (size_t i = 0; i < cases.size(); ++i)
    s += "CASE case_" + std::to_string(i) + ", 0x" + lifter::word_hex(cases[i].word) + "\n";
  // A final permanently undefined word shows that the trap handler works.
  s += "CASE case_" + std::to_string(cases.size()) + ", 0x00000000\n";
  // The table has cases.size() + 1 entries, matching the N declared in the guest C source.
  s += ".section .rodata\n.global case_table\n.balign 8\ncase_table:\n";
  for (size_t i = 0; i <= cases.size(); ++i) s += "  .quad case_" + std::to_string(i) + "\n";
  return s;
}

// Each lifted statement becomes the body of t_<index>, whose parameter is named c because the
// lifted text refers to the processor state by that name.
std::string host_source(const std::vector<ExecCase>& cases) {
  std::string s =
      "#include \"cpu.h\"\n#include \"simd.h\"\n#include <signal.h>\n#include <stdio.h>\n#include <stdlib.h>\n#include "
      "<sys/mman.h>\n#include <unistd.h>\n";
  // A fault on the host ends the whole run with status 5 and names the case on stderr. The guest,
  // in contrast, marks the case and goes on.
  s += "static volatile int cur_case;\nstatic void on_fault(int sig) { (void)sig; fprintf(stderr, \"fault in case "
       "%d\\n\", cur_case); _exit(5); }\n";
  s += memory_helpers();
  for (size_t i = 0; i < cases.size(); ++i)
    s += "static void t_" + std::to_string(i) + "(RT_CPU c) { " + cases[i].code + " }\n";
  // The table has no entry for the undefined word, so the loop in main stops at i + 1 < N. N still
  // counts it, because both programs read the same input file.
  s += "static void (*const fns[])(RT_CPU) = {\n";
  for (size_t i = 0; i < cases.size(); ++i) s += "  t_" + std::to_string(i) + ",\n";
  s += "};\n#define N " + std::to_string(cases.size() + 1) + "\n";
  // The processor state is cleared and the exclusive address reset before each case, so nothing
  // carries over from the previous one. The mapping must land at the fixed address, or the forced
  // base registers would point nowhere; main returns 3 if it does not, and 2 if the input is
  // short.
  s += R"(static uint64_t states[N][194];
int main(void) {
  static Cpu cpu;
  void *want = (void *)0x200000000L;
  if (mmap(want, 0x20000, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0) != want)
    return 3;
  if (fread(states, sizeof states, 1, stdin) != 1) return 2;
  signal(SIGSEGV, on_fault);
  signal(SIGBUS, on_fault);
  for (int i = 0; i + 1 < N; ++i) {
    cur_case = i;
    memset(&cpu, 0, sizeof cpu);
    cpu.excl_addr = ~0ull;
    memcpy(cpu.x, states[i], 31 * 8);
    memcpy(cpu.v, &states[i][66], 32 * 16);
    cpu.nzcv = states[i][31];
    if (states[i][65]) fill_region(i);
    fns[i](&cpu);
    memcpy(&states[i][32], cpu.x, 31 * 8);
    memcpy(&states[i][130], cpu.v, 32 * 16);
    states[i][63] = cpu.nzcv;
    if (states[i][65]) states[i][64] = hash_region();
  }
  fwrite(states, sizeof states, 1, stdout);
  return 0;
}
)";
  return s;
}

// A file that cannot be opened gives an empty vector, and trailing bytes short of a full word are
// dropped. The caller's size checks turn either into a failure.
std::vector<uint64_t> read_u64(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint64_t> v(bytes.size() / 8);
  if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * 8);
  return v;
}

// Runs the cases on both sides and reports every difference.
void run_and_compare(const std::vector<ExecCase>& cases, const std::string& tag) {
  // The extra state belongs to the undefined word that proves the guest's trap handler.
  const size_t n = cases.size() + 1;
  std::vector<uint64_t> states(n * kStateWords, 0);
  Rng rng{2024};
  for (size_t i = 0; i < n; ++i) {
    uint64_t* st = &states[i * kStateWords];
    for (int r = 0; r < 31; ++r) st[r] = rng.value();
    // The four flags sit in bits 31..28, as the nzcv system register holds them.
    st[31] = (rng.next() & 0xf) << 28;
    for (int k = 0; k < 64; ++k) st[kVIn + k] = rng.next();
    // The last state has no ExecCase behind it, so indexing cases here would run past the end.
    if (i + 1 == n) continue;
    // Must follow the random fill, which would otherwise overwrite the region addresses.
    for (auto [reg, value] : cases[i].regs) st[reg] = value;
    st[kMemFlag] = cases[i].memory;
  }

  // The tag and process id keep the three tests, and test processes running at the same time, out
  // of each other's files.
  fs::path dir = fs::temp_directory_path() / ("lifter_exec_" + tag + "_" + std::to_string(getpid()));
  fs::create_directories(dir);
  // Each stream is a temporary destroyed at the end of its statement, so the file is complete and
  // closed before a compiler reads it.
  std::ofstream(dir / "guest.c") << guest_source(cases);
  std::ofstream(dir / "cases.S") << guest_asm(cases);
  std::ofstream(dir / "host.c") << host_source(cases);
  std::ofstream(dir / "in.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(states.data()), (std::streamsize)(states.size() * 8));

  std::string d = dir.string();
  // The guest brings its own _start and system calls, so it links without the C library or start
  // files. A failing ASSERT returns from this function and leaves the directory in place.
  ASSERT_EQ(sh("aarch64-linux-gnu-gcc -O1 -ffreestanding -fno-stack-protector -nostdlib -static -o " + d + "/guest " +
               d + "/guest.c " + d + "/cases.S"),
            0);
  // The run-time source list is appended with no separator after host.c, so it has to begin with a
  // space.
  ASSERT_EQ(sh("clang-16 -O0 -w -I" + lift_rt::dir() + " -o " + d + "/host " + d + "/host.c" + lift_rt::source_words() +
               " -lm"),
            0);
  // The max model offers the features the emulator supports, so fewer words trap as undefined.
  ASSERT_EQ(sh("qemu-aarch64 -cpu max " + d + "/guest < " + d + "/in.bin > " + d + "/guest.out"), 0);
  ASSERT_EQ(sh(d + "/host < " + d + "/in.bin > " + d + "/host.out"), 0);

  std::vector<uint64_t> guest = read_u64(dir / "guest.out");
  std::vector<uint64_t> host = read_u64(dir / "host.out");
  // The guest writes one mark per state after the states: 194 + 1 words for each, against 194 from
  // the host.
  ASSERT_EQ(guest.size(), n * kStateWords + n);
  ASSERT_EQ(host.size(), n * kStateWords);
  const uint64_t* illegal = guest.data() + n * kStateWords;
  // If the deliberate undefined word were not marked, zero marks on the other cases would prove
  // nothing.
  EXPECT_EQ(illegal[n - 1], 1u) << "the trap handler did not see the undefined word";

  csh cs;
  ASSERT_EQ(cs_open(CS_ARCH_ARM64, CS_MODE_ARM, &cs), CS_ERR_OK);
  size_t compared = 0, mismatches = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    // A word that trapped on the guest left no processor result to compare with.
    if (illegal[i]) continue;
    ++compared;
    // Both pointers start at the output half, so index 31 is the flags word and kHash - 32 the
    // memory hash.
    const uint64_t* g = &guest[i * kStateWords + 32];
    const uint64_t* h = &host[i * kStateWords + 32];
    std::string diff;
    for (int r = 0; r < 31; ++r) {
      if (g[r] != h[r])
        diff += " x" + std::to_string(r) + ": cpu " + lifter::hex(g[r]) + " lifted " + lifter::hex(h[r]);
    }
    // Bits below 28 are masked off, so just the four flags take part.
    if ((g[31] & 0xf0000000) != (h[31] & 0xf0000000)) {
      diff += " nzcv: cpu " + lifter::hex(g[31] >> 28) + " lifted " + lifter::hex((h[31] >> 28) & 0xf);
    }
    // Cases without memory carry the initial zero in this word on both sides, so the test passes
    // for them.
    if (g[kHash - 32] != h[kHash - 32]) diff += " memory differs";
    for (int v = 0; v < 32; ++v) {
      // The low half of a vector comes first in the state, while the message prints the high half
      // first.
      const uint64_t* gv = &guest[i * kStateWords + kVOut + 2 * v];
      const uint64_t* hv = &host[i * kStateWords + kVOut + 2 * v];
      if (gv[0] != hv[0] || gv[1] != hv[1]) {
        diff += " v" + std::to_string(v) + ": cpu " + lifter::hex(gv[1]) + ":" + lifter::hex(gv[0]) + " lifted " +
                lifter::hex(hv[1]) + ":" + lifter::hex(hv[0]);
      }
    }
    if (diff.empty()) continue;
    // The first ten mismatches are reported in full; later ones are just counted.
    if (++mismatches > 10) continue;
    cs_insn* ci = nullptr;
    uint32_t w = cases[i].word;
    size_t k = cs_disasm(cs, reinterpret_cast<const uint8_t*>(&w), 4, 0x80000, 1, &ci);
    std::string text = k ? std::string(ci->mnemonic) + " " + ci->op_str : "?";
    if (ci) cs_free(ci, k);
    ADD_FAILURE() << lifter::word_hex(w) << " " << text << "\n  " << cases[i].code << "\n " << diff;
  }
  cs_close(&cs);
  EXPECT_EQ(mismatches, 0u);
  // Guards against a run that passes because most cases trapped: with 3000 cases, more than 2700
  // must have been compared.
  EXPECT_GT(compared, cases.size() * 9 / 10);
  // After a failure the sources, binaries and outputs stay on disk for study.
  if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

// SIMD register loads and stores: single registers, pairs, and the
// structure forms (multiple, single lane, replicate), with post-index by
// immediate or register.
std::vector<ExecCase> select_simd_memory_cases() {
  csh cs;
  std::vector<ExecCase> cases;
  if (cs_open(CS_ARCH_ARM64, CS_MODE_ARM, &cs) != CS_ERR_OK) return cases;
  Rng rng{777};
  // The two structure forms are listed twice, so half of the eight slots, and thus half of the
  // attempts, go to them.
  static constexpr struct {
    uint32_t fixed, random;
  } forms[] = {
      {0x3d000000, 0xc0c3ffff},                            // unsigned offset, imm12 below 256
      {0x3c000000, 0xc0dfffff},                            // 9-bit offsets (bit 21 clear)
      {0x3c200800, 0xc0dff3ff},                            // register offset
      {0x2c000000, 0xc1ffffff},                            // pairs
      {0x0c000000, 0x40dfffff},                            // multiple structures
      {0x0c000000, 0x40dfffff}, {0x0d000000, 0x40ffffff},  // single structures
      {0x0d000000, 0x40ffffff},
  };
  for (int n = 0; cases.size() < 2500 && n < 400000; ++n) {
    const auto& f = forms[n % std::size(forms)];
    uint32_t w = f.fixed | ((uint32_t)rng.next() & f.random);
    bool structure = (f.fixed & 0x0f000000) == 0x0c000000 || (f.fixed & 0x0f000000) == 0x0d000000;
    unsigned rt = w & 31, rn = (w >> 5) & 31, rm = (w >> 16) & 31, rt2 = (w >> 10) & 31;
    if (structure && !((w >> 23) & 1)) {
      w &= ~(31u << 16);  // no post-index: Rm must be 0
      rm = 0;
    }
    if (rn == 31) continue;
    // A pair load into one register is dropped, but rt equal to rn with write-back needs no check
    // here: the data go to a vector register and the base is a general one.
    if (f.fixed == 0x2c000000 && ((w >> 22) & 1) && rt == rt2) continue;
    bool post_reg = structure && ((w >> 23) & 1) && rm != 31;
    // The offset is forced after the base, so a shared register would lose its region address.
    if ((post_reg || f.fixed == 0x3c200800) && rm == rn) continue;
    auto r = Lifter::lift(w, 0x80000);
    if (!r || r->kind != lifter::InsnKind::op || r->code.find("c->sp") != std::string::npos) continue;
    cs_insn* ci = nullptr;
    size_t k = cs_disasm(cs, reinterpret_cast<const uint8_t*>(&w), 4, 0x80000, 1, &ci);
    if (ci) cs_free(ci, k);
    if (k != 1) continue;
    ExecCase c{w, r->code, true, {}};
    // The same 16-byte aligned window in the middle of the region as for the general-register
    // cases. The largest register offset, 255 scaled by 16, is 4080 bytes and stays inside.
    c.regs.push_back({rn, kRegion + kRegionBytes / 2 + (rng.next() & 0x3ff0)});
    if (post_reg || f.fixed == 0x3c200800) c.regs.push_back({rm, rng.next() & 0xff});
    cases.push_back(std::move(c));
  }
  cs_close(&cs);
  return cases;
}

// The lower bound on the case count makes the test fail, not pass silently, when selection yields
// little or nothing.
TEST(LifterExec, DataProcessingMatchesTheInstructionUnderQemu) {
  if (!tools_present()) GTEST_SKIP() << "qemu-aarch64, aarch64-linux-gnu-gcc or clang-16 missing";
  std::vector<ExecCase> cases = select_cases();
  ASSERT_GT(cases.size(), 2000u);
  run_and_compare(cases, "dp");
}

// Uses cases whose base registers are forced into the shared region, so the memory hash is
// compared as well as the registers.
TEST(LifterExec, LoadsAndStoresMatchTheInstructionUnderQemu) {
  if (!tools_present()) GTEST_SKIP() << "qemu-aarch64, aarch64-linux-gnu-gcc or clang-16 missing";
  std::vector<ExecCase> cases = select_memory_cases();
  ASSERT_GT(cases.size(), 2000u);
  run_and_compare(cases, "mem");
}

// Here the vector part of the state matters most: loads show up in v0..v31 and stores in the
// memory hash.
TEST(LifterExec, SimdLoadsAndStoresMatchTheInstructionUnderQemu) {
  if (!tools_present()) GTEST_SKIP() << "qemu-aarch64, aarch64-linux-gnu-gcc or clang-16 missing";
  std::vector<ExecCase> cases = select_simd_memory_cases();
  ASSERT_GT(cases.size(), 2000u);
  run_and_compare(cases, "simd");
}

}  // namespace
}  // namespace lifter_test
