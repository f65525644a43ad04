#pragma once
// The run-time that lifted C runs against in the tests: its folder holds the headers chunks
// include ("cpu.h", "simd.h", "platform/platform.h") and the C sources that define every name
// they use. Test programs that use it define LIFT_RT_DIR as that folder.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace lift_rt {

inline std::string dir() { return LIFT_RT_DIR; }

// The run-time's C sources (rt_*.c), sorted.
inline std::vector<std::string> sources() {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir())) {
    const std::string name = e.path().filename().string();
    if (name.rfind("rt_", 0) == 0 && e.path().extension() == ".c") out.push_back(e.path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The sources as shell words, each in single quotes and preceded by a blank.
inline std::string source_words() {
  std::string out;
  for (const std::string& s : sources()) out += " '" + s + "'";
  return out;
}

}  // namespace lift_rt
