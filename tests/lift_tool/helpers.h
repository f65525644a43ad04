#pragma once
// Shared helpers of the oskavel-lift tests: scratch directories, files, running the program.

#include <cstdint>
#include <string>
#include <vector>

namespace lift_test {

// A fresh directory under the system temporary directory, removed with its contents at the end.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void write_bytes(const std::string& path, const std::string& bytes);
std::string read_bytes(const std::string& path);
bool exists(const std::string& path);
std::vector<std::string> list_dir(const std::string& dir);  // sorted names, no . and ..

// Little-endian bytes of the words.
std::string words_bytes(const std::vector<uint32_t>& words);

struct Run {
    int status = -1;
    std::string err;  // standard error
    std::string out;  // standard output
};

// Runs the built oskavel-lift with args in the working directory cwd (empty: inherited).
Run run_tool(const std::vector<std::string>& args, const std::string& cwd = "");

// Text with every "seconds": value replaced by 0.0000, for comparing results files.
std::string mask_seconds(const std::string& results);

}  // namespace lift_test
