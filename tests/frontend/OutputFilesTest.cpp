// Output files in a busy output folder: links planted in it, replaced files, and a run killed while
// it writes.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "FrontEndFixture.h"

namespace {

using namespace FrontEndTest;
using DorlXlate::Translate;

using OutputFiles = FrontEnd;

// A planted link, file or folder, is replaced or refused: nothing outside the output folder changes.
TEST_F(OutputFiles, LinksInTheOutputFolderAreNeverFollowed) {
    // Eight bytes will do, because Succeed stands in for the translator and the cs stage makes no
    // mesh plan that would check the code size.
    const std::string code = WriteCode("code.bin", std::vector<std::uint8_t>(8, 0));
    struct Case {
        const char* Name;
        const char* Key;
        // Runs once both folders and the victim file exist, and before the job, so the link is in
        // place when the output is written.
        std::function<void(const fs::path& out, const fs::path& outside)> Plant;
        std::string Error;  // start; empty for success
    };
    // Links standing where an output file goes are replaced, while links standing for a folder on
    // the way are refused. The key "a/./b//k" adds a dot and an empty component, so the folder
    // check has to cope with both and still find the link at b.
    const Case cases[] = {
        {"module link", "k",
         [](const fs::path& out, const fs::path& outside) { fs::create_symlink(outside / "victim", out / "k.spv"); },
         ""},
        {"result link", "k",
         [](const fs::path& out, const fs::path& outside) {
             fs::create_symlink(outside / "victim", out / "k.res.json");
         },
         ""},
        {"hard link", "k",
         [](const fs::path& out, const fs::path& outside) { fs::create_hard_link(outside / "victim", out / "k.spv"); },
         ""},
        {"folder link", "sub/k",
         [](const fs::path& out, const fs::path& outside) { fs::create_directory_symlink(outside, out / "sub"); },
         "IOException: output folder "},
        {"deeper folder link", "a/./b//k",
         [](const fs::path& out, const fs::path& outside) {
             fs::create_directories(out / "a");
             fs::create_directory_symlink(outside, out / "a" / "b");
         },
         "IOException: output folder "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case has its own pair of folders, so a link planted by one cannot affect the next.
        const fs::path out = Path(std::string("out.") + c.Name);
        const fs::path outside = Path(std::string("outside.") + c.Name);
        fs::create_directories(out);
        fs::create_directories(outside);
        WriteFile(std::string("outside.") + c.Name + "/victim", "not to be touched");
        c.Plant(out, outside);
        const Json job = {{"key", c.Key}, {"stage", "cs"}, {"code", code}};
        const std::optional<std::string> error = Translate(job, out.string(), Succeed);
        // Checked for success and refusal alike. In the hard link case the victim shares its inode
        // with k.spv, so writing into the existing file would change it; putting a new file under
        // the name does not.
        EXPECT_EQ(ReadFile((outside / "victim").string()), "not to be touched");
        // Catches a file created through a folder link, which would leave the victim's contents
        // intact.
        EXPECT_EQ(Files("outside." + std::string(c.Name)), std::vector<std::string>{"victim"});
        if (c.Error.empty()) {
            EXPECT_EQ(error, std::nullopt);
            EXPECT_FALSE(fs::is_symlink(out / "k.spv"));
            EXPECT_EQ(ReadFile((out / "k.spv").string()), "SPV!");
            // symlink_status looks at the entry itself. The plain status would follow a remaining
            // link and could report its target as a regular file.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out / "k.res.json")));
        } else {
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->rfind(c.Error, 0), 0u) << *error;
            // The message names the link.
            EXPECT_NE(error->find(c.Key == std::string("sub/k") ? "/sub is a link" : "/b is a link"), std::string::npos)
                << *error;
        }
    }
}

// A rerun replaces each file by a new one (a new inode with a fresh time, as build tools compare),
// leaving no temporary files behind.
TEST_F(OutputFiles, ReplacedFilesAreNewFiles) {
    const std::string code = WriteCode("code.bin", std::vector<std::uint8_t>(8, 0));
    const Json job = {{"key", "k"}, {"stage", "cs"}, {"code", code}};
    fs::create_directories(Path("out"));
    ASSERT_EQ(Translate(job, Path("out"), Succeed), std::nullopt);
    struct stat before {};
    ASSERT_EQ(stat(Path("out/k.spv").c_str(), &before), 0);
    // Moves the old file an hour back, so the later comparison does not depend on how finely the
    // file system keeps time.
    fs::last_write_time(Path("out/k.spv"), fs::file_time_type::clock::now() - std::chrono::hours(1));
    // Read back rather than computed, since the file system may round the time that was set.
    const auto old = fs::last_write_time(Path("out/k.spv"));
    ASSERT_EQ(Translate(job, Path("out"), Succeed), std::nullopt);
    struct stat after {};
    ASSERT_EQ(stat(Path("out/k.spv").c_str(), &after), 0);
    // Two files that exist at once on one file system have different inode numbers, so a new file
    // that takes over the name while the old one is still there must show a new number.
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_GT(fs::last_write_time(Path("out/k.spv")), old);
    EXPECT_EQ(Files("out"), (std::vector<std::string>{"k.res.json", "k.spv"}));
}

// A run killed at a random point leaves each output absent, whole and old, or whole and new: never
// a part of a module under its name.
TEST_F(OutputFiles, AKilledRunLeavesOnlyWholeFiles) {
    // 4194304 bytes, large enough that a kill has a fair chance of landing in the middle of a
    // write.
    constexpr std::size_t ModuleBytes = 4 << 20;
    const std::string code = WriteCode("code.bin", std::vector<std::uint8_t>(8, 0));
    const char* const keys[] = {"a", "b", "c"};
    fs::create_directories(Path("out"));
    for (const char* key : keys) {
        // The old module has the same length as the new ones and is also a single repeated byte,
        // so one check serves for old and new contents.
        WriteFile(std::string("out/") + key + ".spv", std::string(ModuleBytes, 'o'));
        WriteFile(std::string("out/") + key + ".res.json", "{\"old\": true}\n");
    }
    // The fixed seed repeats the same delays in each run, though where the child is when the kill
    // arrives still depends on scheduling.
    std::mt19937 random(0x5EED);
    for (int attempt = 0; attempt < 12; attempt++) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Modules of one byte value per round, written over and over until the kill.
            for (char fill = 'a';; fill = fill == 'z' ? 'a' : static_cast<char>(fill + 1)) {
                auto step = [fill](DorlXlate::Accessor&, Vesmorn::Graphics::Shader::Translation::TranslationOptions) {
                    return ShaderProgram(EmptyInfo(), TargetLanguage::Spirv,
                                         std::vector<std::uint8_t>(ModuleBytes, fill));
                };
                for (const char* key : keys) {
                    const Json job = {{"key", key}, {"stage", "cs"}, {"code", code}};
                    if (Translate(job, Path("out"), step)) {
                        // A failed job ends the child with a normal exit status, which the parent
                        // tells apart from the kill. _exit skips the exit handlers and stream
                        // flushing inherited from the test process.
                        _exit(1);
                    }
                }
            }
        }
        // Between 2000 and 41999 microseconds. The folder is not reset between attempts, so a
        // later attempt starts from whatever the previous child left.
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 40000));
        kill(child, SIGKILL);
        int status = 0;
        // Waits until the child is gone, so nothing writes to the files while they are checked.
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
        for (const char* key : keys) {
            SCOPED_TRACE(fmt::format("attempt {}, key {}", attempt, key));
            const std::string spv = Path(std::string("out/") + key + ".spv");
            if (fs::exists(spv)) {
                const std::string bytes = ReadFile(spv);
                ASSERT_EQ(bytes.size(), ModuleBytes);
                // A mix of two rounds, or of old and new, would show a second byte value. bytes[0]
                // exists because the size was asserted just before.
                EXPECT_EQ(bytes.find_first_not_of(bytes[0]), std::string::npos);
            }
            const std::string res = Path(std::string("out/") + key + ".res.json");
            if (fs::exists(res)) {
                // With exceptions off, a cut-off text gives a discarded value instead of a throw,
                // so the failure is reported with its attempt and key.
                EXPECT_FALSE(Json::parse(ReadFile(res), nullptr, false).is_discarded());
            }
        }
    }
}

}  // namespace
