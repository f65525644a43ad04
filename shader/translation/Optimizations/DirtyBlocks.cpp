#include "shader/translation/Optimizations/DirtyBlocks.h"

#include <algorithm>
#include <functional>

#include "shader/common/Prefetch.h"
#include "shader/translation/Transforms/TransformPasses.h"

namespace Vesmorn::Graphics::Shader::Translation::Optimizations {

namespace {

// At most this many users: the count itself may be read (see the header).
constexpr std::size_t CountedUses = 3;

// At most this many marked nodes are looked for one by one in a visit; beyond, it looks at all.
constexpr std::size_t VisitLimit = 16;

bool IsOperation(const IR::INode* node, IR::Instruction inst) {
    const IR::Operation* operation = IR::As<IR::Operation>(node);
    return operation != nullptr && operation->Instruction == inst;
}

// Readers look through a source's assigner only when it is an XOR or a comparison.
bool ReadThroughAssigner(const IR::INode* node) {
    const IR::Operation* operation = IR::As<IR::Operation>(node);
    return operation != nullptr && (operation->Instruction == IR::Instruction::BitwiseExclusiveOr ||
                                    IR::InstructionExtensions::IsComparison(operation->Instruction));
}

// The readers that look through their sources' assigners: the XOR of a swap and the unequal
// comparison with zero.
bool LooksThroughSources(const IR::INode* node) {
    return IsOperation(node, IR::Instruction::BitwiseExclusiveOr) ||
           IsOperation(node, IR::Instruction::CompareNotEqual);
}

// A node that reads its users: pack and shuffle propagation.
bool ReadsUsers(const IR::INode* node) {
    return IsOperation(node, IR::Instruction::PackHalf2x16) || IsOperation(node, IR::Instruction::ShuffleXor);
}

std::size_t HashOf(const void* pointer) {
    return (std::hash<const void*>()(pointer) >> 4) * 0x9E3779B97F4A7C15ull >> 20;
}

}  // namespace

DirtyBlocks::DirtyBlocks(std::span<IR::BasicBlock* const> blocks)
    : blocks_(blocks.begin(), blocks.end()), dirty_(blocks.size(), Whole), pending_(blocks.size()) {
    std::size_t capacity = 16;
    while (capacity < blocks.size() * 2) {
        capacity *= 2;
    }
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const IR::NodeList* list = &blocks[i]->Operations;
        std::size_t at = Hash(list) & mask_;
        while (slots_[at].List != nullptr && slots_[at].List != list) {
            at = (at + 1) & mask_;
        }
        if (slots_[at].List == list) {
            // A block listed twice: its marks could not tell the two places apart.
            everyBlock_ = true;
        }
        slots_[at] = Slot{list, static_cast<int>(i)};
    }
    std::vector<int> target(blocks.size(), -1);
    fallThroughStart_.assign(blocks.size() + 1, 0);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i]->Next != nullptr) {
            target[i] = IndexOf(&blocks[i]->Next->Operations);
            if (target[i] < 0) {
                // Falling through into a block outside the list: the chains branch elimination
                // follows are not all known.
                everyBlock_ = true;
            } else {
                ++fallThroughStart_[static_cast<std::size_t>(target[i]) + 1];
            }
        }
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        fallThroughStart_[i + 1] += fallThroughStart_[i];
    }
    fallThrough_.resize(static_cast<std::size_t>(fallThroughStart_.back()));
    std::vector<int> fill(fallThroughStart_.begin(), fallThroughStart_.end() - 1);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (target[i] >= 0) {
            fallThrough_[static_cast<std::size_t>(fill[static_cast<std::size_t>(target[i])]++)] = static_cast<int>(i);
        }
    }
}

std::size_t DirtyBlocks::Hash(const IR::NodeList* list) {
    return (std::hash<const IR::NodeList*>()(list) >> 4) * 0x9E3779B97F4A7C15ull >> 20;
}

int DirtyBlocks::IndexOf(const IR::NodeList* list) const {
    // Most edits are in the visited block: no look into the table for it.
    if (list == visitingList_ && list != nullptr) {
        return visiting_;
    }
    for (std::size_t at = Hash(list) & mask_;; at = (at + 1) & mask_) {
        if (slots_[at].List == list) {
            return slots_[at].Index;
        }
        if (slots_[at].List == nullptr) {
            return -1;
        }
    }
}

bool DirtyBlocks::OperandSet::Contains(const IR::Operand* operand) const {
    if (count_ == 0) {
        return false;
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = HashOf(operand) & mask;; at = (at + 1) & mask) {
        if (slots_[at] == operand) {
            return true;
        }
        if (slots_[at] == nullptr) {
            return false;
        }
    }
}

void DirtyBlocks::OperandSet::Add(const IR::Operand* operand) {
    if (operand == nullptr) {
        return;
    }
    if ((count_ + 1) * 2 > slots_.size()) {
        std::vector<const IR::Operand*> old(std::max<std::size_t>(64, slots_.size() * 2), nullptr);
        old.swap(slots_);
        count_ = 0;
        for (const IR::Operand* kept : old) {
            if (kept != nullptr) {
                Add(kept);
            }
        }
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = HashOf(operand) & mask;; at = (at + 1) & mask) {
        if (slots_[at] == operand) {
            return;
        }
        if (slots_[at] == nullptr) {
            slots_[at] = operand;
            ++count_;
            return;
        }
    }
}

void DirtyBlocks::Note(const IR::Operation* operation) {
    if (LooksThroughSources(operation)) {
        for (const IR::Operand* source : operation->Sources()) {
            if (source != nullptr && source->Type == IR::OperandType::LocalVariable) {
                readThrough_.Add(source);
            }
        }
    } else if (ReadsUsers(operation)) {
        for (const IR::Operand* dest : operation->Dests()) {
            if (dest != nullptr && dest->Type == IR::OperandType::LocalVariable) {
                readByAssigner_.Add(dest);
            }
        }
    }
}

bool DirtyBlocks::NodeSet::Contains(const IR::INode* node) const {
    if (count_ == 0) {
        return false;
    }
    for (std::size_t at = HashOf(node) & mask_;; at = (at + 1) & mask_) {
        if (slots_[at] == node) {
            return true;
        }
        if (slots_[at] == nullptr) {
            return false;
        }
    }
}

void DirtyBlocks::NodeSet::Add(const IR::INode* node) {
    if ((count_ + 1) * 2 > mask_ + 1) {
        std::vector<const IR::INode*> kept;
        kept.reserve(count_);
        for (std::size_t i = 0; i <= mask_; ++i) {
            if (slots_[i] != nullptr) {
                kept.push_back(slots_[i]);
            }
        }
        Clear(2 * (mask_ + 1));
        for (const IR::INode* old : kept) {
            Add(old);
        }
    }
    for (std::size_t at = HashOf(node) & mask_;; at = (at + 1) & mask_) {
        if (slots_[at] == node) {
            return;
        }
        if (slots_[at] == nullptr) {
            slots_[at] = node;
            ++count_;
            return;
        }
    }
}

void DirtyBlocks::NodeSet::Clear(std::size_t expected) {
    // Only the table's first entries are used, twice as many as the nodes expected (16 at
    // least), so a visit of a small block stays within a few lines.
    std::size_t entries = 16;
    while (entries < expected * 2) {
        entries *= 2;
    }
    if (slots_.size() < entries) {
        slots_.resize(entries);
    }
    std::fill(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(entries), nullptr);
    mask_ = entries - 1;
    count_ = 0;
}

void DirtyBlocks::Visit(std::size_t index) {
    visiting_ = static_cast<int>(index);
    visitingList_ = &blocks_[index]->Operations;
    current_ = nullptr;
    ended_ = false;
    passedList_.clear();
    hashed_ = 0;
}

bool DirtyBlocks::Passed(const IR::INode* node) {
    constexpr std::size_t Scanned = 32;
    if (passedList_.size() <= Scanned) {
        return std::find(passedList_.begin(), passedList_.end(), node) != passedList_.end();
    }
    if (hashed_ == 0) {
        // The visit passes at most the block's nodes (it adds none).
        passed_.Clear(blocks_[static_cast<std::size_t>(visiting_)]->Operations.Count() + passedList_.size());
    }
    for (; hashed_ < passedList_.size(); ++hashed_) {
        passed_.Add(passedList_[hashed_]);
    }
    return passed_.Contains(node);
}

void DirtyBlocks::Leave() {
    visiting_ = -1;
    visitingList_ = nullptr;
    current_ = nullptr;
    ended_ = false;
    passedList_.clear();
    hashed_ = 0;
}

bool DirtyBlocks::Take(std::size_t index) {
    const std::uint8_t mark = everyBlock_ ? std::uint8_t{Whole} : dirty_[index];
    dirty_[index] = Clean;
    visitAll_ = mark == Whole;
    visitSet_.clear();
    if (mark == Listed) {
        const Pending& pending = pending_[index];
        visitSet_.assign(pending.Nodes, pending.Nodes + pending.Count);
    }
    return mark != Clean;
}

void DirtyBlocks::MarkPending(int index, const IR::INode* node) {
    std::uint8_t& mark = dirty_[static_cast<std::size_t>(index)];
    if (mark == Whole) {
        return;
    }
    Pending& pending = pending_[static_cast<std::size_t>(index)];
    if (mark == Clean) {
        pending.Count = 0;
        mark = Listed;
    }
    if (std::find(pending.Nodes, pending.Nodes + pending.Count, node) != pending.Nodes + pending.Count) {
        return;
    }
    if (pending.Count == std::size(pending.Nodes)) {
        mark = Whole;
        return;
    }
    pending.Nodes[pending.Count++] = node;
}

void DirtyBlocks::MarkBranch(int index) {
    std::uint8_t& mark = dirty_[static_cast<std::size_t>(index)];
    if (mark == Clean) {
        pending_[static_cast<std::size_t>(index)].Count = 0;
        mark = Listed;
    }
}

void DirtyBlocks::MarkNode(const IR::INode* node) {
    if (node == nullptr || node->List() == nullptr) {
        return;
    }
    const IR::NodeList* list = node->List();
    const int index = IndexOf(list);
    if (index < 0) {
        return;
    }
    if (index == visiting_) {
        // The current node's own rewrites leave nothing for another look at it.
        if (node == current_) {
            return;
        }
        if (!visitAll_) {
            if (visitSet_.size() >= VisitLimit) {
                visitAll_ = true;
            } else {
                visitSet_.push_back(node);
            }
        }
        // Ahead of the visit: looked at when the visit gets there.
        if (IsAhead(node)) {
            return;
        }
    }
    MarkPending(index, node);
}

void DirtyBlocks::MarkBlockAndFallThroughPredecessors(int index) {
    if (index < 0) {
        return;
    }
    // The visited block's own visit looks at its last node and branch only at its end.
    if (index != visiting_) {
        MarkWhole(index);
    }
    walk_.clear();
    walk_.push_back(index);
    for (std::size_t head = 0; head < walk_.size(); ++head) {
        const std::size_t block = static_cast<std::size_t>(walk_[head]);
        for (int i = fallThroughStart_[block]; i < fallThroughStart_[block + 1]; ++i) {
            const int predecessor = fallThrough_[static_cast<std::size_t>(i)];
            MarkBranch(predecessor);
            // A predecessor that is empty is looked through by the blocks falling into it.
            if (blocks_[static_cast<std::size_t>(predecessor)]->Operations.Empty() &&
                std::find(walk_.begin(), walk_.end(), predecessor) == walk_.end()) {
                walk_.push_back(predecessor);
            }
        }
    }
}

void DirtyBlocks::MarkReadersOf(const IR::Operand* dest, const IR::INode* node) {
    // Neither case below applies unless dest's readers were noted or node is read through: the
    // operand itself is then not looked at.
    if (dest == nullptr || (!readThrough_.Contains(dest) && !ReadThroughAssigner(node))) {
        return;
    }
    if (dest->Type == IR::OperandType::LocalVariable) {
        if (!readThrough_.Contains(dest)) {
            return;
        }
        for (const IR::INode* user : dest->Uses) {
            if (LooksThroughSources(user)) {
                MarkNode(user);
            }
        }
    } else if (dest->Assigner == node && ReadThroughAssigner(node)) {
        // Readers of other operands are not recorded: visit everything again.
        std::fill(dirty_.begin(), dirty_.end(), std::uint8_t{Whole});
    }
}

void DirtyBlocks::BeforeEdit(const IR::INode* node) {
    MarkNode(node);
    const int count = node->DestsCount();
    for (int i = 0; i < count; ++i) {
        MarkReadersOf(node->GetDest(i), node);
    }
}

void DirtyBlocks::BeforeBlockRewrite(const IR::BasicBlock* block) {
    rewrittenSources_.clear();
    rewrittenDests_.clear();
    Vesmorn::Common::ForwardPrefetch prefetch;
    for (const IR::INode* node : block->Operations) {
        prefetch.At(node);
        const int sources = node->SourcesCount();
        for (int i = 0; i < sources; ++i) {
            rewrittenSources_.push_back(node->GetSource(i));
        }
        const int dests = node->DestsCount();
        for (int i = 0; i < dests; ++i) {
            rewrittenDests_.emplace_back(node->GetDest(i), node);
        }
    }
}

void DirtyBlocks::AfterBlockRewrite(const IR::BasicBlock* block) {
    const int index = IndexOf(&block->Operations);
    if (candidates_ != nullptr && index >= 0) {
        std::uint16_t& mask = (*candidates_)[static_cast<std::size_t>(index)];
        for (const IR::INode* node : block->Operations) {
            if (const IR::Operation* operation = IR::As<IR::Operation>(node)) {
                mask |= Transforms::TransformPasses::CandidatesOf(*operation);
            }
        }
    }
    // Its first node may have changed: the blocks falling into it are marked too.
    MarkBlockAndFallThroughPredecessors(index);
    // Operands read or written before or after: any of them may have changed users or assigner.
    for (const IR::Operand* source : rewrittenSources_) {
        UsesChanged(source);
    }
    for (const auto& [dest, node] : rewrittenDests_) {
        MarkReadersOf(dest, node);
    }
    for (const IR::INode* node : block->Operations) {
        const int sources = node->SourcesCount();
        for (int i = 0; i < sources; ++i) {
            UsesChanged(node->GetSource(i));
        }
        const int dests = node->DestsCount();
        for (int i = 0; i < dests; ++i) {
            MarkReadersOf(node->GetDest(i), node);
        }
    }
}

void DirtyBlocks::UsesChanged(const IR::Operand* operand) {
    if (operand == nullptr || operand->Type != IR::OperandType::LocalVariable) {
        return;
    }
    // The assigner looks at its users only to find it dead (no users left) or when it reads them.
    if (operand->Uses.Empty() || readByAssigner_.Contains(operand)) {
        MarkNode(operand->Assigner);
    }
    if (operand->Uses.Count() <= CountedUses && readThrough_.Contains(operand)) {
        for (const IR::INode* user : operand->Uses) {
            if (IsOperation(user, IR::Instruction::BitwiseExclusiveOr)) {
                MarkNode(user);
            }
        }
    }
}

void DirtyBlocks::TurnInto(IR::Operation* operation, IR::Instruction inst, IR::Operand* source) {
    BeforeEdit(operation);
    const std::span<IR::Operand* const> old = operation->Sources();
    sources_.assign(old.begin(), old.end());
    operation->TurnInto(inst, source);
    for (const IR::Operand* dropped : sources_) {
        UsesChanged(dropped);
    }
    UsesChanged(source);
}

void DirtyBlocks::ReplaceUses(IR::Operand* from, IR::Operand* to) {
    users_.clear();
    for (IR::INode* user : from->Uses) {
        users_.push_back(user);
        // Each is edited below: their misses overlap.
        __builtin_prefetch(user);
    }
    for (IR::INode* user : users_) {
        BeforeEdit(user);
        const int count = user->SourcesCount();
        for (int i = 0; i < count; ++i) {
            if (user->GetSource(i) == from) {
                user->SetSource(i, to);
            }
        }
    }
    // from is left without users and its assigner is removed by the caller.
    UsesChanged(to);
}

void DirtyBlocks::BeforeRemove(const IR::INode* node) {
    // Its instruction and sources stay as they are, so readers of its destinations are not
    // affected; the Uses of its sources are reported as they change. The blocks falling through
    // into its block look only at the block's first node.
    const IR::NodeList* list = node->List();
    if (list == nullptr) {
        return;
    }
    const int index = IndexOf(list);
    if (list->First() == node) {
        MarkBlockAndFallThroughPredecessors(index);
    } else if (index >= 0 && index != visiting_) {
        MarkWhole(index);
    }
}

void DirtyBlocks::BranchChanged(const IR::BasicBlock* block) {
    MarkBlockAndFallThroughPredecessors(IndexOf(&block->Operations));
}

}  // namespace Vesmorn::Graphics::Shader::Translation::Optimizations
