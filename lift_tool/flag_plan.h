#pragma once
// Local flags: where a function's instructions read and define NZCV, which form the local F
// holds at each reader and exit, and the rewrite of lifted text into local-flag form.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lift_tool/result.h"
#include "lift_tool/stats.h"
#include "lift_tool/succ_graph.h"

namespace flags {

// How an instruction touches the flags. def is a flag form: "nz", or "sub"/"add"/"logic"
// followed by the width ("sub64").
struct Effect {
    bool reads = false;
    std::optional<std::string> def;
    bool uses() const { return reads || def.has_value(); }
    bool operator==(const Effect&) const = default;
};

// Per index 0..n: the form a reader reads, whether the definition there also packs into F.nz,
// and the form the flags are published from where control leaves the function.
struct Plan {
    std::vector<std::optional<std::string>> reads;
    std::vector<bool> pack;
    std::vector<std::optional<std::string>> exits;
    bool entry_needed = false;  // F starts from c->nzcv
    bool entry_reads = false;
};

struct CallMatch {
    std::string_view name;
    unsigned width = 0;
    size_t length = 0;
};

// A flag helper call "{name}{32|64}(c, " at position p, trying names in order. With boundary,
// no match when a letter, digit or "_" stands right before p.
std::optional<CallMatch> call_at(std::string_view text, size_t p, std::span<const std::string_view> names,
                                 bool boundary);

struct CondMatch {
    std::string letters;
    size_t pos = 0;
    size_t length = 10;
};

// Every condition test "COND_XX(c)" in text, left to right.
std::vector<CondMatch> conds(std::string_view text);

// The flag effect of one statement text; error for two or more flag definitions.
job::Result<Effect> effect(std::string_view text);
// effect, with touches set to whether text may touch the flags at all: when it may not, the
// effect is empty and the rewrite keeps text as it is.
job::Result<Effect> effect(std::string_view text, bool& touches);

// The effect of a patched site after its checks: group 0 is the site's own instruction, then
// one group per words alternative. cave_site: some alternative is a cave.
job::Result<Effect> site_effect(uint64_t site, const lifter::Insn& own, const std::vector<emit::Lifted>& alts,
                                bool cave_site);

// The plan over n instructions (effects has n entries) into p, whose vectors keep their
// storage; false (p left undefined) when no instruction reads or defines flags. exits / calls:
// per index 0..n. Adds the seven flag counters when a plan is made.
bool plan_into(Plan& p, const std::vector<Effect>& effects, const emit::Graph& graph, const std::vector<bool>& exits,
               const std::vector<bool>& calls, size_t n, emit::Stats& stats);

// text of instruction i in local-flag form (unchanged when local is false).
job::Result<std::string> rewrite(bool local, const Plan* plan, size_t i, std::string_view text);
// rewrite with the result appended to out. known: the effect of text, when the caller has it.
job::Status rewrite_append(std::string& out, bool local, const Plan* plan, size_t i, std::string_view text,
                           const Effect* known = nullptr);

}  // namespace flags
