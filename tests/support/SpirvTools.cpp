/*
 * Writes a module to a temporary file, runs a command line tool on it through the shell and hands
 * back the captured text. Validation and both disassembly functions first check that the tool
 * exists and record a test failure if it does not. The temporary file lives until the calling
 * function returns, which covers the whole run of the tool. Splitting a module into words needs no
 * tool.
 */
#include "support/SpirvTools.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace SpirvTest {

namespace {

// A temporary file holding the module, removed on destruction.
class TempModule {
public:
    explicit TempModule(const std::vector<uint8_t>& bytes) {
        // mkstemp replaces the X characters in place, so this must be a writable array, and it
        // holds the real name afterwards.
        char pattern[] = "/tmp/spirv_module_test_XXXXXX";
        int fd = mkstemp(pattern);
        // path_ stays empty on this way out, so the destructor has nothing to unlink.
        if (fd < 0) {
            ADD_FAILURE() << "mkstemp failed";
            return;
        }
        path_ = pattern;
        size_t written = 0;
        // write may accept fewer bytes than asked for, so the loop resumes at the first unwritten
        // byte.
        while (written < bytes.size()) {
            ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
            if (n <= 0) {
                ADD_FAILURE() << "writing the temporary module failed";
                break;
            }
            written += static_cast<size_t>(n);
        }
        close(fd);
    }
    ~TempModule() {
        if (!path_.empty()) {
            unlink(path_.c_str());
        }
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The exit code is -1 both when the pipe cannot be opened and when the shell does not exit
// normally, for example on a signal.
ToolResult Run(const std::string& command) {
    ToolResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    std::array<char, 4096> buffer{};
    size_t n;
    // Output is drained to its end before pclose, since a child blocked on a full pipe would not
    // finish.
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        result.output.append(buffer.data(), n);
    }
    int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace

bool HasTool(const std::string& tool) { return Run("command -v " + tool).exitCode == 0; }

std::string Validate(const std::vector<uint8_t>& module, const std::string& targetEnv) {
    if (!HasTool("spirv-val")) {
        ADD_FAILURE() << "spirv-val is not installed";
        return "spirv-val missing";
    }
    TempModule file(module);
    ToolResult result = Run("spirv-val --target-env " + targetEnv + " " + file.Path());
    if (result.exitCode == 0) {
        return "";
    }
    // An empty result means valid, so a failure without output needs a text of its own.
    return result.output.empty() ? "spirv-val failed" : result.output;
}

std::string Disassemble(const std::vector<uint8_t>& module) {
    if (!HasTool("spirv-dis")) {
        ADD_FAILURE() << "spirv-dis is not installed";
        return "";
    }
    TempModule file(module);
    ToolResult result = Run("spirv-dis --raw-id --no-header --no-indent --no-color " + file.Path());
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return result.output;
}

std::string DisassembleFriendly(const std::vector<uint8_t>& module) {
    if (!HasTool("spirv-dis")) {
        ADD_FAILURE() << "spirv-dis is not installed";
        return "";
    }
    TempModule file(module);
    ToolResult result = Run("spirv-dis --no-header --no-indent --no-color " + file.Path());
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return result.output;
}

std::vector<uint32_t> Words(const std::vector<uint8_t>& module) {
    // Division drops up to three trailing bytes: 10 bytes give 2 words. The bytes 03 02 23 07
    // become 0x07230203.
    std::vector<uint32_t> words(module.size() / 4);
    for (size_t i = 0; i < words.size(); ++i) {
        words[i] = static_cast<uint32_t>(module[4 * i]) | static_cast<uint32_t>(module[4 * i + 1]) << 8 |
                   static_cast<uint32_t>(module[4 * i + 2]) << 16 | static_cast<uint32_t>(module[4 * i + 3]) << 24;
    }
    return words;
}

}  // namespace SpirvTest
