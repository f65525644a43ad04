// The oskavel-lift command line and the lift-words listing, run through the built program.

#include <gtest/gtest.h>

#include "helpers.h"
#include "lift_tool/cli.h"
#include "lift_tool/text.h"

namespace {

using lift_test::read_bytes;
using lift_test::run_tool;
using lift_test::ScratchDir;
using lift_test::words_bytes;
using lift_test::write_bytes;

// The tests compare the whole of stderr, so the program prefix and the final newline are part of
// the expected text.
const std::string kUsage = "oskavel-lift: usage: oskavel-lift lift-words <words.bin> <base hex> <out.txt> | emit "
                           "<job.txt> <results.jsonl> <threads>\n";

// A wrong operand count gives lift-words its own usage line, while emit, unknown names and an
// empty command line get the general one. Command names are case-sensitive, as EMIT shows.
TEST(CommandLine, WrongCommandsPrintTheUsageLineAndFail) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The byte 0xff never occurs in UTF-8. The message counts the command itself as argument 1,
    // and it appears instead of an error about the file.
    const Case cases[] = {
        {{}, kUsage},
        {{"emit", "job.txt", "results.jsonl"}, kUsage},
        {{"emit", "a", "b", "1", "extra"}, kUsage},
        {{"help"}, kUsage},
        {{"EMIT", "a", "b", "1"}, kUsage},
        {{"lift-words", "a", "b"}, "oskavel-lift: lift-words <words.bin> <base hex> <out.txt>\n"},
        {{"lift-words", "a", "b", "c", "d"}, "oskavel-lift: lift-words <words.bin> <base hex> <out.txt>\n"},
        {{"lift-words", "a\xff", "0", "c"}, "oskavel-lift: argument 2 is not valid UTF-8\n"},
    };
    for (const auto& c : cases) {
        const auto r = run_tool(c.args);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

TEST(CommandLine, BaseOperandErrors) {
    ScratchDir dir;
    // The input is a readable single ret, so the base operand is the only thing that can fail.
    write_bytes(dir / "w.bin", words_bytes({0xd65f03c0}));
    // Lowercase 0x prefixes are stripped repeatedly, so "0x0x" leaves an empty string, whereas the
    // X of "0X10" is read as a bad digit. A lone "+" counts as a bad digit too, not as empty. The
    // last value is 2 to the power 64, one more than 64 bits can hold.
    const std::pair<std::string, std::string> cases[] = {
        {"", "cannot parse integer from empty string"},
        {"0x", "cannot parse integer from empty string"},
        {"0x0x", "cannot parse integer from empty string"},
        {"0xg", "invalid digit found in string"},
        {"+", "invalid digit found in string"},
        {"-10", "invalid digit found in string"},
        {"0X10", "invalid digit found in string"},
        {"10000000000000000", "number too large to fit in target type"},
    };
    for (const auto& [base, message] : cases) {
        const auto r = run_tool({"lift-words", dir / "w.bin", base, dir / "out.txt"});
        EXPECT_EQ(r.status, 1) << base;
        EXPECT_EQ(r.err, "oskavel-lift: " + message + "\n") << base;
    }
}

TEST(CommandLine, FileErrorsNameThePathAsTyped) {
    ScratchDir dir;
    write_bytes(dir / "w.bin", words_bytes({0xd65f03c0}));
    // The names are relative to the scratch directory, and the message must repeat them as given,
    // not joined with that directory.
    auto r = run_tool({"lift-words", "missing.bin", "0", "out.txt"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "oskavel-lift: missing.bin: No such file or directory (os error 2)\n");

    // The input exists this time, so the error has to come from creating the output.
    r = run_tool({"lift-words", "w.bin", "0", "no/such/out.txt"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "oskavel-lift: no/such/out.txt: No such file or directory (os error 2)\n");

    // A failing write reports the system error text without a path.
    r = run_tool({"lift-words", dir / "w.bin", "0", "/dev/full"});
    // On Linux /dev/full opens normally and refuses each write with error 28, which gets past the
    // open and reaches the write error.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "oskavel-lift: No space left on device (os error 28)\n");
}

// Fields are separated by tabs in the order address, word, kind, code, target, condition, and
// empty ones keep their tabs. An unliftable word has the reason after UNSUPPORTED and nothing
// more.
TEST(Listing, OneLinePerWordWithKindCodeTargetAndCondition) {
    ScratchDir dir;
    // b .; blr x1; ret; b.eq +8; udf #0; eret (not liftable); two trailing bytes
    std::string bytes = words_bytes({0x14000000, 0xd63f0020, 0xd65f03c0, 0x54000040, 0x00000000, 0xd69f03e0});
    // 26 bytes now, but still six lines: the incomplete word is left out without an error.
    bytes += "\x01\x02";
    write_bytes(dir / "w.bin", bytes);
    // Both prefixes are dropped, so the listing starts at 0x1000.
    const auto r = run_tool({"lift-words", dir / "w.bin", "0x0x1000", dir / "out.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Direct targets are absolute: b.eq at 100c with +8 gives 1014, and a branch to itself gives
    // its own address. For blr the target is the register expression instead.
    EXPECT_EQ(read_bytes(dir / "out.txt"), "1000\t14000000\tb\t\t1000\t\n"
                                           "1004\td63f0020\tblr\t\tc->x[1]\t\n"
                                           "1008\td65f03c0\tret\t\t\t\n"
                                           "100c\t54000040\tbcond\t\t1014\tCOND_EQ(c)\n"
                                           "1010\t00000000\ttrap\trt_udf(c, 0x1010ull);\t\t\n"
                                           "1014\td69f03e0\tUNSUPPORTED\tbranch reg opc\n");
}

TEST(Listing, BaseFormsShortFilesAndWrappingAddresses) {
    ScratchDir dir;
    struct Case {
        std::string bytes;
        std::string base;
        std::string listing;
    };
    const std::string ret = words_bytes({0xd65f03c0});
    // A base is judged by value and not by length, so twenty leading zeros are accepted, and
    // digits of either case print in lowercase. In the last case the address wraps: the word after
    // fffffffffffffffc is at 0, and its branch back by four bytes wraps again to fffffffffffffffc.
    const Case cases[] = {
        {ret, "+ff", "ff\td65f03c0\tret\t\t\t\n"},
        {ret, "00000000000000000000AbC", "abc\td65f03c0\tret\t\t\t\n"},
        {ret + "\x01\x02", "0", "0\td65f03c0\tret\t\t\t\n"},  // six bytes: one line
        {"", "0", ""},                                        // empty input: empty output
        {words_bytes({0xd65f03c0, 0x17ffffff, 0xd65f03c0}), "fffffffffffffffc",
         "fffffffffffffffc\td65f03c0\tret\t\t\t\n"
         "0\t17ffffff\tb\t\tfffffffffffffffc\t\n"
         "4\td65f03c0\tret\t\t\t\n"},
    };
    for (const auto& c : cases) {
        write_bytes(dir / "w.bin", c.bytes);
        // Longer than some of the listings, so an output that was not truncated would show; for
        // the empty input it must vanish entirely.
        write_bytes(dir / "out.txt", "old content that must go");
        const auto r = run_tool({"lift-words", dir / "w.bin", c.base, dir / "out.txt"});
        ASSERT_EQ(r.status, 0) << c.base << ": " << r.err;
        EXPECT_EQ(read_bytes(dir / "out.txt"), c.listing) << c.base;
    }
}

TEST(Listing, LargeListingsPassThroughTheBufferWhole) {
    // More than 1 MiB of listing text: the buffer is emptied several times.
    ScratchDir dir;
    // Each line takes 27 bytes, which makes 1,620,000 bytes in all.
    std::vector<uint32_t> words(60000, 0xd65f03c0);
    write_bytes(dir / "w.bin", words_bytes(words));
    const auto r = run_tool({"lift-words", dir / "w.bin", "7100000000", dir / "out.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = read_bytes(dir / "out.txt");
    // The last word is number 59999, so its address is 7100000000 plus 239996, or 3a97c in hex.
    const std::string last = "710003a97c\td65f03c0\tret\t\t\t\n";
    // All the addresses have ten digits, so the lines are equally long and a lost or repeated
    // block changes the total size.
    ASSERT_EQ(text.size(), 60000 * last.size());
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
}

TEST(Listing, EscapeDoublesBackslashesAndSpellsNewlinesAndTabs) {
    // Only backslash, newline and tab are rewritten; the carriage return passes through.
    // "0123456\\" puts its escape in the last byte of a block, "01234567\n" in a tail of one byte,
    // and nine backslashes fill a block and spill into the tail.
    const std::pair<std::string, std::string> cases[] = {
        {"plain text", "plain text"},
        {"a\\b", "a\\\\b"},
        {"line\nnext", "line\\nnext"},
        {"col\tcol", "col\\tcol"},
        {"\\n", "\\\\n"},  // a backslash before n stays distinguishable from a newline
        {"cr\r", "cr\r"},
        // Text is looked at eight bytes at a time: escapes at the ends of a block, in the second
        // block and in the short tail after whole blocks.
        {"0123456\\", "0123456\\\\"},
        {"01234567\n", "01234567\\n"},
        {"\t1234567\t123456789abcdef\\x", "\\t1234567\\t123456789abcdef\\\\x"},
        {"0123456789abcdefghij\n", "0123456789abcdefghij\\n"},
        {std::string(9, '\\'), std::string(18, '\\')},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(cli::esc(in), out) << in;
}

// Text that is no unsigned 64-bit decimal number gives 1 instead of an error, including a value
// one above the maximum. Zero does parse and is returned as 0, so callers have to cope with it.
TEST(CommandLine, ThreadCountFallsBackToOne) {
    const std::pair<std::string, uint64_t> cases[] = {
        {"8", 8},
        {"+8", 8},
        {"0", 0},
        {"abc", 1},
        {"-2", 1},
        {"", 1},
        {"+", 1},
        {"3x", 1},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", 1},
    };
    for (const auto& [text, n] : cases) EXPECT_EQ(cli::thread_count(text), n) << text;
}

TEST(CommandLine, EmitRunsWithAnyThreadOperand) {
    ScratchDir dir;
    write_bytes(dir / "w.bin", words_bytes({0xd65f03c0}));
    // The job has a single chunk, covering the one word at address 0, and names its image relative
    // to the scratch directory.
    write_bytes(dir / "job.txt", "module m 0 4\nimage w.bin\nchunk 1 0:4\n");
    // The largest count starts no more workers than there are chunks.
    for (const std::string threads : {"abc", "-2", "", "0", "3", "18446744073709551615"}) {
        // Removes the results of the previous pass, so that the text found below must come from
        // this run; on the first pass there is nothing to remove and the result is ignored.
        std::remove((dir / "r.jsonl").c_str());
        const auto r = run_tool({"emit", "job.txt", "r.jsonl", threads}, dir.path());
        EXPECT_EQ(r.status, 0) << threads << ": " << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(read_bytes(dir / "r.jsonl").find("\"number\": 1,"), std::string::npos);
    }
    // An unusable thread operand is tolerated, but a job file that cannot be opened still fails
    // the command.
    const auto r = run_tool({"emit", "missing.txt", "r.jsonl", "1"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "oskavel-lift: missing.txt: No such file or directory (os error 2)\n");
}

}  // namespace
