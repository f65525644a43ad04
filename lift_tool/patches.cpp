// Patch alternatives and code caves: lifting and checking what may stand at a patched site.

#include <set>

#include <fmt/format.h>

#include "lift_tool/emitter.h"
#include "lifter/lifter.h"

namespace emit {

namespace {

using lifter::Insn;
using lifter::InsnKind;

// The kinds other than op that a replacement may hold, and only as its last word.
bool may_end_replacement(InsnKind k) {
    return k == InsnKind::b || k == InsnKind::bcond || k == InsnKind::bl || k == InsnKind::ret;
}

}  // namespace

// Gives one Lifted per alternative, in the order of the patch list, or an empty list for an
// unpatched site. One bad alternative fails the whole site.
job::Result<std::vector<Lifted>> Emitter::replacements(uint64_t site) const {
    std::vector<Lifted> out;
    auto it = module.patches.find(site);
    if (it == module.patches.end()) return out;
    std::set<size_t> cave_sets;
    for (const auto& [set, alt] : it->second) {
        Lifted lifted;
        lifted.cave = alt.cave;
        if (!alt.cave) {
            for (uint32_t word : alt.words) {
                // Each word is lifted at site itself, not at site + 4k, since all of them stand in
                // for the one instruction there; relative targets are thus counted from site.
                auto r = lifter::Lifter::lift(word, site);
                if (!r) return job::fail(r.error());
                lifted.insns.push_back(r.value());
            }
            for (size_t k = 0; k < lifted.insns.size(); ++k) {
                const InsnKind kind = lifted.insns[k].kind;
                // "op, op, b" passes; "b, op" fails at k = 0 because the b is not last.
                if (kind == InsnKind::op || (k + 1 == lifted.insns.size() && may_end_replacement(kind))) continue;
                return job::fail(
                    fmt::format("{:#x}: replacement word {:08x} is a {}", site, alt.words[k], lifter::kind_name(kind)));
            }
            out.push_back(std::move(lifted));
            continue;
        }
        const uint64_t cave = *alt.cave;
        if (alt.words.empty()) return job::fail(fmt::format("{:#x}: the cave at {:#x} has no words", site, cave));
        // Cave labels are named after site, set and address: one cave per set and site.
        if (!cave_sets.insert(set).second)
            return job::fail(fmt::format("{:#x}: two caves for patch set {}", site, set));
        for (size_t k = 0; k < alt.words.size(); ++k) {
            // Cave words have addresses of their own: in a cave at 0x2000 the third is lifted at
            // 0x2008.
            auto r = lifter::Lifter::lift(alt.words[k], cave + 4 * k);
            if (!r) return job::fail(r.error());
            lifted.insns.push_back(r.value());
        }
        for (size_t k = 0; k < lifted.insns.size(); ++k) {
            const InsnKind kind = lifted.insns[k].kind;
            if (kind == InsnKind::blr || kind == InsnKind::br || kind == InsnKind::trap)
                return job::fail(fmt::format("{:#x}: cave word {:08x} at {:#x} is a {}", site, alt.words[k],
                                             cave + 4 * k, lifter::kind_name(kind)));
        }
        // A cave must not run on past its last word; bl and bcond can both continue there, so they
        // do not count as an end. back() is valid because an empty cave was refused above.
        const InsnKind last = lifted.insns.back().kind;
        if (last != InsnKind::b && last != InsnKind::ret)
            return job::fail(fmt::format("{:#x}: the cave at {:#x} does not end in a b or a ret", site, cave));
        out.push_back(std::move(lifted));
    }
    return out;
}

// One cave among the alternatives is enough, whichever patch set it belongs to.
bool Emitter::cave_site(uint64_t site) const {
    auto it = module.patches.find(site);
    if (it == module.patches.end()) return false;
    for (const auto& entry : it->second)
        if (entry.second.cave) return true;
    return false;
}

}  // namespace emit
