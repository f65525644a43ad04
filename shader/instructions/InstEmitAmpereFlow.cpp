// Ampere BRA, BRX, EXIT, KILL, CALL and RET: the decoder's control flow as IR branches, calls,
// returns and discards.

#include <algorithm>
#include <vector>

#include "shader/decoders/AmpereTable.h"
#include "shader/decoders/Block.h"
#include "shader/decoders/Decoder.h"
#include "shader/instructions/InstEmitAmpereAlu.h"
#include "shader/translator/Translation/EmitterContext.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

namespace {

using Decoders::Block;
using Decoders::Decoder;
using Decoders::Register;
using Decoders::RegisterType;
using IntermediateRepresentation::Instruction;

// Emits the control transfers of a decoded Ampere shader. ABra joins guard and condition through
// AGuardAndCondition, while AExit and AKill read their condition through ExitCondition; from both
// helpers null means unconditional. The emitters lean on the decoder's work: ABra and ABrx branch
// to the labels of blocks, ABrx takes its candidates from the successors of the current block, and
// ACall asks the program for the callee. IsNonMain decides whether AExit or ARet may be used.
constexpr std::uint32_t BrxUniformOpcode = 0x958;

void Branch(EmitterContext& context, Operand* label) { context.Add(Instruction::Branch, label, {}); }

// The condition predicate of EXIT and KILL (bits 87..90), or null when it is plain PT.
Operand* ExitCondition(EmitterContext& context, const AmpereOp& op) {
    // PT with bit 90 set means never, so it stays a real condition and is not treated as absent.
    if (op.Field(87, 90) == Register::TrueIndex && !op.Bit(90)) {
        return nullptr;
    }
    return APredicate(context, op.Low, op.High, 87, 90, false);
}

}  // namespace

// The index takes three bits starting at first. The caller names the predicate file through
// uniform, since these bits alone do not tell it.
Operand* APredicate(EmitterContext& context, std::uint64_t low, std::uint64_t high, unsigned first, unsigned negateBit,
                    bool uniform) {
    const AmpereOp op(low, high);
    const int index = static_cast<int>(op.Field(first, first + 3));
    Operand* predicate = context.Register(index, uniform ? RegisterType::UniformPredicate : RegisterType::Predicate);
    if (!op.Bit(negateBit)) {
        return predicate;
    }
    return context.BitwiseNot(predicate);
}

Operand* AGuardAndCondition(EmitterContext& context, std::uint64_t low, std::uint64_t high, bool uniformCondition) {
    const AmpereOp op(low, high);
    Operand* guard = nullptr;
    if (op.Field(12, 15) != Register::TrueIndex || op.Bit(15)) {
        // The opcode decides which predicate file holds the guard, independently of the file of
        // the condition, which ABra chooses by bit 91.
        const bool uniformGuard = Decoders::AmpereTable::HasUniformGuard(op.Opcode());
        guard = APredicate(context, low, high, 12, 15, uniformGuard);
    }
    if (op.Field(87, 90) == Register::TrueIndex && !op.Bit(90)) {
        return guard;
    }
    Operand* condition = APredicate(context, low, high, 87, 90, uniformCondition);
    if (guard == nullptr) {
        return condition;
    }
    return context.BitwiseAnd(guard, condition);
}

void ABra(EmitterContext& context) {
    const Decoders::InstOp& op = context.CurrentOp;
    const std::uint64_t target = Decoder::AmpereTarget(op);
    // An instruction takes 16 bytes, so a branch at 0x100 to 0x110 ends up at the next instruction
    // whether taken or not, and its predicates need no evaluation.
    if (target == op.Address + 16) {
        return;
    }
    Operand* label = context.EnsureBlockLabel(target)->Label;
    Operand* condition = AGuardAndCondition(context, op.Word, op.HighWord, AmpereOp(op.Word, op.HighWord).Bit(91));
    if (condition == nullptr) {
        Branch(context, label);
        return;
    }
    context.BranchIfTrue(label, condition);
}

void ABrx(EmitterContext& context) {
    const Decoders::InstOp& op = context.CurrentOp;
    const Block* block = context.CurrentBlock;
    const bool hasNext = block != nullptr && block->HasNext();
    const std::size_t skip = hasNext ? 1 : 0;
    // When HasNext() holds, the first successor is left out of the jump targets. At least one
    // other must remain, which also keeps targets.back() below valid.
    if (block == nullptr || block->Successors.size() <= skip) {
        throw AFail(context, "BRX with no target found in the c1 jump table");
    }

    const AmpereOp word(op.Word, op.HighWord);
    const std::uint64_t base = Decoder::AmpereTarget(op);
    const int ra = static_cast<int>(word.Field(24, 32));
    const bool uniform = word.Opcode() == BrxUniformOpcode;
    Operand* index = context.Register(ra, uniform ? RegisterType::UniformGeneral : RegisterType::General);
    Operand* baseValue = context.Const(static_cast<std::uint32_t>(base));
    // The sum is formed in 32 bits and compared with the low 32 bits of the block addresses.
    Operand* address = context.IAdd(index, baseValue);

    std::vector<const Block*> targets(block->Successors.begin() + static_cast<std::ptrdiff_t>(skip),
                                      block->Successors.end());
    std::stable_sort(targets.begin(), targets.end(),
                     [](const Block* a, const Block* b) { return a->Address < b->Address; });
    // The last target gets no compare. With targets 0x100, 0x200 and 0x300, the address is tested
    // against 0x100 and 0x200, and anything else goes to 0x300. A single target becomes a plain
    // branch.
    for (std::size_t i = 0; i + 1 < targets.size(); i++) {
        Operand* label = context.EnsureBlockLabel(targets[i]->Address)->Label;
        Operand* caseValue = context.Const(static_cast<std::uint32_t>(targets[i]->Address));
        Operand* matches = context.ICompareEqual(address, caseValue);
        context.BranchIfTrue(label, matches);
    }
    Branch(context, context.EnsureBlockLabel(targets.back()->Address)->Label);
}

void AExit(EmitterContext& context) {
    // Return inside a called function goes back to the caller, as ARet uses it, so it cannot end
    // the whole shader from there.
    if (context.IsNonMain) {
        throw AFail(context, "EXIT inside a called function");
    }
    const AmpereOp op(context.CurrentOp.Word, context.CurrentOp.HighWord);
    Operand* skip = nullptr;
    if (Operand* condition = ExitCondition(context, op)) {
        skip = context.Label();
        context.BranchIfFalse(skip, condition);
    }
    // Return is emitted only when PrepareForReturn() yields true. The skip label is marked in
    // either case, because the branch above already refers to it.
    if (context.PrepareForReturn()) {
        context.Add(Instruction::Return, nullptr, {});
    }
    if (skip != nullptr) {
        context.Add(Instruction::MarkLabel, skip, {});
    }
}

void AKill(EmitterContext& context) {
    const AmpereOp op(context.CurrentOp.Word, context.CurrentOp.HighWord);
    Operand* condition = ExitCondition(context, op);
    if (condition == nullptr) {
        context.Add(Instruction::Discard, nullptr, {});
        return;
    }
    // Invocations whose condition is false jump over the discard and carry on after the label.
    Operand* skip = context.Label();
    context.BranchIfFalse(skip, condition);
    context.Add(Instruction::Discard, nullptr, {});
    context.Add(Instruction::MarkLabel, skip, {});
}

void ACall(EmitterContext& context) {
    const std::uint64_t target = Decoder::AmpereTarget(context.CurrentOp);
    const Decoders::DecodedFunction* callee =
        context.Program.IsValid() ? context.Program.GetFunctionByAddress(target) : nullptr;
    // A function known to the program is called by its id, not by its address.
    if (callee != nullptr) {
        Operand* id = context.Const(callee->Id);
        context.Add(Instruction::Call, nullptr, {id});
        return;
    }
    // The callee never returns: the decoder made its body blocks of the caller.
    Branch(context, context.EnsureBlockLabel(target)->Label);
}

void ARet(EmitterContext& context) {
    if (!context.IsNonMain) {
        throw AFail(context, "RET in the main function");
    }
    context.Add(Instruction::Return, nullptr, {});
}

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
