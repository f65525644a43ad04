/*
 * Builds a function's syntax tree while the caller walks its basic blocks: EnterFunction, then for
 * each block in rising index order EnterBlock, its operations and LookForIfStatements, and finally
 * LeaveFunction. Forward branches that fit the current nesting become If blocks, and a fitting
 * back edge becomes a do-while. Other branches set a flag and become gotos, recorded in gotos_ for
 * later elimination. A stack of open blocks with their end indices tracks the nesting.
 */
#include "shader/structured_ir/StructuredProgramContext.h"

#include <algorithm>

namespace Vesmorn::Graphics::Shader::StructuredIr {

namespace {
using I = IR::Instruction;
}  // namespace

StructuredProgramContext::StructuredProgramContext(IStructuringServices& services, bool debugMode, bool ampere)
    : services_(services), debugMode_(debugMode), ampere_(ampere), info_(std::make_unique<StructuredProgramInfo>()) {}

// Restoring reads the tree operands of the last function, so a program handed over through
// TakeInfo must still have its trees at this point.
StructuredProgramContext::~StructuredProgramContext() { ForgetLocals(); }

AstAssignment* StructuredProgramContext::FindGotoTempAsg(int index) const {
    const std::size_t position = static_cast<std::uint32_t>(index);
    return position < gotoTempAsgs_.size() ? gotoTempAsgs_[position] : nullptr;
}

// Run by EnterFunction and the destructor, not by LeaveFunction: the IR locals of a finished
// function hold their list positions until then.
void StructuredProgramContext::ForgetLocals() {
    for (const KnownLocal& known : knownLocals_) {
        known.Operand->Value = known.Local->Value;
    }
    knownLocals_.clear();
}

void StructuredProgramContext::EnterFunction(int blockCount, std::string name, AggregateType returnType,
                                             std::vector<AggregateType> inArguments,
                                             std::vector<AggregateType> outArguments) {
    loopTails_.assign(static_cast<std::size_t>(std::max(blockCount, 0)), false);
    blockStack_.clear();
    ForgetLocals();
    constants_.clear();
    constantCount_ = 0;
    gotoTempAsgs_.clear();
    gotos_.clear();
    firstBlock_ = Arena().Blocks().size();
    currentBlock_ = Arena().NewBlock(AstBlockType::Main, nullptr);
    currentEndIndex_ = blockCount;
    loopEndIndex_ = blockCount;
    currentFunction_ = std::make_unique<StructuredFunction>(currentBlock_, std::move(name), returnType,
                                                            std::move(inArguments), std::move(outArguments));
}

void StructuredProgramContext::LeaveFunction() { info_->Functions.push_back(std::move(currentFunction_)); }

void StructuredProgramContext::PushState() {
    blockStack_.push_back(BlockState{currentBlock_, currentEndIndex_, loopEndIndex_});
}

void StructuredProgramContext::EnterBlock(IR::BasicBlock* block) {
    // Nested Ifs can share an end: two that end at 5 are both popped when block 5 is entered. This
    // has to come first, so that the label and the loops below land in the outer block.
    while (currentEndIndex_ == block->Index && !blockStack_.empty()) {
        const BlockState s = blockStack_.back();
        blockStack_.pop_back();
        currentBlock_ = s.Block;
        currentEndIndex_ = s.EndIndex;
        loopEndIndex_ = s.LoopEndIndex;
    }
    if (AstAssignment* assignment = FindGotoTempAsg(block->Index)) {
        AddGotoTempReset(block, assignment);
    }
    LookForDoWhileStatements(block);
}

// Takes predecessors from the highest index down and stops at the first one before the block. If
// blocks 6 and 4 both branch back to block 2, block 6 gives a loop ending at 7, and 4 only puts
// the label at the top of that loop's body. A block that branches to itself counts as a back edge.
void StructuredProgramContext::LookForDoWhileStatements(IR::BasicBlock* block) {
    std::vector<IR::BasicBlock*> preds = block->Predecessors;
    std::stable_sort(preds.begin(), preds.end(),
                     [](const IR::BasicBlock* a, const IR::BasicBlock* b) { return a->Index > b->Index; });
    bool first = true;
    for (IR::BasicBlock* pred : preds) {
        if (pred->Index < block->Index) {
            return;
        }
        // Only one loop is opened per head, and it must end within the enclosing block. For any
        // further back edge the label is placed now, and the branch itself becomes a goto when its
        // block is reached.
        if (pred->Index >= currentEndIndex_ || !first) {
            AddGotoTempReset(block, GetGotoTempAsg(block->Index));
            return;
        }
        first = false;
        IR::Operation* last = IR::As<IR::Operation>(pred->GetLastOp());
        if (last == nullptr) {
            ThrowInvalidOperationException("A loop back edge does not end in a branch.");
        }
        AstNode* condition = GetBranchCond(AstBlockType::DoWhile, last);
        AstBlock* loop = Arena().NewBlock(AstBlockType::DoWhile, condition);
        AddNode(loop);
        PushState();
        currentBlock_ = loop;
        currentEndIndex_ = pred->Index + 1;
        loopEndIndex_ = pred->Index + 1;
        const std::size_t tail = static_cast<std::size_t>(pred->Index);
        if (tail >= loopTails_.size()) {
            loopTails_.resize(tail + 1, false);
        }
        loopTails_[tail] = true;
    }
}

void StructuredProgramContext::LookForIfStatements(IR::BasicBlock* block, IR::Operation* branch) {
    if (block->Branch == nullptr) {
        return;
    }
    const int t = block->Branch->Index;
    const int s = block->Index;
    // A target equal to the current end still gives an If, as both blocks then close together. If
    // it is also the loop's end, the branch leaves the loop and needs a goto.
    const bool inside = t < currentEndIndex_ || (t == currentEndIndex_ && t < loopEndIndex_);
    if (inside && s < t) {
        AstNode* condition = GetBranchCond(AstBlockType::If, branch);
        NewBlock(AstBlockType::If, condition, t);
        return;
    }
    if (const std::size_t index = static_cast<std::uint32_t>(s); index < loopTails_.size() && loopTails_[index]) {
        return;
    }
    // The flag receives the branch's outcome just before the goto node, which has no condition of
    // its own; the label clears it again. The last value recorded tells a jump to the same or an
    // earlier block from a forward one.
    AstAssignment* label = GetGotoTempAsg(t);
    AstNode* taken = GetBranchCond(AstBlockType::DoWhile, branch);
    AddNode(Arena().NewAssignment(label->Destination, taken));
    AstOperation* gotoNode = Arena().NewOperation(branch->Instruction, IR::StorageKind::None, false, {}, 0);
    AddNode(gotoNode);
    gotos_.emplace_back(gotoNode, label, t <= s);
}

void StructuredProgramContext::NewBlock(AstBlockType type, AstNode* condition, int endIndex) {
    AstBlock* block = Arena().NewBlock(type, condition);
    AddNode(block);
    PushState();
    currentBlock_ = block;
    currentEndIndex_ = endIndex;
    if (type == AstBlockType::DoWhile) {
        loopEndIndex_ = endIndex;
    }
}

// For If the result is true when the branch is not taken, since the block holds what the branch
// skips. For DoWhile, also used for gotos, it is true when the branch is taken. An unconditional
// branch therefore gives 0 (false) or -1 (true).
AstNode* StructuredProgramContext::GetBranchCond(AstBlockType type, IR::Operation* branch) {
    if (branch->Instruction == I::Branch) {
        return Arena().NewConstant(type == AstBlockType::If ? 0 : -1);
    }
    if (branch->SourcesCount() == 0) {
        ThrowInvalidOperationException("A conditional branch has no condition.");
    }
    AstNode* c = GetOperand(branch->GetSource(0));
    const bool invert =
        type == AstBlockType::If ? branch->Instruction == I::BranchIfTrue : branch->Instruction == I::BranchIfFalse;
    if (invert) {
        c = AstHelper::InverseCond(Arena(), c);
    }
    return c;
}

AstAssignment* StructuredProgramContext::GetGotoTempAsg(int index) {
    if (AstAssignment* known = FindGotoTempAsg(index)) {
        return known;
    }
    AstOperand* temp = NewTemp(AggregateType::Bool);
    AstOperand* falseConst = Arena().NewConstant(0);
    AstAssignment* asg = Arena().NewAssignment(temp, falseConst);
    if (index < 0) {
        ThrowInvalidOperationException("A branch targets a block before the first.");
    }
    const std::size_t position = static_cast<std::size_t>(index);
    if (position >= gotoTempAsgs_.size()) {
        gotoTempAsgs_.resize(std::max(position + 1, gotoTempAsgs_.size() * 2), nullptr);
    }
    gotoTempAsgs_[position] = asg;
    return asg;
}

void StructuredProgramContext::AddGotoTempReset(IR::BasicBlock* block, AstAssignment* assignment) {
    // EnterBlock and the loop search can both ask for the same label; one that has a parent is
    // already in the tree.
    if (assignment->Parent != nullptr) {
        return;
    }
    AddNode(assignment);
    // Clearing the flag at the top of the function gives it a value on paths that have met neither
    // a goto nor the label. For block 0 the reset above already runs first.
    if (block->Index != 0) {
        AstOperand* falseConst = Arena().NewConstant(0);
        AstAssignment* init = Arena().NewAssignment(assignment->Destination, falseConst);
        currentFunction_->MainBlock->AddFirst(init);
    }
}

AstOperand* StructuredProgramContext::NewTemp(AggregateType type) {
    AstOperand* temp = Arena().NewOperand(IR::OperandType::LocalVariable, 0);
    temp->VarType = type;
    currentFunction_->Locals.AddNew(temp);
    return temp;
}

AstOperand* StructuredProgramContext::GetOperand(IR::Operand* operand) {
    if (operand == nullptr) {
        return nullptr;
    }
    if (operand->Type != IR::OperandType::LocalVariable) {
        return Arena().NewOperand(operand->Type, operand->Value);
    }
    // A value of 0 wraps to the largest position and misses. An unlisted local may hold a number
    // that is a valid position, so the pointer is compared as well.
    const std::size_t position = static_cast<std::uint32_t>(operand->Value) - 1u;
    if (position < knownLocals_.size() && knownLocals_[position].Operand == operand) {
        return knownLocals_[position].Local;
    }
    AstOperand* local = Arena().NewOperand(IR::OperandType::LocalVariable, operand->Value);
    knownLocals_.push_back(KnownLocal{operand, local});
    operand->Value = static_cast<std::int32_t>(knownLocals_.size());
    currentFunction_->Locals.AddNew(local);
    return local;
}

namespace {
// The mask needs a power-of-two table size. In a table of 64 slots the value 1 lands in 0x9E3779B9
// & 63 = 57.
std::size_t ConstantHash(std::int32_t value, std::size_t mask) {
    const std::uint64_t h = static_cast<std::uint64_t>(static_cast<std::uint32_t>(value)) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(h >> 32) & mask;
}
}  // namespace

void StructuredProgramContext::GrowConstants() {
    std::vector<ConstantSlot> old = std::move(constants_);
    constants_.assign(old.empty() ? 64 : old.size() * 2, ConstantSlot{0, nullptr});
    const std::size_t mask = constants_.size() - 1;
    for (const ConstantSlot& slot : old) {
        if (slot.Operand != nullptr) {
            std::size_t i = ConstantHash(slot.Value, mask);
            while (constants_[i].Operand != nullptr) {
                i = (i + 1) & mask;
            }
            constants_[i] = slot;
        }
    }
}

AstOperand* StructuredProgramContext::SharedConstant(std::int32_t value) {
    // At most half the slots are taken.
    if ((constantCount_ + 1) * 2 > constants_.size()) {
        // The empty half lets the probe below end. With 32 constants in 64 slots, 33 * 2 exceeds
        // 64, so the table doubles to 128.
        GrowConstants();
    }
    const std::size_t mask = constants_.size() - 1;
    std::size_t i = ConstantHash(value, mask);
    while (constants_[i].Operand != nullptr) {
        if (constants_[i].Value == value) {
            return constants_[i].Operand;
        }
        i = (i + 1) & mask;
    }
    constants_[i] = ConstantSlot{value, Arena().NewConstant(value)};
    ++constantCount_;
    return constants_[i].Operand;
}

AstNode* StructuredProgramContext::GetOperandOrCbLoad(IR::Operand* operand) {
    if (operand != nullptr && operand->Type == IR::OperandType::Constant) {
        return SharedConstant(operand->Value);
    }
    if (operand == nullptr || operand->Type != IR::OperandType::ConstantBuffer) {
        return GetOperand(operand);
    }
    // The slot is in the top 5 bits and the word offset in the low 27. 0x18000006 is slot 3,
    // offset 6, and is loaded as vector 1, component 2. Unsigned arithmetic keeps slots from 16 up
    // free of sign bits.
    const std::uint32_t v = static_cast<std::uint32_t>(operand->Value);
    const int slot = static_cast<int>((v >> 27) & 0x1Fu);
    const std::int32_t offset = static_cast<std::int32_t>(v & 0x7FFFFFFu);
    const int binding = services_.GetConstantBufferBinding(slot);
    services_.SetUsedConstantBufferBinding(binding);
    AstNode* sources[] = {
        SharedConstant(binding),
        SharedConstant(0),
        SharedConstant(offset >> 2),
        SharedConstant(offset & 3),
    };
    return Arena().NewOperation(I::Load, IR::StorageKind::ConstantBuffer, false, sources, 4);
}

}  // namespace Vesmorn::Graphics::Shader::StructuredIr
