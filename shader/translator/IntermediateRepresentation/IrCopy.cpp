#include "shader/translator/IntermediateRepresentation/IrCopy.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <utility>

#include "shader/translator/IntermediateRepresentation/CommentNode.h"
#include "shader/translator/IntermediateRepresentation/PhiNode.h"
#include "shader/translator/IntermediateRepresentation/TextureOperation.h"

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

namespace {

// A moved original points at its copy with the low bit set (nodes, operands and blocks are
// 8-byte aligned, so a real pointer never has it): a node in its list field, an operand in
// Assigner, a block in ImmediateDominator. The copy holds the original's value of that field
// until it is filled in.
template <class To, class From>
To* Tagged(From* copy) {
    return reinterpret_cast<To*>(reinterpret_cast<std::uintptr_t>(copy) | 1u);
}

template <class To, class From>
To* Untagged(From* tagged) {
    const auto bits = reinterpret_cast<std::uintptr_t>(tagged);
    return (bits & 1u) != 0 ? reinterpret_cast<To*>(bits & ~std::uintptr_t{1}) : nullptr;
}

}  // namespace

// The copies are made as they are first reached. A node's operands are made with it (not yet
// their Assigners and uses); blocks (list, edges) and operands (Assigner still naming the
// original, uses still to add) are filled in from queues. Order follows the walk, never an address.
class IrCopyWalk {
public:
    explicit IrCopyWalk(IrArena& to) : to_(to), scratch_(Operand::New(to, OperandType::Undefined)) {}

    std::vector<Function*> Run(std::span<Function* const> functions) {
        std::vector<Function*> copies;
        copies.reserve(functions.size());
        for (Function* function : functions) {
            std::vector<BasicBlock*> blocks;
            blocks.reserve(function->Blocks.size());
            for (BasicBlock* block : function->Blocks) {
                blocks.push_back(Block(block));
            }
            copies.push_back(Function::New(to_, std::move(blocks), function->Name, function->ReturnsValue,
                                           function->InArgumentsCount, function->OutArgumentsCount));
        }
        // Blocks first, so that each list's nodes and their operands lie together as made; then the
        // Assigners and uses, which reach dropped nodes (and any block these lead to) last.
        while (nextBlock_ < blocks_.size() || !operands_.empty()) {
            while (nextBlock_ < blocks_.size()) {
                const auto [original, copy] = blocks_[nextBlock_++];
                FillBlock(original, copy);
            }
            if (!operands_.empty()) {
                Operand* original = operands_.front();
                operands_.pop_front();
                FillOperand(original, Untagged<Operand>(original->Assigner));
            }
        }
        for (IrArena* from : textFrom_) {
            to_.AdoptText(*from);
        }
        return copies;
    }

private:
    BasicBlock* Block(BasicBlock* original) {
        if (original == nullptr) {
            return nullptr;
        }
        if (BasicBlock* copy = Untagged<BasicBlock>(original->ImmediateDominator)) {
            return copy;
        }
        BasicBlock* copy = BasicBlock::New(to_, original->Index);
        copy->ImmediateDominator = original->ImmediateDominator;
        original->ImmediateDominator = Tagged<BasicBlock>(copy);
        blocks_.emplace_back(original, copy);
        return copy;
    }

    Operand* Value(Operand* original) {
        if (original == nullptr) {
            return nullptr;
        }
        if (Operand* copy = Untagged<Operand>(original->Assigner)) {
            return copy;
        }
        Operand* copy = Operand::New(to_, original->Type, original->Value);
        copy->Assigner = original->Assigner;
        // Values nothing writes or reads as a local (constants, registers, ...) are complete.
        if (original->Assigner != nullptr || !original->Uses.Empty()) {
            operands_.push_back(original);
        }
        original->Assigner = Tagged<INode>(copy);
        return copy;
    }

    INode* Node(INode* original) {
        if (original == nullptr) {
            return nullptr;
        }
        if (INode* copy = Untagged<INode>(original->list_)) {
            return copy;
        }
        INode* copy = original->Kind() == NodeKind::PhiNode ? CopyPhi(static_cast<PhiNode*>(original))
                                                            : CopyOperation(static_cast<Operation*>(original));
        original->list_ = Tagged<NodeList>(copy);
        if (PhiNode* phi = As<PhiNode>(copy)) {
            FillPhi(phi);
        }
        return copy;
    }

    // The copy's sources still name the original blocks and operands.
    INode* CopyPhi(PhiNode* original) {
        PhiNode* copy = to_.New<PhiNode>(scratch_);
        copy->dest_ = original->dest_;
        copy->count_ = original->count_;
        if (original->OnHeap()) {
            copy->sources_.Heap = to_.NewArray<PhiSource>(PhiNode::HeapCapacity(original->count_));
        }
        std::copy(original->Data(), original->Data() + original->count_, copy->Data());
        return copy;
    }

    // The operand slots are filled in at once (the operands made right behind the node).
    INode* CopyOperation(Operation* original) {
        Operation* copy;
        if (CommentNode* comment = As<CommentNode>(static_cast<INode*>(original))) {
            // The text stays where it is: its arena's text moves to to_ at the end.
            copy = CommentNode::NewShared(to_, comment->Comment);
            IrArena& from = IrArena::Of(comment);
            if ((textFrom_.empty() || textFrom_.back() != &from) &&
                std::find(textFrom_.begin(), textFrom_.end(), &from) == textFrom_.end()) {
                textFrom_.push_back(&from);
            }
        } else if (TextureOperation* texture = As<TextureOperation>(static_cast<INode*>(original))) {
            TextureOperation* textureCopy =
                TextureOperation::New(to_, texture->Instruction, texture->Type, texture->Format, texture->Flags,
                                      texture->Set, texture->Binding, texture->Index, OperandView(), OperandView());
            textureCopy->SamplerSet = texture->SamplerSet;
            textureCopy->SamplerBinding = texture->SamplerBinding;
            copy = textureCopy;
        } else {
            copy = to_.New<Operation>(to_, NodeKind::Operation, original->Instruction, original->Index, OperandView(),
                                      OperandView(), false);
        }
        copy->Instruction = original->Instruction;
        copy->Index = original->Index;
        copy->VectorGroup = original->VectorGroup;
        copy->VectorElement = original->VectorElement;
        copy->VectorCount = original->VectorCount;
        copy->StorageKind = original->StorageKind;
        copy->Precise = original->Precise;
        const std::size_t total = original->Total();
        Operand** slots = copy->operands_.Inline;
        if (total > Operation::InlineOperands) {
            slots = to_.NewArray<Operand*>(Operation::HeapCapacity(total));
            copy->operands_.Heap = slots;
        }
        copy->destsCount_ = original->destsCount_;
        copy->sourcesCount_ = original->sourcesCount_;
        Operand* const* from = original->Data();
        for (std::size_t i = 0; i < total; ++i) {
            slots[i] = Value(from[i]);
        }
        return copy;
    }

    void FillBlock(BasicBlock* original, BasicBlock* copy) {
        for (INode* node = original->Operations.First(); node != nullptr; node = node->ListNext()) {
            copy->Operations.AddLast(Node(node));
        }
        copy->Next = Block(original->Next);
        copy->Branch = Block(original->Branch);
        copy->Predecessors.reserve(original->Predecessors.size());
        for (BasicBlock* predecessor : original->Predecessors) {
            copy->Predecessors.push_back(Block(predecessor));
        }
        for (BasicBlock* frontier : original->DominanceFrontiers) {
            copy->DominanceFrontiers.Add(Block(frontier));
        }
        copy->ImmediateDominator = Block(copy->ImmediateDominator);
    }

    void FillPhi(PhiNode* phi) {
        phi->dest_ = Value(phi->dest_);
        for (PhiSource* source = phi->Data(); source != phi->Data() + phi->count_; ++source) {
            source->Block = Block(source->Block);
            source->Operand = Value(source->Operand);
        }
    }

    void FillOperand(Operand* original, Operand* copy) {
        copy->Assigner = Node(copy->Assigner);
        copy->Uses.AssignMapped(original->Uses, to_, [this](INode* use) { return Node(use); });
    }

    IrArena& to_;
    // Made to satisfy the phi constructor, which marks its destination.
    Operand* scratch_;
    std::vector<std::pair<BasicBlock*, BasicBlock*>> blocks_;
    // Originals whose copy still needs its Assigner and uses; no copying as it grows.
    std::deque<Operand*> operands_;
    std::size_t nextBlock_ = 0;
    // The arenas whose comment text the copies share.
    std::vector<IrArena*> textFrom_;
};

std::vector<Function*> IrCopy::MoveFunctions(IrArena& to, std::span<Function* const> functions) {
    return IrCopyWalk(to).Run(functions);
}

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
