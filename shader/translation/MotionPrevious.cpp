/*
 * Gives a shader a second position output, computed from constant buffers 15 slots above the ones
 * the position normally reads. Run traces the stored position back to its inputs, marks the values
 * that depend on the banks, clones their operations with the slots shifted, and stores the result
 * in a free user attribute. Values that do not depend on a bank are shared by both computations.
 * The IR stays unchanged when no attribute is free or the position reads no bank.
 */
#include "shader/translation/MotionPrevious.h"

#include <unordered_map>
#include <vector>

#include "shader/translation/Optimizations/Optimizer.h"
#include "shader/translator/AttributeUsage.h"
#include "shader/translator/IntermediateRepresentation/IoVariable.h"
#include "shader/translator/IntermediateRepresentation/OperandHelper.h"
#include "shader/translator/IntermediateRepresentation/PhiNode.h"
#include "shader/translator/ResourceManager.h"
#include "shader/translator/Translation/EmitterContext.h"

namespace Vesmorn::Graphics::Shader::Translation::MotionPrevious {

namespace {

using IR::Instruction;
using IR::OperandType;
using IR::StorageKind;

constexpr std::int32_t FirstBank = 3;
constexpr std::int32_t LastBank = 16;
// Banks 3 to 16 map to slots 18 to 31, so the two ranges do not overlap and the highest still fits
// the 32 slots.
constexpr std::int32_t PreviousFrameSlotDistance = 15;
constexpr std::int32_t UserAttributes = 16;

// The slot is meaningful only when the result is true: it is also written for constant-buffer
// operands outside the bank range.
bool IsBankOperand(const IR::Operand* operand, std::int32_t& slot) {
    if (operand == nullptr || operand->Type != OperandType::ConstantBuffer) {
        return false;
    }
    slot = operand->GetCbufSlot() & 31;
    return slot >= FirstBank && slot <= LastBank;
}

bool IsLocal(const IR::Operand* operand) { return operand != nullptr && operand->Type == OperandType::LocalVariable; }

bool IsConstantBufferLoad(const IR::Operation* operation) {
    return operation != nullptr && operation->Instruction == Instruction::Load &&
           operation->StorageKind == StorageKind::ConstantBuffer && operation->SourcesCount() > 0;
}

// Nodes in the order they joined.
class Slice {
public:
    bool Contains(const IR::INode* node) const { return members_.count(node) != 0; }
    void Add(IR::INode* node) {
        if (members_.insert(node).second) {
            order_.push_back(node);
        }
    }
    bool Empty() const { return order_.empty(); }
    const std::vector<IR::INode*>& Nodes() const { return order_; }

private:
    std::unordered_set<const IR::INode*> members_;
    // Walked in place of the set, whose order depends on pointer values, so that CollectBanks asks
    // for new bindings in a repeatable order.
    std::vector<IR::INode*> order_;
};

// Searches from 15 down, so the low attributes are left alone while a higher one is free: an
// OutputMask of 0x8001 gives 14. Returns -1 when all 16 are taken.
int FreeAttribute(const AttributeUsage& usage) {
    for (int a = UserAttributes - 1; a >= 0; --a) {
        if ((usage.OutputMask & (1u << static_cast<unsigned>(a))) == 0) {
            return a;
        }
    }
    return -1;
}

// Walks backwards from the value of each position store through the assigners of its sources.
// Operands that are not locals, or that have no assigner, end a path. The membership test also
// ends the cycles that phis form in loops. The slice is empty when the stored values are all
// constants or other non-locals.
Slice BuildSlice(std::span<IR::BasicBlock* const> blocks) {
    std::vector<IR::Operand*> stack;
    for (IR::BasicBlock* block : blocks) {
        for (IR::INode* node : block->Operations) {
            if (IsPositionStore(node)) {
                stack.push_back(node->GetSource(2));
            }
        }
    }
    Slice slice;
    while (!stack.empty()) {
        IR::Operand* value = stack.back();
        stack.pop_back();
        if (!IsLocal(value) || value->Assigner == nullptr || slice.Contains(value->Assigner)) {
            continue;
        }
        IR::INode* assigner = value->Assigner;
        slice.Add(assigner);
        const int count = assigner->SourcesCount();
        for (int i = 0; i < count; ++i) {
            stack.push_back(assigner->GetSource(i));
        }
    }
    return slice;
}

// Bank slots the slice reads; fills the binding map of bank loads.
std::uint32_t CollectBanks(const Slice& slice, ResourceManager& resourceManager, BindingMap& bindings) {
    // Bits stand for the original slots, not the shifted ones: a read of slot 5 sets 0x20,
    // although the clone will read slot 20.
    std::uint32_t mask = 0;
    for (IR::INode* node : slice.Nodes()) {
        std::int32_t slot = 0;
        const IR::Operation* operation = IR::As<IR::Operation>(node);
        if (operation != nullptr && IsBankLoad(operation, resourceManager, slot)) {
            mask |= 1u << static_cast<unsigned>(slot);
            const std::int32_t binding = operation->GetSource(0)->Value;
            // A binding is looked up once, on its first load. Direct constant-buffer operands need
            // no entry, as Rewire shifts their slot itself.
            if (bindings.find(binding) == bindings.end()) {
                bindings.emplace(binding, resourceManager.GetConstantBufferBinding(slot + PreviousFrameSlotDistance));
            }
        }
        const int count = node->SourcesCount();
        for (int i = 0; i < count; ++i) {
            if (IsBankOperand(node->GetSource(i), slot)) {
                mask |= 1u << static_cast<unsigned>(slot);
            }
        }
    }
    return mask;
}

// Repeats until a pass adds nothing, because a phi at a loop head can read a value that is
// assigned further down. The set only grows and the slice is finite, so the loop ends.
TaintedSet Taint(std::span<IR::BasicBlock* const> blocks, const Slice& slice, const BindingMap& bindings) {
    TaintedSet tainted;
    bool added;
    do {
        added = false;
        for (IR::BasicBlock* block : blocks) {
            for (IR::INode* node : block->Operations) {
                if (!slice.Contains(node) || node->DestsCount() == 0 || !Reads(node, tainted, bindings)) {
                    continue;
                }
                for (int i = 0; i < node->DestsCount(); ++i) {
                    const IR::Operand* dest = node->GetDest(i);
                    if (IsLocal(dest) && tainted.insert(dest).second) {
                        added = true;
                    }
                }
            }
        }
    } while (added);
    return tainted;
}

using CloneMap = std::unordered_map<const IR::Operand*, IR::Operand*>;

// A value without a clone stands for itself, which is how both computations come to share the
// inputs that no bank affects.
IR::Operand* Cloned(const CloneMap& clones, IR::Operand* value) {
    auto it = clones.find(value);
    return it != clones.end() ? it->second : value;
}

// An operation that can run a second time: a plain operation (no texture operation or comment),
// not a store, without side effects.
bool IsCloneable(const IR::Operation* operation) {
    return operation->Kind() == IR::NodeKind::Operation && operation->Instruction != Instruction::Store &&
           !Optimizations::Optimizer::HasSideEffects(operation);
}

// Makes the copy with fresh local destinations and records them in the map, but leaves the inputs
// to Rewire, since a phi may need a clone that does not exist yet. Returns null for a node that
// must not run twice; readers of its result then keep the original value.
IR::INode* MakeClone(IR::IrArena& arena, IR::INode* node, CloneMap& clones) {
    if (IR::PhiNode* phi = IR::As<IR::PhiNode>(node)) {
        IR::Operand* dest = IR::OperandHelper::Local(arena);
        clones[phi->Dest()] = dest;
        return IR::PhiNode::New(arena, dest);
    }
    IR::Operation* operation = IR::As<IR::Operation>(node);
    if (operation == nullptr || !IsCloneable(operation)) {
        return nullptr;
    }
    std::vector<IR::Operand*> dests;
    for (IR::Operand* dest : operation->Dests()) {
        if (IsLocal(dest)) {
            IR::Operand* copy = IR::OperandHelper::Local(arena);
            clones[dest] = copy;
            dests.push_back(copy);
        } else {
            // Another kind of destination is shared with the current frame: the clone must not
            // write it.
            dests.push_back(nullptr);
        }
    }
    IR::Operation* clone;
    if (operation->StorageKind != StorageKind::None && dests.size() == 1 && dests[0] != nullptr) {
        clone =
            IR::Operation::New(arena, operation->Instruction, operation->StorageKind, dests[0], operation->Sources());
        // This form of New takes no index, so the index is carried over separately.
        clone->Index = operation->Index;
    } else {
        clone = IR::Operation::New(arena, operation->Instruction, operation->Index, dests, operation->Sources());
    }
    clone->Precise = operation->Precise;
    return clone;
}

// Runs after all clones exist, so any source can be looked up in the complete map. A phi's copy
// keeps the same predecessor blocks and changes only the operands.
void Rewire(IR::IrArena& arena, IR::INode* copied, IR::INode* clone, const CloneMap& clones,
            const BindingMap& bindings) {
    if (IR::PhiNode* phi = IR::As<IR::PhiNode>(copied)) {
        IR::PhiNode* clonePhi = IR::As<IR::PhiNode>(clone);
        for (const IR::PhiSource& source : phi->Sources()) {
            clonePhi->AddSource(source.Block, Cloned(clones, source.Operand));
        }
        return;
    }
    const IR::Operation* operation = IR::As<IR::Operation>(copied);
    const bool constantBufferLoad = IsConstantBufferLoad(operation);
    for (int k = 0; k < operation->SourcesCount(); ++k) {
        IR::Operand* value = operation->GetSource(k);
        std::int32_t slot = 0;
        // Only source 0 of a constant-buffer load is a binding. The same number in another
        // position is an ordinary constant and must stay as it is.
        if (k == 0 && constantBufferLoad && value->Type == OperandType::Constant &&
            bindings.find(value->Value) != bindings.end()) {
            clone->SetSource(0, IR::OperandHelper::Const(arena, bindings.at(value->Value)));
        } else if (IsBankOperand(value, slot)) {
            clone->SetSource(k,
                             IR::OperandHelper::Cbuf(arena, slot + PreviousFrameSlotDistance, value->GetCbufOffset()));
        } else if (value != nullptr) {
            clone->SetSource(k, Cloned(clones, value));
        }
    }
}

}  // namespace

// The three sources are the variable, an operand that Run passes on unchanged, and the stored
// value, which BuildSlice starts from. Stores with another number of sources do not match.
bool IsPositionStore(const IR::INode* node) {
    const IR::Operation* operation = IR::As<IR::Operation>(node);
    if (operation == nullptr || operation->Instruction != Instruction::Store ||
        operation->StorageKind != StorageKind::Output || operation->SourcesCount() != 3) {
        return false;
    }
    const IR::Operand* variable = operation->GetSource(0);
    return variable->Type == OperandType::Constant &&
           variable->Value == static_cast<std::int32_t>(IR::IoVariable::Position);
}

// Writes the slot only on success. A load whose binding is not a constant cannot be matched to a
// slot and is rejected.
bool IsBankLoad(const IR::Operation* operation, const ResourceManager& resourceManager, std::int32_t& slot) {
    if (!IsConstantBufferLoad(operation) || operation->GetSource(0)->Type != OperandType::Constant) {
        return false;
    }
    std::int32_t found = 0;
    if (!resourceManager.TryGetConstantBufferSlot(operation->GetSource(0)->Value, found) || found < FirstBank ||
        found > LastBank) {
        return false;
    }
    slot = found;
    return true;
}

// True for a load through a mapped binding, a direct bank operand or a tainted source. It relies
// on CollectBanks having filled the map first; with an empty map, bank loads would go unnoticed.
bool Reads(const IR::INode* node, const TaintedSet& tainted, const BindingMap& bindings) {
    const IR::Operation* operation = IR::As<IR::Operation>(node);
    if (IsConstantBufferLoad(operation) && operation->GetSource(0)->Type == OperandType::Constant &&
        bindings.find(operation->GetSource(0)->Value) != bindings.end()) {
        return true;
    }
    const int count = node->SourcesCount();
    for (int i = 0; i < count; ++i) {
        const IR::Operand* source = node->GetSource(i);
        std::int32_t slot = 0;
        if (IsBankOperand(source, slot) || (source != nullptr && tainted.count(source) != 0)) {
            return true;
        }
    }
    return false;
}

bool IsTainted(const IR::INode* node, const TaintedSet& tainted) {
    for (int i = 0; i < node->DestsCount(); ++i) {
        if (tainted.count(node->GetDest(i)) != 0) {
            return true;
        }
    }
    return false;
}

// Returns the attribute that receives the second position, or -1 with a bank mask of 0. The checks
// come before any change to the IR, and the attribute check comes before CollectBanks, which can
// request new bindings.
std::int32_t Run(IR::IrArena& arena, std::span<IR::BasicBlock* const> blocks, ResourceManager& resourceManager,
                 AttributeUsage& attributeUsage, std::uint32_t& bankMask) {
    bankMask = 0;
    const int attribute = FreeAttribute(attributeUsage);
    if (attribute < 0) {
        return -1;
    }
    const Slice slice = BuildSlice(blocks);
    if (slice.Empty()) {
        return -1;
    }
    BindingMap bindings;
    const std::uint32_t mask = CollectBanks(slice, resourceManager, bindings);
    if (mask == 0) {
        return -1;
    }
    const TaintedSet tainted = Taint(blocks, slice, bindings);

    CloneMap clones;
    std::vector<std::pair<IR::INode*, IR::INode*>> pairs;
    for (IR::BasicBlock* block : blocks) {
        for (IR::INode* node = block->Operations.First(); node != nullptr; node = node->ListNext()) {
            if (!slice.Contains(node) || node->DestsCount() == 0 || !IsTainted(node, tainted)) {
                continue;
            }
            IR::INode* clone = MakeClone(arena, node, clones);
            if (clone != nullptr) {
                // Placed right after its original, a clone comes after the clones of its inputs
                // wherever the original came after those inputs. A phi's copy also stays next to
                // the phi.
                block->Operations.AddAfter(node, clone);
                pairs.emplace_back(node, clone);
                node = clone;
            }
        }
    }
    for (const auto& [copied, clone] : pairs) {
        Rewire(arena, copied, clone, clones, bindings);
    }

    for (IR::BasicBlock* block : blocks) {
        for (IR::INode* node = block->Operations.First(); node != nullptr; node = node->ListNext()) {
            if (!IsPositionStore(node)) {
                continue;
            }
            EmitterContext emitter(arena);
            IR::Operand* index = emitter.Const(attribute);
            // A component that reads no bank, such as a constant 1, is stored again as it is, so
            // each position store gets its counterpart.
            IR::Operand* value = Cloned(clones, node->GetSource(2));
            emitter.Store(StorageKind::Output, IR::IoVariable::UserDefined, index, node->GetSource(1), value);
            // The emitter serves only to build the store, which is then linked into the block
            // behind the position store.
            IR::Operation* store = emitter.Operations.back();
            block->Operations.AddAfter(node, store);
            node = store;
        }
    }
    // Marked only now that the stores exist; the output mask then shows the attribute as taken to
    // later users.
    attributeUsage.SetOutputUserAttribute(attribute);
    bankMask = mask;
    return attribute;
}

// Dropping const is valid only if the object passed in was not itself defined as const, because
// Run writes the new output attribute to it.
std::int32_t RunStep(IR::IrArena& arena, std::span<IR::BasicBlock* const> blocks, ResourceManager& resourceManager,
                     const AttributeUsage& attributeUsage, std::uint32_t& bankMask) {
    // The pipeline's usage is the decoded program's own, mutable record.
    return Run(arena, blocks, resourceManager, const_cast<AttributeUsage&>(attributeUsage), bankMask);
}

}  // namespace Vesmorn::Graphics::Shader::Translation::MotionPrevious
