// Reading job files into the module description and the chunk list.

#include <gtest/gtest.h>

#include "helpers.h"
#include "lift_tool/job_file.h"
#include "lift_tool/numbers.h"

namespace {

using namespace std::string_literals;
using lift_test::ScratchDir;
using lift_test::words_bytes;
using lift_test::write_bytes;

// Replaces every "{dir}" in text by dir.
std::string in_dir(std::string text, const std::string& dir) {
    // The search restarts at the beginning after each replacement, so dir must not itself contain
    // "{dir}" or the loop would never end.
    for (size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir);
    return text;
}

// A failed read is recorded with EXPECT, since ASSERT needs a function returning void. The caller
// then gets an empty Job, so its own checks still run on a valid object.
job::Job read_ok(const ScratchDir& dir, const std::string& text) {
    write_bytes(dir / "job.txt", in_dir(text, dir.path()));
    auto r = job::read(dir / "job.txt");
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? std::move(*r) : job::Job{};
}

TEST(JobFile, RecordsFillTheModuleInFileOrder) {
    ScratchDir dir;
    // The extra byte makes the file nine bytes long, and only the two whole words reach the image.
    // The space in the name shows that a path is not split at blanks.
    write_bytes(dir / "my code.bin", words_bytes({0xd503201f, 0xd65f03c0}) + "\x01");
    // The text mixes CRLF and LF endings, blank lines and surplus operands such as "extra", none
    // of which may cause an error. Several keywords appear twice to show which records add up and
    // which replace.
    const auto job = read_ok(dir, "module main 7100000000 7100002000 extra\r\n"
                                  "\r\n"
                                  "   \t \n"
                                  "image  {dir}/my code.bin  \r\n"
                                  "starts 7100001000 7100000000\n"
                                  "starts 7100001000\n"
                                  "setjmp 7100000800\n"
                                  "hooks 1000\n"
                                  "hooks 2000 3000\n"
                                  "patch 71000 3 words 1d503201f\n"
                                  "patch 71000 0 cave 7f000 d503201f 14000002\n"
                                  "patch 72000 1 words\n"
                                  "resolved 5000 10 20\n"
                                  "resolved 5000 30\n"
                                  "computed 6000 6004\n"
                                  "spin 7000 1 9\n"
                                  "spin 7000 2\n"
                                  "opts 4 yes +3 1 0 99\n");
    const emit::Module& m = job.module;
    EXPECT_EQ(m.name, "main");
    EXPECT_EQ(m.base, 0x7100000000u);
    EXPECT_EQ(m.end, 0x7100002000u);
    EXPECT_EQ(m.image, (std::vector<uint32_t>{0xd503201f, 0xd65f03c0}));
    // Both starts records contribute, and the list comes out ascending without the repeated
    // 7100001000.
    EXPECT_EQ(m.start_list, (std::vector<uint64_t>{0x7100000000, 0x7100001000}));
    EXPECT_EQ(m.setjmp, (std::set<uint64_t>{0x7100000800}));
    ASSERT_TRUE(m.hooks.has_value());
    // A later hooks record replaces the earlier one, so 1000 is gone.
    EXPECT_EQ(*m.hooks, (std::set<uint64_t>{0x2000, 0x3000}));

    ASSERT_EQ(m.patches.size(), 2u);
    // Patches for one address add up in file order, so set 3 stays ahead of set 0 and the list is
    // not sorted by set number.
    const auto& site = m.patches.at(0x71000);
    ASSERT_EQ(site.size(), 2u);
    EXPECT_EQ(site[0].first, 3u);
    EXPECT_FALSE(site[0].second.cave.has_value());
    // The token 1d503201f needs 33 bits, and just its low 32 bits are kept, giving d503201f.
    EXPECT_EQ(site[0].second.words, (std::vector<uint32_t>{0xd503201f}));
    EXPECT_EQ(site[1].first, 0u);
    EXPECT_EQ(site[1].second.cave, std::optional<uint64_t>(0x7f000));
    EXPECT_EQ(site[1].second.words, (std::vector<uint32_t>{0xd503201f, 0x14000002}));
    // A words patch may have no words at all, and its entry is still recorded.
    EXPECT_TRUE(m.patches.at(0x72000)[0].second.words.empty());

    // The second record for 5000 replaces the targets 10 and 20 and does not append to them.
    EXPECT_EQ(m.resolved.at(0x5000), (std::vector<uint64_t>{0x30}));
    // Just the first operand of a computed record counts, so 6004 is ignored.
    EXPECT_EQ(m.computed, (std::set<uint64_t>{0x6000}));
    // The last spin record for an address wins, and its value is the second operand. The 9 on the
    // earlier line was surplus.
    EXPECT_EQ(m.spin.at(0x7000), 2u);
    // The operands "4 yes +3 1 0" map in order to local_regs, callee_saved, saved_min_uses,
    // skip_temp_stores and the inline-leaves switch. "yes" is accepted as a flag but reads as
    // false, "+3" is a valid number, and the surplus 99 is ignored.
    EXPECT_EQ(m.local_regs, 4u);
    EXPECT_FALSE(m.callee_saved);
    EXPECT_EQ(m.saved_min_uses, 3u);
    EXPECT_TRUE(m.skip_temp_stores);
    EXPECT_TRUE(job.chunks.empty());
}

TEST(JobFile, DefaultsAndHookForms) {
    ScratchDir dir;
    // An empty file is a valid job, which exposes the defaults that hold without an opts record.
    auto job = read_ok(dir, "");
    EXPECT_FALSE(job.module.hooks.has_value());
    EXPECT_EQ(job.module.local_regs, 6u);
    EXPECT_TRUE(job.module.callee_saved);
    EXPECT_EQ(job.module.saved_min_uses, 0u);
    EXPECT_FALSE(job.module.skip_temp_stores);

    // "hooks all" clears the earlier list and returns to the unset state, which differs from the
    // empty set that a bare "hooks" gives below.
    job = read_ok(dir, "hooks 1000\nhooks all\n");
    EXPECT_FALSE(job.module.hooks.has_value());
    job = read_ok(dir, "hooks\n");
    ASSERT_TRUE(job.module.hooks.has_value());
    EXPECT_TRUE(job.module.hooks->empty());
}

TEST(JobFile, ChunkPathsFollowTheSettingsInForce) {
    ScratchDir dir;
    // A chunk's path is fixed when its line is read, from the module name and outdir seen so far.
    // Later records affect just the chunks after them, so moving a line in this text changes the
    // expected paths.
    const auto job = read_ok(dir, "module main 0 0\n"
                                  "chunk 1 10:20\n"
                                  "outdir out\n"
                                  "chunk 7 1000:1040 1040:10a0\n"
                                  "chunk 12345\n"
                                  "module other 0 0\n"
                                  "outdir   /abs/dir/  \n"
                                  "chunk 7 5:6\n");
    ASSERT_EQ(job.chunks.size(), 4u);
    // No outdir has been read yet, so the path is the bare file name. The number is padded to four
    // digits.
    EXPECT_EQ(job.chunks[0].path, "main_0001.c");
    EXPECT_EQ(job.chunks[1].path, "out/main_0007.c");
    EXPECT_EQ(job.chunks[1].number, 7u);
    // Range bounds are hexadecimal, while the chunk number is decimal.
    EXPECT_EQ(job.chunks[1].ranges, (std::vector<std::pair<uint64_t, uint64_t>>{{0x1000, 0x1040}, {0x1040, 0x10a0}}));
    // Four digits is a minimum width, so 12345 is written in full. A chunk without ranges is also
    // allowed.
    EXPECT_EQ(job.chunks[2].path, "out/main_12345.c");
    EXPECT_TRUE(job.chunks[2].ranges.empty());
    // Number 7 may be used again because the module and directory give another path. The trailing
    // slash of outdir is not doubled.
    EXPECT_EQ(job.chunks[3].path, "/abs/dir/other_0007.c");
}

TEST(JobFile, PathsAreTheRestOfTheLineAfterTheKeyword) {
    // Indented lines and Unicode blanks before the keyword and around the path give the same path
    // as a plain line (the one separator the cut after the keyword takes is a single byte).
    ScratchDir dir;
    write_bytes(dir / "code.bin", words_bytes({0xd65f03c0}));
    const std::string lines[] = {
        "image {dir}/code.bin\nchunk 1\n",
        "   image {dir}/code.bin\nchunk 1\n",
        "\timage\t{dir}/code.bin\t\nchunk 1\n",
        "\xe3\x80\x80image \xc2\xa0{dir}/code.bin\xe2\x80\xa8\nchunk 1\n",
    };
    for (const auto& text : lines) {
        const auto job = read_ok(dir, text);
        EXPECT_EQ(job.module.image, (std::vector<uint32_t>{0xd65f03c0})) << text;
    }
    // Blanks inside the path survive while those around it go. With no module record the name is
    // empty, so the file name starts at the underscore.
    EXPECT_EQ(read_ok(dir, "  outdir  a b  \nchunk 1\n").chunks.at(0).path, "a b/_0001.c");
    // The tab is the single separator byte, and the ideographic space after it is trimmed as part
    // of the blanks around the path.
    EXPECT_EQ(read_ok(dir, "\xe3\x80\x80outdir\t\xe3\x80\x80x\nchunk 1\n").chunks.at(0).path, "x/_0001.c");
}

TEST(JobFile, ErrorsStopReadingWithOneMessage) {
    ScratchDir dir;
    // This file must exist: if the path were cut at its NUL byte, the open would succeed and the
    // case below would notice the absent error.
    write_bytes(dir / "code.bin", "");
    struct Case {
        std::string text;
        std::string message;  // "{job}" stands for the job path
    };
    // Errors in a record's shape carry the job path, while a bad hex token is named on its own, so
    // an empty token leaves a message starting with a colon. Cases ending in the s suffix need it,
    // as a plain literal would stop at the embedded NUL. A word of 33 bits is cut down elsewhere,
    // but one too large for 64 bits is an error here. Duplicate functions are found by start
    // address, so 10000:10080 clashes with 10000:10040.
    const Case cases[] = {
        {"MODULE main 0 0\n", "{job}: unknown record MODULE"},
        {"module main 0 0\nbogus 1\nchunk x\n", "{job}: unknown record bogus"},
        {"module main 0x1000 2000\n", "0x1000: invalid digit found in string"},
        {"module main 0 10000000000000000\n", "10000000000000000: number too large to fit in target type"},
        {"starts 1000 +\n", "+: invalid digit found in string"},
        {"starts -1\n", "-1: invalid digit found in string"},
        {"setjmp 12g\n", "12g: invalid digit found in string"},
        {"hooks 1000 all\n", "all: invalid digit found in string"},
        {"chunk 7 1000-1040\n", "chunk range"},
        {"chunk x\n", "chunk number"},
        {"chunk -1 0:4\n", "chunk number"},
        {"chunk 7 1000:zz\n", "zz: invalid digit found in string"},
        {"chunk 7 :10\n", ": cannot parse integer from empty string"},
        {"patch 71000 x words 1\n", "patch set"},
        {"patch 71000 1 words 100000000000000000\n", "100000000000000000: number too large to fit in target type"},
        {"patch zz 1 words\n", "zz: invalid digit found in string"},
        {"resolved zz yy\n", "yy: invalid digit found in string"},  // targets are read first
        {"spin 1000 x\n", "x: invalid digit found in string"},
        {"opts 6 1 0 0 1\n", "inline leaves are not supported here (gen.py --inline-leaves)"},
        {"opts x 1 0 0 0\n", "opts"},
        {"opts 6 1 -1 0 0\n", "opts"},
        {"module main 0\n", "{job}: module record has too few operands"},
        {"patch 71000 1\n", "{job}: patch record has too few operands"},
        {"patch 71000 1 cave\n", "{job}: patch record has too few operands"},
        {"chunk\n", "{job}: chunk record has too few operands"},
        {"resolved\n", "{job}: resolved record has too few operands"},
        {"computed\n", "{job}: computed record has too few operands"},
        {"spin 1000\n", "{job}: spin record has too few operands"},
        {"opts 6 1 0 0\n", "{job}: opts record has too few operands"},
        {"image\n", "{job}: image record has no path"},
        {"outdir   \n", "{job}: outdir record has no path"},
        {"image {dir}/missing.bin\n", "{dir}/missing.bin: No such file or directory (os error 2)"},
        {"image {dir}\n", "{dir}: Is a directory (os error 21)"},
        {"image {dir}/code.bin\0x\n"s, "{job}: image path holds a NUL byte"},
        {"outdir out\0x\n"s, "{job}: outdir path holds a NUL byte"},
        {"module m\0x 0 0\n"s, "{job}: module name holds a NUL byte"},
        {"module m 0 0\nchunk 7 0:4\nchunk 0007 4:8\n", "{job}: chunks 7 and 7 both write m_0007.c"},
        {"chunk 1 10000:10040 10000:10040\n", "{job}: chunk 1 lists the function at 10000 twice"},
        {"chunk 1 10000:10040 10040:10080 10000:10080\n", "{job}: chunk 1 lists the function at 10000 twice"},
        {"image\xe3\x80\x80{dir}/code.bin\n", "{job}: image record cuts its path inside a multi-byte character"},
        {"\xe3\x80\x80outdir\xc2\xa0out\n", "{job}: outdir record cuts its path inside a multi-byte character"},
        {"ok\xff\n", "{job}: stream did not contain valid UTF-8"},
        {"module \xed\xa0\x80 0 0\n", "{job}: stream did not contain valid UTF-8"},
    };
    const std::string job_path = dir / "job.txt";
    for (const auto& c : cases) {
        // Each case overwrites the same job file, so nothing carries over from the case before.
        write_bytes(job_path, in_dir(c.text, dir.path()));
        const auto r = job::read(job_path);
        // This has to be an ASSERT, because error() is read next and a successful result has no
        // error to compare.
        ASSERT_FALSE(r.ok()) << c.text;
        std::string expected = in_dir(c.message, dir.path());
        // One replacement is enough, since no message in the table holds "{job}" more than once.
        if (auto at = expected.find("{job}"); at != std::string::npos) expected.replace(at, 5, job_path);
        EXPECT_EQ(r.error(), expected) << c.text;
    }
    const auto missing = job::read(dir / "nope.txt");
    ASSERT_FALSE(missing.ok());
    // The slash binds tighter than the plus, so the path is built first and the message is
    // appended to it.
    EXPECT_EQ(missing.error(), dir / "nope.txt" + ": No such file or directory (os error 2)");
}

TEST(JobFile, HexTokens) {
    // Digits are read from the left and the first problem decides the message, so the token ending
    // in z reports overflow before the z is reached. No 0x prefix is accepted.
    const std::pair<std::string, std::string> bad[] = {
        {"", ": cannot parse integer from empty string"},
        {"0x10", "0x10: invalid digit found in string"},
        {"1ffffffffffffffff", "1ffffffffffffffff: number too large to fit in target type"},
        {"fffffffffffffffffz", "fffffffffffffffffz: number too large to fit in target type"},
    };
    for (const auto& [token, message] : bad) {
        const auto r = job::hexs(token);
        ASSERT_FALSE(r.ok()) << token;
        EXPECT_EQ(r.error(), message);
    }
    // One leading plus and either letter case are fine.
    EXPECT_EQ(*job::hexs("+DeadBeef"), 0xdeadbeefu);
    // Overflow is judged by value and not by length, so any number of leading zeros may precede
    // the largest 64-bit value.
    EXPECT_EQ(*job::hexs("0000000000000000000ffffffffffffffff"), UINT64_MAX);
}

}  // namespace
