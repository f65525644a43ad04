// Provisional function emission: straight labels-and-statements form only.
//
// What it does: lifts every word, places labels for in-function branch targets and resolved
// jump tables, emits each instruction kind's statement, branches and calls (goto, tail call,
// dispatch, setjmp form), spin gates, the fall-back form for computed branches and the
// fall-off statement, and counts the function-emission counters.
// What it does not do yet: patched sites (refused with an error), the flag plan (flags stay in
// c->nzcv), the register plan (no register locals; the register marks are empty texts) and the
// shared write-mark runs. It is to be replaced by the full function emitter.

#include "lift_tool/emitter.h"

#include <fmt/format.h>

#include "lift_tool/text.h"
#include "lifter/lifter.h"

namespace emit {

namespace {

using lifter::Insn;
using lifter::InsnKind;
using lifter::InsnTarget;

constexpr const char* kTailCall = "__attribute__((musttail)) return";

// What the branch and call texts of one function add up.
struct CallRecord {
    std::set<uint64_t> callees;
    std::vector<uint64_t> setjmp_sites;
    int64_t external_branches = 0;
    int64_t external_calls = 0;
    int64_t setjmp_calls = 0;
};

struct Range {
    uint64_t start;
    uint64_t end;
    bool contains(uint64_t a) const { return start <= a && a < end; }
};

uint64_t direct_target(const Insn& insn) {
    return insn.target.kind == InsnTarget::Direct ? insn.target.addr : 0;
}

// A direct branch to t: a goto inside the function, a tail call of a known function, or a
// hand-over to the dispatcher.
std::string jump(const Module& m, uint64_t t, Range r, CallRecord& rec) {
    if (r.contains(t)) return fmt::format("goto L_{:x};", t);
    if (m.starts.count(t)) {
        rec.callees.insert(t);
        return fmt::format("{} f_{:x}(c);", kTailCall, t);
    }
    ++rec.external_branches;
    return fmt::format("c->pc = {}; {} rt_dispatch(c);", job::hex_literal(t), kTailCall);
}

// A bl at site a to t.
std::string call(Emitter& e, uint64_t t, uint64_t a, CallRecord& rec) {
    const Module& m = e.module;
    const std::string ret = job::hex_literal(a + 4);
    if (m.setjmp.count(t)) {
        rec.setjmp_sites.push_back(a);
        ++rec.setjmp_calls;
        e.uses_setjmp = true;
        std::string inner;
        if (m.starts.count(t)) {
            rec.callees.insert(t);
            inner = fmt::format("f_{:x}(c);", t);
        } else {
            inner = fmt::format("c->pc = {}; rt_dispatch(c);", job::hex_literal(t));
        }
        return fmt::format(
            "c->x[30] = {}; rt_setjmp_arm(c, &sj_{:x}); if (!plat_jmp_save(&sj_{:x})) {{ {} }} "
            "RT_CPU_FENCE(c);",
            ret, a, a, inner);
    }
    if (m.starts.count(t)) {
        rec.callees.insert(t);
        return fmt::format("c->x[30] = {}; f_{:x}(c);", ret, t);
    }
    ++rec.external_calls;
    return fmt::format("c->x[30] = {}; c->pc = {}; rt_dispatch(c);", ret, job::hex_literal(t));
}

bool image_holds(const Module& m, uint64_t a) {
    return a >= m.base && (a - m.base) / 4 < m.image.size();
}

Insn lift_at(const Module& m, uint64_t a) {
    const uint32_t word = m.image[(a - m.base) / 4];
    auto r = lifter::Lifter::lift(word, a);
    if (r.ok()) return r.value();
    Insn trap;
    trap.kind = InsnKind::trap;
    trap.code = fmt::format("rt_udf(c, {}); /* {} */", job::hex_literal(a), r.error());
    return trap;
}

// One "case 0x{}ull: goto L_{};" per address, joined with single blanks.
std::string cases(const std::vector<uint64_t>& targets) {
    std::string out;
    for (uint64_t t : targets) {
        if (!out.empty()) out.push_back(' ');
        out += fmt::format("case {}: goto L_{:x};", job::hex_literal(t), t);
    }
    return out;
}

bool is_word_char(char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
           ch == '_';
}

bool is_lower_hex(char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'); }

}  // namespace

std::string unsupported_key(const std::string& code) {
    const size_t open = code.find("/*");
    if (open == std::string::npos) return {};
    const size_t close = code.find("*/", open + 2);
    const std::string_view inner = std::string_view(code).substr(
        open + 2, close == std::string::npos ? std::string::npos : close - open - 2);
    const std::string_view text = job::trim_whitespace(inner);
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (!is_word_char(text[i])) {
            out.push_back(text[i++]);
            continue;
        }
        size_t j = i;
        bool hex = true;
        for (; j < text.size() && is_word_char(text[j]); ++j) hex = hex && is_lower_hex(text[j]);
        if (!(hex && j - i == 8)) out.append(text.substr(i, j - i));
        i = j;
    }
    return std::string(job::trim_whitespace(out));
}

job::Result<FunctionText> Emitter::function(uint64_t start, uint64_t end) {
    if (end < start)
        return job::fail(fmt::format("{:#x}: the function ends at {:#x}, before its start", start, end));
    const uint64_t n = (end - start) / 4;
    // Check the whole range before lifting: a bad range must not be read (nor allocated).
    if (n > 0 && !image_holds(module, start))
        return job::fail(fmt::format("{:#x}: address outside the code image", start));
    if (n > 0 && !image_holds(module, start + 4 * (n - 1)))
        return job::fail(fmt::format("{:#x}: address outside the code image",
                                     module.base + 4 * module.image.size()));
    const Range range{start, end};

    // Lift.
    std::vector<Insn> insns;
    insns.reserve(n);
    for (uint64_t i = 0; i < n; ++i) insns.push_back(lift_at(module, start + 4 * i));

    // Labels, jump tables, counters.
    std::set<uint64_t> labels;
    std::map<uint64_t, const std::vector<uint64_t>*> resolved;
    bool all_labels = false;
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t a = start + 4 * i;
        const Insn& insn = insns[i];
        switch (insn.kind) {
            case InsnKind::b:
            case InsnKind::bcond:
                if (insn.target.kind == InsnTarget::Direct && range.contains(insn.target.addr))
                    labels.insert(insn.target.addr);
                break;
            case InsnKind::br:
                if (auto it = module.resolved.find(a); it != module.resolved.end()) {
                    stats.add("jump_tables", 1);
                    stats.add("jump_table_targets", static_cast<int64_t>(it->second.size()));
                    labels.insert(it->second.begin(), it->second.end());
                    resolved.emplace(a, &it->second);
                } else if (module.computed.count(a)) {
                    all_labels = true;
                    stats.add("all_label_fallbacks", 1);
                } else {
                    stats.add("br_dispatch", 1);
                }
                break;
            case InsnKind::trap:
                stats.add("traps", 1);
                if (insn.code.rfind("rt_udf", 0) == 0 && insn.code.find("/*") != std::string::npos) {
                    stats.add("unsupported", 1);
                    unsupported.add(unsupported_key(insn.code), 1);
                }
                break;
            default:
                break;
        }
        if (module.patches.count(a))
            return job::fail(fmt::format("{:#x}: patched sites are not emitted yet", a));
    }

    if (all_labels)
        for (uint64_t i = 0; i < n; ++i) labels.insert(start + 4 * i);
    const std::string exit_stmt = all_labels
                                      ? fmt::format("{} fb_{:x}(c);", kTailCall, start)
                                      : fmt::format("{} rt_dispatch(c);", kTailCall);
    const std::string enter = !module.hooks || module.hooks->count(start)
                                  ? fmt::format("FN_ENTER({});", job::hex_literal(start))
                                  : std::string("/* no entry hook */");

    FunctionText out;
    std::vector<std::string>& lines = out.lines;
    if (!all_labels) {
        lines.push_back(fmt::format("void f_{:x}(RT_CPU c) {{", start));
        lines.push_back("    " + enter);
    } else {
        lines.push_back(fmt::format("static void fb_{:x}(RT_CPU c);", start));
        lines.push_back(fmt::format("void f_{:x}(RT_CPU c) {{", start));
        lines.push_back("    " + enter);
        lines.push_back(fmt::format("    c->pc = {};", job::hex_literal(start)));
        lines.push_back(fmt::format("    {} fb_{:x}(c);", kTailCall, start));
        lines.push_back("}");
        lines.push_back(fmt::format("static void fb_{:x}(RT_CPU c) {{", start));
        std::vector<uint64_t> all(n);
        for (uint64_t i = 0; i < n; ++i) all[i] = start + 4 * i;
        lines.push_back(fmt::format("    switch (c->pc) {{ {} default: break; }}", cases(all)));
        lines.push_back(fmt::format("    {} rt_dispatch(c);", kTailCall));
    }

    CallRecord rec;
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t a = start + 4 * i;
        const Insn& insn = insns[i];
        if (labels.count(a)) lines.push_back(fmt::format("L_{:x}:;", a));
        switch (insn.kind) {
            case InsnKind::op:
            case InsnKind::trap:
                lines.push_back("    " + insn.code);
                break;
            case InsnKind::b:
            case InsnKind::bcond: {
                const uint64_t t = direct_target(insn);
                std::string j = jump(module, t, range, rec);
                if (auto s = module.spin.find(a);
                    s != module.spin.end() && s->second == t && range.contains(t)) {
                    j = fmt::format("rt_spin_gate(c, {}); {}", job::hex_literal(t), j);
                    stats.add("spin_gates", 1);
                }
                if (insn.kind == InsnKind::b)
                    lines.push_back("    " + j);
                else
                    lines.push_back(fmt::format("    if ({}) {{ {} }}", insn.cond.value_or(""), j));
                break;
            }
            case InsnKind::bl:
                lines.push_back("    " + call(*this, direct_target(insn), a, rec));
                break;
            case InsnKind::blr:
                lines.push_back(fmt::format("    c->pc = {}; c->x[30] = {}; rt_dispatch_call(c);",
                                            insn.target.reg, job::hex_literal(a + 4)));
                break;
            case InsnKind::br:
                if (auto it = resolved.find(a); it != resolved.end()) {
                    lines.push_back(fmt::format("    switch ({}) {{ {} default: break; }}",
                                                insn.target.reg, cases(*it->second)));
                    lines.push_back(fmt::format("    c->pc = {}; {}", insn.target.reg, exit_stmt));
                } else if (module.computed.count(a)) {
                    lines.push_back(fmt::format("    c->pc = {}; {}", insn.target.reg, exit_stmt));
                } else {
                    lines.push_back(
                        fmt::format("    c->pc = {}; RT_DISPATCH_JUMP(c);", insn.target.reg));
                }
                break;
            case InsnKind::ret:
                lines.push_back("    return;");
                break;
        }
    }

    // Fall-off past the last instruction.
    const bool ends_flow = n > 0 && (insns[n - 1].kind == InsnKind::b ||
                                     insns[n - 1].kind == InsnKind::br ||
                                     insns[n - 1].kind == InsnKind::ret ||
                                     insns[n - 1].kind == InsnKind::trap);
    if (!ends_flow) {
        if (end < module.end)
            lines.push_back("    " + jump(module, end, range, rec));
        else
            lines.push_back(fmt::format("    rt_udf(c, {});", job::hex_literal(end)));
    }

    stats.add("external_branches", rec.external_branches);
    stats.add("external_calls", rec.external_calls);
    stats.add("setjmp_sites", rec.setjmp_calls);

    if (!rec.setjmp_sites.empty()) {
        std::string buffers = "   ";
        for (uint64_t s : rec.setjmp_sites) buffers += fmt::format(" PlatJmp sj_{:x};", s);
        // Direct form: after the entry hook; fall-back form: first line of fb_.
        const size_t at = all_labels ? 7 : 2;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(buffers));
    }

    lines.push_back("}");
    stats.add("functions", 1);
    stats.add("instructions", static_cast<int64_t>(n));
    out.callees = std::move(rec.callees);
    return out;
}

}  // namespace emit
