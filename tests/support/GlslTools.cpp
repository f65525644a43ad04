/*
 * Runs glslangValidator through the shell on a source written to a temporary directory, and
 * returns its verdict, its printed text and, in Vulkan mode, the module words. Compile first
 * checks that the tool exists, and its TempDir must outlive reading the module, since the
 * destructor deletes both files.
 */
#include "support/GlslTools.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace GlslTest {

namespace {

// A temporary directory for one compilation, removed with what it holds.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/glsl_test_XXXXXX";
        if (mkdtemp(pattern) != nullptr) {
            path_ = pattern;
        }
    }
    // Only names handed out by File are unlinked, and rmdir removes only an empty directory, so
    // each file created inside must get its path from File.
    ~TempDir() {
        for (const std::string& file : files_) {
            unlink(file.c_str());
        }
        if (!path_.empty()) {
            rmdir(path_.c_str());
        }
    }
    bool Ok() const { return !path_.empty(); }
    std::string File(const std::string& name) {
        files_.push_back(path_ + "/" + name);
        return files_.back();
    }

private:
    std::string path_;
    std::vector<std::string> files_;
};

// Appends stdout and stderr to output and gives the exit code, or -1 when the pipe can't be opened
// or the command did not exit normally.
int Run(const std::string& command, std::string& output) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        output.append(buffer.data(), n);
    }
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

CompileResult Compile(const std::string& source, const std::string& stage, bool vulkan) {
    CompileResult result;
    std::string ignored;
    if (Run("command -v glslangValidator", ignored) != 0) {
        ADD_FAILURE() << "glslangValidator is not installed";
        result.Log = "glslangValidator missing";
        return result;
    }
    TempDir dir;
    if (!dir.Ok()) {
        result.Log = "mkdtemp failed";
        return result;
    }
    const std::string input = dir.File("shader." + stage);
    const std::string output = dir.File("shader.spv");
    {
        std::ofstream file(input, std::ios::binary);
        file << source;
    }
    const std::string command =
        vulkan ? "glslangValidator -V --target-env vulkan1.1 -o " + output + " " + input : "glslangValidator " + input;
    result.Ok = Run(command, result.Log) == 0;
    if (result.Ok && vulkan) {
        std::ifstream file(output, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        result.Spirv.resize(bytes.size() / 4);
        for (size_t i = 0; i < result.Spirv.size(); i++) {
            // Joins four bytes, lowest first: 03 02 23 07 becomes 0x07230203. The unsigned char
            // cast keeps a byte such as 0x80 from sign-extending over the higher bytes.
            result.Spirv[i] = static_cast<uint32_t>(static_cast<unsigned char>(bytes[4 * i])) |
                              static_cast<uint32_t>(static_cast<unsigned char>(bytes[4 * i + 1])) << 8 |
                              static_cast<uint32_t>(static_cast<unsigned char>(bytes[4 * i + 2])) << 16 |
                              static_cast<uint32_t>(static_cast<unsigned char>(bytes[4 * i + 3])) << 24;
        }
    }
    return result;
}

// Counts from 1, so "a\nb" gives "1: a\n2: b\n"; a final newline adds no extra line.
std::string Numbered(const std::string& source) {
    std::istringstream in(source);
    std::ostringstream out;
    std::string line;
    for (int n = 1; std::getline(in, line); n++) {
        out << n << ": " << line << "\n";
    }
    return out.str();
}

}  // namespace GlslTest
