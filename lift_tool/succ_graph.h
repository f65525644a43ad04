#pragma once
// The successor graph of a function's instructions and the forward propagation that the flag
// and register plans run over it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "lifter/insn.h"

namespace emit {

// The address range [start, end) of the function being emitted.
struct Range {
    uint64_t start = 0;
    uint64_t end = 0;

    bool contains(uint64_t a) const { return start <= a && a < end; }
    // An instruction address of the function: a multiple of four from start and below the
    // last whole word of the range. Only these have labels, so only these are branched to
    // with a goto.
    bool holds(uint64_t a) const { return contains(a) && (a - start) % 4 == 0 && (a - start) / 4 < (end - start) / 4; }
    size_t index(uint64_t a) const { return static_cast<size_t>((a - start) / 4); }
};

// The jump table of a br site: its resolved targets, or every label of the function.
struct Table {
    enum Kind : uint8_t { Resolved, AllLabels };
    Kind kind = Resolved;
    std::vector<uint64_t> targets;  // Resolved only, in table order
};
using TableMap = std::map<uint64_t, Table>;

// One patch alternative, lifted: replacement instructions decoded at the site, or the cave's
// instructions (cave set) with the first at the cave address.
struct Lifted {
    std::vector<lifter::Insn> insns;
    std::optional<uint64_t> cave;
};
using SiteAlts = std::map<uint64_t, std::vector<Lifted>>;

// Successor lists of nodes 0..n (node n: past the last instruction, no successors).
using Graph = std::vector<std::vector<size_t>>;

// The direct target of a b, bcond or bl, 0 when it has none.
inline uint64_t direct_target(const lifter::Insn& insn) {
    return insn.target.kind == lifter::InsnTarget::Direct ? insn.target.addr : 0;
}

// Successors of one instruction standing at index i (the rule the graph and patched sites share).
void successors(const lifter::Insn& insn, size_t i, uint64_t address, Range range, const TableMap& tables,
                std::vector<size_t>& out);

// Forward propagation: node 0 starts with start; at each node out = transfer(node, in), and
// every successor's in-set grows by out until nothing changes. Returns the in-sets; reached[k]
// tells whether node k was reached. Set needs merge(into, from) and subset(a, b) (a within b).
template <class Set, class Transfer, class Merge, class Subset>
std::vector<Set> propagate(const Graph& graph, Set start, Transfer transfer, Merge merge, Subset subset,
                           std::vector<bool>& reached) {
    std::vector<Set> in(graph.size());
    reached.assign(graph.size(), false);
    if (graph.empty()) return in;
    in[0] = std::move(start);
    reached[0] = true;
    std::vector<size_t> stack{0};
    while (!stack.empty()) {
        const size_t b = stack.back();
        stack.pop_back();
        const Set out = transfer(b, in[b]);
        for (size_t s : graph[b]) {
            if (reached[s] && subset(out, in[s])) continue;
            reached[s] = true;
            merge(in[s], out);
            stack.push_back(s);
        }
    }
    return in;
}

}  // namespace emit
