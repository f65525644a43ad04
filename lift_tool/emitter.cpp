// Instruction statements: lifting a word, the entry hook, and the statement text of ordinary
// instructions and of the instructions of patched sites.

#include "lift_tool/emitter.h"

#include <algorithm>

#include <fmt/format.h>

#include "lift_tool/reg_plan.h"
#include "lift_tool/text.h"
#include "lifter/lifter.h"

namespace emit {

namespace {

using lifter::Insn;
using lifter::InsnKind;
using lifter::InsnTarget;

// The text ends in "return", so the callers append a call expression and a semicolon. Clang's
// musttail turns that call into a jump, so long chains of lifted branches do not grow the host
// stack.
constexpr const char* kTailCall = "__attribute__((musttail)) return";

bool is_word_char(char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_';
}

bool is_lower_hex(char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'); }

job::Error patched_is_a(uint64_t site, InsnKind kind) {
    return job::fail(fmt::format("{:#x}: patched instruction is a {}", site, lifter::kind_name(kind)));
}

}  // namespace

// The linear search keeps the sites in first-emission order, which a set would lose.
void CallRecord::add_setjmp_site(uint64_t site) {
    if (std::find(setjmp_sites.begin(), setjmp_sites.end(), site) == setjmp_sites.end()) setjmp_sites.push_back(site);
}

// The braces fill Marks by position, so their order must follow the field declarations: store,
// reduced, reload, after_call.
Marks Marks::direct(bool skip_temp_stores) {
    return Marks{regs::kStoreMark, skip_temp_stores ? regs::kReducedMark : regs::kStoreMark, regs::kReloadMark,
                 regs::kAfterCallMark};
}

std::string unsupported_key(const std::string& code) {
    const size_t open = code.find("/*");
    if (open == std::string::npos) return {};
    const size_t close = code.find("*/", open + 2);
    const std::string_view inner =
        std::string_view(code).substr(open + 2, close == std::string::npos ? std::string::npos : close - open - 2);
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
        // The whole word is scanned before deciding, so "0x7c0004ac" stays: its x is a word
        // character but no hex digit, and it is ten characters long.
        for (; j < text.size() && is_word_char(text[j]); ++j) hex = hex && is_lower_hex(text[j]);
        if (!(hex && j - i == 8)) out.append(text.substr(i, j - i));
        i = j;
    }
    // Removing a run at either end leaves its neighbouring space behind, hence the second trim.
    return std::string(job::trim_whitespace(out));
}

// The first test must come first, because the unsigned subtraction would wrap for an address below
// base. The division rounds down: with four words, base+15 is accepted as word 3 and base+16 is
// refused.
bool Emitter::in_image(uint64_t address) const {
    return address >= module.base && (address - module.base) / 4 < module.image.size();
}

Insn Emitter::lift(uint64_t address) const {
    Insn out;
    lift_into(out, address);
    return out;
}

// Indexes the image without a bounds check, so callers test in_image first.
void Emitter::lift_into(Insn& out, uint64_t address) const {
    const uint32_t word = module.image[(address - module.base) / 4];
    auto r = lifter::Lifter::lift(word, address);
    if (r.ok()) {
        out = std::move(r).value();
        return;
    }
    // A caller may reuse out, so it is reset to keep fields of an earlier instruction from
    // surviving in the trap.
    out = Insn{};
    out.kind = InsnKind::trap;
    // unsupported_key reads its key from this comment; the address literal stays outside it so
    // that it does not split the counts.
    out.code = fmt::format("rt_udf(c, {}); /* {} */", job::hex_literal(address), r.error());
}

std::string Emitter::fn_enter(uint64_t address) const {
    // Without a hook set every function gets the hook; with one, only its members do, so an empty
    // set disables them all.
    if (!module.hooks || module.hooks->count(address)) {
        std::string out = "FN_ENTER(";
        job::append_hex_literal(out, address);
        out += ");";
        return out;
    }
    return "/* no entry hook */";
}

job::Result<std::string> Emitter::op(size_t i, const std::string& code, const Marks& marks, const FlagContext& fc) {
    std::string out;
    if (auto st = op_append(out, i, code, marks, fc); !st) return st.take_error();
    return out;
}

job::Status Emitter::op_append(std::string& out, size_t i, std::string_view code, const Marks& marks,
                               const FlagContext& fc, const flags::Effect* known) {
    // out may already hold earlier statements; from limits the escape test and the store mark to
    // the text added here.
    const size_t from = out.size();
    if (auto st = flags::rewrite_append(out, fc.local, fc.plan, i, code, known); !st) return st;
    // The test looks at the text after the flag rewrite, since that is what gets emitted.
    if (regs::escapes(std::string_view(out).substr(from))) {
        out.insert(from, marks.store);
        out += marks.reload;
    }
    return job::ok_status();
}

job::Result<std::string> Emitter::one(size_t i, const Insn& insn, uint64_t site, const Marks& marks,
                                      const FlagContext& fc, Range range, CallRecord& rec) {
    switch (insn.kind) {
    case InsnKind::op: return op(i, insn.code, marks, fc);
    case InsnKind::b: return jump(direct_target(insn), i, range, module.starts, marks.store, fc, rec);
    case InsnKind::bcond: {
        // The condition is rewritten before jump runs, so a failure here leaves rec unchanged.
        auto cond = flags::rewrite(fc.local, fc.plan, i, insn.cond.value_or(""));
        if (!cond) return cond.take_error();
        const std::string j = jump(direct_target(insn), i, range, module.starts, marks.store, fc, rec);
        return fmt::format("if ({}) {{ {} }}", *cond, j);
    }
    case InsnKind::bl:
        // call takes its texts in a different order from the Marks fields, and the full reload
        // mark serves as its after-setjmp text.
        return call(direct_target(insn), site, marks.store, marks.after_call, marks.reload, marks.reduced, rec);
    case InsnKind::ret: return marks.store + "return;";
    default: return patched_is_a(site, insn.kind);
    }
}

// Unlike one, this takes no flag context and leaves instruction and condition text unrewritten.
// Branch targets are tried in the order cave, function range, known starts, dispatcher.
job::Result<std::string> Emitter::raw(const Insn& insn, uint64_t address, uint64_t site, const Marks& marks,
                                      std::string_view reentry, std::optional<Range> cave, size_t set, Range range,
                                      CallRecord& rec) {
    switch (insn.kind) {
    case InsnKind::op:
        if (regs::escapes(insn.code)) return marks.store + insn.code + marks.reload;
        return insn.code;
    case InsnKind::ret: return marks.store + "return;";
    case InsnKind::b:
    case InsnKind::bcond: {
        const uint64_t t = direct_target(insn);
        std::string j;
        if (cave && cave->contains(t)) {
            // Site and set number are part of the label, so alternatives sharing cave addresses
            // get distinct labels: site 0x1000, set 2, target 0x2008 gives C_1000_2_2008.
            j = fmt::format("goto C_{:x}_{}_{:x};", site, set, t);
        } else if (range.holds(t)) {
            // Control stays inside the C function and its locals remain live, so reentry stands
            // here instead of the store mark.
            j = fmt::format("{}goto L_{:x};", reentry, t);
        } else if (module.starts.count(t)) {
            rec.callees.insert(t);
            j = fmt::format("{}{} f_{:x}(c);", marks.store, kTailCall, t);
        } else {
            // Counts emitted branches, not executed ones. The generated code sets c->pc before the
            // tail call to rt_dispatch, which receives only c.
            ++rec.external_branches;
            j = fmt::format("{}c->pc = {}; {} rt_dispatch(c);", marks.store, job::hex_literal(t), kTailCall);
        }
        if (insn.kind == InsnKind::b) return j;
        // The store mark sits inside the braces, so an untaken branch stores nothing.
        return fmt::format("if ({}) {{ {} }}", insn.cond.value_or(""), j);
    }
    case InsnKind::bl:
        // Passes the instruction's own address where one passes the site, so two calls in one cave
        // count as separate call sites.
        return call(direct_target(insn), address, marks.store, marks.after_call, marks.reload, marks.reduced, rec);
    default: return patched_is_a(site, insn.kind);
    }
}

}  // namespace emit
