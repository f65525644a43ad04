#pragma once
// The description of one game module as read from a job file, and the chunks (C files) to make.
// Built once by job::read and only read afterwards, by every worker thread at once.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace emit {

// One patch alternative: replacement words for the site's instruction, or (cave set) the
// instruction words of a code cave whose first word sits at the cave address.
struct Alt {
    std::optional<uint64_t> cave;
    std::vector<uint32_t> words;
};

struct Module {
    std::string name;
    uint64_t base = 0;
    uint64_t end = 0;                         // end of the module's code
    std::vector<uint32_t> image;              // word k at base + 4k
    std::optional<std::set<uint64_t>> hooks;  // absent: every function gets an entry hook
    std::set<uint64_t> starts;
    std::vector<uint64_t> start_list;  // starts, ascending
    std::set<uint64_t> setjmp;
    std::map<uint64_t, std::vector<std::pair<size_t, Alt>>> patches;  // site -> (set, alternative)
    std::map<uint64_t, std::vector<uint64_t>> resolved;               // br site -> targets
    std::set<uint64_t> computed;
    std::map<uint64_t, uint64_t> spin;
    size_t local_regs = 6;
    bool callee_saved = true;
    size_t saved_min_uses = 0;
    bool skip_temp_stores = false;
};

}  // namespace emit

namespace job {

// One output C file: its path, its functions as [start, end) address ranges, its number.
struct Chunk {
    std::string path;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    size_t number = 0;
};

}  // namespace job
