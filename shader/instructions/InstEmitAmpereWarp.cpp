// Ampere predicate transfers and logic, the covered-pixel read, votes, shuffles, and the warp
// reductions and matches over the calling lane's 32-lane warp.
//
// The warp collectives run on every lane whatever their guard (the instruction loop makes only
// their register writes conditional), so here a lane whose guard is false takes no part: votes
// and ballots see its predicate as neutral and reductions and matches leave it out of the mask.

#include <fmt/format.h>

#include "shader/decoders/AmpereTable.h"
#include "shader/instructions/InstEmitAmpere.h"
#include "shader/instructions/InstEmitAmpereWarpMemory.h"
#include "shader/instructions/InstEmitShared.h"
#include "shader/instructions/InstEmitWarp.h"
#include "shader/translator/ShaderDefinitions.h"
#include "shader/translator/Translation/EmitterContext.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

namespace {

using Decoders::AmpereTable;
using Decoders::RegisterType;
using Decoders::VoteMode;
using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::StorageKind;

// Builds IR for predicate, vote, shuffle, reduction and match instructions. Each emitter re-reads
// the current 128-bit instruction through Current, cuts its fields out with Bits and, apart from
// the register transfers handed to EmitR2p and EmitP2r, writes its own results, dropping those
// aimed at a zero register or predicate 7. Reductions and matches share one path: AWarpFirst
// locates the warp inside the host subgroup, ActiveLanes turns the guard into a 32-bit lane mask,
// and WarpShuffle fetches a value from each of the 32 lanes in turn. The `first` operand must be
// the same for all these helpers, since null means that warp lanes are subgroup lanes.
AmpereOp Current(const EmitterContext& context) { return AmpereOp(context.CurrentOp.Word, context.CurrentOp.HighWord); }

// Takes a start and a width where Field takes a start and an exclusive end: Bits(op, 87, 3) reads
// bits 87 to 89.
std::uint32_t Bits(const AmpereOp& op, unsigned first, unsigned width) {
    return static_cast<std::uint32_t>(op.Field(first, first + width));
}

// Predicate `index` (7 reads as true), inverted when `negate` is set.
Operand* Pred(EmitterContext& context, std::uint32_t index, bool negate, bool uniform) {
    // Index 7 names no register. Booleans are full-width, 0 or -1, so that a bitwise NOT turns one
    // into the other.
    if (index == 7) {
        return context.Const(negate ? 0 : -1);
    }
    Operand* p =
        context.Register(static_cast<int>(index), uniform ? RegisterType::UniformPredicate : RegisterType::Predicate);
    return negate ? context.BitwiseNot(p) : p;
}

void SetPred(EmitterContext& context, std::uint32_t index, Operand* value, bool uniform) {
    // As a destination, index 7 means the result is discarded.
    if (index == 7) {
        return;
    }
    Operand* dest =
        context.Register(static_cast<int>(index), uniform ? RegisterType::UniformPredicate : RegisterType::Predicate);
    context.Copy(dest, value);
}

void SetGpr(EmitterContext& context, std::uint32_t rd, Operand* value) {
    // AGpr reads 255 as zero, so a write to it must leave no trace.
    if (rd >= 255) {
        return;
    }
    Operand* dest = context.Register(static_cast<int>(rd), RegisterType::General);
    context.Copy(dest, value);
}

// The current instruction's guard (bits 12..14, negated by bit 15) as a boolean, or null when
// the instruction is unguarded.
Operand* CollectiveGuard(EmitterContext& context) {
    const AmpereOp op = Current(context);
    const std::uint32_t index = Bits(op, 12, 3);
    const bool negate = op.Bit(15);
    // Only the plain always-true guard gives null. Predicate 7 negated is a guard that never
    // holds, and it comes back from Pred as the constant 0, so callers still mask with it.
    if (index == 7 && !negate) {
        return nullptr;
    }
    // The opcode decides whether the guard index names a uniform or an ordinary predicate.
    return Pred(context, index, negate, AmpereTable::HasUniformGuard(op.Opcode()));
}

// The active lanes of the calling lane's warp: those whose guard holds.
Operand* ActiveLanes(EmitterContext& context, Operand* first) {
    // An unguarded instruction ballots a constant true; a guarded one ballots the guard itself,
    // which leaves out the lanes where it is false.
    Operand* guard = CollectiveGuard(context);
    if (guard == nullptr) {
        return AWarpActive(context, first);
    }
    return EmitBallot(context, guard);
}

// `lane` counts from 0 to 31 within the warp; AWarpLane turns it into the subgroup lane that the
// shuffle needs.
Operand* WarpShuffle(EmitterContext& context, Operand* value, Operand* first, int lane) {
    Operand* index = context.Const(lane);
    Operand* at = AWarpLane(context, first, index);
    return context.Shuffle(value, at);
}

// Moves the lane's bit down to bit 0 and tests it: with a mask of 0b101, lane 2 gives 5 >> 2 = 1
// and is on, lane 1 gives 2 & 1 = 0 and is off.
Operand* LaneOn(EmitterContext& context, Operand* active, int lane) {
    Operand* shift = context.Const(lane);
    Operand* shifted = context.ShiftRightU32(active, shift);
    Operand* one = context.Const(1);
    Operand* bit = context.BitwiseAnd(shifted, one);
    Operand* zero = context.Const(0);
    return context.ICompareNotEqual(bit, zero);
}

}  // namespace

// Builds a sum of products: one AND of the three inputs, each plain or inverted, for every set
// table bit, all ORed together. Table 0x80 has only bit 7 and gives a & b & c; 0xC0 has bits 6 and
// 7 and gives (a & b & ~c) | (a & b & c), which is a & b.
Operand* APredLut(EmitterContext& context, Operand* a, Operand* b, Operand* c, std::uint32_t table) {
    table &= 0xFF;
    // The two constant tables need no inputs. Ruling out 0 here also guarantees that the loop
    // below finds a set bit and `result` is not null at the end.
    if (table == 0) {
        return context.Const(0);
    }
    if (table == 0xFF) {
        return context.Const(-1);
    }
    Operand* result = nullptr;
    for (std::uint32_t i = 0; i < 8; i++) {
        if (((table >> i) & 1) == 0) {
            continue;
        }
        // Bits 2, 1 and 0 of the row number stand for a, b and c. The inputs must be 0 or -1,
        // because inversion is bitwise.
        Operand* ta = (i & 4) != 0 ? a : context.BitwiseNot(a);
        Operand* tb = (i & 2) != 0 ? b : context.BitwiseNot(b);
        Operand* tc = (i & 1) != 0 ? c : context.BitwiseNot(c);
        Operand* ab = context.BitwiseAnd(ta, tb);
        Operand* term = context.BitwiseAnd(ab, tc);
        result = result == nullptr ? term : context.BitwiseOr(result, term);
    }
    return result;
}

void APixelCovered(EmitterContext& context) {
    const AmpereOp op = Current(context);
    const std::uint32_t form = Bits(op, 78, 3);
    const bool fragment = context.Definitions().Stage == ShaderStage::Fragment;
    // Only this one encoding is translated; any other is refused rather than given a wrong value.
    // The stage is checked as well because the helper-invocation input exists in fragment shaders
    // only.
    if (form != 1 || Bits(op, 81, 3) != 7 || Bits(op, 24, 24) != 0 || !fragment) {
        throw AFail(context, fmt::format("0x925 form {} outside a covered pixel's read in a pixel shader", form));
    }
    Operand* helper = context.Load(StorageKind::Input, IoVariable::HelperInvocation);
    Operand* zero = context.Const(0);
    Operand* one = context.Const(1);
    // A helper invocation covers no pixel and reads 0; the others read 1.
    Operand* covered = context.ConditionalSelect(helper, zero, one);
    SetGpr(context, Bits(op, 16, 8), covered);
}

namespace {

// The mask of R2P and P2R: the immediate of 0x8xx, else register bits 32..39.
Operand* TransferMask(EmitterContext& context, const AmpereOp& op) {
    if ((op.Opcode() & 0xF00) == 0x800) {
        return context.Const(static_cast<std::int32_t>(Bits(op, 32, 32)));
    }
    return AGpr(context, Bits(op, 32, 8));
}

}  // namespace

void AR2p(EmitterContext& context) {
    const AmpereOp op = Current(context);
    Operand* value = AGpr(context, Bits(op, 24, 8));
    Operand* mask = TransferMask(context, op);
    EmitR2p(context, value, mask, Bits(op, 76, 2), false);
}

void AP2r(EmitterContext& context) {
    const AmpereOp op = Current(context);
    const std::uint32_t rd = Bits(op, 16, 8);
    Operand* source = AGpr(context, Bits(op, 24, 8));
    Operand* mask = TransferMask(context, op);
    // EmitP2r receives the destination as an operand and does the write itself, so the zero
    // register has to be ruled out before it is looked up.
    if (rd >= 255) {
        return;
    }
    Operand* dest = context.Register(static_cast<int>(rd), RegisterType::General);
    EmitP2r(context, source, dest, mask, Bits(op, 76, 2), false);
}

// Packs uniform predicates into a word, predicate i going to bit i where mask bit i is set. Mask
// 0x05 with predicate 0 false and predicate 2 true gives 4.
void AUp2ur(EmitterContext& context) {
    const AmpereOp op = Current(context);
    // The result starts from zero and only eight mask bits are walked, so an encoding that names a
    // merge source or sets higher mask bits is refused.
    if (Bits(op, 24, 6) != 63 || Bits(op, 40, 24) != 0) {
        throw AFail(context, "UP2UR with a merge source or a mask past the predicates");
    }
    const std::uint32_t mask = Bits(op, 32, 8);
    Operand* result = context.Const(0);
    for (std::uint32_t i = 0; i < 8; i++) {
        if (((mask >> i) & 1) == 0) {
            continue;
        }
        // Index 7 reads as true, so mask bit 7 always sets bit 7 of the result.
        Operand* p = Pred(context, i, false, true);
        Operand* bit = context.Const(static_cast<std::int32_t>(1u << i));
        Operand* zero = context.Const(0);
        Operand* selected = context.ConditionalSelect(p, bit, zero);
        result = context.BitwiseOr(result, selected);
    }
    const std::uint32_t rd = ARd(op.Low, op.High, true);
    // 63 is the zero register of the uniform file, as 255 is of the general one.
    if (rd == 63) {
        return;
    }
    Operand* dest = context.Register(static_cast<int>(rd), RegisterType::UniformGeneral);
    context.Copy(dest, result);
}

void APlop3(EmitterContext& context) {
    const AmpereOp op = Current(context);
    const bool u = AUniform(context);
    Operand* a = Pred(context, Bits(op, 87, 3), op.Bit(90), u);
    Operand* b = Pred(context, Bits(op, 77, 3), op.Bit(80), u);
    // The third input can be a uniform predicate even in the non-uniform form, chosen by bit 67.
    Operand* c = Pred(context, Bits(op, 68, 3), op.Bit(71), u || op.Bit(67));
    // The first table is split around the fields of the third input: its low three bits sit at
    // 64..66 and its high five at 72..76. A high part of 0b10000 with a low part of 0 makes 0x80.
    const std::uint32_t t1 = Bits(op, 64, 3) | (Bits(op, 72, 5) << 3);
    const std::uint32_t t2 = Bits(op, 16, 8);
    Operand* first = APredLut(context, a, b, c, t1);
    Operand* second = APredLut(context, a, b, c, t2);
    // Both functions are computed before either predicate is written, so the second still sees the
    // old inputs when the first destination is also a source.
    SetPred(context, Bits(op, 81, 3), first, u);
    SetPred(context, Bits(op, 84, 3), second, u);
}

void AVote(EmitterContext& context) {
    const AmpereOp op = Current(context);
    const bool u = op.Opcode() == 0x886;
    Operand* p = Pred(context, Bits(op, 87, 3), op.Bit(90), false);
    Operand* guard = CollectiveGuard(context);
    const std::uint32_t mode = Bits(op, 72, 2);
    // A lane whose guard is false is true for the all-vote and false for the others.
    Operand* taking = guard == nullptr ? p : context.BitwiseAnd(p, guard);
    Operand* vote = nullptr;
    // A false guard makes `taking` false, which cannot change an any-vote, so mode 1 needs no
    // special case. Mode 3 makes no vote and leaves the predicate alone, but the ballot below
    // still runs.
    if (guard == nullptr || mode == 1) {
        vote = mode == 3 ? nullptr : EmitVote(context, static_cast<VoteMode>(mode), taking);
    } else if (mode == 0 || mode == 2) {
        // Lanes that stay out must count as true here. If p and the guard hold on lanes 0 and 1
        // and the guard is false on lanes 2 and 3, p | ~guard is true everywhere and the vote
        // passes, where p & guard would fail it.
        Operand* notGuard = context.BitwiseNot(guard);
        Operand* allOrOff = context.BitwiseOr(p, notGuard);
        vote = EmitVote(context, VoteMode::All, allOrOff);
        // Mode 2 asks whether the participants agree: all of them true, or none of them. It also
        // holds when no lane takes part.
        if (mode == 2) {
            Operand* any = EmitVote(context, VoteMode::Any, taking);
            Operand* none = context.BitwiseNot(any);
            vote = context.BitwiseOr(vote, none);
        }
    }
    if (vote != nullptr) {
        SetPred(context, Bits(op, 81, 3), vote, u);
    }
    const std::uint32_t rd = ARd(op.Low, op.High, u);
    if (rd == (u ? 63u : 255u)) {
        return;
    }
    Operand* ballot = EmitBallot(context, taking);
    Operand* dest = context.Register(static_cast<int>(rd), u ? RegisterType::UniformGeneral : RegisterType::General);
    context.Copy(dest, ballot);
}

void AShfl(EmitterContext& context) {
    const AmpereOp op = Current(context);
    const std::uint32_t opcode = op.Opcode();
    Operand* value = AGpr(context, Bits(op, 24, 8));
    // Lane and clamp are each an immediate or a register independently: 0xF89 has both as
    // immediates, 0x989 only the lane, 0x589 only the clamp, and other opcodes neither.
    const bool laneImm = opcode == 0x989 || opcode == 0xF89;
    const bool clampImm = opcode == 0x589 || opcode == 0xF89;
    Operand* lane =
        laneImm ? context.Const(static_cast<std::int32_t>(Bits(op, 53, 5))) : AGpr(context, Bits(op, 32, 8));
    Operand* clamp =
        clampImm ? context.Const(static_cast<std::int32_t>(Bits(op, 40, 13))) : AGpr(context, Bits(op, 64, 8));
    EmitterContext::OperandPair result;
    // Each shuffle yields a pair: the fetched value for the general register and a boolean for the
    // destination predicate.
    switch (Bits(op, 58, 2)) {
    case 0: result = context.Shuffle(value, lane, clamp); break;
    case 1: result = context.ShuffleUp(value, lane, clamp); break;
    case 2: result = context.ShuffleDown(value, lane, clamp); break;
    default: result = context.ShuffleXor(value, lane, clamp); break;
    }
    SetGpr(context, Bits(op, 16, 8), result.first);
    SetPred(context, Bits(op, 81, 3), result.second, false);
}

void ARedux(EmitterContext& context) {
    const AmpereOp op = Current(context);
    const std::uint32_t operation = Bits(op, 78, 3);
    if (operation >= 6) {
        throw AFail(context, fmt::format("REDUX operation {}", operation));
    }
    const bool isSigned = op.Bit(73);
    Operand* value = AGpr(context, Bits(op, 24, 8));
    Operand* first = AWarpFirst(context);
    Operand* active = ActiveLanes(context, first);
    // The identity stands in for lane 0 when that lane is inactive, so it must not affect the
    // fold: all ones for AND and unsigned minimum, the largest and smallest signed values for
    // signed minimum and maximum, and 0 for OR, XOR, addition and unsigned maximum.
    std::uint32_t identity = 0;
    if (operation == 0 || (operation == 4 && !isSigned)) {
        identity = 0xFFFFFFFFu;
    } else if (operation == 4) {
        identity = 0x7FFFFFFFu;
    } else if (operation == 5 && isSigned) {
        identity = 0x80000000u;
    }
    Operand* acc = nullptr;
    for (int i = 0; i < 32; i++) {
        Operand* x = WarpShuffle(context, value, first, i);
        Operand* on = LaneOn(context, active, i);
        if (i == 0) {
            Operand* start = context.Const(static_cast<std::int32_t>(identity));
            // Lane 0 seeds the accumulator. An addition with lanes 1 and 2 active, holding 5 and
            // 7, runs 0, 5, 12 and stays at 12.
            acc = context.ConditionalSelect(on, x, start);
            continue;
        }
        Operand* combined = nullptr;
        switch (operation) {
        case 0: combined = context.BitwiseAnd(acc, x); break;
        case 1: combined = context.BitwiseOr(acc, x); break;
        case 2: combined = context.BitwiseExclusiveOr(acc, x); break;
        case 3: combined = context.IAdd(acc, x); break;
        case 4: combined = isSigned ? context.IMinimumS32(acc, x) : context.IMinimumU32(acc, x); break;
        default: combined = isSigned ? context.IMaximumS32(acc, x) : context.IMaximumU32(acc, x); break;
        }
        // An inactive lane's shuffled value may be meaningless; selecting the old accumulator
        // throws it away.
        acc = context.ConditionalSelect(on, combined, acc);
    }
    const std::uint32_t rd = ARd(op.Low, op.High, true);
    if (rd == 63) {
        return;
    }
    // The destination is uniform although the source is a general register: the lanes of a warp
    // all fold the same 32 values.
    Operand* dest = context.Register(static_cast<int>(rd), RegisterType::UniformGeneral);
    context.Copy(dest, acc);
}

// Each lane compares its own value with that of every lane in the warp and collects the equal ones
// as a mask.
void AMatch(EmitterContext& context) {
    const AmpereOp op = Current(context);
    const bool wide = op.Bit(73);
    const bool any = op.Bit(79);
    const std::uint32_t ra = Bits(op, 24, 8);
    Operand* v = AGpr(context, ra);
    // The high word is in Ra+1. With Ra at 255 the index becomes 256, which AGpr reads as zero
    // too.
    Operand* w = wide ? AGpr(context, ra + 1) : nullptr;
    Operand* first = AWarpFirst(context);
    Operand* active = ActiveLanes(context, first);
    Operand* mask = context.Const(0);
    for (int i = 0; i < 32; i++) {
        Operand* x = WarpShuffle(context, v, first, i);
        Operand* eq = context.ICompareEqual(x, v);
        if (w != nullptr) {
            Operand* y = WarpShuffle(context, w, first, i);
            Operand* eqHigh = context.ICompareEqual(y, w);
            eq = context.BitwiseAnd(eq, eqHigh);
        }
        // The shift is unsigned so that lane 31 gives 0x80000000 without signed overflow.
        Operand* bit = context.Const(static_cast<std::int32_t>(1u << i));
        Operand* zero = context.Const(0);
        Operand* selected = context.ConditionalSelect(eq, bit, zero);
        mask = context.BitwiseOr(mask, selected);
    }
    // Lanes outside the mask may have compared equal by chance and are removed. With lanes 0 to 3
    // active and holding 5, 5, 7, 5, lane 0 gets 0b1011, which differs from the active 0b1111, so
    // `all` is false.
    Operand* c = context.BitwiseAnd(mask, active);
    Operand* all = context.ICompareEqual(c, active);
    const std::uint32_t rd = Bits(op, 16, 8);
    // The any form gives the mask of equal lanes and writes no predicate.
    if (any) {
        SetGpr(context, rd, c);
        return;
    }
    Operand* zero = context.Const(0);
    // The all form gives the whole active mask or 0, never a partial one.
    Operand* result = context.ConditionalSelect(all, active, zero);
    SetGpr(context, rd, result);
    SetPred(context, Bits(op, 81, 3), all, false);
}

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
