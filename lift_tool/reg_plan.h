#pragma once
// Register locals: the most used general registers of a direct-form function live in C locals;
// the register marks in the statements become their store-backs and reloads.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lift_tool/module.h"
#include "lift_tool/stats.h"
#include "lift_tool/succ_graph.h"

namespace regs {

// The register marks placed in statement texts (a NUL and one letter each).
inline const std::string kStoreMark{"\0S", 2};
inline const std::string kReducedMark{"\0K", 2};
inline const std::string kReloadMark{"\0R", 2};
inline const std::string kAfterCallMark{"\0C", 2};

// A set of register numbers 0..31 (31: sp) as bits.
using RegSet = uint32_t;

struct RegAt {
    unsigned reg = 0;
    size_t length = 0;
};

// The register access at pos: "c->x[N]" (N decimal) or "c->sp" not followed by a letter, digit
// or "_" (register 31).
std::optional<RegAt> reg_at(std::string_view text, size_t pos);

// The registers text assigns with a plain "=" (not "==", not a compound assignment).
RegSet written(std::string_view text);

// Adds the accesses reg_at finds in text to count (per register) and returns written(text), in
// one pass.
RegSet count_accesses(std::string_view text, std::array<unsigned, 32>& count);

// True when text calls rt_svc, rt_brk or rt_udf with the context (needs every register there).
bool escapes(std::string_view text);

// One output line of a function body: a label line, or statement text of instruction index
// (0..n, n for the fall-off statement). Its text is [begin, end) of the function's statement
// texts.
struct Segment {
    bool label = false;
    size_t index = 0;
    size_t begin = 0, end = 0;
};

// Chooses the register locals and appends the final body lines to out, each followed by "\n":
// the declaration "    uint64_t ...;" when some register is kept, then the segments (texts:
// all segment texts). ends, when given, gets the end of each line appended (before its "\n").
// patched[i]: instruction i is a patched site; insns: the lifted instructions (n of them);
// graph: nodes 0..n. Adds "local_reg_functions" and "reg_spills".
void plan_append(std::string& out, std::string_view texts, const std::vector<Segment>& segments,
                 const emit::Graph& graph, const std::vector<lifter::Insn>& insns, const std::vector<bool>& patched,
                 const emit::Module& module, emit::Stats& stats, std::vector<size_t>* ends = nullptr);

}  // namespace regs
