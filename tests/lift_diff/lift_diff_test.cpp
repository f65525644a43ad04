// Lifted code runs like the original. The case functions (C and assembly under cases/) are
// compiled for AArch64 into a static program whose case code and data sit at fixed addresses;
// the program runs every case over a table of inputs under qemu-aarch64. The same code bytes,
// with their function starts from the symbol table, go through `oskavel-lift emit`; the chunk
// files are compiled with clang-16 (address and undefined-behaviour sanitizers) against the
// shared test run-time (tests/support/lift_rt), with the case data mapped at its guest address,
// and a native build of the same driver prints the same lines. Both outputs must be identical, for
// three emissions of the same code under different job options. Set LIFT_DIFF_KEEP to keep the
// work directory (in the system's temporary directory) for a look at the generated files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/lift_rt/LiftRt.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kTextBase = 0x10000000;
constexpr uint64_t kDataBase = 0x10100000;
constexpr unsigned kChunks = 5;

const std::string kSrc = LIFT_DIFF_SRC;

std::string tool() {
    const char* bin = std::getenv("TEST_BIN_DIR");
    return bin ? std::string(bin) + "/oskavel-lift" : std::string(LIFT_DIFF_TOOL);
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// Runs a shell command; its output and errors go to log (appended). True on exit code 0.
bool sh(const std::string& cmd, const fs::path& log) {
    const std::string full = "( " + cmd + " ) >>" + log.string() + " 2>&1";
    const int st = std::system(full.c_str());
    return st != -1 && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

bool tools_present() {
    return std::system("command -v qemu-aarch64 >/dev/null && command -v aarch64-linux-gnu-gcc >/dev/null && "
                       "command -v clang-16 >/dev/null") == 0;
}

struct Symbol {
    uint64_t addr;
    char type;
    std::string name;
};

std::vector<Symbol> symbols(const fs::path& elf, const fs::path& log) {
    const fs::path out = elf.string() + ".nm";
    std::vector<Symbol> syms;
    if (!sh("aarch64-linux-gnu-nm -n " + elf.string() + " >" + out.string(), log)) return syms;
    std::istringstream in(read_file(out));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string addr, type, name;
        if (!(f >> addr >> type >> name)) continue;
        syms.push_back({std::stoull(addr, nullptr, 16), type[0], name});
    }
    return syms;
}

bool starts_with(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }

// The driver's signature kind of a case symbol, or 0 for symbols that are no case.
char case_kind(const std::string& name) {
    if (name.find('.') != std::string::npos) return 0;  // a compiler-made clone
    const std::string base = starts_with(name, "o3_") ? name.substr(3) : name;
    for (const char* p : {"i_", "d_", "s_", "p_"})
        if (starts_with(base, p)) return p[0];
    // Floating-point edge cases over single (e) and double (f) bit patterns.
    if (starts_with(base, "es_")) return 'e';
    if (starts_with(base, "ed_")) return 'f';
    return 0;
}

// The top-level encoding class of an instruction word, as the lifter sorts them.
std::string word_class(uint32_t w) {
    const uint32_t op0 = (w >> 25) & 0xf;
    if ((op0 & 0xe) == 0x8) return "data processing (immediate)";
    if ((op0 & 0xe) == 0xa) {
        if ((w >> 24) == 0xd4) return "exception";
        if ((w >> 22) == 0x354) return "system";
        return "branch";
    }
    if ((op0 & 0x5) == 0x4) return (w >> 26) & 1 ? "loads and stores (SIMD)" : "loads and stores";
    if ((op0 & 0x7) == 0x5) return "data processing (register)";
    if ((op0 & 0x7) == 0x7) return "SIMD and floating point";
    return "unallocated";
}

// Address and undefined-behaviour sanitizers when clang-16's sanitizer run-time is installed;
// otherwise undefined behaviour traps, which needs no run-time library.
std::string sanitizer_flags() {
    static const std::string flags = [] {
        const fs::path dir = fs::temp_directory_path() / ("lift_diff_probe_" + std::to_string(getpid()));
        fs::create_directories(dir);
        write_file(dir / "p.c", "int main(void) { return 0; }\n");
        const bool asan = std::system(("clang-16 -fsanitize=address,undefined " + (dir / "p.c").string() + " -o " +
                                       (dir / "p").string() + " >/dev/null 2>&1")
                                          .c_str()) == 0;
        fs::remove_all(dir);
        return std::string(asan ? "-fsanitize=address,undefined -fno-sanitize-recover=all"
                                : "-fsanitize=undefined -fsanitize-trap=all");
    }();
    return flags;
}

struct Build {
    fs::path dir;
    fs::path log;
    std::vector<Symbol> text_syms;  // function symbols inside the case code, ascending
    std::vector<uint32_t> code;
    std::string guest_out;
};

// One emission of the case code: its job options and what the lifted program printed.
struct Variant {
    std::string name;
    std::string opts;                     // the opts record
    bool hooks_every_other = false;       // entry hooks on every other function only
    std::vector<std::string> not_starts;  // functions emitted but not listed as starts
    std::vector<std::string> setjmp;      // call targets handled as setjmp
    bool patches = false;                 // patched sites, a code cave and a spin gate
    std::string out;
    std::string results;
};

class LiftDiff : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!tools_present()) return;
        b = new Build;
        b->dir = fs::temp_directory_path() / ("lift_diff_" + std::to_string(getpid()));
        fs::remove_all(b->dir);
        fs::create_directories(b->dir);
        b->log = b->dir / "log.txt";
        ok = build_guest();
        if (!ok) return;
        // The emissions are independent: emit, compile and run them at the same time.
        std::vector<Variant*> variants = {&plain, &options, &wide};
        std::vector<int> built(variants.size(), 0);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < variants.size(); ++i)
            threads.emplace_back([&, i] { built[i] = emit_and_build_host(*variants[i]); });
        for (auto& t : threads) t.join();
        for (size_t i = 0; i < variants.size(); ++i) {
            ok = ok && built[i];
            write_file(b->log, read_file(b->log) + read_file(b->dir / ("log_" + variants[i]->name + ".txt")));
        }
    }
    static void TearDownTestSuite() {
        if (b && !std::getenv("LIFT_DIFF_KEEP")) fs::remove_all(b->dir);
        delete b;
        b = nullptr;
    }
    void SetUp() override {
        if (!tools_present()) GTEST_SKIP() << "qemu-aarch64, aarch64-linux-gnu-gcc or clang-16 missing";
        ASSERT_TRUE(ok) << "building or running one side failed:\n" << read_file(b->log);
    }

    static bool build_guest();
    static bool emit_and_build_host(Variant& v);
    static std::string case_list(bool with_addresses);

    static Build* b;
    static bool ok;
    static Variant plain, options, wide;
};

Build* LiftDiff::b = nullptr;
bool LiftDiff::ok = false;
// The default options; then fewer register locals, callee-saved locals from two uses, call
// sites that skip the temporary registers, partial entry hooks, helpers reached through the
// dispatcher, setjmp call targets, patches, a cave and a spin gate.
Variant plain_variant() {
    Variant v;
    v.name = "plain";
    v.opts = "6 1 0 0 0";
    return v;
}
Variant options_variant() {
    Variant v;
    v.name = "options";
    v.opts = "3 1 2 1 0";
    v.hooks_every_other = true;
    v.not_starts = {"h_sq", "h_cube", "h_twice", "h_asm_readflags", "h_cb"};
    v.setjmp = {"h_add3", "h_fib"};
    v.patches = true;
    return v;
}
// Every register in a local, x30 and sp among them.
Variant wide_variant() {
    Variant v;
    v.name = "wide";
    v.opts = "31 1 1 0 0";
    return v;
}
Variant LiftDiff::plain = plain_variant();
Variant LiftDiff::wide = wide_variant();
Variant LiftDiff::options = options_variant();

std::string LiftDiff::case_list(bool with_addresses) {
    std::map<std::string, Symbol> cases;  // by name, so that both sides list them in one order
    for (const Symbol& s : b->text_syms)
        if (case_kind(s.name)) cases.emplace(s.name, s);
    std::string out;
    for (const auto& [name, s] : cases) {
        const char k = static_cast<char>(case_kind(name) - 'a' + 'A');
        std::ostringstream line;
        line << "CASE_" << k << "(" << name << ", 0x" << std::hex << (with_addresses ? s.addr : 0) << "ull)\n";
        out += line.str();
    }
    return out;
}

bool LiftDiff::build_guest() {
    const fs::path& d = b->dir;
    // -fno-ipa-ra: the cases keep the calling convention at every call (x9 to x15 are not
    // expected to survive one), which the job option that leaves x9 to x15 out of the
    // store-back before a call relies on.
    const std::string flags =
        "-O2 -march=armv8.1-a+crc -mno-outline-atomics -fno-pie -fno-pic -ffreestanding -fno-math-errno "
        "-fno-tree-loop-distribute-patterns -fno-asynchronous-unwind-tables -fno-unwind-tables "
        "-fno-stack-protector -fno-ipa-ra";
    std::string objs;
    for (const auto& e : fs::directory_iterator(kSrc + "/cases")) {
        const std::string ext = e.path().extension().string();
        if (ext != ".c" && ext != ".S") continue;
        const std::string obj = (d / (e.path().filename().string() + ".o")).string();
        if (!sh("aarch64-linux-gnu-gcc " + flags + " -c " + e.path().string() + " -o " + obj, b->log)) return false;
        objs += " " + obj;
        if (ext != ".c") continue;
        // The C cases once more at -O3 (more vector code), their names prefixed with "o3_".
        const std::string obj3 = (d / (e.path().filename().string() + ".o3.o")).string();
        if (!sh("aarch64-linux-gnu-gcc " + flags + " -O3 -c " + e.path().string() + " -o " + obj3 +
                    " && aarch64-linux-gnu-objcopy --prefix-symbols=o3_ " + obj3,
                b->log))
            return false;
        objs += " " + obj3;
    }
    const std::string cases = (d / "cases.o").string();
    if (!sh("aarch64-linux-gnu-ld -r -T " + kSrc + "/cases.ld -o " + cases + objs, b->log)) return false;
    // The cases must stand alone: no call into a library.
    if (!sh("test -z \"$(aarch64-linux-gnu-nm -u " + cases +
                ")\" || (echo undefined symbols in the cases; "
                "aarch64-linux-gnu-nm -u " +
                cases + "; false)",
            b->log))
        return false;
    for (const Symbol& s : symbols(cases, b->log))
        if (case_kind(s.name) && (s.type == 'T' || s.type == 't')) b->text_syms.push_back(s);
    write_file(d / "case_list.h", case_list(false));

    char place[160];
    std::snprintf(place, sizeof place, "-Wl,--section-start=.cases_text=0x%llx,--section-start=.cases_data=0x%llx",
                  static_cast<unsigned long long>(kTextBase), static_cast<unsigned long long>(kDataBase));
    const std::string guest = (d / "guest").string();
    if (!sh("aarch64-linux-gnu-gcc -O2 -static -nostdlib -ffreestanding -fno-stack-protector "
            "-fno-tree-loop-distribute-patterns -DGUEST -I" +
                d.string() + " " + kSrc + "/driver.c " + cases + " -lgcc -o " + guest + " " + place,
            b->log))
        return false;
    if (!sh("aarch64-linux-gnu-objcopy -O binary -j .cases_text " + guest + " " + (d / "code.bin").string() +
                " && aarch64-linux-gnu-objcopy -O binary -j .cases_data " + guest + " " + (d / "data.bin").string(),
            b->log))
        return false;
    if (!sh("timeout 120 qemu-aarch64 -cpu max " + guest + " >" + (d / "guest.out").string(), b->log)) return false;
    b->guest_out = read_file(d / "guest.out");

    // Every function symbol of the case code, at its final address.
    const std::string code = read_file(d / "code.bin");
    for (size_t i = 0; i + 4 <= code.size(); i += 4) {
        uint32_t w = 0;
        for (int k = 3; k >= 0; --k) w = (w << 8) | static_cast<uint8_t>(code[i + k]);
        b->code.push_back(w);
    }
    b->text_syms.clear();
    const uint64_t text_end = kTextBase + 4 * b->code.size();
    for (const Symbol& s : symbols(guest, b->log))
        if ((s.type == 'T' || s.type == 't') && s.addr >= kTextBase && s.addr < text_end) b->text_syms.push_back(s);
    return !b->guest_out.empty();
}

// The address of the first word w at or after the symbol name, or 0.
uint64_t find_word(const Build& b, const std::string& name, uint32_t w) {
    for (const Symbol& s : b.text_syms) {
        if (s.name != name) continue;
        for (uint64_t a = s.addr; a < kTextBase + 4 * b.code.size(); a += 4)
            if (b.code[(a - kTextBase) / 4] == w) return a;
    }
    return 0;
}

uint32_t branch_word(uint64_t from, uint64_t to) {
    return 0x14000000u | (static_cast<uint32_t>((to - from) / 4) & 0x3ffffffu);
}

bool LiftDiff::emit_and_build_host(Variant& v) {
    const fs::path& d = b->dir;
    const fs::path log = d / ("log_" + v.name + ".txt");
    const fs::path chunks = d / ("chunks_" + v.name), host = d / ("host_" + v.name);
    fs::create_directories(chunks);
    fs::create_directories(host);
    const uint64_t text_end = kTextBase + 4 * b->code.size();
    // Functions: every code symbol except the jump-table marks jt_site_ and jt_target_<k>_.
    std::vector<uint64_t> functions;
    std::map<std::string, uint64_t> marks, by_name;
    for (const Symbol& s : b->text_syms) {
        by_name.emplace(s.name, s.addr);
        if (starts_with(s.name, "jt_"))
            marks[s.name] = s.addr;
        else if (functions.empty() || functions.back() != s.addr)
            functions.push_back(s.addr);
    }
    std::set<uint64_t> to_runtime, hidden;
    for (const Symbol& s : b->text_syms) {
        if (s.name == "i_asm_tail_br" || s.name == "i_asm_jump_table") to_runtime.insert(s.addr);
        for (const std::string& h : v.not_starts)
            if (s.name == h) hidden.insert(s.addr);
    }

    std::ostringstream job;
    job << std::hex;
    job << "module cases " << kTextBase << " " << text_end << "\n";
    job << "image " << (d / "code.bin").string() << "\n";
    job << "outdir " << chunks.string() << "\n";
    if (v.hooks_every_other) {
        job << "hooks";
        for (size_t i = 0; i < functions.size(); i += 2) job << " " << functions[i];
        job << "\n";
    } else {
        job << "hooks all\n";
    }
    // The functions left out of the starts are still emitted: branches and calls reach them
    // through the run-time's dispatcher.
    for (uint64_t s : functions)
        if (!hidden.count(s)) job << "starts " << s << "\n";
    for (const std::string& name : v.setjmp) job << "setjmp " << by_name[name] << "\n";
    // Register branches: the marked table is resolved, the tail branch through a register goes
    // to the run-time, and every other one (switch tables) is dispatched over all labels.
    for (size_t i = 0; i < functions.size(); ++i) {
        const uint64_t end = i + 1 < functions.size() ? functions[i + 1] : text_end;
        if (to_runtime.count(functions[i])) continue;
        for (uint64_t a = functions[i]; a < end; a += 4)
            if ((b->code[(a - kTextBase) / 4] & 0xfffffc1fu) == 0xd61f0000u) job << "computed " << a << "\n";
    }
    if (marks.count("jt_site_")) {
        job << "resolved " << marks["jt_site_"];
        for (int k = 0; marks.count("jt_target_" + std::to_string(k) + "_"); ++k)
            job << " " << marks["jt_target_" + std::to_string(k) + "_"];
        job << "\n";
    }
    if (v.patches) {
        // i_asm_bits: "eor x0, x3, x4" gets the same operation with its operands swapped (set 1,
        // on) after an alternative of set 3 (off) that would clear x0.
        const uint64_t site = find_word(*b, "i_asm_bits", 0xca040060u);
        job << "patch " << site << " 3 words d2800000\n";
        job << "patch " << site << " 1 words ca030080\n";
        // i_asm_movk: "eor x0, x0, x3" goes to a cave (set 2, on) that does it in two steps
        // and branches back; a cave of set 4 (off) would return at once.
        const uint64_t cave_site = find_word(*b, "i_asm_movk", 0xca030000u);
        const uint64_t cave = 0x10f00000, cave_off = 0x10f01000;
        job << "patch " << cave_site << " 4 cave " << cave_off << " d65f03c0\n";
        job << "patch " << cave_site << " 2 cave " << cave << " aa0003e5 ca0300a0 "
            << branch_word(cave + 8, cave_site + 4) << "\n";
        // i_asm_ccmp: the comparison moves into a cave (set 5, on), so the flags that the
        // following instructions read come back from the cave through the context.
        const uint64_t cmp_site = find_word(*b, "i_asm_ccmp", 0xeb01001fu);
        const uint64_t cave2 = 0x10f02000;
        job << "patch " << cmp_site << " 5 cave " << cave2 << " eb01001f " << branch_word(cave2 + 4, cmp_site + 4)
            << "\n";
        // i_asm_conds: the same with a loop inside the cave that counts down with its own flags.
        const uint64_t loop_site = find_word(*b, "i_asm_conds", 0xeb01001fu);
        const uint64_t cave3 = 0x10f03000;
        job << "patch " << loop_site << " 6 cave " << cave3 << " d2800047 f10004e7 54ffffe1 eb01001f "
            << branch_word(cave3 + 16, loop_site + 4) << "\n";
        // i_asm_branches: a replacement of two words that ends in a branch to the next
        // instruction (set 7, on).
        const uint64_t b_site = find_word(*b, "i_asm_branches", 0x91000463u);
        job << "patch " << b_site << " 7 words 91000463 " << branch_word(b_site, b_site + 4) << "\n";
        if (!cmp_site || !loop_site || !b_site) {
            write_file(log, read_file(log) + "a patched site was not found\n");
            return false;
        }
        // The backward branch of i_asm_flag_loop (b.lo) waits at a spin gate.
        uint64_t loop = 0, target = 0;
        for (uint64_t a = by_name["i_asm_flag_loop"]; a && a < text_end && !loop; a += 4) {
            const uint32_t w = b->code[(a - kTextBase) / 4];
            if ((w & 0xff00001fu) != 0x54000003u) continue;
            loop = a;
            target = a + static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(w << 8) >> 13) * 4);
        }
        job << "spin " << loop << " " << target << "\n";
        if (!site || !cave_site || !loop) {
            write_file(log, read_file(log) + "a patched site was not found\n");
            return false;
        }
    }
    job << std::dec << "opts " << v.opts << "\n";
    for (unsigned c = 0; c < kChunks; ++c) {
        job << "chunk " << c;
        for (size_t i = c; i < functions.size(); i += kChunks) {
            const uint64_t end = i + 1 < functions.size() ? functions[i + 1] : text_end;
            job << std::hex << " " << functions[i] << ":" << end << std::dec;
        }
        job << "\n";
    }
    write_file(d / ("job_" + v.name + ".txt"), job.str());
    if (!sh(tool() + " emit " + (d / ("job_" + v.name + ".txt")).string() + " " +
                (d / ("results_" + v.name + ".jsonl")).string() + " 4",
            log))
        return false;

    // The dispatch table of the run-time and the case list with addresses.
    std::ostringstream table;
    table << "#include \"cpu.h\"\n";
    for (uint64_t s : functions) table << "void f_" << std::hex << s << "(RT_CPU c);\n";
    table << "const LiftedFn lifted_fns[] = {\n";
    for (uint64_t s : functions) table << "  {0x" << std::hex << s << "ull, f_" << s << "},\n";
    table << "};\nconst unsigned lifted_fn_count = " << std::dec << functions.size() << ";\n";
    char addrs[100];
    std::snprintf(addrs, sizeof addrs, "-DTEXT_BASE=0x%llxull -DDATA_BASE=0x%llxull",
                  static_cast<unsigned long long>(kTextBase), static_cast<unsigned long long>(kDataBase));
    std::string defs = std::string(addrs) + " -DDATA_FILE='\"" + (d / "data.bin").string() + "\"' -DCODE_FILE='\"" +
                       (d / "code.bin").string() + "\"'";
    if (v.patches) defs += " -DPATCH_SETS_ON='{1, 2, 5, 6, 7}'";
    write_file(host / "lifted_table.c", table.str());
    write_file(host / "case_list.h", case_list(true));

    std::vector<std::string> sources;
    for (const auto& e : fs::directory_iterator(chunks))
        if (e.path().extension() == ".c") sources.push_back(e.path().string());
    std::sort(sources.begin(), sources.end());
    sources.push_back((host / "lifted_table.c").string());
    for (const std::string& s : lift_rt::sources()) sources.push_back(s);
    sources.push_back(kSrc + "/host.c");
    sources.push_back(kSrc + "/driver.c");
    const std::string sanitize = sanitizer_flags();
    const std::string cflags =
        "-O1 -mcx16 " + sanitize + " -w -I" + lift_rt::dir() + " -I" + host.string() + " " + defs;
    std::vector<int> results(sources.size(), 0);
    std::vector<std::thread> workers;
    for (size_t i = 0; i < sources.size(); ++i)
        workers.emplace_back([&, i] {
            const fs::path log = host / ("cc" + std::to_string(i) + ".log");
            results[i] =
                sh("clang-16 " + cflags + " -c " + sources[i] + " -o " + host.string() + "/" + std::to_string(i) + ".o",
                   log);
        });
    for (auto& w : workers) w.join();
    bool compiled = true;
    for (size_t i = 0; i < sources.size(); ++i) {
        if (results[i]) continue;
        compiled = false;
        const std::string err = read_file(host / ("cc" + std::to_string(i) + ".log"));
        write_file(log, read_file(log) + sources[i] + ":\n" + err.substr(0, 6000));
    }
    if (!compiled) return false;
    if (!sh("clang-16 " + sanitize + " " + host.string() + "/*.o -lm -o " + (host / "lifted").string(), log))
        return false;
    if (!sh("ASAN_OPTIONS=detect_leaks=0 timeout 120 " + (host / "lifted").string() + " >" +
                (host / "out.txt").string(),
            log))
        return false;
    v.out = read_file(host / "out.txt");
    v.results = read_file(d / ("results_" + v.name + ".jsonl"));
    return true;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) lines.push_back(l);
    return lines;
}

// Lines of the two outputs that differ, grouped by case: the first differing line of each.
std::string differences(const std::string& guest_out, const std::string& host_out) {
    const std::vector<std::string> guest = lines_of(guest_out), host = lines_of(host_out);
    if (guest.size() != host.size()) return "the lifted program stopped early or ran other cases";
    std::map<std::string, std::string> first;
    for (size_t i = 0; i < guest.size(); ++i) {
        if (guest[i] == host[i]) continue;
        const std::string name = guest[i].substr(0, guest[i].find(' '));
        first.emplace(name, "  guest: " + guest[i].substr(0, 200) + "\n  lifted: " + host[i].substr(0, 200));
    }
    std::string report;
    for (const auto& [name, pair] : first) report += name + "\n" + pair + "\n";
    return report;
}

// The sum of one statistics counter over the lines of a results file.
long counter_sum(const std::string& results, const std::string& name) {
    const std::string key = "\"" + name + "\": ";
    long sum = 0;
    for (size_t p = results.find(key); p != std::string::npos; p = results.find(key, p + 1))
        sum += std::strtol(results.c_str() + p + key.size(), nullptr, 10);
    return sum;
}

// One test: building both sides takes most of its time, and ctest runs every test in its own
// process.
TEST_F(LiftDiff, LiftedCasesRunLikeTheOriginals) {
    {
        SCOPED_TRACE("many functions, every instruction class");
        std::set<uint64_t> functions;
        std::set<std::string> cases;
        for (const Symbol& s : b->text_syms) {
            if (!starts_with(s.name, "jt_")) functions.insert(s.addr);
            if (case_kind(s.name)) cases.insert(s.name);
        }
        EXPECT_GE(functions.size(), 150u);
        // Every case ran: one block of output lines per case on the guest side.
        std::set<std::string> ran;
        for (const std::string& l : lines_of(b->guest_out)) ran.insert(l.substr(0, l.find(' ')));
        EXPECT_EQ(ran, cases);
        std::map<std::string, size_t> classes;
        for (uint32_t w : b->code) ++classes[word_class(w)];
        for (const char* c : {"data processing (immediate)", "branch", "exception", "system", "loads and stores",
                              "loads and stores (SIMD)", "data processing (register)", "SIMD and floating point"})
            EXPECT_GT(classes[c], 0u) << c;
    }
    {
        SCOPED_TRACE("default job options");
        EXPECT_EQ(differences(b->guest_out, plain.out), "");
    }
    {
        SCOPED_TRACE("every register in a local");
        EXPECT_EQ(differences(b->guest_out, wide.out), "");
    }
    {
        SCOPED_TRACE("other job options");
        EXPECT_EQ(differences(b->guest_out, options.out), "");
        // The job features were emitted, not skipped.
        for (const char* counter :
             {"patched_sites", "cave_sites", "spin_gates", "setjmp_sites", "external_calls", "external_branches",
              "jump_tables", "all_label_fallbacks", "local_flag_functions", "local_reg_functions"})
            EXPECT_GT(counter_sum(options.results, counter), 0) << counter;
    }
}

}  // namespace
