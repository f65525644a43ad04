#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace emit {

// Named counters, listed in byte order of their names. add() creates a counter at 0 first, so a
// counter added with 0 is still listed.
struct Stats {
    std::map<std::string, int64_t, std::less<>> counts;

    void add(std::string_view name, int64_t n) {
        auto it = counts.find(name);
        if (it == counts.end()) it = counts.emplace(std::string(name), 0).first;
        it->second = static_cast<int64_t>(static_cast<uint64_t>(it->second) + static_cast<uint64_t>(n));
    }
    int64_t get(std::string_view name) const {
        auto it = counts.find(name);
        return it == counts.end() ? 0 : it->second;
    }
    void clear() { counts.clear(); }
};

}  // namespace emit
