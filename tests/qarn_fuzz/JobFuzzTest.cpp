// Job values of every kind for every key the front end reads (wrong types, huge and negative
// numbers, odd strings, odd slot names), and serve-mode lines of any shape: each job ends in a
// written module or a typed failure, and serve mode answers every line with one reply.
#include <sys/wait.h>

#include "FuzzSupport.h"
#include "support/SpirvTools.h"
#include "tools/qarn_xlate/Main.h"

namespace {

using namespace QarnFuzz;

// Keys the job test and the serve lines overwrite with odd values. "key" and "code" are among
// them, so an overwrite can change which files a job names, not just how it is translated.
const char* const JobKeys[] = {
    "key",           "arch",        "stage",    "code",       "debug",    "mesh",   "local",
    "shared",        "c1",          "tex",      "img",        "attr",     "fout",   "early_fragment_tests",
    "softfloat64",   "gather_bias", "reduced",  "sbuf_align", "subgroup", "mvprev", "zero_locals",
    "float_atomics", "coop_matrix", "gmem_map", "nvn2_cs"};
const char* const MeshKeys[] = {"payload",    "max_vertices", "max_primitives", "primitive_sph", "prim_verts",
                                "as_compute", "task",         "whole_indices",  "c1_offset",     "primitive_sph_hex"};

// A JSON value of any kind, biased to the ones that break readers.
Json OddValue(Random& random, int depth = 0) {
    static const char* const strings[] = {"",           "khr",
                                          "sm86",       "sm50",
                                          "SM86",       "cs",
                                          "vs",         "ps",
                                          "ts",         "ms",
                                          "gs",         "2d",
                                          "cube_depth", "sint",
                                          "uint",       "0",
                                          "-1",         "+0",
                                          " 7 ",        "abc",
                                          "0g",         "ffffffff",
                                          "/",          "..",
                                          "a/../..",    "/tmp/qarn_fuzz_rooted",
                                          "\x7f",       "é€",
                                          "R32Float",   "9999999999"};
    switch (Below(random, depth > 1 ? 4 : 6)) {
    case 0: {
        static const Json simple[] = {nullptr, true, false};
        return Pick(random, simple);
    }
    case 1: {
        // Holds both sides of the 32-bit limits. The int64_t braces widen before the + 1 and - 1,
        // which would otherwise overflow int. 1ll << 40 has 32 zero low bits, so a reader that
        // truncates it sees 0.
        static const std::int64_t ints[] = {0,         -1,
                                            1,         2,
                                            3,         32,
                                            128,       129,
                                            256,       257,
                                            INT32_MAX, std::int64_t{INT32_MAX} + 1,
                                            INT32_MIN, std::int64_t{INT32_MIN} - 1,
                                            INT64_MIN, INT64_MAX,
                                            1ll << 40};
        if (OneIn(random, 6)) {
            // UINT64_MAX or one less: values that fit only the JSON library's unsigned number type
            // and turn negative in a signed 64-bit read.
            return Json(std::uint64_t{UINT64_MAX} - Below(random, 2));
        }
        return OneIn(random, 8) ? Json(static_cast<std::int64_t>(random())) : Json(Pick(random, ints));
    }
    case 2: {
        // 3.0 is whole but still stored as a floating-point number. 2147483648.0 and -2147483649.0
        // lie one past each end of the 32-bit signed range.
        static const double doubles[] = {0.5, -0.0, 1e308, -1e308, 3.0, 2147483648.0, -2147483649.0, 1e-300};
        return Pick(random, doubles);
    }
    case 3:
        switch (Below(random, 8)) {
        // Both letters are hexadecimal digits, so a reader of hex text meets an overlong value
        // here rather than a bad character.
        case 0: return std::string(Below(random, 2) ? 100000 : 4097, OneIn(random, 2) ? 'a' : 'f');
        // The explicit length keeps the NUL and the b; built from the literal alone, the string
        // would end after the a.
        case 1: return std::string("a\0b", 3);
        case 2: return std::string(1, static_cast<char>(1 + Below(random, 31)));
        default: return Pick(random, strings);
        }
    case 4: {
        Json array = Json::array();
        for (std::size_t i = Below(random, 5); i > 0; i--) {
            array.push_back(OddValue(random, depth + 1));
        }
        return array;
    }
    default: {
        static const char* const names[] = {"0",    "1",   "7",  "31",  "32", "127", "128",
                                            "-1",   " 3 ", "+5", "+-5", "x",  "",    "99999999999999999999",
                                            "type", "fmt", "3 4"};
        Json object = Json::object();
        for (std::size_t i = Below(random, 4); i > 0; i--) {
            // The right side of an assignment is evaluated first, so the value is drawn before its
            // name. A name drawn twice keeps the later value, which leaves the object with fewer
            // members than turns.
            object[Pick(random, names)] = OddValue(random, depth + 1);
        }
        return object;
    }
    }
}

// A "mesh" object: mostly plausible members, some of them odd.
Json MeshObject(Random& random) {
    // Starts from 3 to 66 vertices and 1 to 64 primitives. The odd members come last, so they
    // replace these plausible ones when the names coincide.
    Json mesh = {{"max_vertices", 3 + Below(random, 64)}, {"max_primitives", 1 + Below(random, 64)}};
    if (OneIn(random, 2)) {
        mesh["payload"] = Below(random, 64) * 4;
    }
    if (OneIn(random, 3)) {
        mesh["primitive_sph"] = Below(random, 4) * 0x80;
        mesh["c1_offset"] = OneIn(random, 2) ? 0 : -1;
    }
    for (std::size_t i = Below(random, 3); i > 0; i--) {
        mesh[Pick(random, MeshKeys)] = OddValue(random);
    }
    return mesh;
}

// A task or mesh job: 128-byte header (position mostly enabled) and random 16-byte words.
Generated MeshJob(Random& random) {
    Generated g;
    g.Job = {{"arch", "sm86"}, {"stage", OneIn(random, 2) ? "ts" : "ms"}, {"mesh", MeshObject(random)}};
    // One to eight code words follow the header, or zero to seven in one job of eight. The extra 8
    // bytes leave half a word at the end: three words give 128 + 48 = 176 bytes, or 184 with the
    // tail.
    g.Code.resize(128 + 16 * (Below(random, 8) + (OneIn(random, 8) ? 0 : 1)) + (OneIn(random, 10) ? 8 : 0));
    for (std::uint8_t& b : g.Code) {
        b = static_cast<std::uint8_t>(random());
    }
    // The bytes are already random, so the bit is also set in about half of the jobs skipped here:
    // 3/4 + 1/8, or seven jobs in eight, have it.
    if (!OneIn(random, 4)) {
        g.Code[0x35] |= 0x10;
    }
    return g;
}

class JobFuzz : public FuzzDir {};

TEST_F(JobFuzz, OddJobValuesEndInModulesOrTypedFailures) {
    const std::uint64_t seed = EnvNumber("QARN_FUZZ_SEED", 0x70B5EEDull);
    const std::uint64_t count = EnvNumber("QARN_FUZZ_COUNT", Sanitized() ? 1000 : 2000);
    const std::uint64_t first = EnvNumber("QARN_FUZZ_START", 0);
    const fs::path out = Dir() / "out";
    fs::create_directories(out);
    int translated = 0;
    int faults = 0;
    for (std::uint64_t index = first; index < first + count; index++) {
        // A fresh engine for each index makes a job depend on the seed and its index alone, so one
        // reported job can be replayed without running those before it.
        Random random = EngineFor(seed, index);
        Generated g = OneIn(random, 4) ? MeshJob(random) : Generate(random(), index);
        const fs::path codePath = Dir() / "code.bin";
        WriteFile(codePath, g.Code);
        // Set before the odd values, so that the loop below can overwrite both.
        g.Job["key"] = "j";
        g.Job["code"] = codePath.string();
        for (std::size_t i = 1 + Below(random, 3); i > 0; i--) {
            const char* key = Pick(random, JobKeys);
            // The code path stays most of the time, so that the odd values reach the translator.
            if (std::string_view(key) == "code" && !OneIn(random, 4)) {
                continue;
            }
            g.Job[key] = OddValue(random);
        }
        // An odd "key" that passes names other files.
        const Json* keyValue = DorlXlate::Member(g.Job, "key");
        // Read after the overwrites, because the output files are looked up under the key the job
        // finally has. A missing key or one that is not a string gives an empty name.
        const std::string name = keyValue != nullptr && keyValue->is_string() ? keyValue->get<std::string>() : "";
        std::error_code ec;
        // Clears what an earlier job with the same key left, so that the files read below come
        // from this one. The error_code form reports a name the file system refuses, such as one
        // of 100000 characters, without throwing and ending the run.
        fs::remove(out / (name + ".spv"), ec);
        fs::remove(out / (name + ".res.json"), ec);
        const std::optional<std::string> error = DorlXlate::Translate(g.Job, out.string());
        std::string fault;
        if (error) {
            // Odd code paths and keys fail in file access, a typed failure of its own.
            if (!IsTypedFailure(*error) && error->rfind("IOException: ", 0) != 0) {
                fault = "untyped failure: " + *error;
            }
        } else {
            translated++;
            // With exceptions turned off, malformed text parses to a discarded value, which is
            // then reported as a fault of this job.
            const Json result = Json::parse(ReadFile(out / (name + ".res.json")), nullptr, false);
            if (result.is_discarded() || !result.is_object()) {
                fault = "no result document";
            } else if (index % (Sanitized() ? 8 : 2) == 0) {
                const std::string spv = ReadFile(out / (name + ".spv"));
                fault = SpirvTest::Validate(std::vector<std::uint8_t>(spv.begin(), spv.end()));
            }
        }
        // The increment runs only for a real fault and goes on past ten, so the output is limited
        // while the final check still sees the full count.
        if (!fault.empty() && ++faults <= 10) {
            // The replace handler substitutes bytes that are not valid UTF-8; the default one
            // would throw while the failure is being reported.
            std::string job = g.Job.dump(-1, ' ', false, Json::error_handler_t::replace);
            if (job.size() > 4000) {
                job = job.substr(0, 4000) + "...";
            }
            ADD_FAILURE() << "job " << index << " (QARN_FUZZ_START=" << index << " QARN_FUZZ_COUNT=1): " << fault
                          << "\njob: " << job << "\ncode: " << QarnTest::HexBytes(g.Code);
        }
    }
    EXPECT_EQ(faults, 0);
    std::printf("%d of %llu jobs translated\n", translated, static_cast<unsigned long long>(count));
    // Joining a directory with an absolute path drops the directory, so the odd string
    // "/tmp/qarn_fuzz_rooted", used as a key without a check, would put its module here instead of
    // under out.
    EXPECT_FALSE(fs::exists("/tmp/qarn_fuzz_rooted.spv"));
    // Guards against a run in which nearly every job fails early and proves little: 2000 jobs must
    // give more than 100 modules. Short replays are exempt, since their one job may rightly fail.
    if (count >= 100) {
        EXPECT_GT(translated, static_cast<int>(count / 20));
    }
}

// Job values the fuzzing found mishandled, fixed.
TEST_F(JobFuzz, FoundFaultsStayMended) {
    struct Case {
        Json Job;
        // The whole expected failure text; empty means that the job must succeed.
        std::string Error;
    };
    const std::string dir = Dir().string();
    const Case cases[] = {
        // The stream buffer's failure on reading a directory escaped as an untyped exception.
        {{{"stage", "cs"}, {"code", dir}}, "IOException: cannot read code file " + dir + ": Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Job.dump());
        EXPECT_EQ(DorlXlate::Translate(c.Job, dir).value_or(""), c.Error);
    }
}

// One serve-mode request line of any shape (no line ends inside).
std::string ServeLine(Random& random, const fs::path& dir, const std::string& codePath) {
    // Four draws in ten give raw or broken text or a bare root; the other six build a request
    // object.
    switch (Below(random, 10)) {
    case 0: {
        // Random printable and high bytes.
        std::string line(1 + Below(random, 64), ' ');
        for (char& c : line) {
            // A line feed would split the request in two and upset the count of replies. All other
            // bytes but the carriage return may stay, NUL and control bytes included.
            do {
                c = static_cast<char>(random());
            } while (c == '\n' || c == '\r');
        }
        return line;
    }
    case 1: {
        // The blank entries are not empty strings, so CheckReplies expects a reply to them too.
        static const char* const broken[] = {"{",
                                             "}",
                                             "[",
                                             "{\"job\":",
                                             "{\"job\":{}",
                                             "nul",
                                             "tru",
                                             "\"abc",
                                             "{\"job\":{},\"out\":\"x\"}}",
                                             "\xEF\xBB\xBF{}",
                                             "{\"a\":\"\\ud800\"}",
                                             "{\"a\":\"\xff\"}",
                                             "  ",
                                             "\t",
                                             "1e99999",
                                             "-",
                                             "{\"job\":{\"key\":\"a\x01\"}}"};
        return Pick(random, broken);
    }
    case 2: {
        // Well-formed JSON, mostly of the wrong kind for a request. 3.5e400 fits the grammar but
        // lies beyond the range of a double.
        static const char* const roots[] = {"[]", "[{}]", "1", "-0", "\"job\"", "null", "true", "{}", "3.5e400"};
        return Pick(random, roots);
    }
    case 3: {
        // Deep nesting.
        const std::size_t depth = OneIn(random, 2) ? 100000 : 600;
        // A reader that recurses would spend a stack frame on each level. With depth / 2 closing
        // brackets the text also ends unfinished, as in 600 opened and 300 closed.
        return std::string(depth, '[') + std::string(OneIn(random, 2) ? depth : depth / 2, ']');
    }
    default: {
        Json request = Json::object();
        Json job = {{"stage", "cs"}, {"code", codePath}};
        if (OneIn(random, 3)) {
            // The short key "s" is the one whose success EveryLineGetsOneReply looks for; the long
            // ones run to 70000 characters.
            job["key"] = OneIn(random, 3) ? std::string(1 + Below(random, 70000), 'k') : std::string("s");
        }
        for (std::size_t i = Below(random, 3); i > 0; i--) {
            job[Pick(random, JobKeys)] = OddValue(random);
        }
        switch (Below(random, 6)) {
        case 0: request["job"] = OddValue(random); break;
        case 1: break;
        default: request["job"] = job;
        }
        switch (Below(random, 6)) {
        case 0: {
            // Odd strings stay below the test's directory.
            const Json out = OddValue(random);
            if (out.is_string()) {
                // The prefix and the replaced slashes turn any string into a single name:
                // "/tmp/qarn_fuzz_rooted" becomes "o_tmp_qarn_fuzz_rooted" and ".." becomes "o..",
                // so neither leaves dir.
                std::string name = "o" + out.get<std::string>();
                std::replace(name.begin(), name.end(), '/', '_');
                request["out"] = (dir / name).string();
            } else {
                request["out"] = out;
            }
            break;
        }
        // Both callers write code.bin as a regular file, so no directory can be created beneath
        // it.
        case 1: request["out"] = (dir / "code.bin" / "below_a_file").string(); break;
        case 2: break;
        default: request["out"] = (dir / "served").string();
        }
        if (OneIn(random, 6)) {
            request[std::string(1 + Below(random, 100000), 'x')] = 1;
        }
        // Without an indent dump writes a single line and escapes control characters, so a line
        // feed inside an odd string cannot end the request early.
        return request.dump();
    }
    }
}

std::vector<std::string> ServeLines(std::uint64_t seed, std::uint64_t count, const fs::path& dir,
                                    const std::string& codePath) {
    std::vector<std::string> lines;
    for (std::uint64_t index = 0; index < count; index++) {
        Random random = EngineFor(seed, index);
        lines.push_back(ServeLine(random, dir, codePath));
    }
    return lines;
}

// Checks that replies holds one "ok" or "fail" line for each non-empty line of lines.
void CheckReplies(const std::vector<std::string>& lines, const std::string& replies) {
    std::istringstream in(replies);
    std::string reply;
    std::size_t index = 0;
    for (const std::string& line : lines) {
        if (line.empty()) {
            continue;
        }
        // ASSERT_TRUE leaves only this function, and the calling test runs on. Stopping here
        // avoids repeating the same failure for each remaining line.
        ASSERT_TRUE(std::getline(in, reply)) << "no reply to line " << index << ": " << line.substr(0, 200);
        EXPECT_TRUE(reply.rfind("ok ", 0) == 0 || reply.rfind("fail ", 0) == 0)
            << "line " << index << ": " << line.substr(0, 200) << "\nreply: " << reply.substr(0, 200);
        // A request that was valid JSON fails only in a typed way or through its JSON access.
        if (reply.rfind("fail ", 0) == 0) {
            // The leading space matters: it matches a bare "Exception" type but not
            // "JsonException". The tail of the reply is printed because a long key can fill its
            // start, and the min keeps the offset from wrapping on short replies.
            EXPECT_EQ(reply.find(" Exception: "), std::string::npos)
                << reply.substr(reply.size() - std::min<std::size_t>(reply.size(), 300));
        }
        index++;
    }
    EXPECT_FALSE(std::getline(in, reply)) << "extra reply: " << reply.substr(0, 200);
}

class ServeFuzz : public FuzzDir {};

TEST_F(ServeFuzz, EveryLineGetsOneReply) {
    const std::string codePath = (Dir() / "code.bin").string();
    WriteFile(codePath, ProgramBytes({QarnTest::MaxwellWord::Exit()}));
    const std::uint64_t count = EnvNumber("QARN_FUZZ_COUNT", 1000);
    const std::vector<std::string> lines = ServeLines(EnvNumber("QARN_FUZZ_SEED", 0x5E7EBull), count, Dir(), codePath);
    std::string input;
    for (const std::string& line : lines) {
        input += line + "\n";
    }
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    // Runs the serve loop in this process on string streams. The exit code must be 0 although many
    // requests fail, since a failed request is an answer and not an error of the server.
    EXPECT_EQ(DorlXlate::Main({"--serve"}, in, out, err, DorlXlate::TranslateWithTranslator), 0);
    CheckReplies(lines, out.str());
    const std::string replies = out.str();
    // CheckReplies alone would accept a server that fails every request, so one success and one
    // JSON failure without a known key are required as well.
    EXPECT_NE(replies.find("ok s\n"), std::string::npos);
    EXPECT_NE(replies.find("fail ? JsonException: "), std::string::npos);
}

TEST_F(ServeFuzz, TheProgramAnswersEveryLine) {
    const std::string codePath = (Dir() / "code.bin").string();
    WriteFile(codePath, ProgramBytes({QarnTest::MaxwellWord::Exit()}));
    // Seed and count are fixed here, so the QARN_FUZZ variables do not change this test.
    const std::vector<std::string> lines = ServeLines(0x5E7EC, 200, Dir(), codePath);
    std::string input;
    for (const std::string& line : lines) {
        // Ends lines with CR LF, unlike the test above; the number of replies must stay the same.
        input += line + "\r\n";
    }
    {
        // The enclosing block closes the stream, so the whole input is on disk before the shell
        // opens it.
        std::ofstream file(Dir() / "stdin", std::ios::binary);
        file << input;
    }
    const char* bin = std::getenv("TEST_BIN_DIR");
    // Without TEST_BIN_DIR the build directory is taken as two levels above the one holding this
    // test's executable: /b/tests/x/test gives /b.
    const fs::path build = bin != nullptr ? fs::path(bin) : fs::read_symlink("/proc/self/exe").parent_path() / "../..";
    const std::string command = "'" + (build / "qarn_xlate").string() + "' --serve < '" + (Dir() / "stdin").string() +
                                "' > '" + (Dir() / "stdout").string() + "' 2> '" + (Dir() / "stderr").string() + "'";
    const int status = std::system(command.c_str());
    // A signal that kills the shell fails here. If it kills only the program, the shell normally
    // exits with 128 plus the signal number, which the next check catches.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(Dir() / "stderr").substr(0, 4000);
    EXPECT_EQ(ReadFile(Dir() / "stderr"), "");
    CheckReplies(lines, ReadFile(Dir() / "stdout"));
}

}  // namespace
