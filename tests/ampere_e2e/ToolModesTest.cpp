// The fixture kernels as one jobs file through qarn_xlate's batch mode and as request lines
// through its serve mode: both give what a single translation gives, byte for byte, and the same
// failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tools/qarn_xlate/Main.h"
#include "tools/qarn_xlate/Translate.h"

namespace {

namespace fs = std::filesystem;
using DorlXlate::Json;

// The position in this list is what ties the results together: jobs, single results and serve
// replies are matched by index. Each name is also the stem of the fixture read and of the files
// written.
const char* const Kernels[] = {"store_const", "branchy",    "caller", "shared_cas", "switcher", "int_ops", "float_ops",
                               "diverge",     "shared_rev", "widths", "atomics",    "warp_ops", "scale"};

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, so the test checks separately that the batch and serve files exist.
std::string Slurp(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The kernel's code file, written into dir from its fixture text.
fs::path WriteCode(const fs::path& dir, const std::string& kernel) {
    const char* root = std::getenv("TEST_SRC_DIR");
    std::ifstream in(std::string(root != nullptr ? root : ".") + "/tests/fixtures/sm86/" + kernel + ".code");
    std::string bytes, offset, high, low;
    while (in >> offset >> high >> low) {
        // The text has the high word first, memory has the low word first, and each word goes out
        // from its lowest byte. A line "0: 0011223344556677 8899AABBCCDDEEFF" gives FF EE ... 88,
        // then 77 66 ... 00. The offset is read only to step over it.
        for (const std::string* word : {&low, &high}) {
            const std::uint64_t value = std::stoull(*word, nullptr, 16);
            for (int i = 0; i < 8; i++) {
                bytes.push_back(static_cast<char>(value >> (8 * i)));
            }
        }
    }
    const fs::path path = dir / (kernel + ".bin");
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before its path is handed on.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

TEST(AmpereToolModes, BatchAndServeGiveTheSingleJobsFiles) {
    // The process id keeps test processes running at the same time out of each other's files.
    const fs::path root = fs::path(::testing::TempDir()) / fmt::format("ampere_modes.{}", getpid());
    fs::remove_all(root);
    fs::create_directories(root / "code");
    fs::create_directories(root / "single");
    Json jobs = Json::array();
    std::string requests;
    for (const char* kernel : Kernels) {
        // Every kernel gets the same members, whether or not it uses shared memory, subgroups or
        // float atomics, so the jobs differ only in key and code.
        const Json job{{"key", kernel},         {"arch", "sm86"},
                       {"stage", "cs"},         {"local", {64, 1, 1}},
                       {"shared", 1024},        {"subgroup", 16},
                       {"float_atomics", true}, {"code", WriteCode(root / "code", kernel).string()}};
        jobs.push_back(job);
        // dump() without an indent puts no line break in its text, so each request is exactly one
        // line.
        requests += Json{{"job", job}, {"out", (root / "serve").string()}}.dump() + "\n";
    }
    std::ofstream(root / "jobs.json") << jobs.dump();

    // Entry i belongs to job i; an empty optional means the job succeeded.
    std::vector<std::optional<std::string>> single;
    for (const Json& job : jobs) {
        single.push_back(DorlXlate::Translate(job, (root / "single").string()));
    }
    const bool anyFailed = std::any_of(single.begin(), single.end(), [](const auto& e) { return e.has_value(); });

    std::ostringstream batchOut, batchErr;
    std::istringstream none;
    const int batchCode = DorlXlate::Main({(root / "jobs.json").string(), (root / "batch").string()}, none, batchOut,
                                          batchErr, DorlXlate::TranslateWithTranslator);
    // One failed job makes the whole batch return 1, yet the jobs that succeed must still leave
    // their files.
    EXPECT_EQ(batchCode, anyFailed ? 1 : 0) << batchErr.str();

    std::istringstream serveIn(requests);
    std::ostringstream serveOut, serveErr;
    // Serve mode returns 0 even when jobs fail: a failure is told in that job's reply line.
    EXPECT_EQ(DorlXlate::Main({"--serve"}, serveIn, serveOut, serveErr, DorlXlate::TranslateWithTranslator), 0);
    std::istringstream replies(serveOut.str());

    for (std::size_t i = 0; i < jobs.size(); i++) {
        const std::string key = Kernels[i];
        std::string reply;
        ASSERT_TRUE(std::getline(replies, reply)) << key;
        // Both files must exist exactly when the single job succeeded, so a failed job may leave
        // neither.
        for (const char* suffix : {".spv", ".res.json"}) {
            const fs::path made = root / "single" / (key + suffix);
            EXPECT_EQ(fs::exists(root / "batch" / (key + suffix)), !single[i].has_value()) << key << suffix;
            EXPECT_EQ(fs::exists(root / "serve" / (key + suffix)), !single[i].has_value()) << key << suffix;
            if (!single[i]) {
                EXPECT_EQ(Slurp(root / "batch" / (key + suffix)), Slurp(made)) << key << suffix;
                EXPECT_EQ(Slurp(root / "serve" / (key + suffix)), Slurp(made)) << key << suffix;
            }
        }
        if (single[i]) {
            // The message goes through OneLine because a line break in it would shift every later
            // reply.
            EXPECT_EQ(reply, "fail " + key + " " + DorlXlate::OneLine(*single[i]));
            EXPECT_NE(batchErr.str().find(DorlXlate::OneLine(*single[i])), std::string::npos) << key;
        } else {
            EXPECT_EQ(reply, "ok " + key);
        }
    }
    if (!HasFailure()) {
        fs::remove_all(root);
    }
}

}  // namespace
