// The emit run: chunk order, workers, chunk files written only when changed, the results file.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "helpers.h"
#include "lift_tool/chunk_file.h"
#include "lift_tool/job.h"
#include "lift_tool/text.h"

namespace {

using lift_test::exists;
using lift_test::list_dir;
using lift_test::mask_seconds;
using lift_test::read_bytes;
using lift_test::ScratchDir;
using lift_test::words_bytes;
using lift_test::write_bytes;

constexpr uint32_t kRet = 0xd65f03c0;

ino_t inode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

struct timespec mtime(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mtim;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Splits text into lines at "\n" (the text must end with one).
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
        out.push_back(text.substr(from, nl - from));
    EXPECT_EQ(from, text.size()) << "text does not end with a newline";
    return out;
}

TEST(JsonString, EscapesQuotesBackslashesAndControlCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "\"\""},
        {"main", "\"main\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"x\ny", "\"x\\ny\""},
        {"tab\there", "\"tab\\u0009here\""},
        {std::string("\x01\x1f\r", 3), "\"\\u0001\\u001f\\u000d\""},
        {"\x7f \xc3\xa9", "\"\x7f \xc3\xa9\""},  // DEL and non-ASCII pass unchanged
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(job::json_str(in), out);
}

TEST(Results, LineHoldsTheTenMembersInOrder) {
    job::Chunk chunk{"out/main_0007.c", {{0x1000, 0x1040}, {0x1040, 0x10a0}}, 7};
    emit::Stats stats, unsupported;
    stats.add("instructions", 40);
    stats.add("external_calls", 0);
    stats.add("functions", 2);
    unsupported.add("simd op\tx", 3);
    EXPECT_EQ(job::result_line("main", chunk, 1234, {true, std::nullopt}, 0.123456, stats, unsupported),
              "{\"module\": \"main\", \"number\": 7, \"file\": \"main_0007.c\", \"functions\": 2, "
              "\"bytes\": 1234, \"written\": true, \"error\": null, \"seconds\": 0.1235, "
              "\"stats\": {\"external_calls\": 0, \"functions\": 2, \"instructions\": 40}, "
              "\"unsupported\": {\"simd op\\u0009x\": 3}}");
    EXPECT_EQ(job::result_line("a\"b", {"m\xff_0012.c", {}, 12}, 0, {false, "out: \"bad\""}, 2, {}, {}),
              "{\"module\": \"a\\\"b\", \"number\": 12, \"file\": \"m\xef\xbf\xbd_0012.c\", "
              "\"functions\": 0, \"bytes\": 0, \"written\": false, \"error\": \"out: \\\"bad\\\"\", "
              "\"seconds\": 2.0000, \"stats\": {}, \"unsupported\": {}}");
}

TEST(Scheduling, LargestChunksFirstThenLowestNumber) {
    std::vector<job::Chunk> chunks = {
        {"a", {{0x1000, 0x1040}}, 5},
        {"b", {{0x2000, 0x2040}, {0x3000, 0x3040}}, 9},
        {"c", {{0x4000, 0x4080}}, 2},
        {"d", {}, 1},
    };
    std::vector<size_t> order;
    for (const auto& c : job::schedule(chunks)) order.push_back(c.number);
    EXPECT_EQ(order, (std::vector<size_t>{2, 9, 5, 1}));
}

// A module of many small functions and a job over it, written into dir.
struct Fixture {
    ScratchDir dir;

    // Functions of 16 words at 0x10000 + 0x40 k; the words call, branch and return between them.
    void write_module(int functions, int per_chunk, const std::string& outdir) {
        std::vector<uint32_t> words;
        for (int f = 0; f < functions; ++f) {
            for (int i = 0; i < 16; ++i) {
                const uint32_t here = static_cast<uint32_t>(16 * f + i);
                uint32_t w;
                switch ((f * 7 + i * 3) % 9) {
                case 0:
                    w = 0x94000000 | ((static_cast<uint32_t>(16 * ((f + 3) % functions)) - here) & 0x3ffffff);
                    break;                                                           // bl
                case 1: w = 0xb4000000 | (((2u) & 0x7ffff) << 5) | (i % 31); break;  // cbz +8
                case 2: w = 0x54000001 | ((0x7fffeu & 0x7ffff) << 5); break;         // b.ne -8
                case 3: w = 0x00000000; break;                                       // udf
                case 4: w = 0xd63f0000 | ((i % 31) << 5); break;                     // blr
                case 5: w = 0x36180000 | (3u << 5) | (i % 31); break;                // tbz +12
                case 6: w = 0x91000400 | (i % 31); break;                            // add
                case 7: w = 0xd503201f; break;                                       // nop
                default:
                    w = 0x14000000 | ((static_cast<uint32_t>(16 * ((f + 1) % functions)) - here) & 0x3ffffff);
                    break;  // b
                }
                words.push_back(i == 15 ? kRet : w);
            }
        }
        write_bytes(dir / "code.bin", words_bytes(words));
        std::string job = fmt::format("module game 10000 {:x}\nimage {}\noutdir {}\nstarts", 0x10000 + 0x40 * functions,
                                      dir / "code.bin", outdir);
        for (int f = 0; f < functions; f += 2) job += fmt::format(" {:x}", 0x10000 + 0x40 * f);
        job += "\n";
        for (int c = 0; c * per_chunk < functions; ++c) {
            job += fmt::format("chunk {}", c);
            for (int f = c * per_chunk; f < std::min(functions, (c + 1) * per_chunk); ++f)
                job += fmt::format(" {:x}:{:x}", 0x10000 + 0x40 * f, 0x10040 + 0x40 * f);
            job += "\n";
        }
        write_bytes(dir / "job.txt", job);
    }
};

TEST(Run, EmptyJobWritesASingleNewline) {
    ScratchDir dir;
    write_bytes(dir / "job.txt", "module main 0 0\n");
    ASSERT_TRUE(job::run(dir / "job.txt", dir / "r.jsonl", 0).ok());
    EXPECT_EQ(read_bytes(dir / "r.jsonl"), "\n");
}

TEST(Run, ResultLinesAreSortedAsText) {
    ScratchDir dir;
    write_bytes(dir / "code.bin", words_bytes({kRet, kRet, kRet}));
    write_bytes(dir / "job.txt", fmt::format("module main 1000 100c\nimage {}\noutdir {}\n"
                                             "chunk 9 1000:1004\nchunk 10 1004:1008 1008:100c\n",
                                             dir / "code.bin", dir.path()));
    ASSERT_TRUE(job::run(dir / "job.txt", dir / "r.jsonl", 8).ok());
    const std::string results = read_bytes(dir / "r.jsonl");
    const auto lines = lines_of(results);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("{\"module\": \"main\", \"number\": 10, \"file\": \"main_0010.c\", \"functions\": 2, ", 0),
              0u)
        << lines[0];
    EXPECT_EQ(lines[1].rfind("{\"module\": \"main\", \"number\": 9, \"file\": \"main_0009.c\", \"functions\": 1, ", 0),
              0u)
        << lines[1];
    const std::string file9 = read_bytes(dir / "main_0009.c");
    EXPECT_NE(lines[1].find(fmt::format("\"bytes\": {}, \"written\": true, \"error\": null, ", file9.size())),
              std::string::npos);
    EXPECT_EQ(file9, "// OSKAVEL_RECOMP_GENERATED_FROM_GAME_CODE: main chunk 0009, generated by recomp/gen.py "
                     "from game code. Do not edit or commit.\n"
                     "#include \"cpu.h\"\n#include \"simd.h\"\n\n\n"
                     "void f_1000(RT_CPU c) {\n    FN_ENTER(0x1000ull);\n    return;\n}\n");
}

TEST(Run, ResultsDoNotDependOnTheThreadCount) {
    Fixture fx;
    std::filesystem::create_directory(fx.dir / "one");
    std::filesystem::create_directory(fx.dir / "eight");
    fx.write_module(96, 5, fx.dir / "one");
    ASSERT_TRUE(job::run(fx.dir / "job.txt", fx.dir / "one.jsonl", 1).ok());
    fx.write_module(96, 5, fx.dir / "eight");
    ASSERT_TRUE(job::run(fx.dir / "job.txt", fx.dir / "eight.jsonl", 8).ok());

    const std::string one = mask_seconds(read_bytes(fx.dir / "one.jsonl"));
    EXPECT_EQ(lines_of(one).size(), 20u);
    EXPECT_EQ(one, mask_seconds(read_bytes(fx.dir / "eight.jsonl")));
    const auto files = list_dir(fx.dir / "one");
    EXPECT_EQ(files.size(), 20u);
    EXPECT_EQ(files, list_dir(fx.dir / "eight"));
    for (const auto& f : files) EXPECT_EQ(read_bytes(fx.dir / "one/" + f), read_bytes(fx.dir / "eight/" + f)) << f;
}

TEST(Run, SecondRunWritesNothing) {
    Fixture fx;
    fx.write_module(12, 4, fx.dir.path());
    ASSERT_TRUE(job::run(fx.dir / "job.txt", fx.dir / "r1.jsonl", 3).ok());
    const auto before = list_dir(fx.dir.path());
    std::vector<ino_t> inodes;
    std::vector<struct timespec> times;
    for (int c = 0; c < 3; ++c) {
        inodes.push_back(inode(fx.dir / fmt::format("game_{:04}.c", c)));
        times.push_back(mtime(fx.dir / fmt::format("game_{:04}.c", c)));
    }

    ASSERT_TRUE(job::run(fx.dir / "job.txt", fx.dir / "r2.jsonl", 3).ok());
    const std::string first = mask_seconds(read_bytes(fx.dir / "r1.jsonl"));
    const std::string second = mask_seconds(read_bytes(fx.dir / "r2.jsonl"));
    EXPECT_EQ(first.find("\"written\": false"), std::string::npos);
    EXPECT_EQ(second.find("\"written\": true"), std::string::npos);
    std::string expected = first;
    for (size_t at; (at = expected.find("\"written\": true")) != std::string::npos;)
        expected.replace(at, 15, "\"written\": false");
    EXPECT_EQ(second, expected);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(inode(fx.dir / fmt::format("game_{:04}.c", c)), inodes[c]);
        EXPECT_TRUE(same_time(mtime(fx.dir / fmt::format("game_{:04}.c", c)), times[c]));
    }
    auto after = list_dir(fx.dir.path());
    after.erase(std::find(after.begin(), after.end(), "r2.jsonl"));
    EXPECT_EQ(after, before);  // no temporary file left behind
}

TEST(Run, EmissionErrorFailsTheRunWithoutResults) {
    ScratchDir dir;
    write_bytes(dir / "code.bin", words_bytes({kRet, kRet}));
    write_bytes(dir / "job.txt", fmt::format("module main 1000 1008\nimage {}\noutdir {}\n"
                                             "chunk 3 1000:1004 2000:2004\nchunk 4 1004:1008\n",
                                             dir / "code.bin", dir.path()));
    const auto st = job::run(dir / "job.txt", dir / "r.jsonl", 1);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "chunk 3: 0x2000: address outside the code image");
    EXPECT_FALSE(exists(dir / "r.jsonl"));
    EXPECT_FALSE(exists(dir / "main_0003.c"));
    // Chunk 3 is the larger, so the only worker took it first and stopped there.
    EXPECT_FALSE(exists(dir / "main_0004.c"));
}

TEST(Run, EmissionErrorStopsAllWorkers) {
    Fixture fx;
    fx.write_module(64, 2, fx.dir.path());
    // The largest chunk goes first and fails on its second function.
    write_bytes(fx.dir / "job.txt", read_bytes(fx.dir / "job.txt") + "chunk 99 10000:10040 90000:90040 10040:10080\n");
    const auto st = job::run(fx.dir / "job.txt", fx.dir / "r.jsonl", 4);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "chunk 99: 0x90000: address outside the code image");
    EXPECT_FALSE(exists(fx.dir / "r.jsonl"));
    EXPECT_FALSE(exists(fx.dir / "game_0099.c"));
}

TEST(Run, UnwritableChunkIsReportedInItsLineAndTheRunSucceeds) {
    ScratchDir dir;
    write_bytes(dir / "code.bin", words_bytes({kRet}));
    write_bytes(dir / "job.txt", fmt::format("module main 1000 1004\nimage {}\noutdir {}\nchunk 7 1000:1004\n",
                                             dir / "code.bin", dir / "missing"));
    ASSERT_TRUE(job::run(dir / "job.txt", dir / "r.jsonl", 2).ok());
    const std::string results = read_bytes(dir / "r.jsonl");
    const std::string error =
        fmt::format("{}/missing/.main_0007.c.{}.tmp: No such file or directory (os error 2)", dir.path(), ::getpid());
    EXPECT_NE(results.find("\"written\": false, \"error\": " + job::json_str(error) + ", \"seconds\": "),
              std::string::npos)
        << results;
}

TEST(Run, ResultsFileErrorNamesThePath) {
    ScratchDir dir;
    write_bytes(dir / "job.txt", "module main 0 0\n");
    const auto st = job::run(dir / "job.txt", dir / "no/r.jsonl", 1);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), dir / "no/r.jsonl" + ": No such file or directory (os error 2)");
}

TEST(ChunkFile, LayoutOfIncludesPrototypesAndFunctions) {
    job::ChunkText chunk{"main", 7, {"void f_1000(RT_CPU c) {\n}", "void f_1004(RT_CPU c) {\n}"}, {}, false, false};
    const std::string marker =
        "// OSKAVEL_RECOMP_GENERATED_FROM_GAME_CODE: main chunk 0007, generated by recomp/gen.py from "
        "game code. Do not edit or commit.\n";
    const std::string functions = "void f_1000(RT_CPU c) {\n}\n\nvoid f_1004(RT_CPU c) {\n}\n";
    EXPECT_EQ(job::compose(chunk), marker + "#include \"cpu.h\"\n#include \"simd.h\"\n\n\n" + functions);

    chunk.callees = {0x2000, 0x10f0};
    chunk.uses_patches = true;
    chunk.uses_setjmp = true;
    EXPECT_EQ(job::compose(chunk),
              marker +
                  "#include \"cpu.h\"\n#include \"simd.h\"\n#include \"platform/platform.h\"\n"
                  "void rt_setjmp_arm(RT_CPU c, PlatJmp *j);\n\n"
                  "void f_10f0(RT_CPU c);\nvoid f_2000(RT_CPU c);\nextern RT_LOCAL uint8_t rt_patch_on[];\n\n" +
                  functions);

    job::ChunkText big{"m", 12345, {}, {}, false, false};
    EXPECT_NE(job::compose(big).find(": m chunk 12345, "), std::string::npos);
}

TEST(ChunkFile, WrittenOnlyWhenTheContentChanges) {
    ScratchDir dir;
    const std::string path = dir / "main_0007.c";
    auto out = job::write_if_changed(path, "text\n");
    EXPECT_TRUE(out.written);
    EXPECT_FALSE(out.error);
    EXPECT_EQ(read_bytes(path), "text\n");

    const ino_t ino = inode(path);
    const auto time = mtime(path);
    out = job::write_if_changed(path, "text\n");
    EXPECT_FALSE(out.written);
    EXPECT_FALSE(out.error);
    EXPECT_EQ(inode(path), ino);
    EXPECT_TRUE(same_time(mtime(path), time));

    out = job::write_if_changed(path, "texT\n");
    EXPECT_TRUE(out.written);
    EXPECT_EQ(read_bytes(path), "texT\n");
    EXPECT_NE(inode(path), ino);  // replaced through a rename, not rewritten in place
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"main_0007.c"});
}

// The file given in parts is their concatenation, compared as a whole whatever the split.
TEST(ChunkFile, PartsAreComparedAndWrittenAsOneText) {
    ScratchDir dir;
    const std::string path = dir / "main_0008.c";
    struct Case {
        std::vector<std::string_view> parts;
        bool written;
    };
    const Case cases[] = {
        {{"head\n", "body\n"}, true},   // new file
        {{"head\nbo", "dy\n"}, false},  // same text, other split
        {{"", "head\nbody\n", ""}, false},
        {{"head\n", "bodY\n"}, true},       // differs in the last part
        {{"head\n", "bodY\n", "x"}, true},  // the old file is a prefix
        {{"head\n", "bodY\n"}, true},       // the new text is a prefix of the old
        {{}, true},
    };
    for (const Case& c : cases) {
        const auto out = job::write_if_changed(path, c.parts);
        EXPECT_EQ(out.written, c.written);
        EXPECT_FALSE(out.error);
        std::string whole;
        for (std::string_view p : c.parts) whole += p;
        EXPECT_EQ(read_bytes(path), whole);
    }
}

TEST(ChunkFile, RenameFailuresAreRetriedThenReported) {
    ScratchDir dir;
    const std::string path = dir / "main_0007.c";
    std::filesystem::create_directories(path + "/keep");  // a directory cannot be renamed over
    const auto began = std::chrono::steady_clock::now();
    const auto out = job::write_if_changed(path, "text\n", {4, std::chrono::milliseconds(5)});
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(20));
    EXPECT_FALSE(out.written);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(*out.error, path + ": Is a directory (os error 21)");
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"main_0007.c"});  // temporary file removed
}

}  // namespace
