#include "lift_tool/write_marks.h"

#include <algorithm>
#include <array>
#include <cstring>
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

// The flag call patterns: their "(c, " and "(c)" are no stop word (see stop_word_at).
const std::vector<std::string> kFlagPatterns = [] {
    std::vector<std::string> out;
    for (const char* name : {"adds", "subs", "adc", "sbc", "adcs", "sbcs", "logic"}) {
        out.push_back(fmt::format("{}32(c, ", name));
        out.push_back(fmt::format("{}64(c, ", name));
    }
    for (const char* cc : {"EQ", "NE", "CS", "CC", "MI", "PL", "VS", "VC", "HI", "LS", "GE", "LT", "GT", "LE"})
        out.push_back(fmt::format("COND_{}(c)", cc));
    return out;
}();

// The first characters of the stop words of stop_word_at.
constexpr std::string_view kStopStarts = "SO_rgcai(wfsM&";

// Per character: 1, some flag pattern starts with it; 2, some stop word does; 4, the base access
// "c->x[" does.
const std::array<uint8_t, 256> kStarts = [] {
    std::array<uint8_t, 256> out{};
    for (const std::string& pat : kFlagPatterns) out[static_cast<unsigned char>(pat[0])] |= 1;
    for (char ch : kStopStarts) out[static_cast<unsigned char>(ch)] |= 2;
    out[static_cast<unsigned char>('c')] |= 4;
    return out;
}();

// True when one of the words that end a run (a store, a mark, a call, a branch, a barrier, an
// address of the context, ...) starts at s[p]: "ST", "OVL_MARK", "__atomic", "rt_", "goto",
// "return", "c->pc", "asm", "(c)", "(c,", "if ", "if(", "while", "for (", "switch", "MUSTTAIL",
// "&c->" or "&F". They are looked for outside the flag calls, as if each of those were one
// blank: no flag call starts inside a stop word, nor where one starts.
bool stop_word_at(const char* s, size_t n, size_t p) {
    const size_t left = n - p;
    auto is = [&](const char* w, size_t size) { return left >= size && std::memcmp(s + p, w, size) == 0; };
    switch (s[p]) {
    case 'S': return is("ST", 2);
    case 'O': return is("OVL_MARK", 8);
    case '_': return is("__atomic", 8);
    case 'r': return is("rt_", 3) || is("return", 6);
    case 'g': return is("goto", 4);
    case 'c': return is("c->pc", 5);
    case 'a': return is("asm", 3);
    case '(': return is("(c)", 3) || is("(c,", 3);
    case 'i': return is("if ", 3) || is("if(", 3);
    case 'w': return is("while", 5);
    case 'f': return is("for (", 5);
    case 's': return is("switch", 6);
    case 'M': return is("MUSTTAIL", 8);
    case '&': return is("&c->", 4) || is("&F", 2);
    default: return false;
    }
}

struct Store {
    StoreView parts;
    int64_t bytes = 0;
};

std::optional<Store> store_of(const Insn& insn, bool patched) {
    if (insn.kind != InsnKind::op || patched) return std::nullopt;
    // Quick refusals of what store_view refuses: a block starts with "{"; one ending in "(ea); }"
    // (a load) would have a value holding "(ea".
    const std::string& code = insn.code;
    if (code.empty() || code[0] != '{' || code.ends_with("(ea); }")) return std::nullopt;
    auto parts = store_view(code);
    if (!parts) return std::nullopt;
    const int64_t bytes = static_cast<int64_t>(store_bytes(parts->kind).value_or(0));
    return Store{*parts, bytes};
}

// The length of the flag call pattern at s[p], or 0.
size_t flag_pattern_at(std::string_view code, size_t p) {
    const char ch = code[p];
    for (const std::string& pat : kFlagPatterns)
        if (pat[0] == ch && code.compare(p, pat.size(), pat) == 0) return pat.size();
    return 0;
}

// True when the assignment operator "=" (not "=="), "+=", ..., "<<=" or ">>=" starts after.
bool assigns(std::string_view after) {
    if (after.empty()) return false;
    switch (after[0]) {
    case '=': return after.size() < 2 || after[1] != '=';
    case '+':
    case '-':
    case '|':
    case '&':
    case '^':
    case '*':
    case '/':
    case '%': return after.size() >= 2 && after[1] == '=';
    case '<':
    case '>': return after.size() >= 3 && after[1] == after[0] && after[2] == '=';
    default: return false;
    }
}

// True when code ends a run off base: it writes or takes the address of the base register
// ("c->x[base]"), or holds a stop word; in one pass.
bool ends_run(std::string_view code, uint32_t base) {
    const char* s = code.data();
    const size_t n = code.size();
    for (size_t p = 0; p < n;) {
        const uint8_t starts = kStarts[static_cast<unsigned char>(s[p])];
        if (starts == 0) {
            ++p;
            continue;
        }
        if (starts & 4) {
            // "c->x[" base "]" (the base has no leading zeros)
            if (p + 5 < n && std::memcmp(s + p, "c->x[", 5) == 0) {
                size_t k = p + 5;
                uint64_t num = 0;
                while (k < n && k < p + 16 && s[k] >= '0' && s[k] <= '9') num = num * 10 + uint64_t(s[k++] - '0');
                if (k < n && s[k] == ']' && k > p + 5 && num == base && (s[p + 5] != '0' || k == p + 6)) {
                    if (p > 0 && s[p - 1] == '&') return true;
                    size_t j = k + 1;
                    while (j < n && s[j] == ' ') ++j;
                    if (assigns(code.substr(j))) return true;
                }
            }
        }
        if (starts & 1) {
            if (const size_t skip = flag_pattern_at(code, p)) {
                p += skip;
                continue;
            }
        }
        if ((starts & 2) && stop_word_at(s, n, p)) return true;
        ++p;
    }
    return false;
}

void append_int(std::string& out, int64_t v) {
    if (v < 0) {
        out += '-';
        job::append_dec(out, -static_cast<uint64_t>(v));
    } else {
        job::append_dec(out, static_cast<uint64_t>(v));
    }
}

std::string rewritten(const Store& s, const std::string& code, bool last, uint32_t base, int64_t lo, int64_t hi) {
    std::string out;
    out.reserve(code.size() + 48);
    out.append(code, 0, code.find("; ") + 2);
    const std::string_view kind = s.parts.kind;
    if (kind.starts_with("STP")) {
        const std::string_view width = kind.substr(3);
        const std::string_view value = s.parts.value;
        const size_t comma = value.find(", ");
        const std::string_view v1 = value.substr(0, comma);
        const std::string_view v2 = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 2);
        unsigned w = 0;
        for (char ch : width) w = w * 10 + unsigned(ch - '0');
        out += "STS";
        out += width;
        out += "(ea, ";
        out += v1;
        out += "); STS";
        out += width;
        out += "(ea + ";
        job::append_dec(out, w / 8);
        out += ", ";
        out += v2;
        out += ");";
    } else {
        out += "STS";
        out += kind.substr(2);
        out += "(ea, ";
        out += s.parts.value;
        out += ");";
    }
    if (last) {
        out += " OVL_MARK(c->x[";
        job::append_dec(out, base);
        if (lo >= 0) {
            out += "] + ";
            job::append_dec(out, static_cast<uint64_t>(lo));
        } else {
            out += "] - ";
            job::append_dec(out, -static_cast<uint64_t>(lo));
        }
        out += ", ";
        append_int(out, hi - lo);
        out += "); }";
    } else {
        out += " }";
    }
    return out;
}

}  // namespace

void shared_mark_runs(std::vector<Insn>& insns, const std::vector<bool>& patched, Stats& stats) {
    const size_t n = insns.size();
    thread_local std::vector<std::pair<size_t, Store>> run;
    size_t i = 0;
    while (i < n) {
        auto first = store_of(insns[i], patched[i]);
        if (!first) {
            ++i;
            continue;
        }
        const uint32_t base = first->parts.base;
        // Offsets come from 64-bit literals; keep the span arithmetic away from overflow.
        auto end_of = [](const Store& s) {
            return s.parts.offset > INT64_MAX - s.bytes ? INT64_MAX : s.parts.offset + s.bytes;
        };
        int64_t lo = first->parts.offset;
        int64_t hi = end_of(*first);
        run.clear();
        run.emplace_back(i, *first);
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
                run.emplace_back(j, *s);
                continue;
            }
            if (ends_run(insn.code, base)) break;
        }
        const size_t next = run.back().first + 1;
        if (run.size() >= 2) {
            // The views of a store point into its own code, which is replaced last.
            for (size_t k = 0; k < run.size(); ++k) {
                auto& [index, store] = run[k];
                std::string code = rewritten(store, insns[index].code, k + 1 == run.size(), base, lo, hi);
                insns[index].code = std::move(code);
            }
            stats.add("shared_mark_runs", 1);
            stats.add("shared_mark_stores", static_cast<int64_t>(run.size()));
        }
        i = next;
    }
}

}  // namespace emit
