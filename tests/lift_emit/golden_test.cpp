// Golden chunk files: small jobs whose code is assembled at test time are emitted by the
// program; every chunk file and the results (seconds masked) must equal the files under
// golden/<job>/, and every chunk must compile with clang-16 against the test run-time.
//
// Regenerate after an intended change of the emitted text:
//   LIFT_EMIT_REGEN=1 build/dev/tests/lift_emit/test_lift_emit --gtest_filter='Golden*'
// then review the diff of tests/lift_emit/golden/.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support.h"

namespace {

using namespace lift_emit_test;
namespace fs = std::filesystem;

constexpr uint64_t kBase = 0x7100000000;

// Replaces the placeholders of a job template: {dir}, {base}, {end}, {symbol}, {symbol+hex},
// {word:symbol} and {words:symbol:count} (words of the assembled code as job hex operands).
std::string fill(std::string job, const Code& code, const std::string& dir) {
    const uint64_t end = code.symbols.count("end") ? code.at("end") : kBase + 4 * code.words.size();
    static const std::regex placeholder(R"(\{([^}]*)\})");
    std::string out;
    auto begin = std::sregex_iterator(job.begin(), job.end(), placeholder);
    size_t copied = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        out.append(job, copied, static_cast<size_t>(m.position(0)) - copied);
        copied = static_cast<size_t>(m.position(0) + m.length(0));
        const std::string key = m[1];
        if (key == "dir") {
            out += dir;
        } else if (key == "base") {
            out += fmt::format("{:x}", kBase);
        } else if (key == "end") {
            out += fmt::format("{:x}", end);
        } else if (key.rfind("word:", 0) == 0) {
            out += fmt::format("{:08x}", code.word(key.substr(5)));
        } else if (key.rfind("words:", 0) == 0) {
            const size_t colon = key.rfind(':');
            const std::string sym = key.substr(6, colon - 6);
            const size_t count = std::stoul(key.substr(colon + 1));
            for (size_t k = 0; k < count; ++k) {
                if (k > 0) out += ' ';
                out += fmt::format("{:08x}", code.words.at(code.symbols.at(sym) / 4 + k));
            }
        } else if (const size_t plus = key.find('+'); plus != std::string::npos) {
            out += fmt::format("{:x}", code.at(key.substr(0, plus)) + std::stoull(key.substr(plus + 1), nullptr, 16));
        } else {
            out += fmt::format("{:x}", code.at(key));
        }
    }
    out.append(job, copied, std::string::npos);
    return out;
}

std::vector<std::string> sorted_names(const std::string& dir) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".c") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class Golden : public testing::TestWithParam<const char*> {};

TEST_P(Golden, ChunksMatchAndCompile) {
    if (!have_cross_tools()) GTEST_SKIP() << "the AArch64 cross tools are not installed";
    const std::string name = GetParam();
    const std::string jobs = std::string(LIFT_EMIT_DIR) + "/jobs/";
    const std::string golden = std::string(LIFT_EMIT_DIR) + "/golden/" + name;
    Scratch dir;
    fs::create_directory(dir / "out");
    const Code code = assemble(read_file(jobs + name + ".s"), kBase);
    write_file(dir / (name + ".bin"), code.bytes());
    write_file(dir / "job.txt", fill(read_file(jobs + name + ".job"), code, dir.path()));
    const lift_emit_test::Run run = run_tool({"emit", dir / "job.txt", dir / "results.jsonl", "2"});
    ASSERT_EQ(run.status, 0) << run.err;

    const std::vector<std::string> files = sorted_names(dir / "out");
    const std::string results = mask_seconds(read_file(dir / "results.jsonl"));
    if (std::getenv("LIFT_EMIT_REGEN")) {
        fs::remove_all(golden);
        fs::create_directories(golden);
        for (const std::string& f : files) write_file(golden + "/" + f, read_file(dir / "out/" + f));
        write_file(golden + "/results.jsonl", results);
    }
    ASSERT_FALSE(files.empty());
    EXPECT_EQ(files, sorted_names(golden));
    for (const std::string& f : files) {
        EXPECT_EQ(read_file(dir / "out/" + f), read_file(golden + "/" + f)) << f;
        if (have_clang()) {
            EXPECT_EQ(compile_error(dir / "out/" + f), "") << f;
        }
    }
    EXPECT_EQ(results, read_file(golden + "/results.jsonl"));
}

INSTANTIATE_TEST_SUITE_P(Jobs, Golden, testing::Values("control", "patches", "regs"));

}  // namespace
