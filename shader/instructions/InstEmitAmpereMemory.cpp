// Ampere global, local and shared memory: loads, stores, reductions, atomics, compare-and-swap
// and the memory barriers.

#include <atomic>

#include <fmt/format.h>

#include "shader/decoders/EnumNames.h"
#include "shader/instructions/InstEmitAluHelper.h"
#include "shader/instructions/InstEmitAmpere.h"
#include "shader/instructions/InstEmitAmpereWarpMemory.h"
#include "shader/instructions/InstEmitMemory.h"
#include "shader/instructions/InstEmitTextureShared.h"
#include "shader/translator/IGpuAccessor.h"
#include "shader/translator/ResourceManager.h"
#include "shader/translator/Translation/EmitterContext.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

namespace {

using Decoders::AtomOp;
using Decoders::AtomSize;
using Decoders::LsSize;
using Decoders::LsSize2;
using Decoders::RegisterType;
using IntermediateRepresentation::Instruction;

// Numbers of the multi-word global loads, for the pass that merges their elements; shared by
// every job of the process.
std::atomic<int> vectorGroups{0};

AmpereOp Current(const EmitterContext& context) { return AmpereOp(context.CurrentOp.Word, context.CurrentOp.HighWord); }

// Takes a width where Field takes an exclusive end: Bits(op, 40, 24) reads Field(40, 64), which is
// bits 40 through 63.
std::uint32_t Bits(const AmpereOp& op, unsigned first, unsigned width) {
    return static_cast<std::uint32_t>(op.Field(first, first + width));
}

// The signed 24-bit byte offset in bits 40..63.
std::int32_t Immediate(const AmpereOp& op) {
    const std::uint32_t raw = Bits(op, 40, 24);
    // Flipping bit 23 and then subtracting it extends the sign: 0xFFFFFC becomes 0x7FFFFC, then
    // 0xFFFFFFFC, which is -4.
    return static_cast<std::int32_t>((raw ^ 0x800000u) - 0x800000u);
}

Operand* UniformOrZero(EmitterContext& context, std::uint32_t ur) {
    // Index 63 reads as zero, and the comparison also covers ur + 1 for a pair that starts at 62.
    if (ur >= 63) {
        return context.Const(0);
    }
    return context.Register(static_cast<int>(ur), RegisterType::UniformGeneral);
}

void SetGpr(EmitterContext& context, std::uint32_t rd, Operand* value) {
    // Register 255 discards the write, so callers can pass their destination field unchecked.
    if (rd >= 255) {
        return;
    }
    Operand* dest = context.Register(static_cast<int>(rd), RegisterType::General);
    context.Copy(dest, value);
}

Operand* SharedMemory(EmitterContext& context) { return context.Const(Resources(context).SharedMemoryId()); }

}  // namespace

// Gives the highest group number handed out so far, or 0 before the first multi-word global load.
// Another thread may raise it between two calls.
int ALastVectorGroup() { return vectorGroups.load(); }

// Returns a 64-bit address as a low and a high word, built from 32-bit additions with explicit
// carries: Ra, plus a uniform base if bit 91 is set, plus the immediate and extraOffset. The width
// flag and the uniform register sit at different bits in different instructions, so callers pass
// both positions. With no base and no offset the operands of Ra come back uncopied, so a caller
// that goes on to write registers must copy them first.
std::pair<Operand*, Operand*> AGlobalAddress(EmitterContext& context, std::uint64_t low, std::uint64_t high,
                                             unsigned wideBit, unsigned uniformStart, std::int32_t extraOffset) {
    const AmpereOp op(low, high);
    const bool uniform = op.Bit(91);
    // Bit 72 changes meaning with bit 91: without a uniform base it makes Ra a pair; with one it
    // makes the uniform base a pair, and wideBit speaks for Ra.
    const bool wide = uniform ? op.Bit(wideBit) : op.Bit(72);
    const std::uint32_t ra = Bits(op, 24, 8);
    Operand* lo = AGpr(context, ra);
    Operand* hi = wide && ra != 255 ? AGpr(context, ra + 1) : context.Const(0);
    const std::uint32_t ur = Bits(op, uniformStart, 6);
    if (uniform && ur != 63) {
        Operand* ubase = UniformOrZero(context, ur);
        Operand* uhigh = op.Bit(72) ? UniformOrZero(context, ur + 1) : context.Const(0);
        Operand* sum = context.IAdd(ubase, lo);
        // An unsigned sum below one of its addends has wrapped: 0xFFFFFFF0 + 0x20 gives 0x10, so 1
        // is carried into the high word.
        Operand* wrapped = context.ICompareLessUnsigned(sum, ubase);
        Operand* one = context.Const(1);
        Operand* zero = context.Const(0);
        Operand* carry = context.ConditionalSelect(wrapped, one, zero);
        Operand* highSum = context.IAdd(uhigh, hi);
        hi = context.IAdd(highSum, carry);
        lo = sum;
    }
    // Folding both constants together leaves a single 64-bit addition; an immediate of -4 with
    // extraOffset 4 cancels out and needs none.
    const std::int32_t offset = extraOffset + Immediate(op);
    if (offset == 0) {
        return {lo, hi};
    }
    Operand* amount = context.Const(offset);
    Operand* sum = context.IAdd(lo, amount);
    // A negative offset has borrowed when the sum comes out larger: low word 2 with offset -4
    // gives 0xFFFFFFFE, so the high word drops by 1.
    Operand* wrapped = offset > 0 ? context.ICompareLessUnsigned(sum, lo) : context.ICompareGreaterUnsigned(sum, lo);
    Operand* step = context.Const(offset > 0 ? 1 : -1);
    Operand* zero = context.Const(0);
    Operand* adjust = context.ConditionalSelect(wrapped, step, zero);
    Operand* highSum = context.IAdd(hi, adjust);
    return {sum, highSum};
}

// Emits a 32-bit float add on global memory and returns the word held before it. For other
// operations or sizes it returns null before emitting anything, so GlobalAtomic can fall through
// to EmitAtomicOp with the same operands.
Operand* AFloatAdd(EmitterContext& context, std::uint32_t op, std::uint32_t size, Operand* addressLow,
                   Operand* addressHigh, Operand* value) {
    if (op != static_cast<std::uint32_t>(AtomOp::Add) || size != static_cast<std::uint32_t>(AtomSize::F32FtzRn)) {
        return nullptr;
    }
    if (context.GpuAccessor().QueryHostSupportsFloatAtomicAdd()) {
        Operand* result = context.Local();
        context.Add(Instruction::AtomicAdd | Instruction::FP32, StorageKind::GlobalMemory, result,
                    {addressLow, addressHigh, value});
        return result;
    }
    Operand* again = context.Label();
    // The label stands before the load so that a retry reads memory afresh instead of comparing
    // against the same stale word.
    context.Add(Instruction::MarkLabel, again, {});
    Operand* old = context.Load(StorageKind::GlobalMemory, addressLow, addressHigh);
    Operand* sum = context.FPAdd(old, value, Instruction::FP32);
    Operand* flushed = InstEmitAluHelper::FlushDenormal(context, sum);
    Operand* seen = context.AtomicCompareAndSwap(StorageKind::GlobalMemory, addressLow, addressHigh, old, flushed);
    // The words are compared as integers. A float comparison would find a NaN unequal to itself
    // and keep looping although the swap had succeeded.
    Operand* lost = context.ICompareNotEqual(seen, old);
    context.BranchIfTrue(again, lost);
    return old;
}

void ALdg(EmitterContext& context) {
    const AmpereOp op = Current(context);
    const auto size = static_cast<LsSize>(Bits(op, 73, 3));
    const int count = GetVectorCount(size);
    const StorageKind kind = GetStorageKind(size);
    const std::uint32_t rd = Bits(op, 16, 8);
    Operand* predicate = nullptr;
    if (op.Opcode() == 0x981) {
        // The field counts down from 7: 0 means predicate 7, which is constant true, and 5 means
        // predicate 2. A plain predicate 7 leaves the pointer null and the load unconditional; a
        // negated one becomes constant false, so the destinations end up zero.
        const std::uint32_t p = 7 - Bits(op, 64, 3);
        const bool negate = op.Bit(67);
        if (p != 7 || negate) {
            predicate = p == 7 ? context.Const(-1) : context.Register(static_cast<int>(p), RegisterType::Predicate);
            if (negate) {
                predicate = context.BitwiseNot(predicate);
            }
        }
    }
    // Adding 1 keeps 0 free to mean that the load belongs to no group.
    const int group = count > 1 && kind == StorageKind::GlobalMemory ? vectorGroups.fetch_add(1) + 1 : 0;
    std::vector<std::pair<Operand*, Operand*>> addresses;
    for (int i = 0; i < count; i++) {
        const auto [lo, hi] = AGlobalAddress(context, op.Low, op.High, 90, 32, 4 * i);
        // The copies fix all addresses before a destination changes. With Rd equal to Ra, the
        // zeroing or the first element's write would otherwise alter the second address.
        Operand* loCopy = context.Copy(lo);
        Operand* hiCopy = context.Copy(hi);
        addresses.emplace_back(loCopy, hiCopy);
    }
    Operand* skip = nullptr;
    if (predicate != nullptr) {
        // A load skipped by its predicate must leave zeros, so they are written ahead of the
        // branch.
        for (int i = 0; i < count && rd + static_cast<std::uint32_t>(i) <= 254; i++) {
            Operand* zero = context.Const(0);
            SetGpr(context, rd + static_cast<std::uint32_t>(i), zero);
        }
        skip = context.Label();
        context.BranchIfFalse(skip, predicate);
    }
    // Elements that would land on register 255 or beyond are dropped: two words at Rd 254 load
    // just the first.
    for (int i = 0; i < count && rd + static_cast<std::uint32_t>(i) <= 254; i++) {
        const auto& [lo, hi] = addresses[static_cast<std::size_t>(i)];
        Operand* value = context.Load(kind, lo, hi);
        if (group != 0) {
            // Operations.back() is the load only until SetGpr appends its copy, so the tagging has
            // to stay between the two.
            IntermediateRepresentation::Operation* load = context.Operations.back();
            load->VectorGroup = group;
            load->VectorElement = i;
            load->VectorCount = count;
        }
        SetGpr(context, rd + static_cast<std::uint32_t>(i), value);
    }
    if (skip != nullptr) {
        context.Add(Instruction::MarkLabel, skip, {});
    }
}

void AStg(EmitterContext& context) {
    const AmpereOp op = Current(context);
    const auto size = static_cast<LsSize>(Bits(op, 73, 3));
    if (size == LsSize::UB128) {
        throw AFail(context, fmt::format("STG size {}", EnumToString(size)));
    }
    const int count = GetVectorCount(size);
    const StorageKind kind = GetStorageKind(size);
    const std::uint32_t rb = Bits(op, 32, 8);
    for (int i = 0; i < count; i++) {
        Operand* value = AGpr(context, rb + static_cast<std::uint32_t>(i));
        // No copies are needed as in ALdg, since storing changes no register. The uniform base is
        // read from bit 64 because bits 32 to 39 name the value register.
        const auto [lo, hi] = AGlobalAddress(context, op.Low, op.High, 90, 64, 4 * i);
        context.Store(kind, lo, hi, value);
    }
}

namespace {

Operand* GlobalAtomic(EmitterContext& context, const AmpereOp& op, unsigned wideBit, std::uint32_t atomicOp) {
    const auto [lo, hi] = AGlobalAddress(context, op.Low, op.High, wideBit, 64, 0);
    const std::uint32_t size = Bits(op, 73, 3);
    Operand* value = AGpr(context, Bits(op, 32, 8));
    if (Operand* old = AFloatAdd(context, atomicOp, size, lo, hi, value)) {
        return old;
    }
    return EmitAtomicOp(context, StorageKind::GlobalMemory, static_cast<AtomOp>(atomicOp), static_cast<AtomSize>(size),
                        lo, hi, value);
}

}  // namespace

void ARed(EmitterContext& context) {
    const AmpereOp op = Current(context);
    // The operation takes bits 87 to 89, which leaves bit 90 free as the width flag of Ra. The old
    // value is dropped.
    GlobalAtomic(context, op, 90, Bits(op, 87, 3));
}

void AAtomg(EmitterContext& context) {
    const AmpereOp op = Current(context);
    // The operation field is four bits wide here and takes in bit 90, so the width flag of Ra is
    // read from bit 70.
    Operand* old = GlobalAtomic(context, op, 70, Bits(op, 87, 4));
    SetGpr(context, Bits(op, 16, 8), old);
}

void AAtomgCas(EmitterContext& context) {
    const AmpereOp op = Current(context);
    const std::uint32_t size = Bits(op, 73, 3);
    if (size != 0 || op.Bit(91)) {
        throw AFail(context, fmt::format("ATOMG.CAS type {}", size));
    }
    // With bit 91 known to be clear, positions 70 and 64 go unused. That matters because bits 64
    // to 71 name the register of the new value.
    const auto [lo, hi] = AGlobalAddress(context, op.Low, op.High, 70, 64, 0);
    Operand* compare = AGpr(context, Bits(op, 32, 8));
    Operand* value = AGpr(context, Bits(op, 64, 8));
    Operand* old = context.AtomicCompareAndSwap(StorageKind::GlobalMemory, lo, hi, compare, value);
    SetGpr(context, Bits(op, 16, 8), old);
}

void AMembar(EmitterContext& context) { context.Add(Instruction::MemoryBarrier, nullptr, {}); }

void AErrbar(EmitterContext&) {}

void ALdLocalShared(EmitterContext& context) {
    const AmpereOp op = Current(context);
    const StorageKind kind = op.Opcode() == 0x983 ? StorageKind::LocalMemory : StorageKind::SharedMemory;
    Operand* address = ALocalAddress(context, op.Low, op.High, 32, true);
    EmitLoad(context, kind, static_cast<LsSize2>(Bits(op, 73, 3)), address, static_cast<int>(Bits(op, 16, 8)),
             Immediate(op));
}

void AStLocalShared(EmitterContext& context) {
    const AmpereOp op = Current(context);
    const std::uint32_t opcode = op.Opcode();
    const StorageKind kind = opcode == 0x387 || opcode == 0x987 ? StorageKind::LocalMemory : StorageKind::SharedMemory;
    Operand* address = ALocalAddress(context, op.Low, op.High, 64, true);
    EmitStore(context, kind, static_cast<LsSize2>(Bits(op, 73, 3)), address, static_cast<int>(Bits(op, 32, 8)),
              Immediate(op));
}

void AAtoms(EmitterContext& context) {
    const AmpereOp op = Current(context);
    const bool addOne = op.Opcode() == 0xF8C;
    const std::uint32_t atomicOp = Bits(op, 87, 4);
    const std::uint32_t rd = Bits(op, 16, 8);
    // The 0xF8C form adds a constant one and is accepted only with operation 10, bit 91 set and no
    // destination; the other forms are refused when bit 91 is set.
    if (addOne ? (atomicOp != 10 || !op.Bit(91) || rd != 255) : op.Bit(91)) {
        throw AFail(context, "ATOMS with a uniform register");
    }
    Operand* base = ALocalAddress(context, op.Low, op.High, 64, true);
    Operand* offset = context.Const(Immediate(op));
    Operand* byte = context.IAdd(base, offset);
    Operand* two = context.Const(2);
    // Shared memory is indexed by word: byte 0x14 becomes word 5, and the two low bits are lost.
    Operand* word = context.ShiftRightU32(byte, two);
    Operand* memory = SharedMemory(context);
    const auto size = static_cast<AtomSize>(Bits(op, 73, 3));
    if (addOne) {
        Operand* one = context.Const(1);
        EmitAtomicOp(context, StorageKind::SharedMemory, AtomOp::Add, size, memory, word, one);
        return;
    }
    Operand* value = AGpr(context, Bits(op, 32, 8));
    Operand* old =
        EmitAtomicOp(context, StorageKind::SharedMemory, static_cast<AtomOp>(atomicOp), size, memory, word, value);
    SetGpr(context, rd, old);
}

void AAtomsCas(EmitterContext& context) {
    const AmpereOp op = Current(context);
    const std::uint32_t ra = Bits(op, 24, 8);
    Operand* base = ra == 255 ? context.Const(0) : AStride(context, op.Low, op.High, AGpr(context, ra));
    Operand* offset = context.Const(Immediate(op));
    Operand* byte = context.IAdd(base, offset);
    Operand* two = context.Const(2);
    Operand* word = context.ShiftRightU32(byte, two);
    Operand* compareReg = AGpr(context, Bits(op, 32, 8));
    Operand* compare = context.Copy(compareReg);
    Operand* value = AGpr(context, Bits(op, 64, 8));
    const int memory = Resources(context).SharedMemoryId();
    Operand* old = context.AtomicCompareAndSwap(StorageKind::SharedMemory, memory, word, compare, value);
    // Bits 87..88 clear: the old word (a plain compare-and-swap); set: whether the swap happened
    // (the loop of a shared float add tests it against 1).
    Operand* result = old;
    if (Bits(op, 87, 2) != 0) {
        // The swap took place if the old word equals the compare value: with compare 5, an old
        // word of 5 gives 1 and 7 gives 0.
        Operand* swapped = context.ICompareEqual(old, compare);
        Operand* one = context.Const(1);
        Operand* zero = context.Const(0);
        result = context.ConditionalSelect(swapped, one, zero);
    }
    SetGpr(context, Bits(op, 16, 8), result);
}

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
