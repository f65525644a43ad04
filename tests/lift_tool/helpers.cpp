/*
 * Gives the tests throwaway directories, whole-file reads and writes, and a way to run the tool as
 * a child process. A test writes its inputs, runs the code and compares what was left behind, with
 * mask_seconds blanking the timings first. run_tool captures both output streams in a scratch
 * directory of its own, so the capture files stay out of the directory under test.
 */
#include "helpers.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lift_test {

ScratchDir::ScratchDir() {
    // mkdtemp overwrites the six X characters in place, so it needs this writable string, which
    // then holds the final path.
    std::string tmpl = (std::filesystem::temp_directory_path() / "lift_tool_test.XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

// A directory gets its owner permissions while the iterator stands on it, before the step that
// descends into it.
ScratchDir::~ScratchDir() {
    std::error_code ec;
    // Directories a test made unwritable must be writable again to be removed.
    for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
        if (e.is_directory(ec))
            std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
}

std::string read_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Directory iteration has no fixed order, so sorting is what lets two listings be compared
// directly.
std::vector<std::string> list_dir(const std::string& dir) {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The lowest byte goes first: 0xd65f03c0 becomes c0 03 5f d6.
std::string words_bytes(const std::vector<uint32_t>& words) {
    std::string out;
    for (uint32_t w : words)
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((w >> (8 * k)) & 0xff));
    return out;
}

namespace {

// Takes ownership of fd and closes it. A failed open passes -1, for which read fails at once and
// the result is empty.
std::string drain(int fd) {
    std::string out;
    char buf[4096];
    ssize_t got;
    while ((got = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(got));
    ::close(fd);
    return out;
}

}  // namespace

// The streams go to files and not pipes, so the parent can wait for the child before reading
// without the child blocking on a full pipe. Status 126 means the directory change failed, 127
// that exec failed, and -1 that the child did not exit normally.
Run run_tool(const std::vector<std::string>& args, const std::string& cwd) {
    const char* bin_dir = std::getenv("TEST_BIN_DIR");
    // TEST_BIN_DIR, when set, takes precedence over the path compiled in.
    const std::string tool = bin_dir ? std::string(bin_dir) + "/oskavel-lift" : std::string(LIFT_TOOL_BIN);
    ScratchDir capture;
    const std::string err_path = capture / "stderr";
    const std::string out_path = capture / "stdout";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int e = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int o = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(e, 2);
        ::dup2(o, 1);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(tool.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(tool.c_str(), argv.data());
        ::_exit(127);
    }
    Run r;
    int st = 0;
    ::waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.err = drain(::open(err_path.c_str(), O_RDONLY));
    r.out = drain(::open(out_path.c_str(), O_RDONLY));
    return r;
}

std::string mask_seconds(const std::string& results) {
    const std::string key = "\"seconds\": ";
    std::string out;
    size_t from = 0;
    for (size_t at; (at = results.find(key, from)) != std::string::npos;) {
        out.append(results, from, at - from);
        out += key + "0.0000";
        // Searching on from the comma keeps it in the output and moves past the key just handled,
        // so the loop ends. A value with no comma after it is replaced together with the rest of
        // the text.
        from = results.find(',', at);  // the value ends before the next member
        if (from == std::string::npos) from = results.size();
    }
    out.append(results, from, std::string::npos);
    return out;
}

}  // namespace lift_test
