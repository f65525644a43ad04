// Whether a callee may read the temporary registers x9..x15 before writing them, so that a
// call to it must store them back first.
//
// One question about a callee is one walk over it and, through tail branches and fall-through,
// over the functions it continues into. Answers found inside a walk hold only for that walk
// (they may rest on an analysis still in progress, or be cut off by the depth limit), so only
// the answer of the whole walk is remembered: each remembered answer is a function of the
// module and the callee alone, whatever the worker asked before.

#include <algorithm>
#include <array>
#include <optional>

#include "lift_tool/emitter.h"
#include "lift_tool/reg_plan.h"

namespace emit {

namespace {

using lifter::Insn;
using lifter::InsnKind;

constexpr regs::RegSet kTemps = 0x7f << 9;
constexpr unsigned kDepthLimit = 9;
constexpr uint64_t kMaxBytes = 80000;

// Accesses per register in text.
std::array<unsigned, 32> references(std::string_view text) {
    std::array<unsigned, 32> count{};
    for (size_t p = text.find("c->"); p < text.size(); p = text.find("c->", p)) {
        if (auto m = regs::reg_at(text, p)) {
            ++count[m->reg];
            p += m->length;
        } else {
            ++p;
        }
    }
    return count;
}

regs::RegSet referenced(std::string_view text) {
    const auto count = references(text);
    regs::RegSet out = 0;
    for (unsigned r = 0; r < 32; ++r)
        if (count[r] > 0) out |= regs::RegSet{1} << r;
    return out;
}

}  // namespace

// Answers of the analyses of one walk: false while an analysis is in progress.
struct Emitter::TempsWalk {
    std::map<uint64_t, bool> seen;
};

bool Emitter::reads_temps(uint64_t callee) {
    if (auto it = temps_memo.find(callee); it != temps_memo.end()) return it->second;
    TempsWalk walk;
    const bool answer = temps_walk(callee, 0, walk);
    temps_memo.emplace(callee, answer);
    return answer;
}

const Emitter::TempsUse& Emitter::temps_use(uint64_t address) {
    const size_t k = static_cast<size_t>((address - module.base) / 4);
    const uint32_t word = module.image[k];
    const size_t blocks = (module.image.size() + kTempsBlock - 1) / kTempsBlock;
    if (temps_uses.size() != blocks) {
        temps_uses.clear();
        temps_uses.resize(blocks);
    }
    std::unique_ptr<TempsUse[]>& block = temps_uses[k / kTempsBlock];
    if (!block) block = std::make_unique<TempsUse[]>(kTempsBlock);
    TempsUse& use = block[k % kTempsBlock];
    if (use.filled && use.word == word) return use;
    thread_local Insn insn;  // assigned from lift to lift
    lift_into(insn, address);
    use = TempsUse{};
    use.filled = true;
    use.word = word;
    use.kind = insn.kind;
    use.direct = insn.target.kind == lifter::InsnTarget::Direct;
    use.target = direct_target(insn);
    switch (insn.kind) {
    case InsnKind::op:
    case InsnKind::bcond: {
        std::array<unsigned, 32> count{};
        const regs::RegSet w = regs::count_accesses(insn.code, count);
        if (insn.cond) regs::count_accesses(*insn.cond, count);
        use.written = insn.kind == InsnKind::op ? w : 0;
        for (unsigned r = 0; r < 32; ++r)
            if (count[r] > ((use.written >> r & 1) ? 1u : 0u)) use.early |= regs::RegSet{1} << r;
        break;
    }
    case InsnKind::blr:
    case InsnKind::br: use.early = referenced(insn.target.reg); break;
    default: break;
    }
    return use;
}

bool Emitter::temps_walk(uint64_t callee, unsigned depth, TempsWalk& walk) {
    if (auto it = walk.seen.find(callee); it != walk.seen.end()) return it->second;
    if (depth >= kDepthLimit) return true;
    walk.seen[callee] = false;
    auto next = std::upper_bound(module.start_list.begin(), module.start_list.end(), callee);
    const uint64_t end = next == module.start_list.end() ? module.end : *next;
    const uint64_t n = (end - callee) / 4;
    if (end - callee > kMaxBytes || (n > 0 && (!in_image(callee) || !in_image(callee + 4 * (n - 1))))) {
        walk.seen[callee] = true;
        return true;
    }
    const Range range{callee, end};

    constexpr int kNone = -1;
    std::vector<int64_t> sets(n + 1, kNone);
    std::vector<size_t> stack{0};
    std::vector<size_t> succ;
    sets[0] = kTemps;
    bool answer = false;
    // Continuing into another function with temporaries unwritten: true when it is no known
    // function or may read them.
    auto continues_into = [&](uint64_t t) { return !module.starts.count(t) || temps_walk(t, depth + 1, walk); };
    while (!stack.empty() && !answer) {
        const size_t i = stack.back();
        stack.pop_back();
        regs::RegSet cur = static_cast<regs::RegSet>(sets[i]);
        succ.clear();
        if (i == n) {
            if (cur != 0) answer = end >= module.end || temps_walk(end, depth + 1, walk);
            continue;
        }
        const uint64_t a = callee + 4 * i;
        if (module.patches.count(a)) {
            answer = true;
            break;
        }
        const TempsUse& use = temps_use(a);
        switch (use.kind) {
        case InsnKind::op:
        case InsnKind::bcond: {
            if (cur & use.early) answer = true;
            cur &= ~use.written;
            succ.push_back(i + 1);
            if (use.kind == InsnKind::bcond && use.direct) {
                const uint64_t t = use.target;
                if (range.contains(t))
                    succ.push_back(range.index(t));
                else if (cur != 0 && !answer)
                    answer = continues_into(t);
            }
            break;
        }
        case InsnKind::b: {
            const uint64_t t = use.target;
            if (range.contains(t))
                succ.push_back(range.index(t));
            else if (cur != 0)
                answer = continues_into(t);
            break;
        }
        case InsnKind::blr:
            if (cur & use.early) answer = true;
            cur = 0;
            succ.push_back(i + 1);
            break;
        case InsnKind::bl:
            cur = 0;
            succ.push_back(i + 1);
            break;
        case InsnKind::br: {
            if (cur & use.early) {
                answer = true;
                break;
            }
            auto table = module.resolved.find(a);
            if (table == module.resolved.end() || table->second.empty()) {
                // Dispatched at run time to code we cannot see.
                answer = cur != 0;
                break;
            }
            for (uint64_t t : table->second) {
                if (!range.contains(t)) {
                    answer = true;
                    break;
                }
                succ.push_back(range.index(t));
            }
            break;
        }
        case InsnKind::ret: break;
        case InsnKind::trap: answer = true; break;
        }
        if (answer) break;
        for (size_t s : succ) {
            if (sets[s] == kNone) {
                sets[s] = cur;
                stack.push_back(s);
            } else if ((cur & ~static_cast<regs::RegSet>(sets[s])) != 0) {
                sets[s] |= cur;
                stack.push_back(s);
            }
        }
    }
    walk.seen[callee] = answer;
    if (depth == 0) stats.add("temps_read_functions", answer ? 1 : 0);
    return answer;
}

}  // namespace emit
