// Raw global-memory helpers: guest addresses translated through the host's memory pool table.
//
// Table words W (the read-only storage buffer reserved as (255, 0)), for A = hi:lo:
//   W[8m+2], W[8m+3]          record m: exclusive end address, low and high word
//   W[8m+4], W[8m+5]          record m: delta added to the guest address, low and high word
//   W[0x10000 + i]            level 1, i = (A >> 21) & 0x7FFFF for A below 2^40 (entry 0 above)
//   W[0x90000 + 0x200p + j]   level-2 page p, j = (lo >> 12) & 0x1FF
// A level-1 entry with bit 31 clear is the record index; with bit 31 set its low 31 bits name
// the level-2 page that holds it. Stores and atomics set bit m & 31 of word m >> 5 of the dirty
// bitmap (reserved as (255, 1)) for the record they pass through. The host builds this layout.
#include <fmt/format.h>

#include "shader/translation/Optimizations/GlobalToStorage.h"
#include "shader/translation/Optimizations/StorageHelpers.h"
#include "shader/translator/IGpuAccessor.h"
#include "shader/translator/ResourceManager.h"
#include "shader/translator/Translation/EmitterContext.h"
#include "shader/translator/Translation/HelperFunctionManager.h"

namespace Vesmorn::Graphics::Shader::Translation::Optimizations::GlobalToStorage {

namespace {

using IR::Instruction;
using IR::StorageKind;

// Word positions in the table, with no gap between the regions: records end below word 0x10000,
// leaving room for 0x10000 / 8 = 0x2000 of them, and the level-1 entries run from there to 0x10000
// + 0x7FFFF = 0x8FFFF, right before level 2. The masks must match the shifts in
// EmitAddressTranslation: a level-1 entry covers 2^21 bytes, which a level-2 page splits into
// 0x200 entries of 2^12 bytes.
constexpr std::int32_t Level1Word = 0x10000;
constexpr std::int32_t Level2Word = 0x90000;
constexpr std::int32_t Level1Mask = 0x7FFFF;
constexpr std::int32_t Level2Mask = 0x1FF;
constexpr std::int32_t Level2PageWords = 0x200;
constexpr std::int32_t RecordWords = 8;
constexpr std::int32_t RecordEndLow = 2;
constexpr std::int32_t RecordEndHigh = 3;
constexpr std::int32_t RecordDeltaLow = 4;
constexpr std::int32_t RecordDeltaHigh = 5;
// High words from here (addresses from 2^40) have no level-1 entry.
constexpr std::int32_t TableAddressHighLimit = 0x100;

// The host address of a guest address, and where a failed range test goes.
struct Translated {
    IR::Operand* Record = nullptr;  // record index m
    IR::Operand* HostLow = nullptr;
    IR::Operand* HostHigh = nullptr;
    IR::Operand* Outside = nullptr;  // label, marked by the caller
};

// Emits table reads into the helper being built; nothing is read while the helper is generated. It
// borrows the emitter, which must outlive it.
class TableReader {
public:
    TableReader(EmitterContext& emitter, int binding) : emitter_(emitter), binding_(binding) {}

    // W[index + c].
    IR::Operand* MapWord(IR::Operand* index, std::int32_t c) {
        IR::Operand* offset = emitter_.Const(c);
        IR::Operand* word = emitter_.IAdd(index, offset);
        IR::Operand* field = emitter_.Const(0);
        return emitter_.Load(StorageKind::StorageBuffer, binding_, field, word);
    }

private:
    EmitterContext& emitter_;
    int binding_;
};

// Emits the table walk and the range test; dirtyBinding >= 0 marks the record's dirty bit, and
// alignDown clears the low two bits of the address (small-integer accesses reach whole words).
Translated EmitAddressTranslation(EmitterContext& e, int tableBinding, int dirtyBinding, bool alignDown) {
    // The helper using this must take the guest address as arguments 0 (low) and 1 (high).
    // Emission ends on the in-range path, so the caller appends its access there, closes it with a
    // return and only then marks Outside.
    TableReader table(e, tableBinding);
    IR::Operand* lo = e.Argument(0);
    IR::Operand* hi = e.Argument(1);
    Translated t;

    // Joins address bits 21 to 39 into the level-1 index: 8 bits from hi above 11 bits from lo.
    // For hi = 1, lo = 0x23456789 this is 0x800 | 0x11A = 0x91A, so the entry is word 0x1091A.
    IR::Operand* eleven = e.Const(11);
    IR::Operand* highPart = e.ShiftLeft(hi, eleven);
    IR::Operand* twentyOne = e.Const(21);
    IR::Operand* lowPart = e.ShiftRightU32(lo, twentyOne);
    IR::Operand* granule = e.BitwiseOr(highPart, lowPart);
    // The mask keeps the index inside level 1 even for a high word of 0x100 or more, because the
    // entry is loaded before the select below decides whether to use it.
    IR::Operand* level1Mask = e.Const(Level1Mask);
    IR::Operand* i = e.BitwiseAnd(granule, level1Mask);
    IR::Operand* e1 = table.MapWord(i, Level1Word);
    IR::Operand* highLimit = e.Const(TableAddressHighLimit);
    IR::Operand* inTable = e.ICompareLessUnsigned(hi, highLimit);
    // Addresses from 2^40 would otherwise alias a lower one through the masked index. They take
    // entry 0 instead, which has bit 31 clear, so record 0 and its end address decide the range
    // test.
    IR::Operand* none = e.Const(0);
    IR::Operand* entry = e.ConditionalSelect(inTable, e1, none);

    // A local rather than a plain result, since two paths assign it: the entry itself when it is
    // already a record index, or the level-2 word that overwrites it before the paths meet at the
    // label.
    IR::Operand* m = e.Local();
    e.Copy(m, entry);
    IR::Operand* level2Done = e.Label();
    IR::Operand* thirtyOne = e.Const(31);
    IR::Operand* pageBit = e.ShiftRightU32(entry, thirtyOne);
    IR::Operand* zero = e.Const(0);
    IR::Operand* paged = e.ICompareNotEqual(pageBit, zero);
    e.BranchIfFalse(level2Done, paged);

    // Continues the example: lo = 0x23456789 gives j = 0x23456 & 0x1FF = 0x56. With entry
    // 0x80000003 the page is 3, starting at 3 * 0x200 = 0x600, so the record index is read from
    // word 0x90000 + 0x656.
    IR::Operand* twelve = e.Const(12);
    IR::Operand* pageBits = e.ShiftRightU32(lo, twelve);
    IR::Operand* level2Mask = e.Const(Level2Mask);
    IR::Operand* j = e.BitwiseAnd(pageBits, level2Mask);
    IR::Operand* pageMask = e.Const(0x7FFFFFFF);
    IR::Operand* p = e.BitwiseAnd(entry, pageMask);
    IR::Operand* pageWords = e.Const(Level2PageWords);
    IR::Operand* pageStart = e.IMultiply(p, pageWords);
    IR::Operand* pageEntry = e.IAdd(pageStart, j);
    IR::Operand* record = table.MapWord(pageEntry, Level2Word);
    e.Copy(m, record);
    MarkLabel(e, level2Done);

    IR::Operand* recordWords = e.Const(RecordWords);
    IR::Operand* r = e.IMultiply(m, recordWords);
    IR::Operand* endLo = table.MapWord(r, RecordEndLow);
    IR::Operand* endHi = table.MapWord(r, RecordEndHigh);
    // A 64-bit unsigned "address < end" built from 32-bit halves; the low words count only when
    // the high words are equal. With end 0x1_00002000, address 0x1_00001FFC passes and
    // 0x1_00002000 itself goes to Outside. The test uses the address as given, before any
    // alignment.
    IR::Operand* highBelow = e.ICompareLessUnsigned(hi, endHi);
    IR::Operand* highEqual = e.ICompareEqual(hi, endHi);
    IR::Operand* lowBelow = e.ICompareLessUnsigned(lo, endLo);
    IR::Operand* equalAndBelow = e.BitwiseAnd(highEqual, lowBelow);
    IR::Operand* below = e.BitwiseOr(highBelow, equalAndBelow);
    t.Outside = e.Label();
    e.BranchIfFalse(t.Outside, below);

    // Placed after the range test so that an address outside marks nothing. Record 37 sets bit 5
    // (0x20) of word 1. The OR is atomic because 32 records share a word and parallel invocations
    // may mark different ones at the same time.
    if (dirtyBinding >= 0) {
        IR::Operand* five = e.Const(5);
        IR::Operand* dirtyWord = e.ShiftRightU32(m, five);
        IR::Operand* bitMask = e.Const(31);
        IR::Operand* bit = e.BitwiseAnd(m, bitMask);
        IR::Operand* one = e.Const(1);
        IR::Operand* dirtyBit = e.ShiftLeft(one, bit);
        IR::Operand* field = e.Const(0);
        e.AtomicOr(StorageKind::StorageBuffer, dirtyBinding, field, dirtyWord, dirtyBit);
    }

    // Only the copy is aligned. Argument 0 keeps its low bits, from which the callers work out
    // where the small integer sits in the word.
    IR::Operand* a = lo;
    if (alignDown) {
        IR::Operand* wordMask = e.Const(0xFFFFFFFCu);
        a = e.BitwiseAnd(lo, wordMask);
    }
    // 64-bit addition in two halves, wrapping modulo 2^64, so a delta can also move the address
    // down. The low sum wrapped exactly when it is below its operand: 0xFFFFF000 + 0x2000 gives
    // 0x1000 and a carry of 1.
    IR::Operand* deltaLo = table.MapWord(r, RecordDeltaLow);
    t.HostLow = e.IAdd(a, deltaLo);
    // The comparison must use the aligned a, not lo: for lo = 0x1003 and delta 0 the sum 0x1000 is
    // below lo although nothing wrapped, and a false carry would shift the host address by 2^32.
    IR::Operand* wrapped = e.ICompareLessUnsigned(t.HostLow, a);
    IR::Operand* carryOne = e.Const(1);
    IR::Operand* carryZero = e.Const(0);
    IR::Operand* carry = e.ConditionalSelect(wrapped, carryOne, carryZero);
    IR::Operand* deltaHi = table.MapWord(r, RecordDeltaHigh);
    IR::Operand* highSum = e.IAdd(hi, deltaHi);
    t.HostHigh = e.IAdd(highSum, carry);
    t.Record = m;
    return t;
}

// Reserves the table as read-only; only the dirty bitmap is requested as writable. Fails when the
// resource manager has no binding to give.
bool ReserveTable(ResourceManager& resourceManager, int& binding) {
    return resourceManager.TryGetStorageBufferBinding(PoolTableCbSlot, PoolTableWordOffset, false, binding);
}

}  // namespace

// Builds one helper: table walk, access in range, then the path for addresses outside. On failure
// functionId is 0 and no function has been added, so the id means something only when the result
// is true.
bool TryGenerateRawStorageOp(GtsContext& context, ResourceManager& resourceManager, IGpuAccessor& gpuAccessor,
                             const IR::Operation* operation, int& functionId) {
    functionId = 0;
    const Instruction instruction = operation->Instruction;
    const StorageKind kind = operation->StorageKind;
    const bool atomic = IR::InstructionExtensions::IsAtomic(instruction);
    // Small-integer stores get a swap loop further down, but atomics on these kinds have no such
    // emulation here, so they are logged and refused before any binding is reserved.
    if (IsSmallIntegerKind(kind) && atomic) {
        gpuAccessor.Log(fmt::format(
            "Global memory operation \"{}\" on a small integer traced to no storage buffer: not implemented.",
            EnumToString(instruction)));
        return false;
    }
    if (!context.CanAddFunctions()) {
        return false;
    }
    const bool write = IsWriteAccess(instruction);
    int tableBinding = 0;
    int dirtyBinding = -1;
    // The dirty bitmap is requested only for writing instructions; for a load dirtyBinding stays
    // -1, which also keeps the marking code out of the helper.
    if (!ReserveTable(resourceManager, tableBinding) ||
        (write &&
         !resourceManager.TryGetStorageBufferBinding(PoolTableCbSlot, PoolDirtyWordOffset, true, dirtyBinding))) {
        return false;
    }
    resourceManager.Properties().UsesRawGlobalMemory = true;

    EmitterContext e(context.Arena());
    // The value operands start at argument 2, after the two address words.
    const HelperArguments arguments = HelperArgumentsFor(e, instruction, 2);
    const Translated t = EmitAddressTranslation(e, tableBinding, write ? dirtyBinding : -1, IsSmallIntegerKind(kind));
    const StorageKind gm = StorageKind::GlobalMemory;
    IR::Operand* value = nullptr;
    if (instruction == Instruction::Load) {
        value = e.Load(gm, t.HostLow, t.HostHigh);
        // The load fetched the whole aligned word, so the wanted bits are cut out using the
        // unaligned argument 0.
        if (IsSmallIntegerKind(kind)) {
            IR::Operand* lo = e.Argument(0);
            IR::Operand* bitOffset = HelperFunctionManager::GetBitOffset(e, lo);
            value = ExtractSmallInteger(e, kind, value, bitOffset);
        }
    } else if (instruction == Instruction::Store) {
        const int bits = SmallIntegerBitCount(kind);
        if (bits == 32) {
            e.Store(gm, t.HostLow, t.HostHigh, arguments.Value);
        } else {
            // Writes 8 or 16 bits without losing neighbouring bytes that others change meanwhile:
            // the new word is swapped in only if memory still holds the word it was made from.
            // Storing byte 0xAB at bit 8 of 0x11223344 writes 0x1122AB44. The label precedes the
            // load so that each retry starts from fresh contents.
            IR::Operand* lo = e.Argument(0);
            IR::Operand* bitOffset = HelperFunctionManager::GetBitOffset(e, lo);
            IR::Operand* retry = e.Label();
            MarkLabel(e, retry);
            IR::Operand* old = e.Load(gm, t.HostLow, t.HostHigh);
            IR::Operand* count = e.Const(bits);
            IR::Operand* replacement = e.BitfieldInsert(old, arguments.Value, bitOffset, count);
            IR::Operand* got = e.AtomicCompareAndSwap(gm, t.HostLow, t.HostHigh, old, replacement);
            IR::Operand* changed = e.ICompareNotEqual(got, old);
            e.BranchIfTrue(retry, changed);
        }
    } else if (IR::BaseInstruction(instruction) == Instruction::AtomicCompareAndSwap) {
        value = e.AtomicCompareAndSwap(gm, t.HostLow, t.HostHigh, arguments.Compare, arguments.Value);
    } else if (atomic) {
        // The full instruction is passed on, not its base form, so type modifiers such as the FP32
        // one stay in effect.
        IR::Operand* dest = e.Local();
        value = e.Add(instruction, gm, dest, {t.HostLow, t.HostHigh, arguments.Value});
    } else {
        return false;
    }

    const bool returnsValue = operation->Dest() != nullptr;
    if (value != nullptr) {
        e.Return(value);
    } else {
        ReturnVoid(e);
    }
    // Reached only by the failed range test, as the access path has already returned. A load or
    // atomic then yields 0 and a store has no effect.
    MarkLabel(e, t.Outside);
    if (returnsValue) {
        IR::Operand* zero = e.Const(0);
        e.Return(zero);
    } else {
        ReturnVoid(e);
    }
    // The helper depends on no constant-buffer pair, so its key list is empty. A later lookup with
    // the same instruction, storage kind, multi-target flag and no keys finds it again.
    const std::string name = GetFunctionName(operation, true, {}) + "Raw";
    IR::Function* function = MakeFunction(e, name, returnsValue, arguments.Count, 0);
    functionId = context.AddFunction(operation, true, {}, function);
    return true;
}

bool TryGenerateRawVectorLoad(GtsContext& context, ResourceManager& resourceManager, int elementCount,
                              int& functionId) {
    functionId = 0;
    // One helper per element count serves the whole pass, so this lookup comes before any
    // reservation or emission.
    if (auto it = context.VectorLoadFunctions.find(elementCount); it != context.VectorLoadFunctions.end()) {
        functionId = it->second;
        return true;
    }
    if (!context.CanAddFunctions() || elementCount < 2) {
        return false;
    }
    int tableBinding = 0;
    if (!ReserveTable(resourceManager, tableBinding)) {
        return false;
    }
    resourceManager.Properties().UsesRawGlobalMemory = true;

    EmitterContext e(context.Arena());
    // One table walk serves all elements: later words are addressed from the first one's host
    // address. Loads mark no dirty bit, and whole words need no alignment.
    const Translated t = EmitAddressTranslation(e, tableBinding, -1, false);
    const StorageKind gm = StorageKind::GlobalMemory;
    IR::Operand* first = e.Load(gm, t.HostLow, t.HostHigh);
    for (int k = 1; k < elementCount; ++k) {
        // Element k lies 4k bytes on, with the carry passed to the high word. Arguments 0 and 1
        // hold the address, so word k goes to argument k + 1: for four elements, words 1 to 3 fill
        // arguments 2 to 4.
        IR::Operand* step = e.Const(static_cast<std::uint32_t>(k) * 4u);
        IR::Operand* low = e.IAdd(t.HostLow, step);
        IR::Operand* wrapped = e.ICompareLessUnsigned(low, t.HostLow);
        IR::Operand* one = e.Const(1);
        IR::Operand* zero = e.Const(0);
        IR::Operand* carry = e.ConditionalSelect(wrapped, one, zero);
        IR::Operand* high = e.IAdd(t.HostHigh, carry);
        IR::Operand* word = e.Load(gm, low, high);
        IR::Operand* out = e.Argument(k + 1);
        e.Copy(out, word);
    }
    e.Return(first);
    MarkLabel(e, t.Outside);
    // The caller copies from every output argument whichever path ran, so they are all set to 0
    // here too.
    for (int k = 1; k < elementCount; ++k) {
        IR::Operand* out = e.Argument(k + 1);
        IR::Operand* zero = e.Const(0);
        e.Copy(out, zero);
    }
    IR::Operand* zero = e.Const(0);
    e.Return(zero);

    IR::Function* function = MakeFunction(e, fmt::format("LoadGlobalRawX{}", elementCount), true, 2, elementCount - 1);
    // Appended directly rather than through AddFunction, whose records do not hold an element
    // count: filed there as a GlobalMemory load, it could be mistaken for a scalar helper.
    std::vector<IR::Function*>& functions = context.HelperFunctions()->Functions();
    functionId = static_cast<int>(functions.size());
    functions.push_back(function);
    context.VectorLoadFunctions.emplace(elementCount, functionId);
    return true;
}

// Expects operation to be element 0 of its group, with node holding it. Its address sources feed
// the call, so they are read before the operation is turned into a copy at the end.
IR::INode* GenerateCallRawVectorLoad(GtsContext& context, IR::INode* node, IR::Operation* operation, int functionId,
                                     int elementCount) {
    EmitterContext e(context.Arena());
    std::vector<IR::Operand*> outs;
    for (int k = 1; k < elementCount; ++k) {
        outs.push_back(e.Local());
    }
    IR::Operand* result = e.Local();
    std::vector<IR::Operand*> sources{e.Const(functionId), operation->GetSource(0), operation->GetSource(1)};
    sources.insert(sources.end(), outs.begin(), outs.end());
    e.Add(Instruction::Call, result, sources);
    // The call goes ahead of element 0, so every output local is written before the copies that
    // read it.
    InsertEmittedBefore(node, e);

    // Group 0 means no group, in which case no other load is touched. The scan only moves forward
    // from node within its block and stops once all elementCount - 1 later elements are converted.
    const int group = operation->VectorGroup;
    int converted = 0;
    for (IR::INode* next = node->ListNext(); next != nullptr && converted < elementCount - 1 && group != 0;
         next = next->ListNext()) {
        IR::Operation* element = IR::As<IR::Operation>(next);
        if (element == nullptr || element->VectorGroup != group || element->VectorElement <= 0 ||
            element->VectorElement >= elementCount || element->Instruction != Instruction::Load ||
            element->StorageKind != StorageKind::GlobalMemory) {
            continue;
        }
        // Element k takes output local k - 1, since element 0 comes from the return value. The
        // loads are changed in place, so the list stays valid for the walk, which then meets plain
        // copies instead of global-memory loads.
        element->TurnInto(Instruction::Copy, outs[static_cast<std::size_t>(element->VectorElement - 1)]);
        ++converted;
    }
    operation->TurnInto(Instruction::Copy, result);
    return node;
}

}  // namespace Vesmorn::Graphics::Shader::Translation::Optimizations::GlobalToStorage
