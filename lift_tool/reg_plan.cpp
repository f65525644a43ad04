#include "lift_tool/reg_plan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Per-register texts, built once at start-up: the local, the context field, the store-back
// "{context} = {local}; " and the reload " {local} = {context};".
struct RegTexts {
    std::array<std::string, 32> local, context, store, reload;
    RegTexts() {
        for (unsigned r = 0; r < 32; ++r) {
            local[r] = r == 31 ? std::string("sp_") : fmt::format("x{}", r);
            context[r] = r == 31 ? std::string("c->sp") : fmt::format("c->x[{}]", r);
            store[r] = context[r] + " = " + local[r] + "; ";
            reload[r] = " " + local[r] + " = " + context[r] + ";";
        }
    }
};
const RegTexts kTexts;

const std::string& name_of(unsigned r) { return kTexts.local[r & 31]; }

// The locals' names as four bytes each (padded with NUL) for the in-place renaming.
struct RegName {
    std::array<char, 4> bytes{};
    size_t size = 0;
};
const std::array<RegName, 32> kNames = [] {
    std::array<RegName, 32> out{};
    for (unsigned r = 0; r < 32; ++r) {
        const std::string& name = kTexts.local[r];
        std::memcpy(out[r].bytes.data(), name.data(), name.size());
        out[r].size = name.size();
    }
    return out;
}();
const std::string& context_of(unsigned r) { return kTexts.context[r & 31]; }

void append_stores(std::string& out, RegSet set) {
    for (; set != 0; set &= set - 1) out += kTexts.store[static_cast<unsigned>(std::countr_zero(set))];
}

void append_reloads(std::string& out, RegSet set) {
    for (; set != 0; set &= set - 1) out += kTexts.reload[static_cast<unsigned>(std::countr_zero(set))];
}

bool is_mark_letter(char ch) { return ch == 'S' || ch == 'K' || ch == 'R' || ch == 'C'; }

// A register access (what < 32: the register) or a register mark (what: its letter) found in a
// statement text.
struct Hit {
    uint32_t pos = 0;
    uint8_t length = 0;
    char what = 0;
};

// The positions of ch (and with nul, of NUL) among the 64 bytes of s from at, as bits.
template <char ch, bool nul>
uint64_t stops_in_block(const char* s, size_t n, size_t at) {
    uint64_t m = 0;
#if defined(__SSE2__)
    const __m128i c = _mm_set1_epi8(ch);
    const __m128i zero = _mm_setzero_si128();
    auto stops = [&](const char* from) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        __m128i eq = _mm_cmpeq_epi8(v, c);
        if constexpr (nul) eq = _mm_or_si128(eq, _mm_cmpeq_epi8(v, zero));
        return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(eq)));
    };
    if (n >= 16) {
        for (size_t i = 0; i < 64 && at + i < n; i += 16) {
            const size_t o = at + i;
            // The last 16 bytes when fewer than 16 are left, without those before o.
            const uint64_t bits = o + 16 <= n ? stops(s + o) : stops(s + n - 16) >> (o - (n - 16));
            m |= bits << i;
        }
        return m;
    }
#endif
    for (size_t k = at; k < n && k < at + 64; ++k)
        if (s[k] == ch || (nul && s[k] == '\0')) m |= uint64_t{1} << (k - at);
    return m;
}

// The register access at p (a 'c'): the register written() would look at and the one reg_at
// finds (32: none), the access's length, and whether it is assigned. A "c->" without five
// characters has none.
struct Access {
    unsigned reg = 32;
    unsigned use_reg = 32;
    size_t len = 0;
    bool assigned = false;
};

Access access_at(const char* s, size_t n, size_t p) {
    Access a;
    if (p + 5 > n || s[p + 1] != '-' || s[p + 2] != '>') return a;
    if (s[p + 3] == 'x' && s[p + 4] == '[') {
        size_t k = p + 5;  // the digits
        unsigned num = 0;
        if (k + 1 < n && is_digit(s[k]) && s[k + 1] == ']') {
            num = unsigned(s[k] - '0');
            k += 1;
        } else if (k + 2 < n && is_digit(s[k]) && is_digit(s[k + 1]) && s[k + 2] == ']') {
            num = unsigned(s[k] - '0') * 10 + unsigned(s[k + 1] - '0');
            k += 2;
        } else {
            const size_t last = std::min(n, p + 15);  // at most 10 digits
            // Stop once past 30: such a number is no register whatever digits follow.
            while (k < last && is_digit(s[k]) && num <= 30) num = num * 10 + unsigned(s[k++] - '0');
            if (num > 30 || k == p + 5 || k >= n || s[k] != ']') return a;
        }
        if (num > 30) return a;
        a.use_reg = num;
        a.len = k + 1 - p;
        // written() wants a character after the access
        if (p + a.len < n) a.reg = num;
    } else if (s[p + 3] == 's' && s[p + 4] == 'p') {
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

// Adds the accesses and marks of text to hits, and to the use counts when counted. Accesses are
// found as reg_at and written() find them (a match of either holds no further "c->"), marks as a
// left-to-right replacement does (a mark's letter is no 'c' nor NUL, an access holds neither
// past its 'c'), in one pass.
SegmentScan scan_text(std::string_view text, std::vector<Hit>& hits, std::array<int64_t, 32>& uses, bool counted) {
    SegmentScan out;
    const char* s = text.data();
    const size_t n = text.size();
    // Every 'c' and NUL is looked at: those skipped by a left-to-right reading (the rest of an
    // access, a mark's letter) are neither.
    for (size_t at = 0; at < n; at += 64) {
        for (uint64_t m = stops_in_block<'c', true>(s, n, at); m != 0; m &= m - 1) {
            const size_t p = at + static_cast<size_t>(std::countr_zero(m));
            if (s[p] == '\0') {
                const char letter = p + 1 < n ? s[p + 1] : '\0';
                if (!is_mark_letter(letter)) continue;
                if (letter == 'S' || letter == 'K') out.store_mark = true;
                if (letter == 'R') out.reload_mark = true;
                out.marks = true;
                hits.push_back({static_cast<uint32_t>(p), 2, letter});
                continue;
            }
            const Access a = access_at(s, n, p);
            if (a.assigned) out.written |= RegSet{1} << a.reg;
            if (a.use_reg < 32) {
                if (counted) ++uses[a.use_reg];
                out.accessed |= RegSet{1} << a.use_reg;
                hits.push_back({static_cast<uint32_t>(p), static_cast<uint8_t>(a.len), static_cast<char>(a.use_reg)});
            }
        }
    }
    return out;
}

// Appends text to out with every access to a register of chosen renamed to its local and each
// register mark replaced: the store marks by the store-backs of dirty (all of them, or those
// outside the temporaries), the reload marks by their reloads. hits: those of text. Without
// marks the text only shrinks and is copied into room made for all of it.
void rewrite_append(std::string& out, std::string_view text, std::span<const Hit> hits, bool marks, RegSet chosen,
                    RegSet dirty, const std::string& reload_all, const std::string& reload_after_call) {
    const char* s = text.data();
    if (!marks) {
        const size_t base = out.size();
        out.resize(base + text.size());
        char* d = out.data() + base;
        size_t to = 0, copied = 0;
        for (const Hit& h : hits) {
            if (!(chosen >> static_cast<unsigned>(h.what) & 1)) continue;
            std::memcpy(d + to, s + copied, h.pos - copied);
            to += h.pos - copied;
            // The name (at most three characters) as four bytes: the access it replaces has five
            // or more, so the fourth stays inside the room and is overwritten by what follows
            // (or cut off).
            const RegName& name = kNames[static_cast<unsigned>(h.what) & 31];
            std::memcpy(d + to, name.bytes.data(), 4);
            to += name.size;
            copied = h.pos + h.length;
        }
        std::memcpy(d + to, s + copied, text.size() - copied);
        to += text.size() - copied;
        out.resize(base + to);
        return;
    }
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
}

// What plan keeps between functions (per thread), so that its tables are not allocated anew.
struct Scratch {
    struct SegmentHits {
        uint32_t begin = 0, end = 0;
        RegSet accessed = 0;
        bool marks = false;
        bool scanned = false;
    };
    struct Node {
        RegSet all_w = 0;   // registers written by the node's statements
        RegSet w = 0;       // those of them kept in locals
        RegSet in = 0;      // dirty locals on entry
        uint8_t marks = 0;  // 1: a store mark, 2: a reload mark
        bool call_site = false;
        bool reached = false;
    };
    std::vector<Hit> hits;
    std::vector<SegmentHits> seg_hits;
    std::vector<Node> nodes;
    std::vector<size_t> stack;
    std::string reload_all, reload_after_call;
};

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
    for (size_t at = 0; at < n; at += 64) {
        for (uint64_t m = stops_in_block<'c', false>(s, n, at); m != 0; m &= m - 1) {
            const Access a = access_at(s, n, at + static_cast<size_t>(std::countr_zero(m)));
            if (a.assigned) out |= RegSet{1} << a.reg;
            if (a.use_reg < 32) ++count[a.use_reg];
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

void plan_append(std::string& out, std::string_view texts, const std::vector<Segment>& segments,
                 const emit::Graph& graph, const std::vector<lifter::Insn>& insns, const std::vector<bool>& patched,
                 const emit::Module& module, emit::Stats& stats, std::vector<size_t>* ends) {
    thread_local Scratch scratch;
    const size_t nodes = graph.size();  // n + 1
    // Per node: registers written and the marks of its statements. A node's segments are whole
    // statements, so scanning them one by one finds what scanning them joined would.
    std::vector<Hit>& hits = scratch.hits;
    std::vector<Scratch::SegmentHits>& seg_hits = scratch.seg_hits;
    std::vector<Scratch::Node>& node = scratch.nodes;
    hits.clear();
    seg_hits.assign(segments.size(), {});
    node.assign(nodes, {});
    std::array<int64_t, 32> uses{};
    for (size_t k = 0; k < segments.size(); ++k) {
        const Segment& seg = segments[k];
        if (seg.label) continue;
        Scratch::SegmentHits& sh = seg_hits[k];
        sh.begin = static_cast<uint32_t>(hits.size());
        const SegmentScan sc = scan_text(texts.substr(seg.begin, seg.end - seg.begin), hits, uses, seg.index < nodes);
        sh.end = static_cast<uint32_t>(hits.size());
        sh.accessed = sc.accessed;
        sh.marks = sc.marks;
        sh.scanned = true;
        if (seg.index >= nodes) continue;
        node[seg.index].all_w |= sc.written;
        node[seg.index].marks |= (sc.store_mark ? 1 : 0) | (sc.reload_mark ? 2 : 0);
    }

    // The module.local_regs most used registers (ties: the lower first), and the callee-saved
    // ones used often enough.
    RegSet chosen = 0;
    {
        RegSet left = 0;
        for (unsigned r = 0; r < 32; ++r)
            if (uses[r] > 0) left |= RegSet{1} << r;
        for (size_t k = 0; k < module.local_regs && left != 0; ++k) {
            unsigned best = static_cast<unsigned>(std::countr_zero(left));
            for (RegSet rest = left & (left - 1); rest != 0; rest &= rest - 1) {
                const unsigned r = static_cast<unsigned>(std::countr_zero(rest));
                if (uses[r] > uses[best]) best = r;
            }
            chosen |= RegSet{1} << best;
            left &= ~(RegSet{1} << best);
        }
    }
    if (module.callee_saved && module.saved_min_uses > 0)
        for (unsigned r = 0; r < 32; ++r)
            if ((kCalleeSaved >> r & 1) && uses[r] >= static_cast<int64_t>(module.saved_min_uses))
                chosen |= RegSet{1} << r;

    // Written sets, call sites, dirty propagation (in-sets grow along the edges until nothing
    // changes; a call site passes nothing on).
    RegSet all_written = 0;
    for (size_t i = 0; i < nodes; ++i) {
        Scratch::Node& nd = node[i];
        nd.w = nd.all_w & chosen;
        all_written |= nd.w;
        if (i < insns.size() && !patched[i]) {
            const InsnKind k = insns[i].kind;
            nd.call_site = k == InsnKind::bl || k == InsnKind::blr || (k == InsnKind::op && (nd.marks & 2));
        }
    }
    if (nodes > 0) {
        std::vector<size_t>& stack = scratch.stack;
        stack.assign(1, 0);
        node[0].reached = true;
        while (!stack.empty()) {
            const size_t b = stack.back();
            stack.pop_back();
            const RegSet out = node[b].call_site ? RegSet{0} : (node[b].in | node[b].w);
            for (size_t s : graph[b]) {
                Scratch::Node& to = node[s];
                if (to.reached && (out & ~to.in) == 0) continue;
                to.reached = true;
                to.in |= out;
                stack.push_back(s);
            }
        }
    }
    int64_t spills = 0;
    for (size_t i = 0; i < nodes; ++i) {
        Scratch::Node& nd = node[i];
        if (!(nd.marks & 1)) continue;
        const RegSet dirty = (nd.reached ? nd.in : all_written) | nd.w;
        nd.in = dirty;  // from here on: the dirty locals of the node's store marks
        spills += std::popcount(dirty);
    }
    stats.add("local_reg_functions", chosen ? 1 : 0);
    stats.add("reg_spills", spills);

    if (chosen) {
        out += "    uint64_t ";
        bool first = true;
        for (RegSet set = chosen; set != 0; set &= set - 1) {
            const unsigned r = static_cast<unsigned>(std::countr_zero(set));
            if (!first) out += ", ";
            first = false;
            out += name_of(r);
            out += " = ";
            out += context_of(r);
        }
        out += ';';
        if (ends) ends->push_back(out.size());
        out.push_back('\n');
    }
    std::string& reload_all = scratch.reload_all;
    std::string& reload_after_call = scratch.reload_after_call;
    reload_all.clear();
    reload_after_call.clear();
    append_reloads(reload_all, chosen);
    append_reloads(reload_after_call, module.callee_saved ? chosen & ~kCalleeSaved : chosen);
    for (size_t k = 0; k < segments.size(); ++k) {
        const Segment& seg = segments[k];
        const Scratch::SegmentHits& sh = seg_hits[k];
        const std::string_view text = texts.substr(seg.begin, seg.end - seg.begin);
        if (sh.scanned && (sh.marks || (sh.accessed & chosen))) {
            const RegSet d = seg.index < nodes && (node[seg.index].marks & 1) ? node[seg.index].in : 0;
            rewrite_append(out, text, std::span<const Hit>(hits.data() + sh.begin, sh.end - sh.begin), sh.marks, chosen,
                           d, reload_all, reload_after_call);
        } else {
            out.append(text);
        }
        if (ends) ends->push_back(out.size());
        out.push_back('\n');
    }
}

}  // namespace regs
