#include "shader/translator/Translation/Ssa.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include "shader/common/Prefetch.h"
#include "shader/translator/IntermediateRepresentation/OperandHelper.h"
#include "shader/translator/IntermediateRepresentation/Operation.h"
#include "shader/translator/IntermediateRepresentation/PhiNode.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::Translation::Ssa {

namespace IR = IntermediateRepresentation;
using Decoders::Register;
using Decoders::RegisterType;
using IR::BasicBlock;
using IR::Operand;
using IR::OperandType;
using IR::Operation;
using IR::PhiNode;

namespace {

struct KeyRange {
    RegisterType Type;
    int First;
    int Count;
};

// In key order.
constexpr KeyRange KeyRanges[] = {
    {RegisterType::General, 0, 255},         {RegisterType::Predicate, 255, 7},        {RegisterType::Flag, 262, 4},
    {RegisterType::UniformGeneral, 266, 63}, {RegisterType::UniformPredicate, 329, 7}, {RegisterType::Shadow, 336, 256},
};

// Per block: the registers that need a phi, and where its own definitions sit (sorted by key) in
// one array shared by all blocks.
struct DefMap {
    static constexpr std::size_t Words = (RegisterKeyCount + 63) / 64;
    std::array<std::uint64_t, Words> Phis{};
    std::uint32_t LocalBegin = 0;
    std::uint32_t LocalEnd = 0;

    bool AddPhi(int key) {
        std::uint64_t& word = Phis[static_cast<std::size_t>(key) / 64];
        const std::uint64_t bit = std::uint64_t{1} << (static_cast<unsigned>(key) % 64);
        if ((word & bit) != 0) {
            return false;
        }
        word |= bit;
        return true;
    }
    bool HasPhi(int key) const {
        return ((Phis[static_cast<std::size_t>(key) / 64] >> (static_cast<unsigned>(key) % 64)) & 1) != 0;
    }
    // Calls visit(key) for every key that needs a phi, in key order.
    template <class Visit>
    void ForEachPhi(Visit&& visit) const {
        for (std::size_t w = 0; w < Words; w++) {
            for (std::uint64_t bits = Phis[w]; bits != 0; bits &= bits - 1) {
                visit(static_cast<int>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits))));
            }
        }
    }
};

// Definitions made in the block being visited, cleared per block.
class LocalDefMap {
public:
    Operand* Get(int key) const { return operands_[static_cast<std::size_t>(key)]; }
    void Add(int key, Operand* operand) {
        Operand*& slot = operands_[static_cast<std::size_t>(key)];
        if (slot == nullptr) {
            keys_[count_++] = key;
        }
        slot = operand;
    }
    void Clear() {
        for (int i = 0; i < count_; i++) {
            operands_[static_cast<std::size_t>(keys_[static_cast<std::size_t>(i)])] = nullptr;
        }
        count_ = 0;
    }
    int Count() const { return count_; }
    int KeyAt(int i) const { return keys_[static_cast<std::size_t>(i)]; }

private:
    std::array<Operand*, RegisterKeyCount> operands_{};
    std::array<int, RegisterKeyCount> keys_{};
    int count_ = 0;
};

// For every register key, the nearest block up the dominator chain (the block itself included)
// that defines the key or needs a phi for it. Those blocks are known once every block was renamed
// locally and never change after, so the answer is fixed: numbered in dominator-tree preorder,
// each block's subtree is a range of numbers, the ranges of one key's blocks nest, and they cut
// the numbers into runs that share the innermost block. A lookup is a binary search among the
// key's runs, in arrays laid out key by key.
class DefiningDominators {
public:
    static constexpr std::uint32_t None = ~std::uint32_t{0};

    // A block that defines a key or needs a phi for it, and its definition (none until a phi is
    // made for it).
    struct Definer {
        std::uint32_t Block;
        Operand* Definition;
    };

    // parents[i]: the index of block i's immediate dominator, None for a root.
    void Build(std::span<const std::uint32_t> parents, std::span<const DefMap> defMaps,
               std::span<const std::pair<int, Operand*>> localDefinitions) {
        Number(parents);
        const std::size_t count = parents.size();

        // Definers key by key, each key's in preorder: gathered in one walk, then sorted by key.
        struct KeyedDefiner {
            int Key;
            Definer Value;
        };
        std::vector<KeyedDefiner> gathered;
        gathered.reserve(localDefinitions.size() * 2);
        std::vector<std::uint32_t> definerBegin(RegisterKeyCount + 1, 0);
        ForEachDefiner(defMaps, localDefinitions, [&](std::uint32_t block, int key, Operand* definition) {
            gathered.push_back(KeyedDefiner{key, Definer{block, definition}});
            definerBegin[static_cast<std::size_t>(key) + 1]++;
        });
        for (std::size_t key = 0; key < RegisterKeyCount; key++) {
            definerBegin[key + 1] += definerBegin[key];
        }
        definers_.resize(gathered.size());
        {
            std::vector<std::uint32_t> fill(definerBegin.begin(), definerBegin.end() - 1);
            for (const KeyedDefiner& entry : gathered) {
                definers_[fill[static_cast<std::size_t>(entry.Key)]++] = entry.Value;
            }
        }

        // Runs: each starts at a preorder number and belongs to the innermost definer whose
        // subtree holds it (None outside all of them). At most two per definer and key.
        runBegin_.assign(RegisterKeyCount + 1, 0);
        runStarts_.clear();
        runOwners_.clear();
        runStarts_.reserve(definers_.size() * 2 + RegisterKeyCount);
        runOwners_.reserve(definers_.size() * 2 + RegisterKeyCount);
        std::vector<std::uint32_t> open;
        for (std::size_t key = 0; key < RegisterKeyCount; key++) {
            const std::size_t first = runStarts_.size();
            auto addRun = [&](std::uint32_t start, std::uint32_t owner) {
                if (runStarts_.size() > first && runStarts_.back() == start) {
                    runOwners_.back() = owner;
                } else {
                    runStarts_.push_back(start);
                    runOwners_.push_back(owner);
                }
            };
            auto closeUpTo = [&](std::uint32_t position) {
                while (!open.empty() && End(open.back()) <= position) {
                    const std::uint32_t end = End(open.back());
                    open.pop_back();
                    addRun(end, open.empty() ? None : open.back());
                }
            };
            addRun(0, None);
            for (std::uint32_t i = definerBegin[key]; i < definerBegin[key + 1]; i++) {
                const std::uint32_t pre = preorder_[definers_[i].Block];
                closeUpTo(pre);
                addRun(pre, i);
                open.push_back(i);
            }
            closeUpTo(static_cast<std::uint32_t>(count));
            runBegin_[key + 1] = static_cast<std::uint32_t>(runStarts_.size());
        }
    }

    // The definer of key nearest up block's dominator chain, or none.
    Definer* Find(const BasicBlock* block, int key) {
        const std::uint32_t pre = preorder_[static_cast<std::size_t>(block->Index)];
        const std::uint32_t* first = runStarts_.data() + runBegin_[static_cast<std::size_t>(key)];
        const std::uint32_t* last = runStarts_.data() + runBegin_[static_cast<std::size_t>(key) + 1];
        // The first run starts at 0, so there is always one at or before pre.
        const std::uint32_t* run = std::upper_bound(first, last, pre) - 1;
        const std::uint32_t owner = runOwners_[static_cast<std::size_t>(run - runStarts_.data())];
        return owner == None ? nullptr : &definers_[owner];
    }

private:
    // One past the last preorder number of the definer's subtree.
    std::uint32_t End(std::uint32_t definer) const {
        const std::uint32_t block = definers_[definer].Block;
        return preorder_[block] + subtreeSize_[block];
    }

    // Preorder over the dominator forest: roots (blocks that are their own immediate dominator or
    // have none) and children in block order.
    void Number(std::span<const std::uint32_t> parents) {
        const std::size_t count = parents.size();
        std::vector<std::uint32_t> childBegin(count + 1, 0);
        for (const std::uint32_t parent : parents) {
            if (parent != None) {
                childBegin[parent + 1]++;
            }
        }
        for (std::size_t i = 0; i < count; i++) {
            childBegin[i + 1] += childBegin[i];
        }
        std::vector<std::uint32_t> children(childBegin[count]);
        {
            std::vector<std::uint32_t> fill(childBegin.begin(), childBegin.end() - 1);
            for (std::size_t i = 0; i < count; i++) {
                if (const std::uint32_t parent = parents[i]; parent != None) {
                    children[fill[parent]++] = static_cast<std::uint32_t>(i);
                }
            }
        }
        preorder_.assign(count, 0);
        subtreeSize_.assign(count, 0);
        order_.clear();
        order_.reserve(count);
        // (block, next child to visit)
        std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;
        for (std::size_t root = 0; root < count; root++) {
            if (parents[root] != None) {
                continue;
            }
            stack.emplace_back(static_cast<std::uint32_t>(root), childBegin[root]);
            preorder_[root] = static_cast<std::uint32_t>(order_.size());
            order_.push_back(static_cast<std::uint32_t>(root));
            while (!stack.empty()) {
                auto& [block, next] = stack.back();
                if (next == childBegin[block + 1]) {
                    subtreeSize_[block] = static_cast<std::uint32_t>(order_.size()) - preorder_[block];
                    stack.pop_back();
                    continue;
                }
                const std::uint32_t child = children[next++];
                preorder_[child] = static_cast<std::uint32_t>(order_.size());
                order_.push_back(child);
                stack.emplace_back(child, childBegin[child]);
            }
        }
        if (order_.size() != count) {
            ThrowInvalidOperation("Every block must reach a root through its immediate dominators.");
        }
    }

    // Calls visit(block, key, definition) for every block in preorder and every key it defines or
    // needs a phi for, in key order; definition is the block's own or none.
    template <class Visit>
    void ForEachDefiner(std::span<const DefMap> defMaps, std::span<const std::pair<int, Operand*>> localDefinitions,
                        Visit&& visit) const {
        for (const std::uint32_t block : order_) {
            const DefMap& defs = defMaps[block];
            std::uint32_t local = defs.LocalBegin;
            defs.ForEachPhi([&](int key) {
                for (; local < defs.LocalEnd && localDefinitions[local].first < key; local++) {
                    visit(block, localDefinitions[local].first, localDefinitions[local].second);
                }
                if (local < defs.LocalEnd && localDefinitions[local].first == key) {
                    visit(block, key, localDefinitions[local].second);
                    local++;
                } else {
                    visit(block, key, nullptr);
                }
            });
            for (; local < defs.LocalEnd; local++) {
                visit(block, localDefinitions[local].first, localDefinitions[local].second);
            }
        }
    }

    std::vector<std::uint32_t> preorder_;
    std::vector<std::uint32_t> subtreeSize_;
    // Blocks in preorder.
    std::vector<std::uint32_t> order_;
    std::vector<Definer> definers_;
    std::vector<std::uint32_t> runBegin_;
    std::vector<std::uint32_t> runStarts_;
    std::vector<std::uint32_t> runOwners_;
};

class Renamer {
public:
    Renamer(IR::IrArena& arena, std::span<BasicBlock* const> blocks)
        : arena_(arena), blocks_(blocks), defMaps_(blocks.size()) {}

    void Run() {
        CollectFrontiers();
        for (std::size_t i = 0; i < blocks_.size(); i++) {
            if (i + 1 < blocks_.size()) {
                Common::ForwardPrefetch::Start(blocks_[i + 1]->Operations.First());
            }
            RenameLocally(blocks_[i]);
        }
        definers_.Build(parents_, defMaps_, localDefinitions_);
        // Only the reads left to registers by the first walk need the second one; they were
        // noted in block, node and source order.
        std::size_t read = 0;
        for (std::size_t i = 0; i < blocks_.size(); i++) {
            BasicBlock* block = blocks_[i];
            const std::size_t end = readEnds_[i];
            for (; read < end; read++) {
                if (read + DefinitionLookAhead < end) {
                    PrefetchDefinition(block, openReads_[read + DefinitionLookAhead].Key);
                }
                const OpenRead& open = openReads_[read];
                prefetch_.At(open.Node);
                Operand* definition = local_.Get(open.Key);
                if (definition == nullptr) {
                    definition = FindDefinitionForCurr(block, open.Key);
                    local_.Add(open.Key, definition);
                }
                open.Node->SetSource(open.Source, definition);
            }
            local_.Clear();
        }
    }

private:
    // A register read with no definition before it in its block.
    struct OpenRead {
        Operation* Node;
        int Source;
        int Key;
    };

    DefMap& Defs(const BasicBlock* block) { return defMaps_[static_cast<std::size_t>(block->Index)]; }

    // The definitions a read takes lie anywhere in the arena, and taking one adds the reader to
    // its uses: the definition a read a few places on will most likely take (the one found so
    // far, without making phis) is asked for ahead.
    static constexpr std::size_t DefinitionLookAhead = 6;
    void PrefetchDefinition(const BasicBlock* block, int key) {
        const Operand* definition = local_.Get(key);
        if (definition == nullptr && !Defs(block).HasPhi(key) && block->ImmediateDominator != nullptr &&
            block->ImmediateDominator != block) {
            if (const DefiningDominators::Definer* definer = definers_.Find(block->ImmediateDominator, key)) {
                definition = definer->Definition;
            }
        }
        if (definition != nullptr) {
            __builtin_prefetch(definition);
        }
    }

    void RenameLocally(BasicBlock* block) {
        const BasicBlock* up = block->ImmediateDominator;
        parents_.push_back(up == nullptr || up == block ? DefiningDominators::None
                                                        : static_cast<std::uint32_t>(up->Index));
        for (IR::INode* node : block->Operations) {
            prefetch_.At(node);
            auto* operation = IR::As<Operation>(node);
            if (operation == nullptr) {
                continue;
            }
            const int sourcesCount = operation->SourcesCount();
            for (int i = 0; i < sourcesCount; i++) {
                Operand* source = operation->GetSource(i);
                if (source->Type != OperandType::Register) {
                    continue;
                }
                const int key = GetKeyFromRegister(source->GetRegister());
                if (Operand* local = local_.Get(key)) {
                    operation->SetSource(i, local);
                } else {
                    openReads_.push_back(OpenRead{operation, i, key});
                }
            }
            for (int i = 0; i < operation->DestsCount(); i++) {
                Operand* dest = operation->GetDest(i);
                if (dest == nullptr || dest->Type != OperandType::Register) {
                    continue;
                }
                const int key = GetKeyFromRegister(dest->GetRegister());
                Operand* local = IR::OperandHelper::Local(arena_);
                operation->SetDest(i, local);
                local_.Add(key, local);
            }
        }
        readEnds_.push_back(openReads_.size());
        DefMap& defs = Defs(block);
        defs.LocalBegin = static_cast<std::uint32_t>(localDefinitions_.size());
        for (int i = 0; i < local_.Count(); i++) {
            const int key = local_.KeyAt(i);
            localDefinitions_.emplace_back(key, local_.Get(key));
            FlagIteratedFrontier(block, key);
        }
        std::sort(
            localDefinitions_.begin() + defs.LocalBegin, localDefinitions_.end(),
            [](const std::pair<int, Operand*>& a, const std::pair<int, Operand*>& b) { return a.first < b.first; });
        defs.LocalEnd = static_cast<std::uint32_t>(localDefinitions_.size());
        local_.Clear();
    }

    // The dominance frontiers as block indexes, in one array: flagging a register's iterated
    // frontier then reads no block but the one it starts from.
    void CollectFrontiers() {
        frontierBegin_.reserve(blocks_.size() + 1);
        frontierBegin_.push_back(0);
        for (std::size_t i = 0; i < blocks_.size(); i++) {
            if (i + 8 < blocks_.size()) {
                __builtin_prefetch(blocks_[i + 8]);
            }
            for (const BasicBlock* y : blocks_[i]->DominanceFrontiers) {
                frontiers_.push_back(static_cast<std::uint32_t>(y->Index));
            }
            frontierBegin_.push_back(static_cast<std::uint32_t>(frontiers_.size()));
        }
    }

    void FlagIteratedFrontier(const BasicBlock* block, int key) {
        frontierWork_.clear();
        frontierWork_.push_back(static_cast<std::uint32_t>(block->Index));
        while (!frontierWork_.empty()) {
            const std::uint32_t x = frontierWork_.back();
            frontierWork_.pop_back();
            for (std::uint32_t at = frontierBegin_[x]; at < frontierBegin_[x + 1]; at++) {
                const std::uint32_t y = frontiers_[at];
                if (defMaps_[y].AddPhi(key)) {
                    frontierWork_.push_back(y);
                }
            }
        }
    }

    Operand* FindDefinitionForCurr(BasicBlock* block, int key) {
        if (Defs(block).HasPhi(key)) {
            return InsertPhi(block, key);
        }
        if (block->ImmediateDominator != nullptr && block->ImmediateDominator != block) {
            Operand* definition = FindDefinition(block->ImmediateDominator, key).second;
            CompletePhis(key);
            return definition;
        }
        return IR::OperandHelper::Undef(arena_);
    }

    std::pair<BasicBlock*, Operand*> FindDefinition(BasicBlock* start, int key) {
        if (DefiningDominators::Definer* definer = definers_.Find(start, key)) {
            BasicBlock* block = blocks_[definer->Block];
            if (definer->Definition != nullptr) {
                return {block, definer->Definition};
            }
            return {block, NewPhi(block, key)};
        }
        return {start, IR::OperandHelper::Undef(arena_)};
    }

    // A phi for key at the start of block whose sources are looked up through
    // the block's predecessors. Lookups that meet further blocks needing a phi
    // make those phis too; their sources are filled from a work list rather
    // than by recursion, so deep graphs cannot exhaust the stack.
    Operand* InsertPhi(BasicBlock* block, int key) {
        Operand* value = NewPhi(block, key);
        CompletePhis(key);
        return value;
    }

    void CompletePhis(int key) {
        while (!pendingPhis_.empty()) {
            auto [phi, phiBlock] = pendingPhis_.back();
            pendingPhis_.pop_back();
            // Each predecessor's place in the dominator tree is looked up: their misses overlap.
            for (const BasicBlock* predecessor : phiBlock->Predecessors) {
                __builtin_prefetch(&predecessor->Index);
            }
            for (BasicBlock* predecessor : phiBlock->Predecessors) {
                auto [definitionBlock, definition] = FindDefinition(predecessor, key);
                phi->AddSource(definitionBlock, definition);
            }
        }
    }

    // Places the phi behind the block's leading phis and records it as the
    // block's definition (unless the block defines the register itself), so
    // lookups that come back through a loop find it; its sources come later.
    // The block needs a phi for key, so it is its own nearest definer.
    Operand* NewPhi(BasicBlock* block, int key) {
        Operand* value = IR::OperandHelper::Local(arena_);
        PhiNode* phi = PhiNode::New(arena_, value);
        IR::INode* lastPhi = nullptr;
        for (IR::INode* node : block->Operations) {
            if (!IR::Is<PhiNode>(node)) {
                break;
            }
            lastPhi = node;
        }
        if (lastPhi != nullptr) {
            block->Operations.AddAfter(lastPhi, phi);
        } else {
            block->Operations.AddFirst(phi);
        }
        DefiningDominators::Definer* own = definers_.Find(block, key);
        if (own->Definition == nullptr) {
            own->Definition = value;
        }
        pendingPhis_.emplace_back(phi, block);
        return value;
    }

    IR::IrArena& arena_;
    std::span<BasicBlock* const> blocks_;
    std::vector<DefMap> defMaps_;
    std::vector<std::pair<int, Operand*>> localDefinitions_;
    std::vector<OpenRead> openReads_;
    std::vector<std::uint32_t> parents_;
    std::vector<std::size_t> readEnds_;
    std::vector<std::uint32_t> frontierBegin_;
    std::vector<std::uint32_t> frontiers_;
    std::vector<std::uint32_t> frontierWork_;
    LocalDefMap local_;
    std::vector<std::pair<PhiNode*, BasicBlock*>> pendingPhis_;
    DefiningDominators definers_;
    Common::ForwardPrefetch prefetch_;
};

}  // namespace

int GetKeyFromRegister(Register reg) {
    for (const KeyRange& range : KeyRanges) {
        // Any unknown type counts as Shadow, the last range.
        if (range.Type == reg.Type || &range == &KeyRanges[std::size(KeyRanges) - 1]) {
            if (reg.Index < 0 || reg.Index >= range.Count) {
                ThrowIndexOutOfRange();
            }
            return range.First + reg.Index;
        }
    }
    ThrowIndexOutOfRange();
}

int FindKeyOfRegister(Register reg) {
    for (const KeyRange& range : KeyRanges) {
        if (range.Type == reg.Type) {
            return reg.Index >= 0 && reg.Index < range.Count ? range.First + reg.Index : -1;
        }
    }
    return -1;
}

Register GetRegisterFromKey(int key) {
    for (const KeyRange& range : KeyRanges) {
        if (key >= range.First && key < range.First + range.Count) {
            return Register(key - range.First, range.Type);
        }
    }
    ThrowIndexOutOfRange();
}

std::vector<BasicBlock*> SelfAndImmediateDominators(BasicBlock* block) {
    std::vector<BasicBlock*> chain;
    while (block != nullptr) {
        chain.push_back(block);
        if (block->ImmediateDominator == block) {
            break;
        }
        block = block->ImmediateDominator;
    }
    return chain;
}

void Rename(IR::IrArena& arena, std::span<BasicBlock* const> blocks) {
    for (std::size_t i = 0; i < blocks.size(); i++) {
        if (i + 16 < blocks.size()) {
            __builtin_prefetch(blocks[i + 16]);
        }
        if (blocks[i]->Index != static_cast<int>(i)) {
            ThrowInvalidOperation("Block indexes must match their positions.");
        }
    }
    Renamer(arena, blocks).Run();
}

}  // namespace Vesmorn::Graphics::Shader::Translation::Ssa
