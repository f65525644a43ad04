#include "lift_tool/flag_plan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include <fmt/format.h>

namespace flags {

namespace {

using lifter::Insn;
using lifter::InsnKind;

constexpr std::array<std::string_view, 2> kCarrySet{"adcs", "sbcs"};
constexpr std::array<std::string_view, 2> kCarry{"adc", "sbc"};
constexpr std::array<std::string_view, 3> kSet{"subs", "adds", "logic"};

// Reaching-definition markers beside instruction indexes.
constexpr uint64_t kEntry = std::numeric_limits<uint64_t>::max() - 1;
constexpr uint64_t kAfterCall = std::numeric_limits<uint64_t>::max();

using DefSet = std::vector<uint64_t>;  // sorted, distinct

bool is_word_char(char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_';
}
bool is_upper(char ch) { return ch >= 'A' && ch <= 'Z'; }

struct Found {
    size_t pos;
    CallMatch call;
};

// Every boundary-checked helper call of names, left to right, non-overlapping, into out. Each
// call holds one "(c, ", so the scan looks only at the text before each of those.
void scan(std::string_view text, std::span<const std::string_view> names, std::vector<Found>& out) {
    out.clear();
    size_t done = 0;  // calls found so far end here
    for (size_t q = text.find("(c, "); q != std::string_view::npos; q = text.find("(c, ", q + 4)) {
        if (q < 2) continue;
        std::optional<Found> best;
        for (std::string_view name : names) {
            if (q < 2 + name.size()) continue;
            const size_t p = q - 2 - name.size();
            if (p < done) continue;
            if (auto m = call_at(text, p, std::span<const std::string_view>(&name, 1), true);
                m && (!best || p < best->pos))
                best = Found{p, *m};
        }
        if (!best) continue;
        out.push_back(*best);
        done = best->pos + best->call.length;
    }
}

// True when conds(text) finds a condition test.
bool has_cond(std::string_view text) {
    for (size_t p = text.find("COND_"); p != std::string_view::npos; p = text.find("COND_", p + 1))
        if (p + 10 <= text.size() && is_upper(text[p + 5]) && is_upper(text[p + 6]) && text.substr(p + 7, 3) == "(c)")
            return true;
    return false;
}

bool contains(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

// False when text holds no flag access at all: no helper call with the context, no condition
// and no "nzcv".
// True when text holds "nzcv", with "c->" before it when context; looks for the rare "z".
bool has_nzcv(std::string_view text, bool context = false) {
    const char* s = text.data();
    const size_t n = text.size();
    const size_t lead = context ? 4 : 1;  // characters before the "z"
    for (size_t from = lead; from + 3 <= n;) {
        const void* q = std::memchr(s + from, 'z', n - from - 2);
        if (!q) return false;
        const size_t p = static_cast<size_t>(static_cast<const char*>(q) - s);
        if (s[p - 1] == 'n' && s[p + 1] == 'c' && s[p + 2] == 'v' &&
            (!context || (s[p - 4] == 'c' && s[p - 3] == '-' && s[p - 2] == '>')))
            return true;
        from = p + 1;
    }
    return false;
}

// True when text holds "(c, "; looks for its comma.
bool has_call_open(std::string_view text) {
    const char* s = text.data();
    const size_t n = text.size();
    for (size_t from = 2; from + 2 <= n;) {
        const void* q = std::memchr(s + from, ',', n - from - 1);
        if (!q) return false;
        const size_t p = static_cast<size_t>(static_cast<const char*>(q) - s);
        if (s[p - 2] == '(' && s[p - 1] == 'c' && s[p + 1] == ' ') return true;
        from = p + 1;
    }
    return false;
}

bool may_touch_flags(std::string_view text) { return has_call_open(text) || contains(text, "COND_") || has_nzcv(text); }

constexpr std::array<std::string_view, 7> kAllCalls{"adcs", "sbcs", "adc", "sbc", "subs", "adds", "logic"};
constexpr unsigned kCarrySetBits = 0x03, kCarryBits = 0x0c, kSetBits = 0x70;

// Which names of kAllCalls have a boundary-checked helper call in text (bit k: kAllCalls[k]), as
// scan would find them one group at a time.
unsigned flag_calls(std::string_view text) {
    unsigned out = 0;
    for (size_t q = text.find("(c, "); q != std::string_view::npos; q = text.find("(c, ", q + 4)) {
        if (q < 5) continue;
        const char w0 = text[q - 2], w1 = text[q - 1];
        if (!((w0 == '3' && w1 == '2') || (w0 == '6' && w1 == '4'))) continue;
        for (size_t k = 0; k < kAllCalls.size(); ++k) {
            const std::string_view name = kAllCalls[k];
            if (q < 2 + name.size()) continue;
            const size_t p = q - 2 - name.size();
            if (text.compare(p, name.size(), name) != 0) continue;
            if (p > 0 && is_word_char(text[p - 1])) continue;
            out |= 1u << k;
        }
    }
    return out;
}

// Replaces every occurrence of from in text by to.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string_view def_stem(std::string_view name) { return name == "subs" ? "sub" : name == "adds" ? "add" : "logic"; }

struct Former {
    const std::vector<Effect>& effects;
    Plan& plan;

    // The one form of the definitions in s, or "nz" (and packing marks) when they differ.
    std::string form(std::span<const uint64_t> s) {
        const std::string* first = nullptr;
        bool several = false;
        static const std::string kNz = "nz";
        for (uint64_t d : s) {
            const std::string* f = nullptr;
            if (d == kEntry) {
                plan.entry_needed = true;
                f = &kNz;
            } else if (d != kAfterCall) {
                f = &*effects[d].def;
            }
            if (!f) continue;
            if (!first)
                first = f;
            else if (*f != *first)
                several = true;
        }
        if (first && !several) return *first;
        for (uint64_t d : s)
            if (d != kEntry && d != kAfterCall) plan.pack[d] = true;
        return "nz";
    }
};

// s without its after-call marker (the largest value, so the last).
std::span<const uint64_t> without_after_call(const DefSet& s) {
    if (!s.empty() && s.back() == kAfterCall) return std::span<const uint64_t>(s.data(), s.size() - 1);
    return std::span<const uint64_t>(s);
}

bool has(const DefSet& s, uint64_t v) { return std::binary_search(s.begin(), s.end(), v); }

}  // namespace

std::optional<CallMatch> call_at(std::string_view text, size_t p, std::span<const std::string_view> names,
                                 bool boundary) {
    if (p > text.size()) return std::nullopt;
    if (boundary && p > 0 && is_word_char(text[p - 1])) return std::nullopt;
    const std::string_view rest = text.substr(p);
    for (std::string_view name : names) {
        if (rest.substr(0, name.size()) != name) continue;
        const std::string_view width = rest.substr(name.size(), 2);
        if (width != "32" && width != "64") continue;
        if (rest.substr(name.size() + 2, 4) != "(c, ") continue;
        return CallMatch{name, width == "32" ? 32u : 64u, name.size() + 6};
    }
    return std::nullopt;
}

std::vector<CondMatch> conds(std::string_view text) {
    std::vector<CondMatch> out;
    size_t p = text.find("COND_");
    while (p != std::string_view::npos) {
        if (p + 10 <= text.size() && is_upper(text[p + 5]) && is_upper(text[p + 6]) && text.substr(p + 7, 3) == "(c)") {
            out.push_back({std::string(text.substr(p + 5, 2)), p, 10});
            p = text.find("COND_", p + 10);
        } else {
            p = text.find("COND_", p + 1);
        }
    }
    return out;
}

job::Result<Effect> effect(std::string_view text) {
    bool touches = false;
    return effect(text, touches);
}

job::Result<Effect> effect(std::string_view text, bool& touches) {
    Effect e;
    touches = may_touch_flags(text);
    if (!touches) return e;
    const unsigned calls = flag_calls(text);
    const bool carry_set = (calls & kCarrySetBits) != 0;
    // Both context forms name "nzcv", whose rare "z" is quick to look for.
    const bool names_nzcv = has_nzcv(text);
    const bool nz_write = names_nzcv && contains(text, "c->nzcv = ");
    if (has_cond(text) || (calls & kCarryBits) != 0) {
        e.reads = true;
        if (carry_set || nz_write) {
            e.def = "nz";
            return e;
        }
    } else if (carry_set) {
        e.reads = true;
        e.def = "nz";
        return e;
    } else {
        e.reads = names_nzcv && contains(text, "(c->nzcv)");
        if (nz_write) {
            e.def = "nz";
            return e;
        }
    }
    if (!(calls & kSetBits)) return e;
    thread_local std::vector<Found> sets;
    scan(text, kSet, sets);
    if (sets.size() > 1) return job::fail(fmt::format("several flag definitions in one instruction: {}", text));
    if (sets.size() == 1) {
        std::string def(def_stem(sets[0].call.name));
        def += sets[0].call.width == 32 ? "32" : "64";
        e.def = std::move(def);
    }
    return e;
}

job::Result<Effect> site_effect(uint64_t site, const Insn& own, const std::vector<emit::Lifted>& alts, bool cave_site) {
    if (cave_site) {
        if (own.kind != InsnKind::op)
            return job::fail(fmt::format("{:#x}: a cave site over a {}", site, lifter::kind_name(own.kind)));
        return Effect{true, std::string("nz")};
    }
    std::vector<std::vector<const Insn*>> groups{{&own}};
    bool ends_in_call = own.kind == InsnKind::bl;
    for (const emit::Lifted& alt : alts) {
        if (alt.cave) continue;
        std::vector<const Insn*> g;
        for (const Insn& insn : alt.insns) g.push_back(&insn);
        if (!alt.insns.empty() && alt.insns.back().kind == InsnKind::bl) ends_in_call = true;
        groups.push_back(std::move(g));
    }
    std::vector<Effect> group_effects;
    for (const auto& g : groups) {
        Effect ge;
        int using_count = 0;
        for (const Insn* insn : g) {
            if (insn->kind != InsnKind::op && insn->kind != InsnKind::bcond) continue;
            auto e = effect(insn->kind == InsnKind::op ? std::string_view(insn->code)
                                                       : std::string_view(insn->cond ? *insn->cond : ""));
            if (!e) return e.take_error();
            if (!e->uses()) continue;
            ++using_count;
            ge = *e;
        }
        if (using_count > 1) return job::fail(fmt::format("{:#x}: several flag-using words in one alternative", site));
        group_effects.push_back(std::move(ge));
    }
    for (const Effect& ge : group_effects)
        if (ge.def != group_effects[0].def)
            return job::fail(fmt::format("{:#x}: the alternatives write different flags", site));
    Effect out;
    for (const Effect& ge : group_effects) out.reads = out.reads || ge.reads;
    out.def = group_effects[0].def;
    if (ends_in_call && out.uses()) return job::fail(fmt::format("{:#x}: a patched call that uses flags", site));
    return out;
}

bool plan_into(Plan& p, const std::vector<Effect>& effects, const emit::Graph& graph, const std::vector<bool>& exits,
               const std::vector<bool>& calls, size_t n, emit::Stats& stats) {
    if (std::none_of(effects.begin(), effects.end(), [](const Effect& e) { return e.uses(); })) return false;
    p.entry_needed = false;
    p.entry_reads = false;
    p.reads.assign(n + 1, std::nullopt);
    p.pack.assign(n + 1, false);
    p.exits.assign(n + 1, std::nullopt);

    // Forward propagation of the reaching definitions (as emit::propagate does it), without a
    // copy of the out-set per visit: a definition or a call gives a one-element set, any other
    // node passes its in-set on (which a self-loop finds already included).
    // The sets keep their storage from plan to plan of the thread.
    thread_local std::vector<DefSet> in;
    thread_local std::vector<uint8_t> reached;
    thread_local std::vector<size_t> stack;
    thread_local DefSet single(1), merged;
    if (in.size() < graph.size()) in.resize(graph.size());
    for (size_t k = 0; k < graph.size(); ++k) in[k].clear();
    reached.assign(graph.size(), 0);
    if (!graph.empty()) {
        in[0].assign(1, kEntry);
        reached[0] = 1;
        stack.assign(1, 0);
        while (!stack.empty()) {
            const size_t b = stack.back();
            stack.pop_back();
            const DefSet* out = &in[b];
            if (b < n && effects[b].def) {
                single[0] = b;
                out = &single;
            } else if (calls[b]) {
                single[0] = kAfterCall;
                out = &single;
            }
            for (size_t s : graph[b]) {
                if (!reached[s]) {
                    // First visit: the in-set is empty, the union is out.
                    reached[s] = 1;
                    in[s].assign(out->begin(), out->end());
                    stack.push_back(s);
                    continue;
                }
                if (std::includes(in[s].begin(), in[s].end(), out->begin(), out->end())) continue;
                merged.clear();
                std::set_union(in[s].begin(), in[s].end(), out->begin(), out->end(), std::back_inserter(merged));
                in[s].swap(merged);
                stack.push_back(s);
            }
        }
    }

    Former former{effects, p};
    int64_t after_call = 0, direct = 0, packed = 0, publishing = 0;
    for (size_t b = 0; b < n; ++b) {
        if (!effects[b].reads) continue;
        if (has(in[b], kAfterCall)) ++after_call;
        if (has(in[b], kEntry)) p.entry_reads = true;
        p.reads[b] = former.form(without_after_call(in[b]));
        ++(*p.reads[b] == "nz" ? packed : direct);
    }
    for (size_t e = 0; e <= n; ++e) {
        if (!exits[e]) continue;
        // An exit that defines flags itself (a patched site whose alternative defines them and
        // then branches out) leaves with its own definition, not with those reaching it.
        const uint64_t own = e;
        const std::span<const uint64_t> s =
            e < n && effects[e].def ? std::span<const uint64_t>(&own, 1) : without_after_call(in[e]);
        if (s.empty() || (s.size() == 1 && s[0] == kEntry)) continue;
        p.exits[e] = former.form(s);
        ++publishing;
    }
    stats.add("local_flag_functions", 1);
    stats.add("flag_reads_direct", direct);
    stats.add("flag_reads_packed", packed);
    stats.add("flag_entry_functions", p.entry_needed ? 1 : 0);
    stats.add("flag_entry_reads", p.entry_reads ? 1 : 0);
    stats.add("flag_reads_after_call", after_call);
    stats.add("flag_publishing_exits", publishing);
    return true;
}

namespace {

// The rewrite of a text that may touch the flags, whose effect is e, appended to dst. Each
// step reads the text so far and writes the next into the other of two buffers kept by the
// thread; steps whose helper calls the text lacks are left out (no step makes or removes a
// call another step looks for).
job::Status rewrite_touched(std::string& dst, const Plan* plan, size_t i, std::string_view text, const Effect& e) {
    thread_local std::string buf_a, buf_b;
    std::string* cur = &buf_a;
    std::string* next = &buf_b;
    cur->assign(text);
    auto flip = [&] { std::swap(cur, next); };
    // Rewrites every boundary-checked call of names in *cur: make(out, call) appends the
    // replacement of the call's opening "{name}{width}(c, ".
    auto calls_step = [&](std::span<const std::string_view> names, auto make) {
        thread_local std::vector<Found> found;
        scan(*cur, names, found);
        if (found.empty()) return;
        next->clear();
        size_t copied = 0;
        for (const Found& f : found) {
            next->append(*cur, copied, f.pos - copied);
            make(*next, f.call);
            copied = f.pos + f.call.length;
        }
        next->append(*cur, copied, std::string::npos);
        flip();
    };
    const unsigned calls = flag_calls(text);
    const std::optional<std::string>& r = plan->reads[i];
    if (r) {
        if (contains(*cur, "COND_")) {
            next->clear();
            size_t copied = 0;
            const std::string_view t(*cur);
            size_t p = t.find("COND_");
            while (p != std::string_view::npos) {
                if (p + 10 <= t.size() && is_upper(t[p + 5]) && is_upper(t[p + 6]) && t.substr(p + 7, 3) == "(c)") {
                    next->append(t, copied, p - copied);
                    *next += "fc_";
                    *next += *r;
                    *next += "(&F, CC_";
                    next->append(t, p + 5, 2);
                    next->push_back(')');
                    copied = p + 10;
                    p = t.find("COND_", p + 10);
                } else {
                    p = t.find("COND_", p + 1);
                }
            }
            if (copied > 0) {
                next->append(t, copied, std::string_view::npos);
                flip();
            }
        }
        if (calls & kCarrySetBits)
            calls_step(kCarrySet, [&](std::string& to, const CallMatch& c) {
                to += c.name;
                to += c.width == 32 ? "32" : "64";
                to += "f(&F, fc_";
                to += *r;
                to += "(&F, CC_CS), ";
            });
        if (calls & kCarryBits)
            calls_step(kCarry, [&](std::string& to, const CallMatch& c) {
                to += c.name;
                to += c.width == 32 ? "32" : "64";
                to += "f(fc_";
                to += *r;
                to += "(&F, CC_CS), ";
            });
        if (has_nzcv(*cur) && contains(*cur, "(c->nzcv)")) {
            std::string to = "(fnz_";
            to += *r;
            to += "(&F))";
            replace_all(*cur, "(c->nzcv)", to);
        }
    }
    std::string& out = *cur;
    if (e.def && *e.def == "nz") {
        replace_all(out, "c->nzcv = ", "F.nz = ");
        for (std::string_view name : {std::string_view("subs"), std::string_view("adds")}) {
            for (size_t at = out.find("(void)"); at != std::string::npos; at = out.find("(void)", at + 1)) {
                const std::array<std::string_view, 1> one{name};
                auto m = call_at(out, at + 6, one, false);
                if (!m) continue;
                out.replace(at, 6 + m->length, fmt::format("F.nz = nz_{}{}(", def_stem(name), m->width));
            }
        }
    } else if (e.def) {
        if (calls & kSetBits)
            calls_step(kSet, [&](std::string& to, const CallMatch& c) {
                to += 'f';
                to += def_stem(c.name);
                to += c.width == 32 ? "32" : "64";
                to += "(&F, ";
            });
        if (plan->pack[i]) {
            *cur += " F.nz = fnz_";
            *cur += *e.def;
            *cur += "(&F);";
        }
    }
    if (has_nzcv(*cur, true) || has_cond(*cur) || flag_calls(*cur) != 0)
        return job::fail(fmt::format("flag access left after the rewrite: {}", *cur));
    dst += *cur;
    return job::ok_status();
}

}  // namespace

job::Result<std::string> rewrite(bool local, const Plan* plan, size_t i, std::string_view text) {
    if (!local || !plan || !may_touch_flags(text)) return std::string(text);
    auto e = effect(text);
    if (!e) return e.take_error();
    std::string out;
    if (auto st = rewrite_touched(out, plan, i, text, *e); !st) return st.take_error();
    return out;
}

job::Status rewrite_append(std::string& out, bool local, const Plan* plan, size_t i, std::string_view text,
                           const Effect* known) {
    // Text whose known effect uses no flags comes out unchanged unless it names c->nzcv, which
    // the rewrite reports.
    if (!local || !plan || (known && !known->uses() && !has_nzcv(text, true)) || !may_touch_flags(text)) {
        out.append(text);
        return job::ok_status();
    }
    std::optional<Effect> computed;
    if (!known) {
        auto e = effect(text);
        if (!e) return e.take_error();
        computed = std::move(*e);
        known = &*computed;
    }
    return rewrite_touched(out, plan, i, text, *known);
}

}  // namespace flags
