#include "shader/translator/Translation/Ssa.h"

#include <array>
#include <bitset>
#include <deque>
#include <unordered_map>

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
    {RegisterType::General, 0, 255},         {RegisterType::Predicate, 255, 7},
    {RegisterType::Flag, 262, 4},            {RegisterType::UniformGeneral, 266, 63},
    {RegisterType::UniformPredicate, 329, 7}, {RegisterType::Shadow, 336, 256},
};

// Per block: the definitions live at its end and the registers that need a phi.
struct DefMap {
    std::unordered_map<int, Operand*> Definitions;
    std::bitset<RegisterKeyCount> Phis;

    bool AddPhi(int key) {
        if (Phis.test(static_cast<std::size_t>(key))) {
            return false;
        }
        Phis.set(static_cast<std::size_t>(key));
        return true;
    }
    bool HasPhi(int key) const { return Phis.test(static_cast<std::size_t>(key)); }
    Operand* Find(int key) const {
        auto found = Definitions.find(key);
        return found != Definitions.end() ? found->second : nullptr;
    }
    void AddIfAbsent(int key, Operand* operand) { Definitions.emplace(key, operand); }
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

class Renamer {
public:
    Renamer(IR::IrArena& arena, std::span<BasicBlock* const> blocks)
        : arena_(arena), blocks_(blocks), defMaps_(blocks.size()) {}

    void Run() {
        for (BasicBlock* block : blocks_) {
            RenameLocally(block);
        }
        for (std::size_t i = 0; i < blocks_.size(); i++) {
            RenameGlobally(blocks_[i]);
            local_.Clear();
        }
    }

private:
    DefMap& Defs(const BasicBlock* block) { return defMaps_[static_cast<std::size_t>(block->Index)]; }

    void RenameLocally(BasicBlock* block) {
        for (IR::INode* node : block->Operations) {
            auto* operation = IR::As<Operation>(node);
            if (operation == nullptr) {
                continue;
            }
            for (int i = 0; i < operation->SourcesCount(); i++) {
                Operand* source = operation->GetSource(i);
                if (source->Type != OperandType::Register) {
                    continue;
                }
                if (Operand* local = local_.Get(GetKeyFromRegister(source->GetRegister()))) {
                    operation->SetSource(i, local);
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
        for (int i = 0; i < local_.Count(); i++) {
            const int key = local_.KeyAt(i);
            Defs(block).AddIfAbsent(key, local_.Get(key));
            FlagIteratedFrontier(block, key);
        }
        local_.Clear();
    }

    void FlagIteratedFrontier(BasicBlock* block, int key) {
        std::deque<BasicBlock*> queue{block};
        while (!queue.empty()) {
            BasicBlock* x = queue.front();
            queue.pop_front();
            for (BasicBlock* y : x->DominanceFrontiers) {
                if (Defs(y).AddPhi(key)) {
                    queue.push_back(y);
                }
            }
        }
    }

    void RenameGlobally(BasicBlock* block) {
        for (IR::INode* node : block->Operations) {
            auto* operation = IR::As<Operation>(node);
            if (operation == nullptr) {
                continue;
            }
            for (int i = 0; i < operation->SourcesCount(); i++) {
                Operand* source = operation->GetSource(i);
                if (source->Type != OperandType::Register) {
                    continue;
                }
                const int key = GetKeyFromRegister(source->GetRegister());
                Operand* definition = local_.Get(key);
                if (definition == nullptr) {
                    definition = FindDefinitionForCurr(block, key);
                    local_.Add(key, definition);
                }
                operation->SetSource(i, definition);
            }
        }
    }

    Operand* FindDefinitionForCurr(BasicBlock* block, int key) {
        if (Defs(block).HasPhi(key)) {
            return InsertPhi(block, key);
        }
        if (block->ImmediateDominator != nullptr && block->ImmediateDominator != block) {
            return FindDefinition(block->ImmediateDominator, key).second;
        }
        return IR::OperandHelper::Undef(arena_);
    }

    std::pair<BasicBlock*, Operand*> FindDefinition(BasicBlock* start, int key) {
        for (BasicBlock* block : SelfAndImmediateDominators(start)) {
            DefMap& defs = Defs(block);
            if (Operand* definition = defs.Find(key)) {
                return {block, definition};
            }
            if (defs.HasPhi(key)) {
                return {block, InsertPhi(block, key)};
            }
        }
        return {start, IR::OperandHelper::Undef(arena_)};
    }

    Operand* InsertPhi(BasicBlock* block, int key) {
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
        Defs(block).AddIfAbsent(key, value);
        for (BasicBlock* predecessor : block->Predecessors) {
            auto [definitionBlock, definition] = FindDefinition(predecessor, key);
            phi->AddSource(definitionBlock, definition);
        }
        return value;
    }

    IR::IrArena& arena_;
    std::span<BasicBlock* const> blocks_;
    std::vector<DefMap> defMaps_;
    LocalDefMap local_;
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
