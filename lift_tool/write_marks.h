#pragma once
// Shared write-mark runs: consecutive marked stores off one base register are rewritten to
// unmarked stores plus one OVL_MARK after the last store of the run.

#include <vector>

#include "lift_tool/stats.h"
#include "lifter/insn.h"

namespace emit {

// Rewrites the runs in insns in place. patched[i] tells that instruction i is a patched site
// (never part of a run). Adds "shared_mark_runs" and "shared_mark_stores" for each run of two
// or more stores.
void shared_mark_runs(std::vector<lifter::Insn>& insns, const std::vector<bool>& patched, Stats& stats);

}  // namespace emit
