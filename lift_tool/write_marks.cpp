#include "lift_tool/write_marks.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "lift_tool/store_blocks.h"
#include "lift_tool/text.h"

namespace emit {

namespace {

using lifter::Insn;
using lifter::InsnKind;

constexpr int64_t kSpanLimit = 4096;

constexpr std::array<std::string_view, 18> kStopWords{"ST",    "OVL_MARK", "__atomic", "rt_",      "goto", "return",
                                                      "c->pc", "asm",      "(c)",      "(c,",      "if ",  "if(",
                                                      "while", "for (",    "switch",   "MUSTTAIL", "&c->", "&F"};

constexpr std::array<std::string_view, 11> kAssignOps{
    "=", "+=", "-=", "|=", "&=", "^=", "*=", "/=", "%=", "<<=", ">>="};

// The 28 flag call patterns, which are blanked out before the stop words are looked for.
const std::vector<std::string>& flag_patterns() {
    static const std::vector<std::string> patterns = [] {
        std::vector<std::string> out;
        for (const char* name : {"adds", "subs", "adc", "sbc", "adcs", "sbcs", "logic"}) {
            out.push_back(fmt::format("{}32(c, ", name));
            out.push_back(fmt::format("{}64(c, ", name));
        }
        for (const char* cc : {"EQ", "NE", "CS", "CC", "MI", "PL", "VS", "VC", "HI", "LS", "GE", "LT", "GT", "LE"})
            out.push_back(fmt::format("COND_{}(c)", cc));
        return out;
    }();
    return patterns;
}

struct Store {
    StoreParts parts;
    int64_t bytes = 0;
};

std::optional<Store> store_of(const Insn& insn, bool patched) {
    if (insn.kind != InsnKind::op || patched) return std::nullopt;
    // Quick refusals of what store_parts refuses: a block starts with "{"; one ending in "(ea); }"
    // (a load) would have a value holding "(ea".
    const std::string& code = insn.code;
    if (code.empty() || code[0] != '{' || code.ends_with("(ea); }")) return std::nullopt;
    auto parts = store_parts(code);
    if (!parts) return std::nullopt;
    const int64_t bytes = static_cast<int64_t>(store_bytes(parts->kind).value_or(0));
    return Store{std::move(*parts), bytes};
}

// True when code writes or takes the address of reg ("c->x[base]").
bool touches_base(std::string_view code, std::string_view reg) {
    for (size_t at = code.find(reg); at != std::string_view::npos; at = code.find(reg, at + 1)) {
        if (at > 0 && code[at - 1] == '&') return true;
        size_t k = at + reg.size();
        while (k < code.size() && code[k] == ' ') ++k;
        const std::string_view after = code.substr(k);
        for (std::string_view op : kAssignOps) {
            if (after.substr(0, op.size()) != op) continue;
            if (op == "=" && after.size() > 1 && after[1] == '=') continue;
            return true;
        }
    }
    return false;
}

// The length of the flag call pattern at code[p], or 0.
size_t flag_pattern_at(std::string_view code, size_t p) {
    const char ch = code[p];
    if (ch != 'a' && ch != 's' && ch != 'l' && ch != 'C') return 0;
    for (const std::string& pat : flag_patterns())
        if (pat[0] == ch && code.compare(p, pat.size(), pat) == 0) return pat.size();
    return 0;
}

bool has_stop_word(std::string_view code) {
    // Blanking only removes text (and '~' is in no stop word), so code without any stop word
    // has none after it either.
    if (std::none_of(kStopWords.begin(), kStopWords.end(),
                     [&](std::string_view w) { return code.find(w) != std::string_view::npos; }))
        return false;
    thread_local std::string text;
    text.clear();
    text.reserve(code.size());
    for (size_t p = 0; p < code.size();) {
        if (const size_t skip = flag_pattern_at(code, p)) {
            text.push_back('~');
            p += skip;
        } else {
            text.push_back(code[p++]);
        }
    }
    for (std::string_view w : kStopWords)
        if (text.find(w) != std::string::npos) return true;
    return false;
}

std::string rewritten(const Store& s, const std::string& code, bool last, uint32_t base, int64_t lo, int64_t hi) {
    std::string out = code.substr(0, code.find("; ") + 2);
    if (s.parts.kind.rfind("STP", 0) == 0) {
        const std::string width = s.parts.kind.substr(3);
        const unsigned w = static_cast<unsigned>(std::stoul(width));
        const size_t comma = s.parts.value.find(", ");
        const std::string v1 = s.parts.value.substr(0, comma);
        const std::string v2 = comma == std::string::npos ? std::string() : s.parts.value.substr(comma + 2);
        out += fmt::format("STS{}(ea, {}); STS{}(ea + {}, {});", w, v1, w, w / 8, v2);
    } else {
        out += fmt::format("STS{}(ea, {});", s.parts.kind.substr(2), s.parts.value);
    }
    if (last) {
        const std::string base_expr = lo >= 0 ? fmt::format("c->x[{}] + {}", base, lo)
                                              : fmt::format("c->x[{}] - {}", base, -static_cast<uint64_t>(lo));
        out += fmt::format(" OVL_MARK({}, {}); }}", base_expr, hi - lo);
    } else {
        out += " }";
    }
    return out;
}

}  // namespace

void shared_mark_runs(std::vector<Insn>& insns, const std::vector<bool>& patched, Stats& stats) {
    const size_t n = insns.size();
    size_t i = 0;
    while (i < n) {
        auto first = store_of(insns[i], patched[i]);
        if (!first) {
            ++i;
            continue;
        }
        const uint32_t base = first->parts.base;
        std::string base_reg = "c->x[";
        job::append_dec(base_reg, base);
        base_reg += ']';
        // Offsets come from 64-bit literals; keep the span arithmetic away from overflow.
        auto end_of = [](const Store& s) {
            return s.parts.offset > INT64_MAX - s.bytes ? INT64_MAX : s.parts.offset + s.bytes;
        };
        int64_t lo = first->parts.offset;
        int64_t hi = end_of(*first);
        std::vector<std::pair<size_t, Store>> run;
        run.emplace_back(i, std::move(*first));
        for (size_t j = i + 1; j < n; ++j) {
            const Insn& insn = insns[j];
            if (insn.kind != InsnKind::op || patched[j]) break;
            if (auto s = store_of(insn, false)) {
                if (s->parts.base != base) break;
                const int64_t lo2 = std::min(lo, s->parts.offset);
                const int64_t hi2 = std::max(hi, end_of(*s));
                if (static_cast<uint64_t>(hi2) - static_cast<uint64_t>(lo2) > uint64_t(kSpanLimit)) break;
                lo = lo2;
                hi = hi2;
                run.emplace_back(j, std::move(*s));
                continue;
            }
            if (touches_base(insn.code, base_reg) || has_stop_word(insn.code)) break;
        }
        if (run.size() >= 2) {
            for (size_t k = 0; k < run.size(); ++k) {
                auto& [index, store] = run[k];
                insns[index].code = rewritten(store, insns[index].code, k + 1 == run.size(), base, lo, hi);
            }
            stats.add("shared_mark_runs", 1);
            stats.add("shared_mark_stores", static_cast<int64_t>(run.size()));
        }
        i = run.back().first + 1;
    }
}

}  // namespace emit
