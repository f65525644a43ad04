// One job end to end: the checks and their texts, the key rules, the flags handed to the translator,
// the files written, the stack entry, and a real translation ending in the missing code generator.
#include <cstdlib>

#include "FrontEndFixture.h"
#include "support/MaxwellEncoder.h"
#include "support/SpirvTools.h"

namespace {

using namespace FrontEndTest;
using DorlXlate::Translate;
using Vesmorn::Graphics::Shader::Translation::TranslationFlags;
using Vesmorn::Graphics::Shader::Translation::TranslationOptions;

using JobChecks = FrontEnd;

// Succeed is passed in for each case, so a job that slipped past its check would write a module
// and show up in the folder listing at the end.
TEST_F(JobChecks, FailuresWriteNothing) {
    const std::string code = WriteCode("code.bin", std::vector<std::uint8_t>(160, 0));
    struct Case {
        Json Job;
        std::string Error;  // the whole error string, or its start when it ends with "*"
    };
    // Several jobs break more than one rule, which fixes what is reported first: the job with just
    // "key": 5 has no code either, yet the key's type is named. A missing stage appears in the
    // message as empty text, hence the two spaces in "stage  not supported".
    const Case cases[] = {
        {{{"arch", "SM86"}}, "ArgumentException: arch SM86 unknown (sm50: Maxwell, the default; sm86: Ampere)"},
        {{{"arch", "sm86"}, {"stage", "gs"}},
         "ArgumentException: stage gs not supported for sm86 (vs, ps, cs, ts, ms)"},
        {{{"arch", "sm86"}}, "ArgumentException: stage  not supported for sm86 (vs, ps, cs, ts, ms)"},
        {{{"stage", "ts"}}, "ArgumentException: stage ts needs arch sm86"},
        {{{"arch", "sm50"}, {"stage", "ms"}}, "ArgumentException: stage ms needs arch sm86"},
        {{{"stage", "cs"}}, "ArgumentException: job without \"code\""},
        {{{"stage", "cs"}, {"code", Path("missing.bin")}}, "IOException: cannot read code file *"},
        {{{"stage", "cs"}, {"code", code}, {"debug", 0}}, "ArgumentException: job value \"debug\" is not a boolean: 0"},
        {{{"stage", "cs"}, {"code", code}, {"c1", "abc"}},
         "ArgumentException: job value \"c1\": hex text of odd length 3"},
        {{{"arch", "sm86"}, {"stage", "ms"}, {"code", code}}, "ArgumentException: stage ms without \"mesh\""},
        {{{"arch", 86}}, "ArgumentException: job value \"arch\" is not a string: 86"},
        {{{"key", 5}}, "ArgumentException: job value \"key\" is not a string: 5"},
        // Keys that would leave the output directory or break file names.
        {{{"key", "/tmp/x"}, {"stage", "cs"}, {"code", code}}, "ArgumentException: key /tmp/x is rooted*"},
        {{{"key", ".."}, {"code", code}}, "ArgumentException: key .. holds a parent-directory component"},
        {{{"key", "../x"}, {"code", code}}, "ArgumentException: key ../x holds a parent-directory component"},
        {{{"key", "a/../../x"}, {"code", code}}, "ArgumentException: key a/../../x holds a parent-directory component"},
        {{{"key", "a/.."}, {"code", code}}, "ArgumentException: key a/.. holds a parent-directory component"},
        {{{"key", std::string("a\0b", 3)}, {"code", code}}, "ArgumentException: key holds the control character 0x00"},
        {{{"key", "a\nb"}, {"code", code}}, "ArgumentException: key holds the control character 0x0a"},
        {{{"key", "a\x1f"}, {"code", code}}, "ArgumentException: key holds the control character 0x1f"},
    };
    for (const Case& c : cases) {
        // dump() escapes control characters, so the keys holding 0x00 or a line feed stay readable
        // in the trace.
        SCOPED_TRACE(c.Job.dump());
        const std::optional<std::string> error = Translate(c.Job, Path("out"), Succeed);
        ASSERT_TRUE(error.has_value());
        if (c.Error.ends_with("*")) {
            // The star is cut off and the rest must match from position 0. It serves texts that go
            // on with a path from the test folder or with a longer explanation.
            EXPECT_EQ(error->rfind(c.Error.substr(0, c.Error.size() - 1), 0), 0u) << *error;
        } else {
            EXPECT_EQ(*error, c.Error);
        }
    }
    EXPECT_TRUE(Files("out").empty());
    // A file of that name left by something else does not count: only the contents that Succeed
    // produces would show that the rooted key was followed.
    EXPECT_FALSE(fs::exists("/tmp/x.spv") && ReadFile("/tmp/x.spv") == "SPV!");
}

TEST_F(JobChecks, KeysInsideTheDirectoryAreKept) {
    const std::string code = WriteCode("code.bin", std::vector<std::uint8_t>(160, 0));
    fs::create_directories(Path("out/sub"));
    // Two dots are refused only as a whole path component, so "..a" and "a.." are ordinary names.
    // A single dot and a doubled slash drop out of the path.
    for (const char* key : {"..a", "a..", "sub/b", "./c", "sub//d"}) {
        const Json job = {{"key", key}, {"stage", "cs"}, {"code", code}};
        EXPECT_EQ(Translate(job, Path("out"), Succeed), std::nullopt) << key;
    }
    // The suffix is appended to the key as it stands: "a.." + ".spv" gives "a...spv". The
    // subfolder is listed by name, and its contents are checked separately.
    EXPECT_EQ(Files("out"), (std::vector<std::string>{"..a.res.json", "..a.spv", "a...res.json", "a...spv",
                                                      "c.res.json", "c.spv", "sub"}));
    EXPECT_EQ(Files("out/sub"), (std::vector<std::string>{"b.res.json", "b.spv", "d.res.json", "d.spv"}));
}

TEST_F(JobChecks, FlagsCodeAndPlanHandedToTheTranslator) {
    const std::string code = WriteCode("code.bin", std::vector<std::uint8_t>(160, 0));
    // 128 bytes of header and 48 of instructions, so the translator should see 48 / 8 = 6 words.
    // The other jobs hand over the whole file: 160 / 8 = 20 words.
    std::vector<std::uint8_t> meshCode(176, 0);
    // Enables position x; a mesh header with no position component is refused before the step is
    // reached.
    meshCode[0x35] = 0x10;
    const std::string mesh = WriteCode("mesh.bin", meshCode);
    const Json meshObject = {{"max_vertices", 3}, {"max_primitives", 1}};
    struct Case {
        Json Job;
        TranslationFlags Flags;
        std::size_t CodeWords;  // words from address 0
        bool Plan;
    };
    // Debug mode is on when "debug" is absent, null or true, and off when it is false. Compute is
    // set for cs and for ms, and Ampere follows from sm86. A job without a stage is accepted here
    // because the default arch does not refuse it.
    const Case cases[] = {
        {{{"stage", "cs"}}, TranslationFlags::Compute | TranslationFlags::DebugMode, 20, false},
        {{{"stage", "vs"}, {"debug", false}}, TranslationFlags::None, 20, false},
        {{{"stage", "gs"}, {"debug", nullptr}}, TranslationFlags::DebugMode, 20, false},
        {{{"debug", true}}, TranslationFlags::DebugMode, 20, false},
        {{{"arch", "sm86"}, {"stage", "ps"}}, TranslationFlags::DebugMode | TranslationFlags::Ampere, 20, false},
        {{{"arch", "sm86"}, {"stage", "cs"}, {"debug", false}},
         TranslationFlags::Compute | TranslationFlags::Ampere,
         20,
         false},
        {{{"arch", "sm86"}, {"stage", "ms"}, {"mesh", meshObject}, {"code", mesh}},
         TranslationFlags::Compute | TranslationFlags::DebugMode | TranslationFlags::Ampere,
         6,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Job.dump());
        Json job = c.Job;
        // The mesh job names its own file, which must not be overwritten with the plain one.
        if (!job.contains("code")) {
            job["code"] = code;
        }
        // The expectations inside the step prove nothing if it is not run, so the call itself is
        // checked afterwards.
        bool called = false;
        auto step = [&](DorlXlate::Accessor& accessor, TranslationOptions options) {
            called = true;
            EXPECT_EQ(options.Flags, c.Flags);
            EXPECT_EQ(options.TargetLanguage, TargetLanguage::Spirv);
            EXPECT_EQ(options.TargetApi, Vesmorn::Graphics::Shader::Translation::TargetApi::Vulkan);
            EXPECT_EQ(accessor.GetCode(0, 0).size(), c.CodeWords);
            EXPECT_EQ(accessor.MeshStage() != nullptr, c.Plan);
            return Succeed(accessor, options);
        };
        EXPECT_EQ(Translate(job, Dir(), step), std::nullopt);
        EXPECT_TRUE(called);
    }
}

TEST_F(JobChecks, FilesWrittenAndReplaced) {
    const std::string code = WriteCode("code.bin", std::vector<std::uint8_t>(160, 0));
    // Longer than the four bytes that replace it, so a write that did not drop the old contents
    // would leave a tail and fail the comparison.
    WriteFile("k.spv", "an older and longer module");
    // The "tex" entry gives a type for slot 0, the slot that 0x5A stands for. The query in the
    // step therefore adds no note, and the logged warning is the sole entry expected in "notes".
    const Json job = {{"key", "k"}, {"stage", "ps"}, {"code", code}, {"arch", "sm86"}, {"tex", {{"0", "3d"}}}};
    auto step = [](DorlXlate::Accessor& accessor, TranslationOptions options) {
        accessor.QuerySamplerType(0x5A, -1);
        accessor.Log("a warning");
        return Succeed(accessor, options);
    };
    EXPECT_EQ(Translate(job, Dir(), step), std::nullopt);
    EXPECT_EQ(ReadFile(Path("k.spv")), "SPV!");
    const Json result = Json::parse(ReadFile(Path("k.res.json")));
    EXPECT_EQ(result["key"], "k");
    EXPECT_EQ(result["notes"], Json::parse(R"(["translator: a warning"])"));
    EXPECT_EQ(result["tex_queried"], Json::parse("[0]"));

    // No key: the files are ".spv" and ".res.json"; the result says "key": null.
    const Json noKey = {{"stage", "cs"}, {"code", code}};
    fs::create_directories(Path("out"));
    EXPECT_EQ(Translate(noKey, Path("out"), Succeed), std::nullopt);
    EXPECT_EQ(Files("out"), (std::vector<std::string>{".res.json", ".spv"}));
    EXPECT_TRUE(Json::parse(ReadFile(Path("out/.res.json")))["key"].is_null());

    // A failing translation keeps the files of an earlier run.
    const Json failing = {{"key", "k"}, {"stage", "cs"}, {"code", code}};
    // The error string is the message up to its first line feed. The text starts "first
    // line\r\nsecond line", so the carriage return stays at the end.
    EXPECT_EQ(Translate(failing, Dir(), Fail), "NotSupportedException: first line\r");
    EXPECT_EQ(ReadFile(Path("k.spv")), "SPV!");
}

TEST_F(JobChecks, StackEntryOnlyWithPelkStack) {
    const Json job = {{"key", "k"}, {"stage", "cs"}, {"code", WriteCode("c.bin", std::vector<std::uint8_t>(8, 0))}};
    std::ostringstream quiet;
    // The variable may be set in the environment the tests are started from, so it is cleared
    // before the quiet half.
    unsetenv("PELK_STACK");
    EXPECT_EQ(Translate(job, Dir(), Fail, quiet), "NotSupportedException: first line\r");
    EXPECT_EQ(quiet.str(), "");
    // An empty value is enough: being set is what counts, not what the variable holds.
    setenv("PELK_STACK", "", 1);
    std::ostringstream stack;
    const std::optional<std::string> error = Translate(job, Dir(), Fail, stack);
    // Cleared straight after the call, so that later tests in this process do not inherit it.
    unsetenv("PELK_STACK");
    EXPECT_EQ(error, "NotSupportedException: first line\r");
    // The stack entry carries the full message with both lines, while the returned error string is
    // the same as without the variable.
    EXPECT_NE(stack.str().find("first line\r\nsecond line"), std::string::npos) << stack.str();
    // The stack of the throw site: the step that raised the failure, then the job's own frames.
    EXPECT_NE(stack.str().find("\n   at FrontEndTest::Fail("), std::string::npos) << stack.str();
    EXPECT_NE(stack.str().find("\n   at DorlXlate::Translate("), std::string::npos) << stack.str();
}

// The real translator: a compute shader gives a valid module and its result file; code that
// runs off its end fails with the translator's typed failure, like any other failure, and writes
// nothing.
TEST_F(JobChecks, RealTranslatorWritesBothFilesOrTheErrorString) {
    QarnTest::MaxwellProgram program;
    program.Add(QarnTest::MaxwellWord::Exit());
    fs::create_directories(Path("out"));
    const Json job = {{"key", "exit"}, {"stage", "cs"}, {"code", WriteCode("exit.bin", program.Bytes())}};
    // No step is passed, so the default one, the real translator, runs.
    EXPECT_EQ(Translate(job, Path("out")), std::nullopt);
    const std::string spv = ReadFile(Path("out") + "/exit.spv");
    // Validate returns its complaint as text, so an empty string means a valid module.
    EXPECT_EQ(SpirvTest::Validate(std::vector<uint8_t>(spv.begin(), spv.end())), "");
    EXPECT_TRUE(fs::is_regular_file(Path("out") + "/exit.res.json"));

    QarnTest::MaxwellProgram endless;
    // A lone no-operation with no exit after it, so decoding goes on past the last word of the
    // file.
    endless.Add(QarnTest::MaxwellWord::Nop());
    // A folder of its own, since "out" already holds the files of the successful job and could not
    // be expected to be empty.
    fs::create_directories(Path("failed"));
    const Json broken = {{"key", "endless"}, {"stage", "cs"}, {"code", WriteCode("endless.bin", endless.Bytes())}};
    const std::optional<std::string> error = Translate(broken, Path("failed"));
    ASSERT_TRUE(error.has_value());
    // Just the type name at the start is fixed; the wording after it may change without breaking
    // the test.
    EXPECT_EQ(error->rfind("IndexOutOfRangeException: ", 0), 0u) << *error;
    EXPECT_TRUE(Files("failed").empty());
}

}  // namespace
