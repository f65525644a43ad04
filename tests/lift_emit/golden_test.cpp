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
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support.h"

namespace {

using namespace lift_emit_test;
namespace fs = std::filesystem;

// Runs the emitter program on small jobs and compares its chunk files and results with stored
// ones. For each job the assembly is placed at kBase, the placeholders of the job template are
// filled from the assembled code, and the tool writes its output to a scratch directory. The
// output is then compared byte for byte, compiled if clang is there, and each result line's
// counters are checked against patterns counted in the chunk's own text. With LIFT_EMIT_REGEN set,
// the stored files are rewritten first and the same checks follow.
constexpr uint64_t kBase = 0x7100000000;

// Replaces the placeholders of a job template: {dir}, {base}, {end}, {symbol}, {symbol+hex},
// {word:symbol} and {words:symbol:count} (words of the assembled code as job hex operands).
std::string fill(std::string job, const Code& code, const std::string& dir) {
    // Without an end symbol the end is the address after the last assembled word, at 4 bytes a
    // word.
    const uint64_t end = code.symbols.count("end") ? code.at("end") : kBase + 4 * code.words.size();
    std::string out;
    // Index of the first character of job not yet handled. The search resumes from here, so
    // inserted text is never scanned for placeholders.
    size_t copied = 0;
    for (size_t open = job.find('{'); open != std::string::npos; open = job.find('{', copied)) {
        const size_t close = job.find('}', open);
        // An opening brace without a partner ends the loop; the append after it then copies the
        // rest unchanged.
        if (close == std::string::npos) break;
        out.append(job, copied, open - copied);
        copied = close + 1;
        const std::string key = job.substr(open + 1, close - open - 1);
        // The keywords are tested before symbols, so a symbol named dir or base cannot be reached
        // by its bare name.
        if (key == "dir") {
            out += dir;
        } else if (key == "base") {
            out += fmt::format("{:x}", kBase);
        } else if (key == "end") {
            out += fmt::format("{:x}", end);
        } else if (key.rfind("word:", 0) == 0) {
            out += fmt::format("{:08x}", code.word(key.substr(5)));
        } else if (key.rfind("words:", 0) == 0) {
            // The last colon separates the count: words:site:3 has it at index 10, giving the
            // symbol site and the count 3.
            const size_t colon = key.rfind(':');
            const std::string sym = key.substr(6, colon - 6);
            const size_t count = std::stoul(key.substr(colon + 1));
            for (size_t k = 0; k < count; ++k) {
                if (k > 0) out += ' ';
                // Symbols are byte offsets into the code, so dividing by 4 gives the word index.
                // at throws if the count runs past the last word.
                out += fmt::format("{:08x}", code.words.at(code.symbols.at(sym) / 4 + k));
            }
        } else if (const size_t plus = key.find('+'); plus != std::string::npos) {
            // The offset is hexadecimal even without a prefix: f+10 means 16 bytes after f.
            out += fmt::format("{:x}", code.at(key.substr(0, plus)) + std::stoull(key.substr(plus + 1), nullptr, 16));
        } else {
            out += fmt::format("{:x}", code.at(key));
        }
    }
    out.append(job, copied, std::string::npos);
    return out;
}

// A directory is listed in no defined order, so the names are sorted to make two lists comparable.
// The filter on .c leaves out results.jsonl, which shares the golden directory with the chunks.
std::vector<std::string> sorted_names(const std::string& dir) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".c") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Counts matches that do not overlap. The searched text must not be empty, or the position would
// never advance and the loop would not end.
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The counters of a chunk's result line against the constructs in its text.
void expect_counters_match(const std::string& text, const nlohmann::json& stats, const std::string& file) {
    // A counter missing from the result line counts as zero, so its construct must then be absent
    // from the text too.
    auto get = [&](const char* name) { return stats.contains(name) ? stats[name].get<size_t>() : 0u; };
    SCOPED_TRACE(file);
    // Fall-back functions match the first pattern but are not in the counter. Each one gives two
    // lines that start with static void fb_, hence the division: five matches and two such lines
    // make four functions.
    EXPECT_EQ(get("functions"), count(text, "(RT_CPU c) {\n    ") - count(text, "\nstatic void fb_") / 2);
    EXPECT_EQ(get("spin_gates"), count(text, "rt_spin_gate(c, "));
    EXPECT_EQ(get("br_dispatch"), count(text, "RT_DISPATCH_JUMP(c);"));
    // A switch over c->pc also matches the first pattern but is no jump table, so it is taken off
    // again.
    EXPECT_EQ(get("jump_tables"), count(text, "    switch (") - count(text, "    switch (c->pc)"));
    EXPECT_EQ(get("setjmp_sites"), count(text, "rt_setjmp_arm(c, &sj_"));
    EXPECT_EQ(get("unsupported"), count(text, "); /* "));
    // A cave site opens a block that begins either with the patch test or with storing the flags,
    // so both openings are added up.
    EXPECT_EQ(get("cave_sites"), count(text, "\n    { if (rt_patch_on[") + count(text, "\n    { c->nzcv = fnz_"));
    // patched_sites includes the cave sites; what remains are the sites replaced in place, whose
    // test stands without a brace.
    EXPECT_EQ(get("patched_sites") - get("cave_sites"), count(text, "\n    if (rt_patch_on["));
    EXPECT_EQ(get("local_flag_functions"), count(text, "    Flags F = "));
    // All register locals of a function share one declaration with sp_ last. The second pattern
    // therefore only matches when sp_ is the only local, and no function is counted twice.
    EXPECT_EQ(get("local_reg_functions"), count(text, "\n    uint64_t x") + count(text, "\n    uint64_t sp_"));
    EXPECT_EQ(get("shared_mark_runs"), count(text, "OVL_MARK("));
    // Dispatches to literal addresses, less the entry of each fall-back function (setjmp
    // targets of these jobs are functions).
    EXPECT_EQ(get("external_calls") + get("external_branches"),
              count(text, "c->pc = 0x") - count(text, "\nstatic void fb_") / 2);
}

class Golden : public testing::TestWithParam<const char*> {};

TEST_P(Golden, ChunksMatchAndCompile) {
    if (!have_cross_tools()) GTEST_SKIP() << "the AArch64 cross tools are not installed";
    const std::string name = GetParam();
    const std::string jobs = std::string(LIFT_EMIT_DIR) + "/jobs/";
    const std::string golden = std::string(LIFT_EMIT_DIR) + "/golden/" + name;
    Scratch dir;
    fs::create_directory(dir / "out");
    // The base given here must be the one that {base} and the symbols resolve to, or the job would
    // describe addresses the code was not assembled for.
    const Code code = assemble(read_file(jobs + name + ".s"), kBase);
    write_file(dir / (name + ".bin"), code.bytes());
    write_file(dir / "job.txt", fill(read_file(jobs + name + ".job"), code, dir.path()));
    // Run is qualified because testing::Test has a private member of that name, which unqualified
    // lookup would find first.
    const lift_emit_test::Run run = run_tool({"emit", dir / "job.txt", dir / "results.jsonl", "2"});
    ASSERT_EQ(run.status, 0) << run.err;

    const std::vector<std::string> files = sorted_names(dir / "out");
    const std::string results = mask_seconds(read_file(dir / "results.jsonl"));
    // Placed after the check of the exit status, so a failed run cannot wipe the stored files. The
    // comparisons below then pass by construction, while compiling and counting still test the new
    // output.
    if (std::getenv("LIFT_EMIT_REGEN")) {
        // Removes the whole directory, so that chunks no longer produced do not stay behind.
        fs::remove_all(golden);
        fs::create_directories(golden);
        for (const std::string& f : files) write_file(golden + "/" + f, read_file(dir / "out/" + f));
        write_file(golden + "/results.jsonl", results);
    }
    ASSERT_FALSE(files.empty());
    // Comparing the name lists catches a missing or an extra chunk, which the loop over the
    // produced files alone could not.
    EXPECT_EQ(files, sorted_names(golden));
    for (const std::string& f : files) {
        EXPECT_EQ(read_file(dir / "out/" + f), read_file(golden + "/" + f)) << f;
        if (have_clang()) {
            EXPECT_EQ(compile_error(dir / "out/" + f), "") << f;
        }
    }
    EXPECT_EQ(results, read_file(golden + "/results.jsonl"));
    std::istringstream lines(results);
    for (std::string line; std::getline(lines, line);) {
        const auto j = nlohmann::json::parse(line);
        const std::string file = j["file"];
        expect_counters_match(read_file(dir / "out/" + file), j["stats"], file);
    }
}

// Each name needs a .s and a .job file under jobs and a directory under golden. It also becomes
// the suffix of the test name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Jobs, Golden, testing::Values("control", "patches", "regs"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
