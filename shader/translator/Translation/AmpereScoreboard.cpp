// The Ampere instruction loop and its scoreboard emulation (declared in Translator.h).
#include <algorithm>
#include <utility>

#include "shader/decoders/AmpereTable.h"
#include "shader/translator/InsertionOrderedMap.h"
#include "shader/translator/IntermediateRepresentation/CommentNode.h"
#include "shader/translator/Translation/InstComment.h"
#include "shader/translator/Translation/Translator.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::Translation::Translator {

namespace IR = IntermediateRepresentation;
using Decoders::Block;
using Decoders::InstOp;
using Decoders::InstProps;
using Decoders::Register;
using Decoders::RegisterType;
using IR::Instruction;
using IR::Operand;
using IR::Operation;

namespace {

// EmitBlock puts no skip branch around a guarded instruction with this opcode, so applying the
// guard is left to its emitter.
constexpr std::uint32_t BraOpcode = 0x947;
// Makes EmitBlock commit the pending writes of all scoreboards before the instruction, whatever
// its wait mask says.
constexpr std::uint32_t CommitAllOpcode = 0x91A;
// Write barriers 0 to 5 select a pending list, and wait mask bit j stands for list j.
constexpr int ScoreboardCount = 6;
// Shadow indices run from 0 to 255; TakeShadow throws when it would have to go beyond that.
constexpr int ShadowCount = 256;
// The bit pattern of 1.0 as a 32-bit float. Commit compares flags with zero as integers, so it
// just needs a nonzero pattern.
constexpr std::uint32_t OneF = 0x3F800000;

// The control fields of one 128-bit instruction.
struct AmpereFields {
    std::uint32_t Opcode;
    int Guard;
    bool Negate;
    int WriteBarrier;  // 6 and 7: none
    std::uint32_t WaitMask;

    // Opcode, guard and negate share the low 16 bits of Word. For example 0x9947 gives Opcode
    // 0x947 and, from the top digit 9 (binary 1001), Guard 1 with Negate set. The barrier and the
    // wait mask come from bits 46 to 48 and 52 to 57 of HighWord.
    explicit AmpereFields(const InstOp& op)
        : Opcode(static_cast<std::uint32_t>(op.Word & 0xFFF)), Guard(static_cast<int>((op.Word >> 12) & 7)),
          Negate(((op.Word >> 15) & 1) != 0), WriteBarrier(static_cast<int>((op.HighWord >> 46) & 7)),
          WaitMask(static_cast<std::uint32_t>((op.HighWord >> 52) & 0x3F)) {}

    bool Deferred() const { return WriteBarrier < ScoreboardCount; }
};

// Registers in the order an instruction first writes them, each with its replacement.
struct Replacement {
    Register Target;
    Operand* Value;
};
using RegisterMap = InsertionOrderedMap<std::uint32_t, Replacement>;

// Accepts null and answers false, so callers can pass operand slots unchecked.
bool IsRegister(const Operand* operand) { return operand != nullptr && operand->Type == IR::OperandType::Register; }

// Hands out a shadow index that belongs to the caller until it is pushed back on freeShadows.
// Freed indices are reused first, latest first, so nextShadow grows only when none is free.
int TakeShadow(int& nextShadow, std::vector<int>& freeShadows) {
    if (!freeShadows.empty()) {
        const int index = freeShadows.back();
        freeShadows.pop_back();
        return index;
    }
    if (nextShadow >= ShadowCount) {
        ThrowInvalidOperation("Ampere: more deferred register writes pending at once than shadow registers");
    }
    return nextShadow++;
}

// Moves the operation just appended to position `at`.
void MoveLastTo(EmitterContext& context, std::size_t at) {
    // The rotation keeps the order of the operations it shifts: with A B C D and `at` 1 the result
    // is A D B C.
    auto& ops = context.Operations;
    std::rotate(ops.begin() + static_cast<std::ptrdiff_t>(at), ops.end() - 1, ops.end());
}

// Jumps to target when the guard does not hold. A negated guard holds when the predicate is false,
// so the jump is then taken on true.
void BranchUnless(EmitterContext& context, Operand* target, Operand* predicate, bool negate) {
    if (negate) {
        context.BranchIfTrue(target, predicate);
    } else {
        context.BranchIfFalse(target, predicate);
    }
}

// Copies the pending writes of one scoreboard to their registers and frees their shadows.
void Commit(EmitterContext& context, std::vector<DeferredWrite>& list, std::vector<int>& freeShadows) {
    // List order is the order in which the writes were deferred, so of two writes to one register
    // the later one is copied last and wins.
    for (const DeferredWrite& write : list) {
        Operand* target = context.Register(write.Target);
        // A guarded write may not have happened, which is known only at run time. Its shadow then
        // holds the register's old contents, and copying them back could undo a newer write, so
        // the copy is skipped when the flag is zero.
        if (write.Flag != nullptr) {
            Operand* skip = context.Label();
            Operand* zero = context.Const(0);
            Operand* ran = context.ICompareNotEqual(write.Flag, zero);
            context.BranchIfFalse(skip, ran);
            context.Copy(target, write.Shadow);
            context.Add(Instruction::MarkLabel, skip, {});
            freeShadows.push_back(write.Flag->GetRegister().Index);
        } else {
            context.Copy(target, write.Shadow);
        }
        freeShadows.push_back(write.Shadow->GetRegister().Index);
    }
    // Without this a later commit of the same scoreboard would copy the values again and free the
    // same indices twice.
    list.clear();
}

bool NothingPending(const PendingWrites& pending) {
    return std::all_of(pending.begin(), pending.end(), [](const auto& list) { return list.empty(); });
}

// Handles one instruction at a time in a fixed order: commit the writes it waits for, branch on
// its guard, run its emitter, place the skip label, then redirect its register writes to shadows
// if it names a scoreboard. The pending lists and shadow indices live for this block alone, so
// everything must be committed before it ends.
void EmitBlock(EmitterContext& context, Block& block) {
    const bool debug = HasFlag(context.Flags(), TranslationFlags::DebugMode);
    PendingWrites pending;
    int nextShadow = 0;
    std::vector<int> freeShadows;
    auto commitAll = [&] {
        for (auto& list : pending) {
            Commit(context, list, freeShadows);
        }
    };

    const std::size_t count = block.Ops.size();
    std::string comment;
    for (std::size_t i = 0; i < count; i++) {
        const InstOp& op = block.Ops[i];
        const AmpereFields fields(op);
        const bool branch = Decoders::HasFlag(op.Props, InstProps::Bra);

        // These commits come before the guard branch, so they take effect even when the
        // instruction itself is skipped.
        for (int j = 0; j < ScoreboardCount; j++) {
            if ((fields.WaitMask >> j) & 1) {
                Commit(context, pending[static_cast<std::size_t>(j)], freeShadows);
            }
        }
        // A branch may leave the block, and the commits after the loop would then not run on that
        // path, so pending writes are flushed ahead of it.
        if (fields.Opcode == CommitAllOpcode || branch) {
            commitAll();
        }
        if (debug) {
            FormatInstComment(comment, op, InstNameText(op.Name), true);
            context.Add(IR::CommentNode::New(context.Arena(), comment));
        }
        const bool guarded = fields.Guard != Register::TrueIndex;
        // A negated always-true guard. The waits above have already been honoured, so leaving out
        // the instruction loses no commit.
        if (!guarded && fields.Negate) {
            continue;  // never executes
        }

        // Marks the first operation of this instruction, its guard branch included.
        // DeferAmpereWrites inserts its copies here, ahead of that branch.
        const std::size_t start = context.Operations.size();
        const RegisterType guardType = Decoders::AmpereTable::HasUniformGuard(fields.Opcode)
                                           ? RegisterType::UniformPredicate
                                           : RegisterType::Predicate;
        Operand* predicate = nullptr;
        Operand* label = nullptr;
        // A warp collective must run in all invocations, as others may depend on its input. It
        // gets no branch around it; GuardWarpWrites makes just its register writes conditional.
        const bool warp = guarded && IsWarpCollective(fields.Opcode);
        if (warp) {
            predicate = context.Register(fields.Guard, guardType);
        } else if (guarded && fields.Opcode != BraOpcode) {
            Operand* target = nullptr;
            // A skipped last instruction can jump straight to the next block's label instead of a
            // local one. This holds only if nothing is emitted after it: a deferred write or a
            // pending commit at the block end would be jumped over.
            const bool fallThrough = i == count - 1 && block.HasNext() && !block.Successors.empty() &&
                                     !fields.Deferred() && NothingPending(pending);
            if (fallThrough) {
                target = context.EnsureBlockLabel(block.Successors[0]->Address)->Label;
            } else {
                label = context.Label();
                target = label;
            }
            predicate = context.Register(fields.Guard, guardType);
            BranchUnless(context, target, predicate, fields.Negate);
        }

        // Set before the emitter runs, because the emitter receives nothing but the context.
        context.CurrentOp = op;
        if (op.Emitter != nullptr) {
            op.Emitter(context);
        }
        if (warp) {
            GuardWarpWrites(context, start, predicate, fields.Negate);
        }
        // Stays null for unguarded, warp and BraOpcode instructions, and when the guard branch
        // goes directly to the successor block.
        if (label != nullptr) {
            context.Add(Instruction::MarkLabel, label, {});
        }
        // Writes of a branch stay direct, since a commit placed after it might not be reached.
        if (!fields.Deferred() || branch) {
            continue;
        }
        // The predicate is null for an unguarded instruction, which tells the callee that the
        // writes are unconditional.
        DeferAmpereWrites(context, start, pending, fields.WriteBarrier, nextShadow, freeShadows, predicate,
                          fields.Negate);
    }
    // The lists are local to this call, so writes that no instruction waited for must reach their
    // registers here.
    commitAll();
}

}  // namespace

// Opcodes whose result in one invocation can depend on other invocations of the group. Leaving one
// out would put a guard branch around it and drop the skipped invocations from the operation.
bool IsWarpCollective(std::uint32_t opcode) {
    switch (opcode) {
    case 0x389:  // SHFL
    case 0x589:
    case 0x989:
    case 0xF89:
    case 0x806:  // VOTE
    case 0x886:
    case 0x3A1:  // MATCH
    case 0x3C4:  // REDUX
        return true;
    default: return false;
    }
}

// The builder forms blocks in the order it is fed, so it gets the operations after the emission
// has settled their order.
void EmitOpsAmpere(EmitterContext& context, Block& block) {
    // Held back while the block is emitted: deferral inserts operations before earlier ones.
    ControlFlowGraphBuilder* graph = std::exchange(context.GraphBuilder, nullptr);
    // Operations before this index belong to earlier emission and must not be fed to the builder
    // again.
    const std::size_t first = context.Operations.size();
    try {
        EmitBlock(context, block);
    } catch (...) {
        // The context gets its builder back on failure too, so it is not left detached.
        context.GraphBuilder = graph;
        throw;
    }
    context.GraphBuilder = graph;
    if (graph != nullptr) {
        for (std::size_t i = first; i < context.Operations.size(); i++) {
            graph->Add(context.Operations[i]);
        }
    }
}

// Sends register writes from start on to locals and copies these to the registers under the guard.
// For example R1 = a, R2 = R1 + b becomes t1 = a, t2 = t1 + b, then a guarded R1 = t1, R2 = t2.
void GuardWarpWrites(EmitterContext& context, std::size_t start, Operand* predicate, bool negate) {
    const std::size_t end = context.Operations.size();
    RegisterMap locals;
    for (std::size_t i = start; i < end; i++) {
        Operation* op = context.Operations[i];
        // Sources are replaced before this operation's own destinations are recorded, so R1 = R1 +
        // 1 still reads the previous value of R1.
        for (int s = 0; s < op->SourcesCount(); s++) {
            Operand* source = op->GetSource(s);
            if (!IsRegister(source)) {
                continue;
            }
            if (const Replacement* local = locals.Find(source->GetRegister().Hash())) {
                op->SetSource(s, local->Value);
            }
        }
        for (int d = 0; d < op->DestsCount(); d++) {
            Operand* dest = op->GetDest(d);
            if (!IsRegister(dest)) {
                continue;
            }
            const Register target = dest->GetRegister();
            Operand* local = context.Local();
            // A register written again gets a fresh local, and later reads and the final copy use
            // the newest one.
            locals.Set(target.Hash(), Replacement{target, local});
            op->SetDest(d, local);
        }
    }
    if (locals.Empty()) {
        return;
    }
    Operand* skip = context.Label();
    BranchUnless(context, skip, predicate, negate);
    for (const auto& [key, local] : locals) {
        Operand* target = context.Register(local.Target);
        context.Copy(target, local.Value);
    }
    context.Add(Instruction::MarkLabel, skip, {});
}

// Redirects the register writes from start on to shadow registers and queues them on the list of
// writeBarrier, which must be 0 to 5. A null predicate means the writes are unconditional;
// otherwise each gets a run-time flag.
void DeferAmpereWrites(EmitterContext& context, std::size_t start, PendingWrites& pending, int writeBarrier,
                       int& nextShadow, std::vector<int>& freeShadows, Operand* predicate, bool negate) {
    std::vector<DeferredWrite>& list = pending.at(static_cast<std::size_t>(writeBarrier));
    // Fixed before the copies are added, so both passes see the instruction's own operations and
    // nothing else.
    const std::size_t end = context.Operations.size();

    RegisterMap shadows;
    // All shadows are assigned before any operand is changed, one per distinct register, so
    // repeated writes to a register share one shadow.
    for (std::size_t i = start; i < end; i++) {
        for (Operand* dest : context.Operations[i]->Dests()) {
            if (!IsRegister(dest) || shadows.Contains(dest->GetRegister().Hash())) {
                continue;
            }
            const Register target = dest->GetRegister();
            const int index = TakeShadow(nextShadow, freeShadows);
            Operand* shadow = context.Register(index, RegisterType::Shadow);
            shadows.Set(target.Hash(), Replacement{target, shadow});
        }
    }
    if (shadows.Empty()) {
        return;
    }

    auto replace = [&shadows](Operand* operand) -> Operand* {
        if (!IsRegister(operand)) {
            return nullptr;
        }
        const Replacement* shadow = shadows.Find(operand->GetRegister().Hash());
        return shadow != nullptr ? shadow->Value : nullptr;
    };
    for (std::size_t i = start; i < end; i++) {
        Operation* op = context.Operations[i];
        for (int d = 0; d < op->DestsCount(); d++) {
            if (Operand* shadow = replace(op->GetDest(d))) {
                op->SetDest(d, shadow);
            }
        }
        // Reads move to the shadow as well, even those ahead of the write; the initial copy makes
        // them see the right value.
        for (int s = 0; s < op->SourcesCount(); s++) {
            if (Operand* shadow = replace(op->GetSource(s))) {
                op->SetSource(s, shadow);
            }
        }
    }

    // The shadows start as the registers' current values, so reads inside the instruction and
    // writes that do not happen see the old contents; these copies run before its guard branch.
    std::size_t at = start;
    for (const auto& [key, shadow] : shadows) {
        Operand* current = context.Register(shadow.Target);
        context.Copy(shadow.Value, current);
        // Advancing `at` keeps the inserted operations in the order they were made, with the guard
        // branch pushed behind them.
        MoveLastTo(context, at++);

        Operand* flag = nullptr;
        if (predicate != nullptr) {
            // 1.0 exactly when the guard held.
            const int flagIndex = TakeShadow(nextShadow, freeShadows);
            flag = context.Register(flagIndex, RegisterType::Shadow);
            // With a plain guard a true predicate selects 1.0 and a false one 0; negation swaps
            // the two.
            Operand* whenTrue = context.Const(negate ? 0u : OneF);
            Operand* whenFalse = context.Const(negate ? OneF : 0u);
            context.Add(Instruction::ConditionalSelect, flag, {predicate, whenTrue, whenFalse});
            MoveLastTo(context, at++);
        } else {
            // An unconditional write supersedes the older pending writes of its register.
            for (auto& older : pending) {
                // The indices are released first, because the erase below destroys the entries
                // that hold them. If R5 is pending on scoreboard 0 and is now written through
                // scoreboard 1, the older entry goes, so a late commit of 0 cannot overwrite the
                // new value.
                for (const DeferredWrite& write : older) {
                    if (write.Target == shadow.Target) {
                        freeShadows.push_back(write.Shadow->GetRegister().Index);
                        if (write.Flag != nullptr) {
                            freeShadows.push_back(write.Flag->GetRegister().Index);
                        }
                    }
                }
                std::erase_if(older, [&](const DeferredWrite& write) { return write.Target == shadow.Target; });
            }
        }
        // Added after the sweep, which covers this list too and would otherwise erase the new
        // entry.
        list.push_back(DeferredWrite{shadow.Value, flag, shadow.Target});
    }
}

}  // namespace Vesmorn::Graphics::Shader::Translation::Translator
