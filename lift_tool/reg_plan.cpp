#include "lift_tool/reg_plan.h"

#include <algorithm>
#include <array>
#include <bit>

#include <fmt/format.h>

namespace regs {

namespace {

using lifter::InsnKind;

bool is_word_char(char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_';
}
bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }
bool is_space(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }

constexpr RegSet kTemps = 0x7f << 9;                          // x9..x15
constexpr RegSet kCalleeSaved = (0x7ffu << 19) | (1u << 31);  // x19..x29, sp

// "c->x[N]" at pos, with N of up to 10 digits; the number may be anything (the caller checks).
std::optional<std::pair<uint64_t, size_t>> x_at(std::string_view text, size_t pos) {
    if (pos >= text.size() || text[pos] != 'c' || text.compare(pos, 5, "c->x[") != 0) return std::nullopt;
    size_t k = pos + 5;
    uint64_t num = 0;
    while (k < text.size() && is_digit(text[k]) && k - pos - 5 < 10) num = num * 10 + uint64_t(text[k++] - '0');
    if (k == pos + 5 || k >= text.size() || text[k] != ']') return std::nullopt;
    return std::make_pair(num, k + 1 - pos);
}

// The local and the context field of each register.
const std::array<std::string, 32>& local_names() {
    static const std::array<std::string, 32> names = [] {
        std::array<std::string, 32> out;
        for (unsigned r = 0; r < 32; ++r) out[r] = r == 31 ? std::string("sp_") : fmt::format("x{}", r);
        return out;
    }();
    return names;
}
const std::array<std::string, 32>& context_names() {
    static const std::array<std::string, 32> names = [] {
        std::array<std::string, 32> out;
        for (unsigned r = 0; r < 32; ++r) out[r] = r == 31 ? std::string("c->sp") : fmt::format("c->x[{}]", r);
        return out;
    }();
    return names;
}
const std::string& name_of(unsigned r) { return local_names()[r & 31]; }
const std::string& context_of(unsigned r) { return context_names()[r & 31]; }

void append_stores(std::string& out, RegSet set) {
    for (unsigned r = 0; r < 32; ++r)
        if (set >> r & 1) {
            out += context_of(r);
            out += " = ";
            out += name_of(r);
            out += "; ";
        }
}

std::string reloads(RegSet set) {
    std::string out;
    for (unsigned r = 0; r < 32; ++r)
        if (set >> r & 1) {
            out += ' ';
            out += name_of(r);
            out += " = ";
            out += context_of(r);
            out += ';';
        }
    return out;
}

// text with each register mark replaced: the store marks by the store-backs of dirty (all of
// them, or those outside the temporaries), the reload marks by their reloads. The replacements
// hold no NUL, so one pass gives what replacing each mark in turn would.
void expand_marks(std::string& text, RegSet dirty, const std::string& reload_all,
                  const std::string& reload_after_call) {
    size_t at = text.find('\0');
    if (at == std::string::npos) return;
    std::string out(text, 0, at);
    size_t copied = at;
    for (; at != std::string::npos; at = text.find('\0', at)) {
        const char letter = at + 1 < text.size() ? text[at + 1] : '\0';
        if (letter != 'S' && letter != 'K' && letter != 'R' && letter != 'C') {
            ++at;
            continue;
        }
        out.append(text, copied, at - copied);
        if (letter == 'S')
            append_stores(out, dirty);
        else if (letter == 'K')
            append_stores(out, dirty & ~kTemps);
        else
            out += letter == 'R' ? reload_all : reload_after_call;
        at += 2;
        copied = at;
    }
    out.append(text, copied, std::string::npos);
    text = std::move(out);
}

// text with every access to a register of chosen renamed to its local.
std::string renamed(const std::string& text, RegSet chosen) {
    std::string out;
    out.reserve(text.size());
    for (size_t p = 0; p < text.size();) {
        const size_t next = text.find("c->", p);
        if (next == std::string::npos) {
            out.append(text, p, std::string::npos);
            break;
        }
        out.append(text, p, next - p);
        p = next;
        if (auto m = reg_at(text, p)) {
            if (chosen >> m->reg & 1)
                out += name_of(m->reg);
            else
                out.append(text, p, m->length);
            p += m->length;
        } else {
            out.push_back(text[p++]);
        }
    }
    return out;
}

bool contains(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

}  // namespace

std::optional<RegAt> reg_at(std::string_view text, size_t pos) {
    if (pos >= text.size() || text[pos] != 'c') return std::nullopt;
    if (auto x = x_at(text, pos)) {
        if (x->first > 30) return std::nullopt;
        return RegAt{static_cast<unsigned>(x->first), x->second};
    }
    if (text.compare(pos, 5, "c->sp") == 0 && (pos + 5 >= text.size() || !is_word_char(text[pos + 5])))
        return RegAt{31, 5};
    return std::nullopt;
}

RegSet written(std::string_view text) {
    RegSet out = 0;
    for (size_t p = text.find("c->"); p < text.size(); p = text.find("c->", p)) {
        unsigned reg = 0;
        size_t len = 0;
        if (auto x = x_at(text, p); x && x->first <= 30 && p + x->second < text.size()) {
            reg = static_cast<unsigned>(x->first);
            len = x->second;
        } else if (text.compare(p, 5, "c->sp") == 0) {
            reg = 31;
            len = 5;
        } else {
            ++p;
            continue;
        }
        size_t k = p + len;
        while (k < text.size() && is_space(text[k])) ++k;
        if (k < text.size() && text[k] == '=' && (k + 1 >= text.size() || text[k + 1] != '=')) {
            out |= RegSet{1} << reg;
            p = k + 1;
        } else {
            p += len;
        }
    }
    return out;
}

bool escapes(std::string_view text) {
    // Each of the calls starts with "rt_".
    for (size_t at = text.find("rt_"); at != std::string_view::npos; at = text.find("rt_", at + 1)) {
        if (at > 0 && is_word_char(text[at - 1])) continue;
        for (std::string_view call : {"rt_svc(c", "rt_brk(c", "rt_udf(c"}) {
            if (text.compare(at, call.size(), call) != 0) continue;
            const size_t after = at + call.size();
            if (after < text.size() && is_word_char(text[after])) continue;
            return true;
        }
    }
    return false;
}

Body plan(const std::vector<Segment>& segments, const emit::Graph& graph, const std::vector<lifter::Insn>& insns,
          const std::vector<bool>& patched, const emit::Module& module, emit::Stats& stats) {
    const size_t nodes = graph.size();  // n + 1
    // The statement text of each node: its one segment, or its segments joined.
    std::vector<std::string_view> t(nodes);
    std::vector<std::string> joined(nodes);
    std::vector<uint8_t> pieces(nodes, 0);
    for (const Segment& s : segments) {
        if (s.label || s.index >= nodes) continue;
        const size_t i = s.index;
        if (pieces[i] == 0) {
            t[i] = s.text;
            pieces[i] = 1;
            continue;
        }
        if (pieces[i] == 1) joined[i] = std::string(t[i]);
        joined[i] += s.text;
        t[i] = joined[i];
        pieces[i] = 2;
    }

    // Use counts and the chosen registers.
    std::array<int64_t, 32> uses{};
    for (std::string_view text : t)
        for (size_t p = text.find("c->"); p < text.size(); p = text.find("c->", p)) {
            if (auto m = reg_at(text, p)) {
                ++uses[m->reg];
                p += m->length;
            } else {
                ++p;
            }
        }
    std::vector<unsigned> order;
    for (unsigned r = 0; r < 32; ++r)
        if (uses[r] > 0) order.push_back(r);
    std::stable_sort(order.begin(), order.end(), [&](unsigned a, unsigned b) { return uses[a] > uses[b]; });
    RegSet chosen = 0;
    for (size_t k = 0; k < order.size() && k < module.local_regs; ++k) chosen |= RegSet{1} << order[k];
    if (module.callee_saved && module.saved_min_uses > 0)
        for (unsigned r = 0; r < 32; ++r)
            if ((kCalleeSaved >> r & 1) && uses[r] >= static_cast<int64_t>(module.saved_min_uses))
                chosen |= RegSet{1} << r;

    // Written sets, call sites, dirty propagation.
    std::vector<RegSet> w(nodes);
    std::vector<bool> call_site(nodes, false);
    RegSet all_written = 0;
    for (size_t i = 0; i < nodes; ++i) {
        w[i] = written(t[i]) & chosen;
        all_written |= w[i];
        if (i < insns.size() && !patched[i]) {
            const InsnKind k = insns[i].kind;
            call_site[i] =
                k == InsnKind::bl || k == InsnKind::blr || (k == InsnKind::op && contains(t[i], kReloadMark));
        }
    }
    std::vector<bool> reached;
    const std::vector<RegSet> in = emit::propagate(
        graph, RegSet{0}, [&](size_t b, RegSet s) { return call_site[b] ? RegSet{0} : (s | w[b]); },
        [](RegSet& into, RegSet from) { into |= from; }, [](RegSet a, RegSet b) { return (a & ~b) == 0; }, reached);
    std::vector<RegSet> dirty(nodes, 0);
    int64_t spills = 0;
    for (size_t i = 0; i < nodes; ++i) {
        if (!contains(t[i], kStoreMark) && !contains(t[i], kReducedMark)) continue;
        dirty[i] = (reached[i] ? in[i] : all_written) | w[i];
        spills += std::popcount(dirty[i]);
    }
    stats.add("local_reg_functions", chosen ? 1 : 0);
    stats.add("reg_spills", spills);

    Body body;
    if (chosen) {
        std::string decl;
        for (unsigned r = 0; r < 32; ++r) {
            if (!(chosen >> r & 1)) continue;
            if (!decl.empty()) decl += ", ";
            decl += name_of(r);
            decl += " = ";
            decl += context_of(r);
        }
        body.declaration = fmt::format("    uint64_t {};", decl);
    }
    const std::string reload_all = reloads(chosen);
    const std::string reload_after_call = reloads(module.callee_saved ? chosen & ~kCalleeSaved : chosen);
    body.lines.reserve(segments.size());
    for (const Segment& s : segments) {
        if (s.label) {
            body.lines.push_back(s.text);
            continue;
        }
        std::string text = chosen ? renamed(s.text, chosen) : s.text;
        const RegSet d = s.index < nodes ? dirty[s.index] : 0;
        expand_marks(text, d, reload_all, reload_after_call);
        body.lines.push_back(std::move(text));
    }
    return body;
}

}  // namespace regs
