#pragma once
// Function emission: one C function per address range of the code image.
//
// The worker threads of the job runner own one Emitter each and call function() once per range
// of a chunk, in chunk order. The runner empties stats and unsupported and clears the two flags
// before every chunk; function() only adds to them. The module is shared read-only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lift_tool/flag_plan.h"
#include "lift_tool/module.h"
#include "lift_tool/reg_plan.h"
#include "lift_tool/result.h"
#include "lift_tool/stats.h"
#include "lift_tool/succ_graph.h"
#include "lifter/insn.h"

namespace emit {

// The C text of one function as lines (the caller joins them with "\n"), and the addresses of
// the lifted functions it calls or tail-calls by name ("f_{}"), which need prototypes.
struct FunctionText {
    std::vector<std::string> lines;
    std::set<uint64_t> callees;
};

// What the branch and call texts of one function add up.
struct CallRecord {
    std::set<uint64_t> callees;
    std::vector<uint64_t> setjmp_sites;  // distinct, in order of first emission
    int64_t external_branches = 0;
    int64_t external_calls = 0;
    int64_t setjmp_calls = 0;

    // Adds a setjmp call site; a site seen before (a patch alternative and the site's own call)
    // keeps its one buffer.
    void add_setjmp_site(uint64_t site);
};

// The four register marks as placed in statement texts; all empty in the fall-back form.
struct Marks {
    std::string store;       // store back every dirty local
    std::string reduced;     // the same without x9..x15 (the store mark unless skip_temp_stores)
    std::string reload;      // reload every local
    std::string after_call;  // reload what a call may have changed

    static Marks direct(bool skip_temp_stores);
};

// Whether the function keeps its flags in the local F, and the plan that says how.
struct FlagContext {
    bool local = false;
    const flags::Plan* plan = nullptr;
};

// A direct branch to target from instruction index: a goto inside the range, a tail call of a
// known function, or a hand-over to the dispatcher; the flags are published first where the
// plan says so. exit_prefix stands before a branch that leaves the function.
std::string jump(uint64_t target, size_t index, Range range, const std::set<uint64_t>& starts,
                 std::string_view exit_prefix, const FlagContext& fc, CallRecord& rec);
// jump with the text appended to out.
void jump_append(std::string& out, uint64_t target, size_t index, Range range, const std::set<uint64_t>& starts,
                 std::string_view exit_prefix, const FlagContext& fc, CallRecord& rec);

// The statistics key of an unsupported word's trap code: the comment text, trimmed, with every
// stand-alone run of eight lowercase hexadecimal digits removed.
std::string unsupported_key(const std::string& code);

class Emitter {
public:
    explicit Emitter(const Module& module) : module(module) {}

    // Emits the function [start, end). Adds to stats and unsupported; sets uses_patches when it
    // emits a patched site and uses_setjmp when it emits a setjmp call. An error message ends
    // the function (and the run); an unsupported word is no error but a counted trap.
    job::Result<FunctionText> function(uint64_t start, uint64_t end);
    // function with its lines appended to text, each but the last followed by "\n", and its
    // callees added to callees.
    job::Status function_append(std::string& text, uint64_t start, uint64_t end, std::set<uint64_t>& callees);

    // --- instruction statements ---

    // True when the image holds a word at address.
    bool in_image(uint64_t address) const;
    // The instruction at address (which in_image must hold); an unliftable word becomes a trap
    // whose comment carries the lifter's message.
    lifter::Insn lift(uint64_t address) const;
    // lift into out.
    void lift_into(lifter::Insn& out, uint64_t address) const;
    // The entry-hook statement of the function at address.
    std::string fn_enter(uint64_t address) const;
    // The statement of an ordinary instruction i: flags rewritten, escaping text between the
    // store and reload marks.
    job::Result<std::string> op(size_t i, const std::string& code, const Marks& marks, const FlagContext& fc);
    // op with the statement appended to out. known: the flag effect of code, when the caller has it.
    job::Status op_append(std::string& out, size_t i, std::string_view code, const Marks& marks, const FlagContext& fc,
                          const flags::Effect* known = nullptr);
    // One instruction of a replacement site at site (index i).
    job::Result<std::string> one(size_t i, const lifter::Insn& insn, uint64_t site, const Marks& marks,
                                 const FlagContext& fc, Range range, CallRecord& rec);
    // One instruction of a cave site, text kept as lifted. address: the instruction's own address
    // (cave instructions) or the site; cave: the cave's range for cave instructions; set: the
    // alternative's set number.
    job::Result<std::string> raw(const lifter::Insn& insn, uint64_t address, uint64_t site, const Marks& marks,
                                 std::string_view reentry, std::optional<Range> cave, size_t set, Range range,
                                 CallRecord& rec);

    // --- calls ---

    // A bl at site to target.
    std::string call(uint64_t target, uint64_t site, std::string_view full_save, std::string_view after_call,
                     std::string_view after_setjmp, std::string_view reduced_save, CallRecord& rec);
    // call with the text appended to out.
    void call_append(std::string& out, uint64_t target, uint64_t site, std::string_view full_save,
                     std::string_view after_call, std::string_view after_setjmp, std::string_view reduced_save,
                     CallRecord& rec);
    // True when the function at callee may read one of x9..x15 before writing it. Answers are
    // remembered in temps_memo; each depends on the module alone.
    bool reads_temps(uint64_t callee);

    // --- patches ---

    // The lifted and checked alternatives of a patched site, in job order.
    job::Result<std::vector<Lifted>> replacements(uint64_t site) const;
    // True when some alternative of the site is a code cave.
    bool cave_site(uint64_t site) const;

    // The successor graph of the function's instructions, patched sites included.
    Graph flow(const std::vector<lifter::Insn>& insns, Range range, const TableMap& tables, const SiteAlts& alts) const;
    // flow into graph, whose successor lists keep their storage.
    void flow_into(Graph& graph, const std::vector<lifter::Insn>& insns, Range range, const TableMap& tables,
                   const SiteAlts& alts) const;

    const Module& module;
    Stats stats;
    Stats unsupported;                    // normalised lifter message -> unsupported words
    bool uses_patches = false;            // the chunk needs the rt_patch_on declaration
    bool uses_setjmp = false;             // the chunk needs the setjmp declarations
    std::map<uint64_t, bool> temps_memo;  // callee -> may read x9..x15; kept across chunks

private:
    // What the temporaries analysis needs of one instruction word. early: for op and bcond the
    // registers that may be read before the instruction's own write; for blr and br those its
    // target reads.
    struct TempsUse {
        uint64_t target = 0;  // direct target, 0 when none
        uint32_t word = 0;
        regs::RegSet early = 0;
        regs::RegSet written = 0;
        lifter::InsnKind kind = lifter::InsnKind::op;
        bool direct = false;
        bool filled = false;
    };
    // The use of the instruction at address (in the image), lifted once per worker.
    const TempsUse& temps_use(uint64_t address);
    // Per image word, in blocks of kTempsBlock words made on first use: the walks touch a
    // small part of the image.
    static constexpr size_t kTempsBlock = 64;
    std::vector<std::unique_ptr<TempsUse[]>> temps_uses;

    // The lines of the function [start, end) appended to text, each followed by "\n" (the
    // closing "}" left to the caller), with the end of each line (before its "\n") appended to
    // ends when given; adds its callees to callees.
    job::Status parts(std::string& text, std::vector<size_t>* ends, uint64_t start, uint64_t end,
                      std::set<uint64_t>& callees);

    struct TempsWalk;
    bool temps_walk(uint64_t callee, unsigned depth, TempsWalk& walk);
};

}  // namespace emit
