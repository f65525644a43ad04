/*
 * Gives the emission tests their link to the outside: temporary files, child processes run through
 * the shell, and conversion between raw bytes and instruction words. assemble() writes a source
 * into a Scratch, runs the cross tools there and returns a Code, which module_of() turns into the
 * module an emitter takes. Compiling a C file and running the program work alike: output is
 * redirected to a file and read back once the command has ended. A harness step that fails throws
 * std::runtime_error, while a compiler's messages or the program's status go back to the test to
 * be checked.
 */
#include "support.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/lift_rt/LiftRt.h"

namespace lift_emit_test {

Scratch::Scratch() {
    // mkdtemp writes the chosen name over the X's in place, so the template has to be a modifiable
    // string of our own.
    std::string tmpl = (std::filesystem::temp_directory_path() / "lift_emit_test.XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

Scratch::~Scratch() {
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing; an exception leaving a
    // destructor would end the test program.
    std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
}

bool have_cross_tools() {
    return std::system("aarch64-linux-gnu-as --version >/dev/null 2>&1") == 0 &&
           std::system("aarch64-linux-gnu-objcopy --version >/dev/null 2>&1") == 0;
}

bool have_clang() { return std::system("clang-16 --version >/dev/null 2>&1") == 0; }

std::string Code::bytes() const {
    std::string out;
    // Lowest byte first: 0xd65f03c0 becomes c0 03 5f d6, the order assemble() reads back.
    for (uint32_t w : words)
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((w >> (8 * k)) & 0xff));
    return out;
}

Code assemble(const std::string& source, uint64_t base) {
    Scratch dir;
    write_file(dir / "code.s", source + "\n");
    // The && chain stops at the first failing tool, and the later ones append to the log, so it
    // holds whatever was printed up to the failure.
    const std::string cmd = fmt::format("cd '{0}' && aarch64-linux-gnu-as code.s -o code.o >log 2>&1 && "
                                        "aarch64-linux-gnu-objcopy -O binary -j .text code.o code.bin >>log 2>&1 && "
                                        "aarch64-linux-gnu-nm code.o >syms 2>>log",
                                        dir.path());
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("assembly failed:\n" + read_file(dir / "log"));
    Code code;
    code.base = base;
    const std::string bin = read_file(dir / "code.bin");
    // Comparing k + 4 with the size avoids an unsigned wrap on files under four bytes and ignores
    // a partial last word.
    for (size_t k = 0; k + 4 <= bin.size(); k += 4) {
        uint32_t w = 0;
        for (int b = 3; b >= 0; --b) w = (w << 8) | static_cast<unsigned char>(bin[k + b]);
        code.words.push_back(w);
    }
    std::istringstream syms(read_file(dir / "syms"));
    std::string line;
    while (std::getline(syms, line)) {
        std::istringstream fields(line);
        std::string value, type, name;
        if (!(fields >> value >> type >> name)) continue;  // undefined symbols have no value
        // The object is not linked, so text symbols hold offsets from the start of .text;
        // Code::at() adds the base.
        if (type == "t" || type == "T") code.symbols[name] = std::stoull(value, nullptr, 16);
    }
    return code;
}

emit::Module module_of(const Code& code, const std::vector<std::string>& starts) {
    emit::Module m;
    m.name = "test";
    m.base = code.base;
    m.image = code.words;
    // Without an "end" label, eight words at 0x10000 give 0x10020.
    m.end = code.symbols.count("end") ? code.at("end") : code.base + 4 * code.words.size();
    for (const std::string& s : starts) m.starts.insert(code.at(s));
    m.start_list.assign(m.starts.begin(), m.starts.end());
    return m;
}

std::string compile_error(const std::string& c_file) {
    const std::string log = c_file + ".log";
    const std::string cmd =
        fmt::format("clang-16 -c -O1 -Werror -I '{}' '{}' -o '{}.o' >'{}' 2>&1", lift_rt::dir(), c_file, c_file, log);
    if (std::system(cmd.c_str()) == 0) return {};
    return read_file(log);
}

Run run_tool(const std::vector<std::string>& args) {
    const char* bin_dir = std::getenv("TEST_BIN_DIR");
    const std::string tool = bin_dir ? std::string(bin_dir) + "/oskavel-lift" : std::string(LIFT_EMIT_BIN);
    Scratch capture;
    std::string cmd = "'" + tool + "'";
    for (const std::string& a : args) cmd += " '" + a + "'";
    cmd += " 2>'" + (capture / "err") + "'";
    Run run;
    const int st = std::system(cmd.c_str());
    // system() returns a wait status, not an exit code; -1 means the shell did not exit normally.
    run.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    run.err = read_file(capture / "err");
    return run;
}

std::string mask_seconds(const std::string& results) {
    const std::string key = "\"seconds\": ";
    std::string out;
    size_t copied = 0;
    // For each key, copies the text since the last value, then the key with the fixed number:
    // "seconds": 1.25, turns into "seconds": 0.0000, and copying resumes at the comma.
    for (size_t at = results.find(key); at != std::string::npos; at = results.find(key, at + 1)) {
        size_t v = at + key.size();
        while (v < results.size() && (std::isdigit(static_cast<unsigned char>(results[v])) || results[v] == '.')) ++v;
        out.append(results, copied, at - copied);
        out += key + "0.0000";
        copied = v;
    }
    out.append(results, copied, std::string::npos);
    return out;
}

}  // namespace lift_emit_test
