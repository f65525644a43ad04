// Lifted code runs like the original. The case functions (C and assembly under cases/) are
// compiled for AArch64 into a static program whose case code and data sit at fixed addresses;
// the program runs every case over a table of inputs under qemu-aarch64. The same code bytes,
// with their function starts from the symbol table, go through `oskavel-lift emit`; the chunk
// files are compiled with clang-16 (address and undefined-behaviour sanitizers) against the
// executable test run-time under rt/, with the case data mapped at its guest address, and a
// native build of the same driver prints the same lines. Both outputs must be identical.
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
    for (const char* p : {"i_", "d_", "s_", "p_"})
        if (starts_with(name, p)) return p[0];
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
    std::string host_out;
};

class LiftDiff : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!tools_present()) return;
        b = new Build;
        b->dir = fs::temp_directory_path() / ("lift_diff_" + std::to_string(getpid()));
        fs::remove_all(b->dir);
        fs::create_directories(b->dir / "chunks");
        b->log = b->dir / "log.txt";
        ok = build_guest() && emit_and_build_host();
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
    static bool emit_and_build_host();
    static std::string case_list(bool with_addresses);

    static Build* b;
    static bool ok;
};

Build* LiftDiff::b = nullptr;
bool LiftDiff::ok = false;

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
    const std::string flags =
        "-O2 -march=armv8.1-a+crc -mno-outline-atomics -fno-pie -fno-pic -ffreestanding -fno-math-errno "
        "-fno-tree-loop-distribute-patterns -fno-asynchronous-unwind-tables -fno-unwind-tables "
        "-fno-stack-protector";
    std::string objs;
    for (const auto& e : fs::directory_iterator(kSrc + "/cases")) {
        const std::string ext = e.path().extension().string();
        if (ext != ".c" && ext != ".S") continue;
        const std::string obj = (d / (e.path().filename().string() + ".o")).string();
        if (!sh("aarch64-linux-gnu-gcc " + flags + " -c " + e.path().string() + " -o " + obj, b->log)) return false;
        objs += " " + obj;
    }
    const std::string cases = (d / "cases.o").string();
    if (!sh("aarch64-linux-gnu-ld -r -T " + kSrc + "/cases.ld -o " + cases + objs, b->log)) return false;
    // The cases must stand alone: no call into a library.
    if (!sh("test -z \"$(aarch64-linux-gnu-nm -u " + cases + ")\" || (echo undefined symbols in the cases; "
            "aarch64-linux-gnu-nm -u " + cases + "; false)", b->log))
        return false;
    for (const Symbol& s : symbols(cases, b->log))
        if (case_kind(s.name) && (s.type == 'T' || s.type == 't')) b->text_syms.push_back(s);
    write_file(d / "case_list.h", case_list(false));

    char place[160];
    std::snprintf(place, sizeof place, "-Wl,--section-start=.cases_text=0x%llx,--section-start=.cases_data=0x%llx",
                  static_cast<unsigned long long>(kTextBase), static_cast<unsigned long long>(kDataBase));
    const std::string guest = (d / "guest").string();
    if (!sh("aarch64-linux-gnu-gcc -O2 -static -nostdlib -ffreestanding -fno-stack-protector "
            "-fno-tree-loop-distribute-patterns -DGUEST -I" + d.string() + " " + kSrc + "/driver.c " + cases +
                " -lgcc -o " + guest + " " + place,
            b->log))
        return false;
    if (!sh("aarch64-linux-gnu-objcopy -O binary -j .cases_text " + guest + " " + (d / "code.bin").string() +
                " && aarch64-linux-gnu-objcopy -O binary -j .cases_data " + guest + " " + (d / "data.bin").string(),
            b->log))
        return false;
    if (!sh("qemu-aarch64 -cpu max " + guest + " >" + (d / "guest.out").string(), b->log)) return false;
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

bool LiftDiff::emit_and_build_host() {
    const fs::path& d = b->dir;
    const uint64_t text_end = kTextBase + 4 * b->code.size();
    // Function starts: every code symbol except the jump-table marks jt_site_ and jt_target_<k>_.
    std::vector<uint64_t> starts;
    std::map<std::string, uint64_t> marks;
    for (const Symbol& s : b->text_syms) {
        if (starts_with(s.name, "jt_")) marks[s.name] = s.addr;
        else if (starts.empty() || starts.back() != s.addr) starts.push_back(s.addr);
    }
    std::set<uint64_t> asm_functions;
    for (const Symbol& s : b->text_syms)
        if (starts_with(s.name, "i_asm_") || starts_with(s.name, "h_asm_")) asm_functions.insert(s.addr);

    std::ostringstream job;
    job << std::hex;
    job << "module cases " << kTextBase << " " << text_end << "\n";
    job << "image " << (d / "code.bin").string() << "\n";
    job << "outdir " << (d / "chunks").string() << "\n";
    job << "hooks all\n";
    for (uint64_t s : starts) job << "starts " << s << "\n";
    // Register branches: the marked table is resolved; those of compiled code (switch tables)
    // are dispatched over all labels; the other hand-written ones go to the run-time.
    for (size_t i = 0; i < starts.size(); ++i) {
        const uint64_t end = i + 1 < starts.size() ? starts[i + 1] : text_end;
        if (asm_functions.count(starts[i])) continue;
        for (uint64_t a = starts[i]; a < end; a += 4)
            if ((b->code[(a - kTextBase) / 4] & 0xfffffc1fu) == 0xd61f0000u) job << "computed " << a << "\n";
    }
    if (marks.count("jt_site_")) {
        job << "resolved " << marks["jt_site_"];
        for (int k = 0; marks.count("jt_target_" + std::to_string(k) + "_"); ++k)
            job << " " << marks["jt_target_" + std::to_string(k) + "_"];
        job << "\n";
    }
    job << std::dec << "opts 6 1 0 0 0\n";
    for (unsigned c = 0; c < kChunks; ++c) {
        job << "chunk " << c;
        for (size_t i = c; i < starts.size(); i += kChunks) {
            const uint64_t end = i + 1 < starts.size() ? starts[i + 1] : text_end;
            job << std::hex << " " << starts[i] << ":" << end << std::dec;
        }
        job << "\n";
    }
    write_file(d / "job.txt", job.str());
    if (!sh(tool() + " emit " + (d / "job.txt").string() + " " + (d / "results.jsonl").string() + " 4", b->log))
        return false;

    // The dispatch table of the run-time and the case list with addresses.
    std::ostringstream table;
    table << "#include \"cpu.h\"\n";
    for (uint64_t s : starts) table << "void f_" << std::hex << s << "(RT_CPU c);\n";
    table << "const LiftedFn lifted_fns[] = {\n";
    for (uint64_t s : starts) table << "  {0x" << std::hex << s << "ull, f_" << s << "},\n";
    table << "};\nconst unsigned lifted_fn_count = " << std::dec << starts.size() << ";\n";
    char addrs[100];
    std::snprintf(addrs, sizeof addrs, "-DTEXT_BASE=0x%llxull -DDATA_BASE=0x%llxull",
                  static_cast<unsigned long long>(kTextBase), static_cast<unsigned long long>(kDataBase));
    const std::string defs = std::string(addrs) + " -DDATA_FILE='\"" + (d / "data.bin").string() +
                             "\"' -DCODE_FILE='\"" + (d / "code.bin").string() + "\"'";
    fs::create_directories(d / "host");
    write_file(d / "host" / "lifted_table.c", table.str());
    write_file(d / "host" / "case_list.h", case_list(true));

    std::vector<std::string> sources;
    for (const auto& e : fs::directory_iterator(d / "chunks"))
        if (e.path().extension() == ".c") sources.push_back(e.path().string());
    std::sort(sources.begin(), sources.end());
    sources.push_back((d / "host" / "lifted_table.c").string());
    sources.push_back(kSrc + "/rt/rt.c");
    sources.push_back(kSrc + "/driver.c");
    const std::string sanitize = sanitizer_flags();
    const std::string cflags = "-O1 -g " + sanitize + " -w -I" + kSrc +
                               "/rt -I" + (d / "host").string() + " " + defs;
    std::vector<int> results(sources.size(), 0);
    std::vector<std::thread> workers;
    for (size_t i = 0; i < sources.size(); ++i)
        workers.emplace_back([&, i] {
            const fs::path log = d / ("cc" + std::to_string(i) + ".log");
            results[i] = sh("clang-16 " + cflags + " -c " + sources[i] + " -o " + (d / "host").string() + "/" +
                                std::to_string(i) + ".o",
                            log);
        });
    for (auto& w : workers) w.join();
    bool compiled = true;
    for (size_t i = 0; i < sources.size(); ++i) {
        if (results[i]) continue;
        compiled = false;
        const std::string err = read_file(d / ("cc" + std::to_string(i) + ".log"));
        write_file(b->log, read_file(b->log) + sources[i] + ":\n" + err.substr(0, 6000));
    }
    if (!compiled) return false;
    if (!sh("clang-16 " + sanitize + " " + (d / "host").string() + "/*.o -lm -o " +
                (d / "host" / "lifted").string(),
            b->log))
        return false;
    if (!sh("ASAN_OPTIONS=detect_leaks=0 " + (d / "host" / "lifted").string() + " >" + (d / "host.out").string(),
            b->log))
        return false;
    b->host_out = read_file(d / "host.out");
    return true;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) lines.push_back(l);
    return lines;
}

TEST_F(LiftDiff, EveryCaseAgreesOnEveryInput) {
    const std::vector<std::string> guest = lines_of(b->guest_out), host = lines_of(b->host_out);
    ASSERT_EQ(guest.size(), host.size()) << "the lifted program stopped early or ran other cases";
    std::map<std::string, std::string> first;  // case -> first differing pair
    for (size_t i = 0; i < guest.size(); ++i) {
        if (guest[i] == host[i]) continue;
        const std::string name = guest[i].substr(0, guest[i].find(' '));
        first.emplace(name, "  guest: " + guest[i].substr(0, 200) + "\n  lifted: " + host[i].substr(0, 200));
    }
    std::string report;
    for (const auto& [name, pair] : first) report += name + "\n" + pair + "\n";
    EXPECT_TRUE(first.empty()) << first.size() << " cases differ:\n" << report;
}

TEST_F(LiftDiff, CoversManyFunctionsAndEveryInstructionClass) {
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

}  // namespace
