#pragma once
// Helpers of the function-emission tests: code assembled at test time with the cross
// assembler, scratch directories, running the program, compiling chunks with clang-16.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "lift_tool/module.h"

namespace lift_emit_test {

// A fresh directory under the system temporary directory, removed at the end.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

bool have_cross_tools();
bool have_clang();

// The .text of an assembled source as words, and its symbols as offsets from its start.
struct Code {
    std::vector<uint32_t> words;
    std::map<std::string, uint64_t> symbols;
    uint64_t base = 0;

    uint64_t at(const std::string& symbol) const { return base + symbols.at(symbol); }
    uint32_t word(const std::string& symbol) const { return words.at(symbols.at(symbol) / 4); }
    std::string bytes() const;  // little-endian
};

// Assembles AArch64 source (throws std::runtime_error with the assembler's output on failure).
Code assemble(const std::string& source, uint64_t base = 0x10000);

// A module over the code: image, base, end = the symbol "end" if there is one, else the end of
// the code; starts as given by symbol names.
emit::Module module_of(const Code& code, const std::vector<std::string>& starts);

// "" when clang-16 compiles c_file against the shared test run-time, else its output.
std::string compile_error(const std::string& c_file);

struct Run {
    int status = -1;
    std::string err;
};

// Runs the built oskavel-lift with the arguments.
Run run_tool(const std::vector<std::string>& args);

// Results text with every "seconds" value replaced by 0.0000.
std::string mask_seconds(const std::string& results);

}  // namespace lift_emit_test
