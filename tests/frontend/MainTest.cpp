// The program: batch and serve modes, replies, the summary, error lines and exit codes, in process
// with a stand-in translate step and, for the real entry, through the built program.
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "FrontEndFixture.h"
#include "support/MaxwellEncoder.h"
#include "support/SpirvTools.h"
#include "tools/qarn_xlate/Main.h"

namespace {

using namespace FrontEndTest;

// Fails jobs with "subgroup" 7 (a message of two lines, a carriage return in the first); others succeed.
ShaderProgram ByKey(DorlXlate::Accessor& accessor, Vesmorn::Graphics::Shader::Translation::TranslationOptions options) {
    (void)options;
    if (accessor.QueryHostSubgroupSize() == 7) {
        Vesmorn::Graphics::Shader::ThrowInvalidOperation("broken\rstill the first line\nsecond line");
    }
    return Succeed(accessor, options);
}

struct Outcome {
    int Code;
    std::string Out;
    std::string Err;
};

Outcome RunMain(const std::vector<std::string>& arguments, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    const int code = DorlXlate::Main(arguments, in, out, err, ByKey);
    return {code, out.str(), err.str()};
}

using Serve = FrontEnd;
using Batch = FrontEnd;

TEST_F(Serve, OneReplyPerNonEmptyLine) {
    const std::string code = WriteCode("c.bin", std::vector<std::uint8_t>(8, 0));
    const std::string out = Path("o/p");
    const std::string job = R"({"stage":"cs","code":")" + code + "\"";
    const std::string input =
        std::string("\n") +  // no reply
        "{}\r" +             // CR ends a line
        "   \r\n" +          // blanks: not JSON
        "[1]\n" +
        R"({"job":[],"out":"x"})"
        "\n" +
        R"({"job":{"key":"a"}})"
        "\n" +  // key read before "out" is needed
        R"({"job":{"key":"a"},"out":5})"
        "\n" +
        R"({"job":{"key":5},"out":")" + out + "\"}\n" + R"({"job":)" + job + R"(,"key":"k1"},"out":")" + out + "\"}\n" +
        R"({"job":)" + job + R"(},"out":")" + out + "\"}\n" +  // no key: "ok "
        R"({"job":)" + job + R"(,"key":"k2","subgroup":7},"out":")" + out + "\"}\n" + R"({"job":)" + job +
        R"(,"key":"a\r\nb"},"out":")" + out + "\"}\n" + R"({"job":{"key":"k3"},"out":")" + WriteFile("file", "") +
        "/sub\"}";  // last line without an end
    const Outcome run = RunMain({"--serve"}, input);
    EXPECT_EQ(run.Code, 0);
    EXPECT_EQ(run.Err, "");
    std::vector<std::string> replies;
    std::istringstream lines(run.Out);
    for (std::string line; std::getline(lines, line);) {
        replies.push_back(line);
    }
    ASSERT_EQ(replies.size(), 12u) << run.Out;
    EXPECT_EQ(replies[0], "fail ? ArgumentException: request without a \"job\" object");
    EXPECT_EQ(replies[1].rfind("fail ? JsonException: ", 0), 0u) << replies[1];
    EXPECT_EQ(replies[2], "fail ? ArgumentException: request is not a JSON object");
    EXPECT_EQ(replies[3], "fail ? ArgumentException: request without a \"job\" object");
    EXPECT_EQ(replies[4], "fail a ArgumentException: request without \"out\"");
    EXPECT_EQ(replies[5], "fail ? ArgumentException: job value \"out\" is not a string: 5");  // before the key
    EXPECT_EQ(replies[6], "fail ? ArgumentException: job value \"key\" is not a string: 5");
    EXPECT_EQ(replies[7], "ok k1");
    EXPECT_EQ(replies[8], "ok ");
    // A carriage return inside the first message line is kept in the error string, not in the reply.
    EXPECT_EQ(replies[9], "fail k2 InvalidOperationException: broken still the first line");
    EXPECT_EQ(replies[10], "fail a  b ArgumentException: key holds the control character 0x0d");
    EXPECT_EQ(replies[11].rfind("fail k3 IOException: ", 0), 0u) << replies[11];
    EXPECT_EQ(Files("o/p"), (std::vector<std::string>{".res.json", ".spv", "k1.res.json", "k1.spv"}));
}

TEST_F(Serve, EndOfInputAtOnce) {
    EXPECT_EQ(RunMain({"--serve"}).Code, 0);
    EXPECT_EQ(RunMain({"--serve"}).Out, "");
}

TEST_F(Batch, SummaryErrorLinesAndExitCodes) {
    const std::string code = WriteCode("c.bin", std::vector<std::uint8_t>(8, 0));
    const Json good = {{"key", "g"}, {"stage", "cs"}, {"code", code}};
    Json failing = good;
    failing["key"] = "bad";
    failing["subgroup"] = 7;
    Json other = good;
    other["key"] = "h";
    const std::string jobs = WriteFile("jobs.json", "\xEF\xBB\xBF" + Json::array({good, failing, other}).dump());
    const Outcome run = RunMain({jobs, Path("out/deep")});
    EXPECT_EQ(run.Code, 1);
    EXPECT_EQ(run.Out, "翻译 2 成功，1 失败\n");
    EXPECT_EQ(run.Err, "【红】bad：InvalidOperationException: broken still the first line\n");
    EXPECT_EQ(Files("out/deep"), (std::vector<std::string>{"g.res.json", "g.spv", "h.res.json", "h.spv"}));

    // An empty array still creates the directory.
    const Outcome empty = RunMain({WriteFile("empty.json", "[]"), Path("none/yet")});
    EXPECT_EQ(empty.Code, 0);
    EXPECT_EQ(empty.Out, "翻译 0 成功，0 失败\n");
    EXPECT_TRUE(fs::is_directory(Path("none/yet")));

    // An element that is no object fails that job only; a non-string key is printed as JSON.
    const std::string mixed = WriteFile("mixed.json", Json::array({5, good, {{"key", 3}}, {{"key", "c\r\nd"}}}).dump());
    const Outcome m = RunMain({mixed, Path("m")});
    EXPECT_EQ(m.Code, 1);
    EXPECT_EQ(m.Out, "翻译 1 成功，3 失败\n");
    EXPECT_EQ(m.Err, "【红】：ArgumentException: job is not a JSON object: 5\n"
                     "【红】3：ArgumentException: job value \"key\" is not a string: 3\n"
                     "【红】c  d：ArgumentException: key holds the control character 0x0d\n");
}

TEST_F(Batch, UnusableArgumentsAndJobFiles) {
    struct Case {
        std::vector<std::string> Arguments;
        std::string Err;  // start of the standard-error text
    };
    const Case cases[] = {
        {{}, "usage: qarn_xlate "},
        {{Path("jobs.json")}, "usage: qarn_xlate "},
        {{"--serve", Path("o")}, "qarn_xlate: cannot read jobs file --serve: "},
        {{Path("missing.json"), Path("o")}, "qarn_xlate: cannot read jobs file "},
        {{WriteFile("bad.json", "[{]"), Path("o")}, "qarn_xlate: jobs file "},
        {{WriteFile("object.json", "{}"), Path("o")}, "qarn_xlate: jobs file "},
        // The whole file is the JSON text: a NUL byte does not end it.
        {{WriteFile("nul.json", std::string("[]\0[", 4)), Path("o")},
         "qarn_xlate: jobs file " + Path("nul.json") + " is not JSON: NUL byte at offset 2"},
        {{Dir(), Path("o")}, "qarn_xlate: cannot read jobs file " + Dir() + ": Is a directory"},
        {{WriteFile("ok.json", "[]"), WriteFile("plain", "") + "/o"}, "qarn_xlate: cannot create output directory "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Arguments));
        const Outcome run = RunMain(c.Arguments, "{}\n");
        EXPECT_EQ(run.Code, 2);
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(run.Err.rfind(c.Err, 0), 0u) << run.Err;
        EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1);
    }
    EXPECT_FALSE(fs::exists(Path("o")));
}

// The built program, with the real translator behind it.
class Program : public FrontEnd {
protected:
    int Exec(const std::string& arguments, const std::string& input, std::string& out, std::string& err,
             const std::string& env = "") {
        // The build directory: TEST_BIN_DIR under ctest, else two levels above this test program.
        const char* bin = std::getenv("TEST_BIN_DIR");
        const fs::path build =
            bin != nullptr ? fs::path(bin) : fs::read_symlink("/proc/self/exe").parent_path() / "../..";
        const std::string program = (build / "qarn_xlate").string();
        const std::string command = env + " timeout -s KILL 60 '" + program + "' " + arguments + " < '" +
                                    WriteFile("stdin", input) + "' > '" + Path("stdout") + "' 2> '" + Path("stderr") +
                                    "'";
        const int status = std::system(command.c_str());
        out = ReadFile(Path("stdout"));
        err = ReadFile(Path("stderr"));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(Program, ServeAndBatchThroughTheTranslator) {
    QarnTest::MaxwellProgram shader;
    shader.Add(QarnTest::MaxwellWord::Exit());
    const Json job = {{"key", "exit"}, {"stage", "cs"}, {"code", WriteCode("exit.bin", shader.Bytes())}};
    const Json request = {{"job", job}, {"out", Path("served")}};
    std::string out;
    std::string err;
    EXPECT_EQ(Exec("--serve", request.dump() + "\n\n{}\n", out, err), 0);
    EXPECT_EQ(out, "ok exit\nfail ? ArgumentException: request without a \"job\" object\n");
    const std::string spv = ReadFile(Path("served") + "/exit.spv");
    EXPECT_EQ(SpirvTest::Validate(std::vector<uint8_t>(spv.begin(), spv.end())), "");
    EXPECT_TRUE(fs::is_regular_file(Path("served") + "/exit.res.json"));

    // Code that runs off its end without an EXIT fails inside the translator.
    QarnTest::MaxwellProgram endless;
    endless.Add(QarnTest::MaxwellWord::Nop());
    const Json broken = {{"key", "endless"}, {"stage", "cs"}, {"code", WriteCode("endless.bin", endless.Bytes())}};
    const std::string jobs = WriteFile("jobs.json", Json::array({job, broken}).dump());
    EXPECT_EQ(Exec("'" + jobs + "' '" + Path("batch") + "'", "", out, err, "PELK_STACK=1"), 1);
    EXPECT_EQ(out, "翻译 1 成功，1 失败\n");
    // The stack names the decoder function that found the code's end, with its source line.
    EXPECT_NE(err.find("\n   at Vesmorn::Graphics::Shader::Decoders::Decoder::Decode("), std::string::npos) << err;
    EXPECT_NE(err.find("shader/decoders/Decoder.cpp:"), std::string::npos) << err;
    EXPECT_NE(err.find("【红】endless：IndexOutOfRangeException: "), std::string::npos) << err;
    EXPECT_TRUE(fs::is_regular_file(Path("batch") + "/exit.spv"));
    EXPECT_FALSE(fs::exists(Path("batch") + "/endless.spv"));

    EXPECT_EQ(Exec("'" + jobs + "'", "", out, err), 2);
    EXPECT_EQ(err.rfind("usage: ", 0), 0u) << err;
}

// Hostile text through the built program: nesting deeper than any parser stack, a NUL byte, an
// object of many members and a long value in a message. Serving answers each such line and the
// request after it; a jobs file of such text is refused like other text that is not JSON.
TEST_F(Program, HostileJsonIsRefusedAndServingGoesOn) {
    QarnTest::MaxwellProgram shader;
    shader.Add(QarnTest::MaxwellWord::Exit());
    const Json job = {{"key", "k"}, {"stage", "cs"}, {"code", WriteCode("exit.bin", shader.Bytes())}};
    const std::string good = Json{{"job", job}, {"out", Path("served")}}.dump();
    // Deep values where a job member is expected: the parser's containers copy them and the
    // messages about them print them, both recursively.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    Json many = job;
    for (int i = 0; i < 200000; i++) {
        many[fmt::format("m{}", i)] = i;
    }
    Json longKey = job;
    longKey["key"] = Json::array();
    for (int i = 0; i < 100000; i++) {
        longKey["key"].push_back(i);
    }

    struct Line {
        std::string Text;
        std::string Reply;  // its start
    };
    const Line lines[] = {
        {R"({"job":{"key":)" + deep + R"(,"stage":"cs"},"out":"x"})",
         "fail ? JsonException: nesting deeper than 64 levels at offset 76"},
        {good + std::string("\0garbage", 8), fmt::format("fail ? JsonException: NUL byte at offset {}", good.size())},
        {Json{{"job", many}, {"out", Path("served")}}.dump(), "ok k"},
        {Json{{"job", longKey}, {"out", Path("served")}}.dump(),
         "fail ? ArgumentException: job value \"key\" is not a string: [0,1,2,"},
    };
    std::string input;
    for (const Line& line : lines) {
        input += line.Text + "\n" + good + "\n";
    }
    std::string out;
    std::string err;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Exec("--serve", input, out, err), 0);
    // Members inserted one by one into a list take some 40 s here; a map takes a fraction of one.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 15.0);
    std::vector<std::string> replies;
    std::istringstream replyLines(out);
    for (std::string reply; std::getline(replyLines, reply);) {
        replies.push_back(reply);
    }
    ASSERT_EQ(replies.size(), 2 * std::size(lines)) << out.substr(0, 2000);
    for (std::size_t i = 0; i < std::size(lines); i++) {
        EXPECT_EQ(replies[2 * i].rfind(lines[i].Reply, 0), 0u) << replies[2 * i].substr(0, 200);
        EXPECT_LT(replies[2 * i].size(), 200u);
        EXPECT_EQ(replies[2 * i + 1], "ok k");
    }

    struct JobsFile {
        std::string Text;
        std::string Err;  // after the file name
    };
    const JobsFile files[] = {
        {R"([{"key":)" + deep + "}]", "is not JSON: nesting deeper than 64 levels at offset 70"},
        {"[" + job.dump() + "," + deep + "]",
         fmt::format("is not JSON: nesting deeper than 64 levels at offset {}", job.dump().size() + 65)},
    };
    for (const JobsFile& file : files) {
        const std::string jobs = WriteFile("jobs.json", file.Text);
        EXPECT_EQ(Exec("'" + jobs + "' '" + Path("batch") + "'", "", out, err), 2);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, "qarn_xlate: jobs file " + jobs + " " + file.Err + "\n");
    }
}

}  // namespace
