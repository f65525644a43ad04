/*
 * Checks the command line, picks one of two commands and turns its outcome into an exit code. The
 * arguments are tested for UTF-8 before the command name is looked at, then the operands go to
 * job::run or lift_words. An error from either passes through failed, which prints it and supplies
 * the 1.
 */
#include "lift_tool/cli.h"

#include <cstdio>

#include <fmt/format.h>

#include "lift_tool/job.h"
#include "lift_tool/listing.h"
#include "lift_tool/numbers.h"
#include "lift_tool/text.h"

namespace cli {

namespace {

constexpr const char* kUsage = "usage: oskavel-lift lift-words <words.bin> <base hex> <out.txt> | emit <job.txt> "
                               "<results.jsonl> <threads>";

int failed(std::string_view message) {
    const std::string line = fmt::format("oskavel-lift: {}\n", message);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return 1;
}

}  // namespace

// The text "0" parses and comes back as 0; the default of 1 covers parse failures only.
uint64_t thread_count(std::string_view text) {
    auto n = job::parse_u64(text, 10);
    return n ? *n : 1;
}

int run(const std::vector<std::string>& args) {
    for (size_t k = 0; k < args.size(); ++k)
        if (!job::valid_utf8(args[k])) return failed(fmt::format("argument {} is not valid UTF-8", k + 1));
    if (args.empty()) return failed(kUsage);
    const std::string& command = args[0];
    if (command == "emit") {
        // The count includes the command name, so four means three operands.
        if (args.size() != 4) return failed(kUsage);
        auto st = job::run(args[1], args[2], thread_count(args[3]));
        return st ? 0 : failed(st.error());
    }
    if (command == "lift-words") {
        if (args.size() != 4) return failed("lift-words <words.bin> <base hex> <out.txt>");
        auto st = lift_words(args[1], args[2], args[3]);
        return st ? 0 : failed(st.error());
    }
    return failed(kUsage);
}

}  // namespace cli
