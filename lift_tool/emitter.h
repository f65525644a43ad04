#pragma once
// Function emission: one C function per address range of the code image.
//
// The worker threads of the job runner own one Emitter each and call function() once per range
// of a chunk, in chunk order. The runner empties stats and unsupported and clears the two flags
// before every chunk; function() only adds to them. The module is shared read-only.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "lift_tool/module.h"
#include "lift_tool/result.h"
#include "lift_tool/stats.h"

namespace emit {

// The C text of one function as lines (the caller joins them with "\n"), and the addresses of
// the lifted functions it calls or tail-calls by name ("f_{}"), which need prototypes.
struct FunctionText {
    std::vector<std::string> lines;
    std::set<uint64_t> callees;
};

class Emitter {
public:
    explicit Emitter(const Module& module) : module(module) {}

    // Emits the function [start, end). Adds to stats and unsupported; sets uses_patches when it
    // emits a patched site and uses_setjmp when it emits a setjmp call. An error message ends
    // the function (and the run); an unsupported word is no error but a counted trap.
    job::Result<FunctionText> function(uint64_t start, uint64_t end);

    const Module& module;
    Stats stats;
    Stats unsupported;          // normalised lifter message -> unsupported words
    bool uses_patches = false;  // the chunk needs the rt_patch_on declaration
    bool uses_setjmp = false;   // the chunk needs the setjmp declarations
    std::map<uint64_t, bool> temps_memo;  // callee -> may read x9..x15; kept across chunks
};

// The statistics key of an unsupported word's trap code: the comment text, trimmed, with every
// stand-alone run of eight lowercase hexadecimal digits removed.
std::string unsupported_key(const std::string& code);

}  // namespace emit
