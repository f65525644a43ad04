#include "lift_tool/reg_plan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>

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
    const size_t n = text.size();
    const char* s = text.data();
    if (pos + 5 > n || s[pos] != 'c' || s[pos + 1] != '-' || s[pos + 2] != '>' || s[pos + 3] != 'x' ||
        s[pos + 4] != '[')
        return std::nullopt;
    size_t k = pos + 5;
    uint64_t num = 0;
    while (k < n && is_digit(s[k]) && k - pos - 5 < 10) num = num * 10 + uint64_t(s[k++] - '0');
    if (k == pos + 5 || k >= n || s[k] != ']') return std::nullopt;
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

// The store-back "{context} = {local}; " of each register.
const std::array<std::string, 32>& store_texts() {
    static const std::array<std::string, 32> texts = [] {
        std::array<std::string, 32> out;
        for (unsigned r = 0; r < 32; ++r) out[r] = context_of(r) + " = " + name_of(r) + "; ";
        return out;
    }();
    return texts;
}

void append_stores(std::string& out, RegSet set) {
    const std::array<std::string, 32>& texts = store_texts();
    for (; set != 0; set &= set - 1) out += texts[static_cast<unsigned>(std::countr_zero(set))];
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

bool is_mark_letter(char ch) { return ch == 'S' || ch == 'K' || ch == 'R' || ch == 'C'; }

// A register access (what < 32: the register) or a register mark (what: its letter) found in a
// statement text.
struct Hit {
    uint32_t pos = 0;
    uint8_t length = 0;
    char what = 0;
};

// What the statements of a function hold: their register accesses and marks, left to right,
// per segment.
struct TextScan {
    std::array<int64_t, 32> uses{};
    std::vector<Hit> hits;
};

// The next "c->" at or after from, or n.
size_t next_access(const char* s, size_t n, size_t from) {
    while (from + 3 <= n) {
        const void* q = std::memchr(s + from, 'c', n - from - 2);
        if (!q) return n;
        const size_t p = static_cast<size_t>(static_cast<const char*>(q) - s);
        if (s[p + 1] == '-' && s[p + 2] == '>') return p;
        from = p + 1;
    }
    return n;
}

// The next NUL at or after from, or n.
size_t next_nul(const char* s, size_t n, size_t from) {
    if (from >= n) return n;
    const void* q = std::memchr(s + from, '\0', n - from);
    return q ? static_cast<size_t>(static_cast<const char*>(q) - s) : n;
}

// The register access at p (a "c->"): the register written() would look at and the one reg_at
// finds (32: none), the access's length, and whether it is assigned.
struct Access {
    unsigned reg = 32;
    unsigned use_reg = 32;
    size_t len = 0;
    bool assigned = false;
};

Access access_at(std::string_view text, size_t p) {
    const char* s = text.data();
    const size_t n = text.size();
    Access a;
    if (auto x = x_at(text, p); x && x->first <= 30) {
        a.use_reg = static_cast<unsigned>(x->first);
        a.len = x->second;
        // written() wants a character after the access
        if (p + a.len < n) a.reg = a.use_reg;
    } else if (p + 5 <= n && s[p + 3] == 's' && s[p + 4] == 'p') {
        a.reg = 31;
        a.len = 5;
        if (p + 5 >= n || !is_word_char(s[p + 5])) a.use_reg = 31;
    }
    if (a.reg < 32) {
        size_t k = p + a.len;
        while (k < n && is_space(s[k])) ++k;
        a.assigned = k < n && s[k] == '=' && (k + 1 >= n || s[k + 1] != '=');
    }
    return a;
}

struct SegmentScan {
    RegSet accessed = 0;  // registers with an access
    RegSet written = 0;   // as written() finds them
    bool store_mark = false;
    bool reload_mark = false;
    bool marks = false;  // some register mark
};

// Adds the accesses and marks of text to scan, and to the use counts when counted. Accesses are
// found as reg_at and written() find them (a match of either holds no further "c->"), marks as a
// left-to-right replacement does (a mark's letter is no NUL, an access holds none).
SegmentScan scan_text(std::string_view text, TextScan& scan, bool counted) {
    SegmentScan out;
    const char* s = text.data();
    const size_t n = text.size();
    size_t nul = next_nul(s, n, 0);
    size_t p = next_access(s, n, 0);
    while (nul < n || p < n) {
        if (nul < p) {
            const char letter = nul + 1 < n ? s[nul + 1] : '\0';
            if (letter == 'S' || letter == 'K') out.store_mark = true;
            if (letter == 'R') out.reload_mark = true;
            if (is_mark_letter(letter)) {
                out.marks = true;
                scan.hits.push_back({static_cast<uint32_t>(nul), 2, letter});
                nul = next_nul(s, n, nul + 2);
            } else {
                nul = next_nul(s, n, nul + 1);
            }
            continue;
        }
        const auto [reg, use_reg, len, assigned] = access_at(text, p);
        if (assigned) out.written |= RegSet{1} << reg;
        if (use_reg < 32) {
            if (counted) ++scan.uses[use_reg];
            out.accessed |= RegSet{1} << use_reg;
            scan.hits.push_back({static_cast<uint32_t>(p), static_cast<uint8_t>(len), static_cast<char>(use_reg)});
            p = next_access(s, n, p + len);
        } else {
            p = next_access(s, n, p + 1);
        }
    }
    return out;
}

// text with every access to a register of chosen renamed to its local and each register mark
// replaced: the store marks by the store-backs of dirty (all of them, or those outside the
// temporaries), the reload marks by their reloads. hits: those of text. Without marks the text
// only shrinks and is rewritten in place.
void rewrite(std::string& text, std::span<const Hit> hits, bool marks, RegSet chosen, RegSet dirty,
             const std::string& reload_all, const std::string& reload_after_call) {
    if (!marks) {
        char* s = text.data();
        size_t to = 0, copied = 0;
        for (const Hit& h : hits) {
            if (!(chosen >> static_cast<unsigned>(h.what) & 1)) continue;
            std::memmove(s + to, s + copied, h.pos - copied);
            to += h.pos - copied;
            const std::string& name = name_of(static_cast<unsigned>(h.what));
            std::memcpy(s + to, name.data(), name.size());
            to += name.size();
            copied = h.pos + h.length;
        }
        std::memmove(s + to, s + copied, text.size() - copied);
        text.resize(to + text.size() - copied);
        return;
    }
    const char* s = text.data();
    std::string out;
    out.reserve(text.size() + 256);
    size_t copied = 0;
    for (const Hit& h : hits) {
        if (static_cast<unsigned char>(h.what) < 32) {
            if (!(chosen >> static_cast<unsigned>(h.what) & 1)) continue;
            out.append(s + copied, h.pos - copied);
            out += name_of(static_cast<unsigned>(h.what));
        } else {
            out.append(s + copied, h.pos - copied);
            if (h.what == 'S')
                append_stores(out, dirty);
            else if (h.what == 'K')
                append_stores(out, dirty & ~kTemps);
            else
                out += h.what == 'R' ? reload_all : reload_after_call;
        }
        copied = h.pos + h.length;
    }
    out.append(s + copied, text.size() - copied);
    text = std::move(out);
}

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

RegSet count_accesses(std::string_view text, std::array<unsigned, 32>& count) {
    const char* s = text.data();
    const size_t n = text.size();
    RegSet out = 0;
    for (size_t p = next_access(s, n, 0); p < n;) {
        const auto [reg, use_reg, len, assigned] = access_at(text, p);
        if (assigned) out |= RegSet{1} << reg;
        if (use_reg < 32) {
            ++count[use_reg];
            p = next_access(s, n, p + len);
        } else {
            p = next_access(s, n, p + 1);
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

Body plan(std::vector<Segment>& segments, const emit::Graph& graph, const std::vector<lifter::Insn>& insns,
          const std::vector<bool>& patched, const emit::Module& module, emit::Stats& stats) {
    const size_t nodes = graph.size();  // n + 1
    // Per node: registers written and the marks of its statements. A node's segments are whole
    // statements, so scanning them one by one finds what scanning them joined would.
    TextScan scan;
    std::vector<RegSet> all_w(nodes, 0);
    std::vector<uint8_t> marks(nodes, 0);  // 1: a store mark, 2: a reload mark
    struct SegmentHits {
        uint32_t begin = 0, end = 0;
        RegSet accessed = 0;
        bool marks = false;
        bool scanned = false;
    };
    std::vector<SegmentHits> seg_hits(segments.size());
    for (size_t k = 0; k < segments.size(); ++k) {
        const Segment& seg = segments[k];
        if (seg.label) continue;
        SegmentHits& sh = seg_hits[k];
        sh.begin = static_cast<uint32_t>(scan.hits.size());
        const SegmentScan sc = scan_text(seg.text, scan, seg.index < nodes);
        sh.end = static_cast<uint32_t>(scan.hits.size());
        sh.accessed = sc.accessed;
        sh.marks = sc.marks;
        sh.scanned = true;
        if (seg.index >= nodes) continue;
        all_w[seg.index] |= sc.written;
        marks[seg.index] |= (sc.store_mark ? 1 : 0) | (sc.reload_mark ? 2 : 0);
    }
    const std::array<int64_t, 32>& uses = scan.uses;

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
        w[i] = all_w[i] & chosen;
        all_written |= w[i];
        if (i < insns.size() && !patched[i]) {
            const InsnKind k = insns[i].kind;
            call_site[i] = k == InsnKind::bl || k == InsnKind::blr || (k == InsnKind::op && (marks[i] & 2));
        }
    }
    std::vector<bool> reached;
    const std::vector<RegSet> in = emit::propagate(
        graph, RegSet{0}, [&](size_t b, RegSet s) { return call_site[b] ? RegSet{0} : (s | w[b]); },
        [](RegSet& into, RegSet from) { into |= from; }, [](RegSet a, RegSet b) { return (a & ~b) == 0; }, reached);
    std::vector<RegSet> dirty(nodes, 0);
    int64_t spills = 0;
    for (size_t i = 0; i < nodes; ++i) {
        if (!(marks[i] & 1)) continue;
        dirty[i] = (reached[i] ? in[i] : all_written) | w[i];
        spills += std::popcount(dirty[i]);
    }
    stats.add("local_reg_functions", chosen ? 1 : 0);
    stats.add("reg_spills", spills);

    Body body;
    if (chosen) {
        std::string decl = "    uint64_t ";
        bool first = true;
        for (unsigned r = 0; r < 32; ++r) {
            if (!(chosen >> r & 1)) continue;
            if (!first) decl += ", ";
            first = false;
            decl += name_of(r);
            decl += " = ";
            decl += context_of(r);
        }
        decl += ';';
        body.declaration = std::move(decl);
    }
    const std::string reload_all = reloads(chosen);
    const std::string reload_after_call = reloads(module.callee_saved ? chosen & ~kCalleeSaved : chosen);
    body.lines.reserve(segments.size());
    for (size_t k = 0; k < segments.size(); ++k) {
        Segment& seg = segments[k];
        const SegmentHits& sh = seg_hits[k];
        if (sh.scanned && (sh.marks || (sh.accessed & chosen))) {
            const RegSet d = seg.index < nodes ? dirty[seg.index] : 0;
            rewrite(seg.text, std::span<const Hit>(scan.hits.data() + sh.begin, sh.end - sh.begin), sh.marks, chosen, d,
                    reload_all, reload_after_call);
        }
        body.lines.push_back(std::move(seg.text));
    }
    return body;
}

}  // namespace regs
