// Rerunning a batch over its own outputs against the same batch into a new folder: a few thousand
// jobs of a small compute shader through `qarn_xlate <jobs> <folder>`, so that writing the files
// is most of the work. Prints the median time of each and their ratio, which should stay within
// 1.3 (replacing a file must cost about what creating it does).
//
//   usage: bench_qarn_xlate_rerun [--xlate <qarn_xlate path>] [--jobs <n>] [--rounds <n>] [--dir <dir>]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/MaxwellEncoder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int Folders = 8;  // keys "d<i % 8>/j<i>": the folders below the output folder are walked too

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Seconds the batch took, or a negative number when it did not exit with 0.
double RunBatch(const std::string& xlate, const fs::path& jobs, const fs::path& out) {
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string jobsText = jobs.string();
        const std::string outText = out.string();
        freopen("/dev/null", "w", stdout);
        execl(xlate.c_str(), xlate.c_str(), jobsText.c_str(), outText.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

void MakeFolders(const fs::path& out) {
    for (int i = 0; i < Folders; i++) {
        fs::create_directories(out / fmt::format("d{}", i));
    }
}

std::string DefaultXlatePath() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    // build/bench/qarn_xlate/bench_qarn_xlate_rerun -> build/qarn_xlate
    return error ? "qarn_xlate" : (self.parent_path().parent_path().parent_path() / "qarn_xlate").string();
}

}  // namespace

int main(int argc, char** argv) {
    std::string xlate = DefaultXlatePath();
    int jobCount = 3000;
    int rounds = 5;
    fs::path dir = fs::temp_directory_path() / fmt::format("bench_qarn_xlate_rerun.{}", getpid());
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--xlate" && hasValue) {
            xlate = argv[++i];
        } else if (arg == "--jobs" && hasValue) {
            jobCount = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--rounds" && hasValue) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--dir" && hasValue) {
            dir = argv[++i];
        } else {
            std::cerr << "usage: bench_qarn_xlate_rerun [--xlate <qarn_xlate path>] [--jobs <n>] [--rounds <n>] "
                         "[--dir <dir>]\n";
            return 2;
        }
    }
    fs::create_directories(dir);
    QarnTest::MaxwellProgram program;
    program.Add(QarnTest::MaxwellWord::Exit());
    const fs::path code = dir / "exit.bin";
    {
        const std::vector<std::uint8_t> bytes = program.Bytes();
        std::ofstream(code, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    nlohmann::json jobs = nlohmann::json::array();
    for (int i = 0; i < jobCount; i++) {
        jobs.push_back({{"key", fmt::format("d{}/j{}", i % Folders, i)}, {"stage", "cs"}, {"code", code.string()}});
    }
    const fs::path jobsPath = dir / "jobs.json";
    std::ofstream(jobsPath) << jobs.dump();

    std::vector<double> fresh;
    std::vector<double> rerun;
    bool ok = true;
    for (int round = 0; round < rounds && ok; round++) {
        const fs::path out = dir / fmt::format("out{}", round);
        MakeFolders(out);
        const double first = RunBatch(xlate, jobsPath, out);
        const std::string module = ReadFile(out / "d1/j1.spv");
        const double second = RunBatch(xlate, jobsPath, out);
        ok = first >= 0 && second >= 0 && !module.empty() && ReadFile(out / "d1/j1.spv") == module;
        fresh.push_back(first);
        rerun.push_back(second);
        fs::remove_all(out);
    }
    if (!ok) {
        std::cerr << "a batch failed (qarn_xlate at " << xlate << ")\n";
        fs::remove_all(dir);
        return 1;
    }
    const double ratio = Median(rerun) / Median(fresh);
    fmt::print("{} jobs, {} rounds: new folder {:.3f} s, rerun over its outputs {:.3f} s (medians); "
               "rerun/new-folder ratio {:.2f}: {}\n",
               jobCount, rounds, Median(fresh), Median(rerun), ratio, ratio <= 1.3 ? "within 1.3" : "MORE THAN 1.3");
    fs::remove_all(dir);
    return ratio <= 1.3 ? 0 : 1;
}
