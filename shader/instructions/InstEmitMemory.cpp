// Constant-buffer, global, local and shared loads, stores and atomics: LDC, LDG, STG, ATOM,
// RED, LDL, STL, LDS, STS and ATOMS.

#include <fmt/format.h>

#include "shader/decoders/InstViews.h"
#include "shader/instructions/InstEmit.h"
#include "shader/instructions/InstEmitMemory.h"
#include "shader/instructions/InstEmitOperands.h"
#include "shader/translator/ResourceManager.h"
#include "shader/translator/ShaderDefinitions.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

using namespace Decoders;

namespace {

// Turns memory instructions into IR loads, stores and atomics on constant-buffer, global, local
// and shared storage. Global accesses use a low and high address pair from Get40BitsAddress, while
// local and shared ones use a memory id with a word index from GetWordAddress. Multi-word accesses
// loop over consecutive registers, four bytes apart. Sizes below a word are handled by the storage
// kind for global memory, and by shifting and masking a loaded word elsewhere, except for small
// shared stores. Constant-buffer and shared or local accesses need the context's resource manager,
// and its absence raises an exception.
Translation::ResourceManager& Resources(EmitterContext& context) {
    if (context.ResourceManager == nullptr) {
        ThrowInvalidOperation("The emitter context has no resource manager.");
    }
    return *context.ResourceManager;
}

// The low `width` bits of value as a signed number.
constexpr std::int32_t SignExtendBits(std::uint32_t value, int width) {
    // Flipping the sign bit and then subtracting it copies that bit upwards. For width 24 and
    // 0xFFFFF0, low ^ sign is 0x7FFFF0, and subtracting 0x800000 gives 0xFFFFFFF0, which is -16.
    // Width must lie in 1 to 32; at 32, sign << 1 wraps to 0 and the mask becomes all ones.
    const std::uint32_t sign = std::uint32_t{1} << (width - 1);
    const std::uint32_t low = value & ((sign << 1) - 1);
    return static_cast<std::int32_t>((low ^ sign) - sign);
}

constexpr std::int32_t SignExtend24(std::uint32_t value) { return SignExtendBits(value, 24); }

// Depends on the enum order, with the 8-bit and 16-bit sizes placed up to S16. Callers also cast
// LsSize2 to LsSize, so the values of the two enums have to agree.
bool IsSmallInt(LsSize size) { return size <= LsSize::S16; }

// (low, high) of register ra plus the signed byte offset. The high word is register ra + 1
// plus the carry and the offset's sign when extended, else 0.
std::pair<Operand*, Operand*> Get40BitsAddress(EmitterContext& context, int ra, bool extended, std::int32_t offset) {
    Operand* base = GetGpr(context, static_cast<std::uint32_t>(ra));
    // RZ has no following register to hold a high word, so the base counts as zero and only the
    // offset shapes the address.
    Operand* high = (extended && ra != InstView::RegisterZero) ? GetGpr(context, static_cast<std::uint32_t>(ra + 1))
                                                               : context.Const(0);
    Operand* offsetConst = context.Const(offset);
    Operand* low = context.IAdd(base, offsetConst);
    if (extended) {
        // The offset is a signed 32-bit number, so its own high word is -1 when negative and 0
        // otherwise.
        const std::int32_t signWord = offset < 0 ? -1 : 0;
        Operand* offsetCompare = context.Const(offset);
        // An unsigned sum smaller than one of its addends has wrapped. Base 0xFFFFFFF8 plus 0x10
        // gives 8, which is below 0x10, so the high word gains 1. Base 0x20 plus -16 gives 0x10,
        // below 0xFFFFFFF0, so the carry cancels the -1 and the high word stays. Base 8 plus -16
        // gives 0xFFFFFFF8, no carry, and the high word drops by 1.
        Operand* carried = context.ICompareLessUnsigned(low, offsetCompare);
        Operand* withCarry = context.Const(signWord + 1);
        Operand* withoutCarry = context.Const(signWord);
        Operand* increment = context.ConditionalSelect(carried, withCarry, withoutCarry);
        high = context.IAdd(high, increment);
    }
    return {low, high};
}

// Replaces only the addressed 8 or 16 bits of word and keeps its other bits, so that a store of
// the whole word leaves the neighbouring bytes unchanged. For larger sizes word is ignored and
// value is returned as it is.
Operand* InsertSmallInt(EmitterContext& context, LsSize size, Operand* bitOffset, Operand* word, Operand* value) {
    switch (size) {
    case LsSize::U8:
    case LsSize::S8: {
        Operand* mask = context.Const(0xFF);
        Operand* masked = context.BitwiseAnd(value, mask);
        Operand* bits = context.Const(8);
        return context.BitfieldInsert(word, masked, bitOffset, bits);
    }
    case LsSize::U16:
    case LsSize::S16: {
        Operand* mask = context.Const(0xFFFF);
        Operand* masked = context.BitwiseAnd(value, mask);
        Operand* bits = context.Const(16);
        return context.BitfieldInsert(word, masked, bitOffset, bits);
    }
    default: return value;
    }
}

// The shared byte address, its word index and the bit offset of its byte in the word.
struct WordAddress {
    Operand* Address;
    Operand* WordIndex;
    Operand* BitOffset;
};

// Splits a byte address for storage that is indexed by word. Address 22 gives word index 5, byte 2
// in that word and bit offset 16.
WordAddress GetWordAddress(EmitterContext& context, Operand* base, std::int32_t offset) {
    Operand* offsetConst = context.Const(offset);
    Operand* address = context.IAdd(base, offsetConst);
    Operand* two = context.Const(2);
    Operand* wordIndex = context.ShiftRightU32(address, two);
    Operand* three = context.Const(3);
    Operand* byteInWord = context.BitwiseAnd(address, three);
    Operand* threeBits = context.Const(3);
    Operand* bitOffset = context.ShiftLeft(byteInWord, threeBits);
    return {address, wordIndex, bitOffset};
}

int LoadStoreCount(LsSize2 size) {
    switch (size) {
    case LsSize2::B64: return 2;
    case LsSize2::B128: return 4;
    default: return 1;
    }
}

// Any kind other than LocalMemory gets the shared memory id, so callers must pass one of these
// two.
int MemoryId(EmitterContext& context, StorageKind kind) {
    Translation::ResourceManager& resources = Resources(context);
    return kind == StorageKind::LocalMemory ? resources.LocalMemoryId() : resources.SharedMemoryId();
}

void EmitLdg(EmitterContext& context, LsSize size, int ra, int rd, std::int32_t offset, bool extended) {
    const int count = GetVectorCount(size);
    const StorageKind kind = GetStorageKind(size);
    Operand* high = Get40BitsAddress(context, ra, extended, offset).second;
    // RZ reads as 0 here too: a raw register 255 would be renamed like any other register.
    Operand* reg = GetGpr(context, static_cast<std::uint32_t>(ra));
    // The copy keeps the address stable when the destination range includes ra. Loading two words
    // through R2 into R2 and R3 would otherwise overwrite the base before the second address is
    // formed.
    Operand* base = context.Copy(reg);
    for (int i = 0; i < count; i++) {
        const int r = rd + i;
        // Loading stops at RZ, as there is no register to receive the value. With rd = 254 and two
        // words, only R254 is loaded; with rd = RZ nothing is.
        if (r == InstView::RegisterZero) {
            break;
        }
        Operand* elementOffset = context.Const(offset + 4 * i);
        Operand* low = context.IAdd(base, elementOffset);
        Operand* value = context.Load(kind, low, high);
        Operand* dest = GetGpr(context, static_cast<std::uint32_t>(r));
        context.Copy(dest, value);
    }
}

void EmitStg(EmitterContext& context, LsSize size, int ra, int rd, std::int32_t offset, bool extended) {
    // Size is checked before any IR is emitted, so a rejected store leaves no partial address code
    // behind.
    if (size > LsSize::B128) {
        LogWarning(context, fmt::format("Invalid store size: {}.", EnumToString(static_cast<LsSize2>(size))));
        return;
    }
    const int count = GetVectorCount(size);
    const StorageKind kind = GetStorageKind(size);
    Operand* high = Get40BitsAddress(context, ra, extended, offset).second;
    Operand* reg = GetGpr(context, static_cast<std::uint32_t>(ra));
    Operand* base = context.Copy(reg);
    for (int i = 0; i < count; i++) {
        // With rd = RZ, rd + i is never below RZ, so each element reads RZ and the store writes
        // zeros.
        const int r = rd + i < static_cast<int>(InstView::RegisterZero) ? rd + i : rd;
        Operand* value = GetGpr(context, static_cast<std::uint32_t>(r));
        Operand* elementOffset = context.Const(offset + 4 * i);
        Operand* low = context.IAdd(base, elementOffset);
        context.Store(kind, low, high, value);
    }
}

// On false the callers return at once, so the instruction emits nothing and its destination
// register keeps its old value.
bool CheckComputeStage(EmitterContext& context, const char* name) {
    const ShaderStage stage = context.Definitions().Stage;
    if (stage == ShaderStage::Compute) {
        return true;
    }
    LogWarning(context, fmt::format("{} instruction is not valid on \"{}\" stage.", name, EnumToString(stage)));
    return false;
}

}  // namespace

// Constant buffers are read as arrays of four-word vectors, so word offset 6 becomes vector 1,
// element 2. A constant slot gives one direct load. Otherwise mask lists the slots that may be
// meant, and the value is chosen among them at run time.
Operand* EmitLoadConstant(EmitterContext& context, Operand* slot, Operand* wordOffset,
                          std::optional<std::uint32_t> mask) {
    Operand* two = context.Const(2);
    Operand* vectorIndex = context.ShiftRightU32(wordOffset, two);
    Operand* three = context.Const(3);
    Operand* elementIndex = context.BitwiseAnd(wordOffset, three);

    if (slot->Type == IntermediateRepresentation::OperandType::Constant) {
        const int binding = Resources(context).GetConstantBufferBinding(static_cast<std::int32_t>(slot->Value));
        Operand* field = context.Const(0);
        return context.Load(StorageKind::ConstantBuffer, binding, field, vectorIndex, elementIndex);
    }

    // Zero is the result if the slot matches no candidate, and also if no mask is given, since the
    // loop then skips each slot.
    Operand* result = context.Const(0);
    const std::uint32_t candidates = mask.value_or(0);
    // Emits one load per candidate and keeps the one whose number equals slot. With mask 0b101 and
    // a run-time slot of 2, slots 0 and 2 are both loaded and the second select replaces the
    // running result. The cost grows with the number of bits set.
    for (int d = 0; d < 32; d++) {
        if ((candidates & (1u << d)) == 0) {
            continue;
        }
        Operand* slotValue = context.Const(d);
        Operand* isSlot = context.ICompareEqual(slot, slotValue);
        const int binding = Resources(context).GetConstantBufferBinding(d);
        Operand* field = context.Const(0);
        Operand* value = context.Load(StorageKind::ConstantBuffer, binding, field, vectorIndex, elementIndex);
        result = context.ConditionalSelect(isSlot, value, result);
    }
    return result;
}

// The meaning of e0 and e1 depends on kind: the low and high address for global memory, the memory
// id and word offset for shared memory. A combination that is not supported logs a warning, emits
// no atomic and returns constant 0, which Atom and Atoms then write to their destination.
Operand* EmitAtomicOp(EmitterContext& context, StorageKind kind, AtomOp op, AtomSize size, Operand* e0, Operand* e1,
                      Operand* value) {
    Operand* result = context.Const(0);
    const bool word = size == AtomSize::U32 || size == AtomSize::S32;
    auto invalidSize = [&] { LogWarning(context, fmt::format("Invalid reduction type: {}.", EnumToString(size))); };
    switch (op) {
    case AtomOp::Add:
    case AtomOp::And:
    case AtomOp::Or:
    case AtomOp::Xor:
    case AtomOp::Exch:
        // One 32-bit operation serves both signed and unsigned here, because these five give the
        // same bits for either reading.
        if (!word) {
            invalidSize();
            break;
        }
        switch (op) {
        case AtomOp::Add: result = context.AtomicAdd(kind, e0, e1, value); break;
        case AtomOp::And: result = context.AtomicAnd(kind, e0, e1, value); break;
        case AtomOp::Or: result = context.AtomicOr(kind, e0, e1, value); break;
        case AtomOp::Xor: result = context.AtomicXor(kind, e0, e1, value); break;
        default: result = context.AtomicSwap(kind, e0, e1, value); break;
        }
        break;
    case AtomOp::Min:
    case AtomOp::Max:
        // Min and max do depend on the sign: between 0xFFFFFFFF and 1, the signed minimum is
        // 0xFFFFFFFF and the unsigned minimum is 1.
        if (size == AtomSize::S32) {
            result = op == AtomOp::Min ? context.AtomicMinS32(kind, e0, e1, value)
                                       : context.AtomicMaxS32(kind, e0, e1, value);
        } else if (size == AtomSize::U32) {
            result = op == AtomOp::Min ? context.AtomicMinU32(kind, e0, e1, value)
                                       : context.AtomicMaxU32(kind, e0, e1, value);
        } else {
            invalidSize();
        }
        break;
    default: LogWarning(context, fmt::format("Invalid atomic operation: {}.", EnumToString(op))); break;
    }
    return result;
}

void EmitLoad(EmitterContext& context, StorageKind kind, LsSize2 size, Operand* base, int rd, std::int32_t offset) {
    if (size > LsSize2::B128) {
        LogWarning(context, fmt::format("Invalid load size: {}.", EnumToString(size)));
        return;
    }
    const int memoryId = MemoryId(context, kind);
    // Taken before the loop so that writing a destination register that is also the base does not
    // shift the later addresses.
    Operand* baseCopy = context.Copy(base);
    const int count = LoadStoreCount(size);
    for (int i = 0; i < count; i++) {
        const int r = rd + i;
        if (r == InstView::RegisterZero) {
            break;
        }
        const WordAddress at = GetWordAddress(context, baseCopy, offset + 4 * i);
        Operand* value = context.Load(kind, memoryId, at.WordIndex);
        // Small sizes have a count of 1, so this runs for a single element. The loaded word still
        // holds its neighbours, and the bit offset picks the wanted part.
        if (IsSmallInt(static_cast<LsSize>(size))) {
            value = ExtractSmallInt(context, static_cast<LsSize>(size), at.BitOffset, value);
        }
        Operand* dest = GetGpr(context, static_cast<std::uint32_t>(r));
        context.Copy(dest, value);
    }
}

// Local and shared memory part ways only for values below a word: local memory rewrites the
// containing word, while shared memory has storage kinds of its own for 8 and 16 bits.
void EmitStore(EmitterContext& context, StorageKind kind, LsSize2 size, Operand* base, int rd, std::int32_t offset) {
    if (size > LsSize2::B128) {
        LogWarning(context, fmt::format("Invalid store size: {}.", EnumToString(size)));
        return;
    }
    const int memoryId = MemoryId(context, kind);
    Operand* baseCopy = context.Copy(base);
    const int count = LoadStoreCount(size);
    const LsSize small = static_cast<LsSize>(size);
    for (int i = 0; i < count; i++) {
        const int r = rd + i < static_cast<int>(InstView::RegisterZero) ? rd + i : rd;
        Operand* value = GetGpr(context, static_cast<std::uint32_t>(r));
        const WordAddress at = GetWordAddress(context, baseCopy, offset + 4 * i);
        if (kind == StorageKind::LocalMemory) {
            // Local memory is private to one invocation, so loading the word, inserting the bits
            // and storing it back cannot collide with another writer.
            if (IsSmallInt(small)) {
                Operand* word = context.Load(StorageKind::LocalMemory, memoryId, at.WordIndex);
                value = InsertSmallInt(context, small, at.BitOffset, word, value);
            }
            context.Store(StorageKind::LocalMemory, memoryId, at.WordIndex, value);
        } else if (kind == StorageKind::SharedMemory) {
            // Other invocations may write nearby bytes of shared memory at the same time, and a
            // load, insert and store of the word could undo their writes. The narrow kinds avoid
            // that and take the byte address, while the full-word store below takes the word
            // index.
            if (small == LsSize::U8 || small == LsSize::S8) {
                context.Store(StorageKind::SharedMemory8, memoryId, at.Address, value);
            } else if (small == LsSize::U16 || small == LsSize::S16) {
                context.Store(StorageKind::SharedMemory16, memoryId, at.Address, value);
            } else {
                context.Store(StorageKind::SharedMemory, memoryId, at.WordIndex, value);
            }
        }
    }
}

// The kind carries both width and signedness, so EmitLdg needs no ExtractSmallInt step. Word and
// larger sizes share GlobalMemory and are split into words by the count from GetVectorCount.
StorageKind GetStorageKind(LsSize size) {
    switch (size) {
    case LsSize::U8: return StorageKind::GlobalMemoryU8;
    case LsSize::S8: return StorageKind::GlobalMemoryS8;
    case LsSize::U16: return StorageKind::GlobalMemoryU16;
    case LsSize::S16: return StorageKind::GlobalMemoryS16;
    default: return StorageKind::GlobalMemory;
    }
}

int GetVectorCount(LsSize size) {
    switch (size) {
    case LsSize::B64: return 2;
    case LsSize::B128:
    case LsSize::UB128: return 4;
    default: return 1;
    }
}

// Shifts the wanted field down to bit 0, then masks it or sign-extends it. From word 0x80FF1234,
// U8 at bit offset 16 gives 0xFF (255), and S8 at bit offset 24 gives 0x80, extended to -128.
// Larger sizes return the shifted word, so callers test IsSmallInt first.
Operand* ExtractSmallInt(EmitterContext& context, LsSize size, Operand* bitOffset, Operand* word) {
    Operand* value = context.ShiftRightU32(word, bitOffset);
    switch (size) {
    case LsSize::U8: {
        Operand* mask = context.Const(0xFF);
        return context.BitwiseAnd(value, mask);
    }
    case LsSize::S8: {
        Operand* zero = context.Const(0);
        Operand* bits = context.Const(8);
        return context.BitfieldExtractS32(value, zero, bits);
    }
    case LsSize::U16: {
        Operand* mask = context.Const(0xFFFF);
        return context.BitwiseAnd(value, mask);
    }
    case LsSize::S16: {
        Operand* zero = context.Const(0);
        Operand* bits = context.Const(16);
        return context.BitfieldExtractS32(value, zero, bits);
    }
    default: return value;
    }
}

// ---- Emitters ----------------------------------------------------------------------------

void Ldc(EmitterContext& context) {
    const InstLdc op = context.GetOp<InstLdc>();
    const LsSize2 size = op.LsSize();
    if (size > LsSize2::B64) {
        LogWarning(context, fmt::format("Invalid LDC size: {}.", EnumToString(size)));
        return;
    }
    Operand* slot = context.Const(op.CbufSlot());
    Operand* base = GetGpr(context, op.SrcA());
    const std::uint32_t mode = op.AddressMode();
    if (mode == 2 || mode == 3) {
        LogWarning(context, fmt::format("LDC address mode {} takes its constant buffer slot from a register, "
                                        "which is not supported; the load reads 0.",
                                        mode));
        // Splits the register into a slot part in the upper 16 bits and a byte offset in the lower
        // 16: 0x00020010 adds 2 to the slot and leaves 0x10 as base. The slot is then a computed
        // value, and since no mask is passed on, EmitLoadConstant finds no candidates and returns
        // 0.
        Operand* sixteen = context.Const(16);
        Operand* sixteenBits = context.Const(16);
        Operand* slotHigh = context.BitfieldExtractU32(base, sixteen, sixteenBits);
        slot = context.IAdd(slot, slotHigh);
        Operand* lowMask = context.Const(0xFFFF);
        base = context.BitwiseAnd(base, lowMask);
    }
    // The two casts keep 16 bits and read them as signed, so 0xFFFC means -4.
    const std::int32_t offset = static_cast<std::int16_t>(static_cast<std::uint16_t>(op.CbufOffset()));
    Operand* offsetConst = context.Const(offset);
    // Computed once before the loop, so overwriting the SrcA register with the first word does not
    // affect the second.
    Operand* address = context.IAdd(base, offsetConst);
    Operand* two = context.Const(2);
    Operand* wordOffset = context.ShiftRightU32(address, two);
    const int count = size == LsSize2::B64 ? 2 : 1;
    const int rd = static_cast<int>(op.Dest());
    for (int i = 0; i < count; i++) {
        if (rd + i == InstView::RegisterZero) {
            break;
        }
        Operand* index = context.Const(i);
        Operand* elementOffset = context.IAdd(wordOffset, index);
        Operand* value = EmitLoadConstant(context, slot, elementOffset);
        if (IsSmallInt(static_cast<LsSize>(size))) {
            Operand* three = context.Const(3);
            // The low two bits come from the byte address, as wordOffset has already lost them in
            // the shift.
            Operand* byteInWord = context.BitwiseAnd(address, three);
            Operand* threeBits = context.Const(3);
            Operand* bitOffset = context.ShiftLeft(byteInWord, threeBits);
            value = ExtractSmallInt(context, static_cast<LsSize>(size), bitOffset, value);
        }
        Operand* dest = GetGpr(context, static_cast<std::uint32_t>(rd + i));
        context.Copy(dest, value);
    }
}

void Ldg(EmitterContext& context) {
    const InstLdg op = context.GetOp<InstLdg>();
    EmitLdg(context, op.LsSize(), static_cast<int>(op.SrcA()), static_cast<int>(op.Dest()), SignExtend24(op.Imm24()),
            op.E());
}

// The field named Dest holds the first register to be stored; nothing is written to it. Stl and
// Sts use it the same way.
void Stg(EmitterContext& context) {
    const InstStg op = context.GetOp<InstStg>();
    EmitStg(context, op.LsSize(), static_cast<int>(op.SrcA()), static_cast<int>(op.Dest()), SignExtend24(op.Imm24()),
            op.E());
}

void Ldl(EmitterContext& context) {
    const InstLdl op = context.GetOp<InstLdl>();
    Operand* base = GetGpr(context, op.SrcA());
    EmitLoad(context, StorageKind::LocalMemory, static_cast<LsSize2>(op.LsSize()), base, static_cast<int>(op.Dest()),
             SignExtend24(op.Imm24()));
}

void Stl(EmitterContext& context) {
    const InstStl op = context.GetOp<InstStl>();
    Operand* base = GetGpr(context, op.SrcA());
    EmitStore(context, StorageKind::LocalMemory, static_cast<LsSize2>(op.LsSize()), base, static_cast<int>(op.Dest()),
              SignExtend24(op.Imm24()));
}

// The stage is checked before operands are fetched, so outside compute only the warning remains.
void Lds(EmitterContext& context) {
    const InstLds op = context.GetOp<InstLds>();
    if (!CheckComputeStage(context, "Lds")) {
        return;
    }
    Operand* base = GetGpr(context, op.SrcA());
    EmitLoad(context, StorageKind::SharedMemory, static_cast<LsSize2>(op.LsSize()), base, static_cast<int>(op.Dest()),
             SignExtend24(op.Imm24()));
}

void Sts(EmitterContext& context) {
    const InstSts op = context.GetOp<InstSts>();
    if (!CheckComputeStage(context, "Sts")) {
        return;
    }
    Operand* base = GetGpr(context, op.SrcA());
    EmitStore(context, StorageKind::SharedMemory, static_cast<LsSize2>(op.LsSize()), base, static_cast<int>(op.Dest()),
              SignExtend24(op.Imm24()));
}

void Atom(EmitterContext& context) {
    const InstAtom op = context.GetOp<InstAtom>();
    // A signed 20-bit byte offset: 0xFFFFC means -4.
    const std::int32_t offset = SignExtendBits(op.Imm20(), 20);
    const auto [low, high] = Get40BitsAddress(context, static_cast<int>(op.SrcA()), op.E(), offset);
    Operand* value = GetGpr(context, op.SrcB());
    Operand* result = EmitAtomicOp(context, StorageKind::GlobalMemory, op.Op(), op.Size(), low, high, value);
    Operand* dest = GetGpr(context, op.Dest());
    context.Copy(dest, result);
}

// Same address handling as Atom, but the operand sits in the Dest field and the atomic's return
// value is dropped, so no register changes.
void Red(EmitterContext& context) {
    const InstRed op = context.GetOp<InstRed>();
    const std::int32_t offset = SignExtendBits(op.Imm20(), 20);
    const auto [low, high] = Get40BitsAddress(context, static_cast<int>(op.SrcA()), op.E(), offset);
    Operand* value = GetGpr(context, op.Dest());
    EmitAtomicOp(context, StorageKind::GlobalMemory, op.Op(), op.Size(), low, high, value);
}

void Atoms(EmitterContext& context) {
    const InstAtoms op = context.GetOp<InstAtoms>();
    if (!CheckComputeStage(context, "Atoms")) {
        return;
    }
    Operand* ra = GetGpr(context, op.SrcA());
    Operand* two = context.Const(2);
    // The register holds a byte address, but the immediate counts words and is added after the
    // shift. With ra = 0x20 and an immediate of 3, the word offset is 8 + 3 = 11, which is byte
    // 0x2C.
    Operand* wordBase = context.ShiftRightU32(ra, two);
    Operand* offsetConst = context.Const(SignExtendBits(op.Imm22(), 22));
    Operand* wordOffset = context.IAdd(wordBase, offsetConst);
    static constexpr AtomSize sizes[] = {AtomSize::U32, AtomSize::S32, AtomSize::U64, AtomSize::S64};
    // Masking with 3 keeps the index inside the four-entry table. The two 64-bit entries are
    // refused later in EmitAtomicOp, which logs a warning and returns 0.
    const AtomSize size = sizes[op.Size() & 3];
    Operand* memoryId = context.Const(Resources(context).SharedMemoryId());
    Operand* value = GetGpr(context, op.SrcB());
    Operand* result = EmitAtomicOp(context, StorageKind::SharedMemory, op.Op(), size, memoryId, wordOffset, value);
    Operand* dest = GetGpr(context, op.Dest());
    context.Copy(dest, result);
}

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
