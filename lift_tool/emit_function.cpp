// Function emission: the phases that turn one address range into the lines of a C function.

#include <algorithm>

#include <fmt/format.h>

#include "lift_tool/emitter.h"
#include "lift_tool/reg_plan.h"
#include "lift_tool/text.h"
#include "lift_tool/write_marks.h"

namespace emit {

namespace {

using lifter::Insn;
using lifter::InsnKind;
using regs::Segment;

// A tail call is required here because emitted functions hand over to each other, and the fallback
// body re-enters itself, without returning first.
constexpr const char* kTailCall = "__attribute__((musttail)) return";

// Appends one "case 0x{}ull: goto L_{};" per target that is an instruction of the function,
// first occurrence only, apart by spaces. Other targets are left to the dispatch that follows
// the switch.
void append_cases(std::string& out, const std::vector<uint64_t>& targets, Range range) {
    std::set<uint64_t> seen;
    bool first = true;
    for (uint64_t t : targets) {
        if (!range.holds(t) || !seen.insert(t).second) continue;
        if (!first) out.push_back(' ');
        first = false;
        out += "case ";
        job::append_hex_literal(out, t);
        out += ": goto L_";
        job::append_hex(out, t);
        out += ';';
    }
}

// The kinds after which control does not run on to the next instruction. A bcond may fall through,
// and bl and blr come back, so a function ending in one of those still needs the fall-off code in
// Emitter::parts.
bool ends_flow(InsnKind k) {
    return k == InsnKind::b || k == InsnKind::br || k == InsnKind::ret || k == InsnKind::trap;
}

// Direct jumps that may become a goto. Calls are left out, because their target never needs a
// label in this function.
bool is_branch(InsnKind k) { return k == InsnKind::b || k == InsnKind::bcond; }

// Per-function state shared by the phases.
struct Work {
    Range range;
    // Instruction count at four bytes each; a trailing partial word is dropped, so a range of 10
    // bytes gives 2.
    size_t n = 0;
    // Outlives a function on purpose: Emitter::parts lifts the next one into the existing
    // elements.
    std::vector<Insn> insns;
    std::vector<uint8_t> labels;  // per instruction: it has a label
    // Keyed by the address of the br. A br without an entry goes to the runtime dispatch.
    TableMap tables;
    std::vector<bool> patched;
    // Replacement sequences by site address. Each patched instruction has its entry once
    // patched_sites has succeeded.
    SiteAlts alts;
    // Chooses between two forms of output. The fallback form can be entered at any instruction
    // through a switch on c->pc; the direct form has a flag plan and a register plan instead.
    bool fallback = false;
    Marks marks;
    Graph& graph;                       // the worker's, reused from function to function
    flags::Plan plan_storage;           // kept from function to function
    const flags::Plan* plan = nullptr;  // &plan_storage when the function has a flag plan
    // When fc.local is set the flags live in the local F, and plan is not null; flag_plan sets the
    // two together.
    FlagContext fc;
    CallRecord rec;
    std::string texts;  // the statement texts, one after the other
    std::vector<Segment> segments;
    // This and touches stay empty in the fallback form, and instruction() tests for that to tell
    // whether the analysis ran.
    std::vector<flags::Effect> effects;  // direct form: per instruction
    std::vector<uint8_t> touches;        // direct form: 0 where the text cannot touch the flags
    // Index n stands for running off the end of the function, which is why both hold one more
    // element than there are instructions.
    std::vector<bool> exits, calls;      // flag plan input, per index 0..n

    explicit Work(Graph& graph) : graph(graph) {}

    // Empties the state for the function r, keeping the storage of the last function.
    void reset(Range r) {
        // What is not cleared here is overwritten later: labels and insns by Emitter::parts,
        // patched by patched_sites, exits and calls by flag_plan. The marks, plan and fc must go
        // back to their defaults, because the fallback form never sets them and would otherwise
        // use those of the last function.
        range = r;
        n = static_cast<size_t>((r.end - r.start) / 4);
        tables.clear();
        alts.clear();
        fallback = false;
        marks = Marks{};
        plan = nullptr;
        fc = FlagContext{};
        rec = CallRecord{};
        texts.clear();
        segments.clear();
        effects.clear();
        touches.clear();
    }

    // For a function at 0x1000, instruction 3 is at 0x100c.
    uint64_t address(size_t i) const { return range.start + 4 * i; }
    // A label at a (an instruction address of the function).
    void label(uint64_t a) { labels[range.index(a)] = 1; }
    // Closes the statement text of instruction i begun at from (the end of texts then).
    void close(size_t i, size_t from, bool is_label = false) { segments.push_back({is_label, i, from, texts.size()}); }
    void statement(size_t i, std::string_view text) {
        const size_t from = texts.size();
        texts += text;
        close(i, from);
    }
    // Appends the publishing of the flags before exit i, where the plan has one.
    void publish(std::string& out, size_t i) const {
        // Reading the plan relies on fc.local implying that there is one. An exit without an entry
        // in the plan publishes nothing.
        if (!fc.local || !plan->exits[i]) return;
        out += "c->nzcv = fnz_";
        out += *plan->exits[i];
        out += "(&F); ";
    }
};

// Phase 2: labels of in-function branches, jump tables, trap counters.
void first_scan(Work& w, const Module& m, Stats& stats, Stats& unsupported) {
    // Patched instructions are scanned too, since their own code is still emitted as the last
    // alternative. The labels must be sized beforehand, as label() writes by index.
    for (size_t i = 0; i < w.n; ++i) {
        const uint64_t a = w.address(i);
        const Insn& insn = w.insns[i];
        switch (insn.kind) {
        case InsnKind::b:
        case InsnKind::bcond:
            // Targets outside the range leave the function and get no label; jump_append turns
            // them into a tail call or a dispatch.
            if (insn.target.kind == lifter::InsnTarget::Direct && w.range.holds(insn.target.addr))
                w.label(insn.target.addr);
            break;
        case InsnKind::br:
            if (auto it = m.resolved.find(a); it != m.resolved.end()) {
                stats.add("jump_tables", 1);
                // Counts the table as given, with duplicates and outside targets. A table of A, A,
                // B adds 3, although append_cases writes at most two cases.
                stats.add("jump_table_targets", static_cast<int64_t>(it->second.size()));
                for (uint64_t t : it->second)
                    if (w.range.holds(t)) w.label(t);
                w.tables[a] = Table{Table::Resolved, it->second};
            } else if (m.computed.count(a)) {
                // A single br of this kind puts the whole function into the fallback form.
                w.tables[a] = Table{Table::AllLabels, {}};
                stats.add("all_label_fallbacks", 1);
            } else {
                stats.add("br_dispatch", 1);
            }
            break;
        case InsnKind::trap:
            stats.add("traps", 1);
            // The rfind at position 0 is a prefix test. A trap is counted as unsupported when it
            // calls rt_udf and also carries a comment in its text.
            if (insn.code.rfind("rt_udf", 0) == 0 && insn.code.find("/*") != std::string::npos) {
                stats.add("unsupported", 1);
                unsupported.add(unsupported_key(insn.code), 1);
            }
            break;
        default: break;
        }
    }
}

// Phase 3: the alternatives of the patched sites and the labels they branch to.
job::Status patched_sites(Work& w, Emitter& e) {
    w.patched.assign(w.n, false);
    for (size_t i = 0; i < w.n; ++i) {
        const uint64_t a = w.address(i);
        if (!e.module.patches.count(a)) continue;
        w.patched[i] = true;
        auto alts = e.replacements(a);
        if (!alts) return alts.take_error();
        for (const Lifted& alt : *alts) {
            // Outside a cave only the last instruction of the alternative is examined for a
            // branch.
            if (!alt.cave) {
                if (!alt.insns.empty() && is_branch(alt.insns.back().kind) &&
                    w.range.holds(direct_target(alt.insns.back())))
                    w.label(direct_target(alt.insns.back()));
                continue;
            }
            // The end is exclusive: three instructions at 0x9000 cover 0x9000 up to 0x900c.
            const Range cave{*alt.cave, *alt.cave + 4 * alt.insns.size()};
            for (const Insn& insn : alt.insns) {
                const uint64_t t = direct_target(insn);
                // Branches within the cave get labels of their own in site_segment, so only those
                // that land in the function need one here.
                if (is_branch(insn.kind) && !cave.contains(t) && w.range.holds(t)) w.label(t);
            }
        }
        // Moves the alternatives away, so the label scan has to come first. The graph, the flag
        // plan and the emission read them from w.alts.
        w.alts.emplace(a, std::move(*alts));
    }
    return job::ok_status();
}

// Phase 5 (direct form): effects, exits and calls, and the flag plan.
job::Status flag_plan(Work& w, Emitter& e) {
    std::vector<flags::Effect>& effects = w.effects;
    effects.assign(w.n, flags::Effect{});
    // Starts from the cautious answer. It is cleared only where flags::effect reports that the
    // text does not touch the flags; patched sites and other kinds of instruction keep the 1.
    w.touches.assign(w.n, 1);
    std::vector<bool>& exits = w.exits;
    std::vector<bool>& calls = w.calls;
    exits.assign(w.n + 1, false);
    calls.assign(w.n + 1, false);
    // Running off the end leaves the function, so the plan must cover it; the fall-off jump in
    // Emitter::parts uses this same index.
    exits[w.n] = true;
    for (size_t i = 0; i < w.n; ++i) {
        const Insn& insn = w.insns[i];
        const uint64_t a = w.address(i);
        if (w.patched[i]) {
            // One effect has to cover the own instruction and its alternatives together, as
            // rt_patch_on decides at run time which of them executes.
            auto eff = flags::site_effect(a, insn, w.alts[a], e.cave_site(a));
            if (!eff) return eff.take_error();
            effects[i] = std::move(*eff);
            // Cave-site code works on c->nzcv itself, so its exits publish nothing.
            const bool cave = e.cave_site(a);
            for (const Lifted& alt : w.alts[a]) {
                if (alt.cave || alt.insns.empty()) continue;
                const Insn& last = alt.insns.back();
                if (!cave && is_branch(last.kind) && !w.range.holds(direct_target(last))) exits[i] = true;
                if (last.kind == InsnKind::bl) calls[i] = true;
            }
        } else if (insn.kind == InsnKind::op || insn.kind == InsnKind::bcond) {
            const std::string_view text = insn.kind == InsnKind::op ? std::string_view(insn.code)
                                          : insn.cond               ? std::string_view(*insn.cond)
                                                                    : std::string_view();
            bool touches = true;
            auto eff = flags::effect(text, touches);
            if (!eff) return eff.take_error();
            effects[i] = std::move(*eff);
            w.touches[i] = touches ? 1 : 0;
        }
        if (is_branch(insn.kind) && !w.range.holds(direct_target(insn))) exits[i] = true;
        if (insn.kind == InsnKind::br) exits[i] = true;
        if (insn.kind == InsnKind::bl || insn.kind == InsnKind::blr) calls[i] = true;
    }
    // Without a plan the function keeps no local flags: fc.local becomes false, and the later
    // steps neither declare F nor publish it.
    w.plan = flags::plan_into(w.plan_storage, effects, w.graph, exits, calls, w.n, e.stats) ? &w.plan_storage : nullptr;
    w.fc = FlagContext{w.plan != nullptr, w.plan};
    return job::ok_status();
}

// The one segment of a patched site at instruction i.
job::Result<std::string> site_segment(Work& w, Emitter& e, size_t i) {
    // Builds one if-else chain, for example "if (rt_patch_on[2]) { A } else if (rt_patch_on[5]) {
    // B } else { own }". The first set that is on wins, in the order of the patch entries, and the
    // own instruction runs when none is.
    const uint64_t a = w.address(i);
    const Insn& own = w.insns[i];
    // These kinds are refused before any counter changes; the error names the site and the kind.
    if (own.kind == InsnKind::blr || own.kind == InsnKind::br || own.kind == InsnKind::ret ||
        own.kind == InsnKind::trap)
        return job::fail(fmt::format("{:#x}: patched instruction is a {}", a, lifter::kind_name(own.kind)));
    // Runs parallel to alts: entries[k].first is the set number that switches on alts[k].
    const auto& entries = e.module.patches.at(a);
    const std::vector<Lifted>& alts = w.alts[a];
    e.stats.add("patched_sites", 1);
    e.uses_patches = true;

    auto join = [](std::vector<std::string>& parts) {
        std::string out;
        for (size_t k = 0; k < parts.size(); ++k) {
            if (k > 0) out.push_back(' ');
            out += parts[k];
        }
        return out;
    };

    if (e.cave_site(a)) {
        e.stats.add("cave_sites", 1);
        // Cave-site code changes c->nzcv directly, so the local copy must be loaded again before
        // planned code goes on. Without local flags there is nothing to load.
        const std::string reentry = w.fc.local ? "F.nz = c->nzcv; " : "";
        std::string text = "    {";
        // Brings c->nzcv up to date first, where the plan says the site reads the flags. The brace
        // opened here is closed in the return statement below.
        if (w.fc.local && w.plan->reads[i]) text = fmt::format("    {{ c->nzcv = fnz_{}(&F);", *w.plan->reads[i]);
        for (size_t k = 0; k < alts.size(); ++k) {
            const Lifted& alt = alts[k];
            const size_t set = entries[k].first;
            std::vector<std::string> parts;
            if (alt.cave) {
                const uint64_t cave = *alt.cave;
                const Range cave_range{cave, cave + 4 * alt.insns.size()};
                // May also hold targets outside the cave. They do no harm, as the loop below
                // writes a label only at addresses of the cave itself.
                std::set<uint64_t> targets;
                for (const Insn& insn : alt.insns)
                    if (is_branch(insn.kind)) targets.insert(direct_target(insn));
                for (size_t j = 0; j < alt.insns.size(); ++j) {
                    const uint64_t at = cave + 4 * j;
                    // Site and set are part of the name, so a cave address shared by two sites or
                    // sets does not give the same C label twice. Site 0x1000 with set 2 and
                    // address 0x9004 gives C_1000_2_9004.
                    if (targets.count(at)) parts.push_back(fmt::format("C_{:x}_{}_{:x}:;", a, set, at));
                    auto s = e.raw(alt.insns[j], at, a, w.marks, reentry, cave_range, set, w.range, w.rec);
                    if (!s) return s.take_error();
                    parts.push_back(std::move(*s));
                }
            } else {
                for (const Insn& insn : alt.insns) {
                    auto s = e.raw(insn, a, a, w.marks, reentry, std::nullopt, set, w.range, w.rec);
                    if (!s) return s.take_error();
                    parts.push_back(std::move(*s));
                }
            }
            // Leaves a dangling else on purpose: the next alternative or the own instruction
            // completes it.
            text += fmt::format(" if (rt_patch_on[{}]) {{ {} }} else", set, join(parts));
        }
        auto s = e.raw(own, a, a, w.marks, reentry, std::nullopt, 0, w.range, w.rec);
        if (!s) return s.take_error();
        // The reload stands after the whole chain, so whichever alternative runs through to its
        // end passes it.
        return fmt::format("{} {{ {} }} {}}}", text, *s, reentry);
    }

    // Three spaces, because each " if" and the final " {" bring the fourth; the line ends up
    // indented like other statements.
    std::string text = "   ";
    for (size_t k = 0; k < alts.size(); ++k) {
        std::vector<std::string> parts;
        for (const Insn& insn : alts[k].insns) {
            // Unlike cave code, this goes through the flag context. All alternatives share index
            // i, and with it one entry of the plan.
            auto s = e.one(i, insn, a, w.marks, w.fc, w.range, w.rec);
            if (!s) return s.take_error();
            parts.push_back(std::move(*s));
        }
        text += fmt::format(" if (rt_patch_on[{}]) {{ {} }} else", entries[k].first, join(parts));
    }
    auto s = e.one(i, own, a, w.marks, w.fc, w.range, w.rec);
    if (!s) return s.take_error();
    return fmt::format("{} {{ {} }}", text, *s);
}

// Phase 7 for one instruction that is no patched site.
job::Status instruction(Work& w, Emitter& e, size_t i, const std::string& exit_stmt) {
    const uint64_t a = w.address(i);
    const Insn& insn = w.insns[i];
    const Module& m = e.module;
    // Every case appends one statement (an indirect branch through a table two) to the
    // function's texts; the last one is closed after the switch.
    std::string& text = w.texts;
    size_t from = text.size();
    text += "    ";
    switch (insn.kind) {
    case InsnKind::op:
        // An empty vector means the fallback form, where nothing was analysed and the text takes
        // the general path through op_append.
        if (!w.touches.empty() && !w.touches[i]) {
            // Kept as it is: only the register marks may join it.
            if (regs::escapes(insn.code)) {
                text += w.marks.store;
                text += insn.code;
                text += w.marks.reload;
            } else {
                text += insn.code;
            }
        } else {
            // Hands over the effect already worked out by flag_plan; null tells op_append that
            // there is none.
            const flags::Effect* known = w.effects.empty() ? nullptr : &w.effects[i];
            if (auto st = e.op_append(text, i, insn.code, w.marks, w.fc, known); !st) return st;
        }
        break;
    case InsnKind::b:
    case InsnKind::bcond: {
        const uint64_t t = direct_target(insn);
        if (insn.kind == InsnKind::bcond) {
            // The braces keep everything up to the jump under the condition, so the spin gate, the
            // flag publishing and the register stores run only when the branch is taken.
            text += "if (";
            const flags::Effect* known = w.effects.empty() ? nullptr : &w.effects[i];
            const std::string_view cond = insn.cond ? std::string_view(*insn.cond) : std::string_view();
            if (!w.touches.empty() && !w.touches[i])
                text += cond;
            else if (auto st = flags::rewrite_append(text, w.fc.local, w.fc.plan, i, cond, known); !st)
                return st;
            text += ") { ";
        }
        // The gate applies only if the recorded target is the one this branch takes and lies in
        // the function. It must precede the jump, which does not come back to this statement.
        if (auto s = m.spin.find(a); s != m.spin.end() && s->second == t && w.range.holds(t)) {
            text += "rt_spin_gate(c, ";
            job::append_hex_literal(text, t);
            text += "); ";
            e.stats.add("spin_gates", 1);
        }
        jump_append(text, t, i, w.range, m.starts, w.marks.store, w.fc, w.rec);
        if (insn.kind == InsnKind::bcond) text += " }";
        break;
    }
    case InsnKind::bl:
        e.call_append(text, direct_target(insn), a, w.marks.store, w.marks.after_call, w.marks.reload, w.marks.reduced,
                      w.rec);
        break;
    case InsnKind::blr:
        // The target register is read before x[30] is overwritten. In the other order a call
        // through x30 would jump to its own return address.
        text += "c->pc = ";
        text += insn.target.reg;
        text += "; c->x[30] = ";
        job::append_hex_literal(text, a + 4);
        text += "; ";
        text += w.marks.reduced;
        text += "rt_dispatch_call(c);";
        text += w.marks.after_call;
        break;
    case InsnKind::br: {
        auto t = w.tables.find(a);
        if (t != w.tables.end() && t->second.kind == Table::Resolved) {
            text += "switch (";
            text += insn.target.reg;
            text += ") { ";
            // Listed targets stay in the function as gotos and need no publishing or stores. Any
            // other value breaks out of the switch and reaches the dispatch statement below.
            append_cases(text, t->second.targets, w.range);
            text += " default: break; }";
            // Ends the switch as a segment of its own, so that the dispatch after it becomes a
            // second one.
            w.close(i, from);
            from = text.size();
            text += "    ";
        }
        // Left out for an AllLabels br: the function is then in the fallback form, which has
        // neither local flags nor a register plan.
        if (t == w.tables.end() || t->second.kind == Table::Resolved) {
            w.publish(text, i);
            text += w.marks.store;
        }
        text += "c->pc = ";
        text += insn.target.reg;
        text += "; ";
        // A br with a table entry uses the exit statement of the function. In the fallback form
        // that re-enters fb_, whose switch finds the instruction by c->pc; in the direct form it
        // is rt_dispatch.
        text += t == w.tables.end() ? std::string_view("RT_DISPATCH_JUMP(c);") : std::string_view(exit_stmt);
        break;
    }
    case InsnKind::ret:
        text += w.marks.store;
        text += "return;";
        break;
    case InsnKind::trap:
        text += w.marks.store;
        if (auto st = flags::rewrite_append(text, w.fc.local, w.fc.plan, i, insn.code); !st) return st;
        break;
    }
    w.close(i, from);
    return job::ok_status();
}

}  // namespace

job::Result<FunctionText> Emitter::function(uint64_t start, uint64_t end) {
    FunctionText out;
    std::string text;
    std::vector<size_t> ends;
    if (auto st = parts(text, &ends, start, end, out.callees); !st) return st.take_error();
    size_t from = 0;
    for (size_t e : ends) {
        // Each end is the offset of a newline, which the line leaves out. For "ab\ncd\n" the ends
        // are 2 and 5, giving "ab" and "cd".
        out.lines.emplace_back(text, from, e - from);
        from = e + 1;
    }
    out.lines.push_back("}");
    return out;
}

job::Status Emitter::function_append(std::string& text, uint64_t start, uint64_t end, std::set<uint64_t>& callees) {
    const size_t before = text.size();
    if (auto st = parts(text, nullptr, start, end, callees); !st) {
        // Cuts off whatever was appended, so after an error the caller's text is as before. The
        // callees need no such step, since parts adds them last.
        text.resize(before);
        return st;
    }
    text.push_back('}');
    return job::ok_status();
}

// Writes the lines of the function without the closing brace, which both callers add. The body is
// first collected as segments in w.texts, because the opening lines depend on results of the body:
// the setjmp buffers, the flag plan and the form. If ends is given it receives the offset of each
// newline.
job::Status Emitter::parts(std::string& text, std::vector<size_t>* ends, uint64_t start, uint64_t end,
                           std::set<uint64_t>& callees) {
    // An empty range, with end equal to start, is accepted: it has no instructions, and its body
    // is the fall-off code alone.
    if (end < start) return job::fail(fmt::format("{:#x}: the function ends at {:#x}, before its start", start, end));
    // The worker's state, reused from function to function.
    thread_local Graph graph;
    // One per thread, so workers do not share it. It refers to the graph above, and a nested call
    // on the same thread would wipe the state of the outer one.
    thread_local Work w(graph);
    w.reset(Range{start, end});
    const size_t n = w.n;
    // Check the whole range before lifting: a bad range must not be read (nor allocated).
    if (n > 0 && !in_image(start)) return job::fail(fmt::format("{:#x}: address outside the code image", start));
    // Names the first address past the image, which is where the range stops being readable, and
    // not the last instruction.
    if (n > 0 && !in_image(start + 4 * (n - 1)))
        return job::fail(fmt::format("{:#x}: address outside the code image", module.base + 4 * module.image.size()));

    w.labels.assign(n, 0);
    w.segments.reserve(n + n / 4 + 4);
    // Room for the statement texts at once (they are empty here, so nothing is copied).
    if (w.texts.capacity() < 64 * n) w.texts.reserve(64 * n);
    // 1. Lift. The instructions of the last function give way one by one, each as the new one
    // takes its place.
    const size_t kept = std::min(w.insns.size(), n);
    // With 10 instructions left over and 6 needed, 6 are overwritten and 4 erased; with 15 needed,
    // 10 are overwritten and 5 appended.
    for (size_t i = 0; i < kept; ++i) lift_into(w.insns[i], w.address(i));
    if (n < w.insns.size()) w.insns.erase(w.insns.begin() + static_cast<std::ptrdiff_t>(n), w.insns.end());
    w.insns.reserve(n);
    for (size_t i = kept; i < n; ++i) lift_into(w.insns.emplace_back(), w.address(i));
    // 2, 3. Labels, tables, patched sites.
    first_scan(w, module, stats, unsupported);
    if (auto st = patched_sites(w, *this); !st) return st.take_error();
    // 4. Shared write-mark runs.
    shared_mark_runs(w.insns, w.patched, stats);

    // 5. Form.
    w.fallback =
        std::any_of(w.tables.begin(), w.tables.end(), [](const auto& t) { return t.second.kind == Table::AllLabels; });
    // The form must be known before any body text is written, as marks, labels and exits differ.
    // It depends on the tables from first_scan.
    if (w.fallback) {
        // The switch in fb_ may enter at any instruction, so each one needs its label.
        w.labels.assign(n, 1);
    } else {
        w.marks = Marks::direct(module.skip_temp_stores);
        // The graph is built from the tables and alternatives found above, and flag_plan then
        // works on it, so this order is fixed.
        flow_into(w.graph, w.insns, w.range, w.tables, w.alts);
        if (auto st = flag_plan(w, *this); !st) return st.take_error();
    }
    const std::string exit_stmt =
        w.fallback ? fmt::format("{} fb_{:x}(c);", kTailCall, start) : fmt::format("{} rt_dispatch(c);", kTailCall);

    // 7. Body.
    for (size_t i = 0; i < n; ++i) {
        const uint64_t a = w.address(i);
        if (w.labels[i]) {
            // A label becomes its own segment, marked as one, ahead of the statement it belongs
            // to.
            const size_t from = w.texts.size();
            w.texts += "L_";
            job::append_hex(w.texts, a);
            w.texts += ":;";
            w.close(i, from, true);
        }
        if (w.patched[i]) {
            auto s = site_segment(w, *this, i);
            if (!s) return s.take_error();
            w.statement(i, *s);
            continue;
        }
        if (auto st = instruction(w, *this, i, exit_stmt); !st) return st.take_error();
    }
    // 8. Fall-off.
    if (n == 0 || !ends_flow(w.insns[n - 1].kind) || w.patched[n - 1]) {
        // Reached for an empty function, for a last instruction that can run on, and for a patched
        // last one, whose replacement may not end the flow. With code after the range control
        // passes to end; at the end of the module a trap is written instead.
        if (end < module.end) {
            std::string& text = w.texts;
            const size_t from = text.size();
            text += "    ";
            // Passes n as the index, matching the extra exit set by flag_plan.
            jump_append(text, end, n, w.range, module.starts, w.marks.store, w.fc, w.rec);
            w.close(n, from);
        } else {
            w.statement(n, fmt::format("    {}rt_udf(c, {});", w.marks.store, job::hex_literal(end)));
        }
    }
    // 9. Call counters.
    stats.add("external_branches", w.rec.external_branches);
    stats.add("external_calls", w.rec.external_calls);
    stats.add("setjmp_sites", w.rec.setjmp_calls);

    // 6, 10, 11. Opening lines, body, setjmp buffers.
    auto line_end = [&] {
        // Recorded before the newline is added, so the offset is also the length of the text up to
        // the end of the line.
        if (ends) ends->push_back(text.size());
        text.push_back('\n');
    };
    auto line = [&](std::string_view l) {
        text += l;
        line_end();
    };
    std::string buffers;
    // The sites are known only once the body has been generated, yet their buffers have to be
    // declared at its top.
    if (!w.rec.setjmp_sites.empty()) {
        buffers = "   ";
        for (uint64_t s : w.rec.setjmp_sites) buffers += fmt::format(" PlatJmp sj_{:x};", s);
    }
    const std::string enter = "    " + fn_enter(start);
    // The fallback form makes two functions. The public f_ stores the start address in c->pc and
    // tail-calls fb_, which holds the body. The declaration comes first because f_ calls fb_
    // before its definition.
    if (w.fallback) {
        line(fmt::format("static void fb_{:x}(RT_CPU c);", start));
        line(fmt::format("void f_{:x}(RT_CPU c) {{", start));
        line(enter);
        line(fmt::format("    c->pc = {};", job::hex_literal(start)));
        line(fmt::format("    {} fb_{:x}(c);", kTailCall, start));
        line("}");
        line(fmt::format("static void fb_{:x}(RT_CPU c) {{", start));
        if (!buffers.empty()) line(buffers);
        std::vector<uint64_t> all(n);
        for (size_t i = 0; i < n; ++i) all[i] = w.address(i);
        text += "    switch (c->pc) { ";
        // Each instruction address becomes a case. A c->pc outside the function matches none and
        // goes on to rt_dispatch.
        append_cases(text, all, w.range);
        text += " default: break; }";
        line_end();
        line(fmt::format("    {} rt_dispatch(c);", kTailCall));
        for (const Segment& s : w.segments) line(std::string_view(w.texts).substr(s.begin, s.end - s.begin));
    } else {
        text += "void f_";
        job::append_hex(text, start);
        text += "(RT_CPU c) {";
        line_end();
        line(enter);
        if (!buffers.empty()) line(buffers);
        // Loads the flags on entry only if the plan says that their incoming value is needed;
        // otherwise F starts at zero.
        if (w.plan) line(w.plan->entry_needed ? "    Flags F = {.nz = c->nzcv};" : "    Flags F = {0};");
        // Writes the body from the segments. It gets ends as well, so its lines are recorded along
        // with those written here.
        regs::plan_append(text, w.texts, w.segments, w.graph, w.insns, w.patched, module, stats, ends);
    }
    // 12. Closing ("}", added by the callers).
    stats.add("functions", 1);
    stats.add("instructions", static_cast<int64_t>(n));
    // Done after the last step that can fail, so an error leaves the caller's set unchanged.
    callees.insert(w.rec.callees.begin(), w.rec.callees.end());
    return job::ok_status();
}

}  // namespace emit
