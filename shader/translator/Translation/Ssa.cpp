#include "shader/translator/Translation/Ssa.h"

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>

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

// Per block: the definitions live at its end and the registers that need a phi. The block's own
// definitions sit, sorted by key, in one array shared by all blocks; definitions added later for
// phis go to a short list of their own.
struct DefMap {
    std::bitset<RegisterKeyCount> Phis;
    std::uint32_t LocalBegin = 0;
    std::uint32_t LocalEnd = 0;
    std::vector<std::pair<int, Operand*>> PhiDefinitions;

    bool AddPhi(int key) {
        if (Phis.test(static_cast<std::size_t>(key))) {
            return false;
        }
        Phis.set(static_cast<std::size_t>(key));
        return true;
    }
    bool HasPhi(int key) const { return Phis.test(static_cast<std::size_t>(key)); }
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

// (block index, register key) -> index of the defining dominator or none: an open-addressing table
// in one array, at most half full. Key is the block index times RegisterKeyCount plus the register
// key; the value is the block index plus one (0: none). Compact entries take 8 bytes and serve
// while every key fits 32 bits, which is any graph of up to MaxCompactBlocks blocks.
template <class Word>
class DominatorCache {
public:
    static constexpr std::size_t MaxCompactBlocks = (std::uint64_t{1} << 32) / RegisterKeyCount - 1;

    struct Entry {
        Word Key = Empty;
        Word Value = 0;
    };

    static Word KeyOf(const BasicBlock* block, int key) {
        return static_cast<Word>(static_cast<Word>(static_cast<std::uint32_t>(block->Index)) * RegisterKeyCount +
                                 static_cast<Word>(key));
    }

    const Entry* Find(Word key) const {
        if (entries_.empty()) {
            return nullptr;
        }
        for (std::size_t slot = Slot(key);; slot = (slot + 1) & (entries_.size() - 1)) {
            const Entry& entry = entries_[slot];
            if (entry.Key == key) {
                return &entry;
            }
            if (entry.Key == Empty) {
                return nullptr;
            }
        }
    }

    // Keeps an existing entry.
    void Add(Word key, Word value) {
        if ((count_ + 1) * 2 > entries_.size()) {
            Grow();
        }
        for (std::size_t slot = Slot(key);; slot = (slot + 1) & (entries_.size() - 1)) {
            Entry& entry = entries_[slot];
            if (entry.Key == key) {
                return;
            }
            if (entry.Key == Empty) {
                entry = Entry{key, value};
                count_++;
                return;
            }
        }
    }

private:
    // Below MaxCompactBlocks blocks (or 2^31 for wide words) no real key has all bits set.
    static constexpr Word Empty = static_cast<Word>(~Word{0});

    // The top bits of a multiplicative hash: they depend on every bit of the key.
    std::size_t Slot(Word key) const {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> shift_);
    }

    void Grow() {
        std::vector<Entry> old = std::move(entries_);
        entries_.assign(old.empty() ? 1024 : old.size() * 2, Entry{});
        shift_ = 64 - std::countr_zero(entries_.size());
        count_ = 0;
        for (const Entry& entry : old) {
            if (entry.Key != Empty) {
                Add(entry.Key, entry.Value);
            }
        }
    }

    std::vector<Entry> entries_;
    std::size_t count_ = 0;
    int shift_ = 64;
};

class Renamer {
public:
    Renamer(IR::IrArena& arena, std::span<BasicBlock* const> blocks)
        : arena_(arena), blocks_(blocks), defMaps_(blocks.size()) {}

    void Run() {
        for (std::size_t i = 0; i < blocks_.size(); i++) {
            if (i + 1 < blocks_.size()) {
                Common::ForwardPrefetch::Start(blocks_[i + 1]->Operations.First());
            }
            RenameLocally(blocks_[i]);
        }
        // Only the reads left to registers by the first walk need the second one; they were
        // noted in block, node and source order.
        std::size_t read = 0;
        for (std::size_t i = 0; i < blocks_.size(); i++) {
            BasicBlock* block = blocks_[i];
            const std::size_t end = readEnds_[i];
            for (; read < end; read++) {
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

    Operand* FindDef(const BasicBlock* block, int key) {
        const DefMap& defs = Defs(block);
        auto first = localDefinitions_.begin() + defs.LocalBegin;
        auto last = localDefinitions_.begin() + defs.LocalEnd;
        auto found = std::lower_bound(first, last, key,
                                      [](const std::pair<int, Operand*>& entry, int k) { return entry.first < k; });
        if (found != last && found->first == key) {
            return found->second;
        }
        for (const auto& entry : defs.PhiDefinitions) {
            if (entry.first == key) {
                return entry.second;
            }
        }
        return nullptr;
    }

    void RenameLocally(BasicBlock* block) {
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

    void FlagIteratedFrontier(BasicBlock* block, int key) {
        frontierWork_.clear();
        frontierWork_.push_back(block);
        while (!frontierWork_.empty()) {
            BasicBlock* x = frontierWork_.back();
            frontierWork_.pop_back();
            for (BasicBlock* y : x->DominanceFrontiers) {
                if (Defs(y).AddPhi(key)) {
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
        if (BasicBlock* block = FindDefiningDominator(start, key)) {
            if (Operand* definition = FindDef(block, key)) {
                return {block, definition};
            }
            return {block, NewPhi(block, key)};
        }
        return {start, IR::OperandHelper::Undef(arena_)};
    }

    // The first block of start's dominator chain that defines key or needs a
    // phi for it; none when the chain ends without one. While renaming
    // globally, definitions are only added to blocks that need a phi, so the
    // answer never changes and is kept for every block walked (reads of a
    // register no block writes would otherwise walk to the entry each time).
    BasicBlock* FindDefiningDominator(BasicBlock* start, int key) {
        return blocks_.size() <= CompactCache::MaxCompactBlocks ? FindDefiningDominator(compactCache_, start, key)
                                                                : FindDefiningDominator(wideCache_, start, key);
    }

    template <class Cache>
    BasicBlock* FindDefiningDominator(Cache& cache, BasicBlock* start, int key) {
        walked_.clear();
        BasicBlock* found = nullptr;
        for (BasicBlock* block = start; block != nullptr;) {
            if (const auto* cached = cache.Find(Cache::KeyOf(block, key))) {
                found = cached->Value == 0 ? nullptr : blocks_[static_cast<std::size_t>(cached->Value - 1)];
                break;
            }
            if (Defs(block).HasPhi(key) || FindDef(block, key) != nullptr) {
                found = block;
                break;
            }
            walked_.push_back(block);
            BasicBlock* up = block->ImmediateDominator;
            block = up == block ? nullptr : up;
        }
        const auto value = found == nullptr ? 0 : static_cast<std::uint32_t>(found->Index) + 1;
        for (BasicBlock* block : walked_) {
            cache.Add(Cache::KeyOf(block, key), value);
        }
        return found;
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
            for (BasicBlock* predecessor : phiBlock->Predecessors) {
                auto [definitionBlock, definition] = FindDefinition(predecessor, key);
                phi->AddSource(definitionBlock, definition);
            }
        }
    }

    // Places the phi behind the block's leading phis and records it as the
    // block's definition (unless the block defines the register itself), so
    // lookups that come back through a loop find it; its sources come later.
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
        if (FindDef(block, key) == nullptr) {
            Defs(block).PhiDefinitions.emplace_back(key, value);
        }
        pendingPhis_.emplace_back(phi, block);
        return value;
    }

    IR::IrArena& arena_;
    std::span<BasicBlock* const> blocks_;
    std::vector<DefMap> defMaps_;
    std::vector<std::pair<int, Operand*>> localDefinitions_;
    std::vector<OpenRead> openReads_;
    std::vector<std::size_t> readEnds_;
    std::vector<BasicBlock*> frontierWork_;
    LocalDefMap local_;
    std::vector<std::pair<PhiNode*, BasicBlock*>> pendingPhis_;
    using CompactCache = DominatorCache<std::uint32_t>;
    CompactCache compactCache_;
    DominatorCache<std::uint64_t> wideCache_;
    std::vector<BasicBlock*> walked_;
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
        if (blocks[i]->Index != static_cast<int>(i)) {
            ThrowInvalidOperation("Block indexes must match their positions.");
        }
    }
    Renamer(arena, blocks).Run();
}

}  // namespace Vesmorn::Graphics::Shader::Translation::Ssa
