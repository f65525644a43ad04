/*
 * Builds the successor lists of a function's instructions, one list per instruction plus an empty
 * one for the position past the end. flow_into fills each list from the instruction itself through
 * successors, then adds the edges of the patch alternatives at that address, so a patched site
 * carries the union of the ways control can go on. flow does the same into a new graph.
 */
#include "lift_tool/succ_graph.h"

#include "lift_tool/emitter.h"

namespace emit {

using lifter::Insn;
using lifter::InsnKind;

void successors(const Insn& insn, size_t i, uint64_t address, Range range, const TableMap& tables,
                std::vector<size_t>& out) {
    switch (insn.kind) {
    case InsnKind::op:
    case InsnKind::bl:
    case InsnKind::blr: out.push_back(i + 1); break;
    case InsnKind::b:
        // A branch out of the function adds no edge.
        if (range.holds(direct_target(insn))) out.push_back(range.index(direct_target(insn)));
        break;
    case InsnKind::bcond:
        if (range.holds(direct_target(insn))) out.push_back(range.index(direct_target(insn)));
        out.push_back(i + 1);
        break;
    case InsnKind::br:
        if (auto it = tables.find(address); it != tables.end() && it->second.kind == Table::Resolved)
            for (uint64_t t : it->second.targets)
                if (range.holds(t)) out.push_back(range.index(t));
        break;
    case InsnKind::ret:
    case InsnKind::trap: break;
    }
}

Graph Emitter::flow(const std::vector<Insn>& insns, Range range, const TableMap& tables, const SiteAlts& alts) const {
    Graph graph;
    flow_into(graph, insns, range, tables, alts);
    return graph;
}

void Emitter::flow_into(Graph& graph, const std::vector<Insn>& insns, Range range, const TableMap& tables,
                        const SiteAlts& alts) const {
    const size_t n = insns.size();
    // Lists beyond n + 1 wait in spare for a longer function.
    thread_local Graph spare;
    // Surplus lists are moved aside rather than freed, which keeps their capacity: with n = 4, a
    // graph of 10 lists keeps 5 and gives 5 to spare.
    while (graph.size() > n + 1) {
        spare.push_back(std::move(graph.back()));
        graph.pop_back();
    }
    for (auto& succ : graph) succ.clear();
    while (graph.size() < n + 1) {
        if (spare.empty()) {
            graph.emplace_back();
            continue;
        }
        graph.push_back(std::move(spare.back()));
        spare.pop_back();
        // A list taken from spare still holds the edges of an earlier function.
        graph.back().clear();
    }
    for (size_t i = 0; i < n; ++i) {
        const uint64_t a = range.start + 4 * i;
        successors(insns[i], i, a, range, tables, graph[i]);
        auto site = alts.find(a);
        if (site == alts.end()) continue;
        for (const Lifted& alt : site->second) {
            if (!alt.cave) {
                // An empty alternative does nothing: control goes on to the next instruction.
                if (alt.insns.empty())
                    graph[i].push_back(i + 1);
                else
                    successors(alt.insns.back(), i, a, range, tables, graph[i]);
                continue;
            }
            const uint64_t cave = *alt.cave;
            const Range cave_range{cave, cave + 4 * alt.insns.size()};
            for (const Insn& insn : alt.insns) {
                // Only branches that leave the cave for an instruction of the function count: with
                // 3 instructions at 0x9000, a b to 0x9008 stays inside, while one to range.start +
                // 8 adds node 2.
                if (insn.kind != InsnKind::b && insn.kind != InsnKind::bcond) continue;
                const uint64_t t = direct_target(insn);
                if (!cave_range.contains(t) && range.holds(t)) graph[i].push_back(range.index(t));
            }
        }
    }
}

}  // namespace emit
