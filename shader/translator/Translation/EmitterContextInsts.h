#pragma once
// The IR builder vocabulary of an emitter context: every instruction emitter,
// helper function and pass writes IR through these operations.
//
// Each builder makes exactly one Operation (or TextureOperation), appends it to
// Operations and returns the new result operand (a fresh LocalVariable) where
// there is one. Exceptions: FPSaturate with FP64 appends three operations (two
// PackDouble2x32 first), and Copy(dest, a) appends nothing when dest is a
// Constant (writes to RZ/PT vanish). Builders never fold, check or infer:
// sources are stored in the order of the arguments, Const operands made from
// integer arguments are new objects each time, and a null source is stored
// as given.
//
// Emitters: never nest builder calls in one argument list (the evaluation order
// of arguments is unspecified in C++); sequence them into named locals so the
// emitted order is the order of the statements.
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "shader/translator/Decoders/Register.h"
#include "shader/translator/IntermediateRepresentation/Instruction.h"
#include "shader/translator/IntermediateRepresentation/IoVariable.h"
#include "shader/translator/IntermediateRepresentation/IrArena.h"
#include "shader/translator/IntermediateRepresentation/Operand.h"
#include "shader/translator/IntermediateRepresentation/Operation.h"
#include "shader/translator/IntermediateRepresentation/StorageKind.h"
#include "shader/translator/IntermediateRepresentation/TextureFlags.h"
#include "shader/translator/SamplerType.h"
#include "shader/translator/SetBindingPair.h"
#include "shader/translator/TextureFormat.h"

namespace Vesmorn::Graphics::Shader::Translation {

class ControlFlowGraphBuilder;

class EmitterContextInsts {
public:
    using Operand = IntermediateRepresentation::Operand;
    using OperandView = IntermediateRepresentation::OperandView;
    using Operation = IntermediateRepresentation::Operation;
    using Instruction = IntermediateRepresentation::Instruction;
    using StorageKind = IntermediateRepresentation::StorageKind;
    using IoVariable = IntermediateRepresentation::IoVariable;
    using TextureFlags = IntermediateRepresentation::TextureFlags;
    using OperandPair = std::pair<Operand*, Operand*>;

    // Every operation appended so far, in emission order.
    std::vector<Operation*> Operations;
    // When set, also gets every operation appended, as it is appended.
    ControlFlowGraphBuilder* GraphBuilder = nullptr;

    explicit EmitterContextInsts(IntermediateRepresentation::IrArena& arena) : arena_(&arena) {}
    EmitterContextInsts(const EmitterContextInsts&) = delete;
    EmitterContextInsts& operator=(const EmitterContextInsts&) = delete;

    // The arena every operand and node of this context is made in.
    IntermediateRepresentation::IrArena& Arena() const { return *arena_; }

    // ---- Appending ----------------------------------------------------------
    void Add(Operation* operation) {
        Operations.push_back(operation);
        if (GraphBuilder != nullptr) {
            FeedGraph(operation);
        }
    }
    // One operation with Index 0 and dest as its only destination (none when
    // null); returns dest.
    Operand* Add(Instruction inst, Operand* dest, OperandView sources);
    Operand* Add(Instruction inst, StorageKind storageKind, Operand* dest, OperandView sources);
    // One operation with both destinations (first, second); returns them.
    OperandPair Add(Instruction inst, OperandPair dests, OperandView sources);

    // ---- New operands (each call makes a distinct operand) -------------------
    Operand* Const(std::int32_t value);
    Operand* Const(std::uint32_t value);
    Operand* ConstF(float value);
    Operand* Label();
    Operand* Local();
    Operand* Undef();
    Operand* Argument(int index);
    Operand* Cbuf(int slot, int offset);
    // Constant 0 for RZ/URZ, constant -1 for PT/UPT, else a Register operand.
    Operand* Register(Decoders::Register reg);
    Operand* Register(int index, Decoders::RegisterType type);

    // ---- Atomics (result: the value the atomic returns) ----------------------
    Operand* AtomicAdd(StorageKind kind, Operand* e0, Operand* e1, Operand* value);
    Operand* AtomicAdd(StorageKind kind, int binding, Operand* e0, Operand* e1, Operand* value);
    Operand* AtomicAnd(StorageKind kind, Operand* e0, Operand* e1, Operand* value);
    Operand* AtomicAnd(StorageKind kind, int binding, Operand* e0, Operand* e1, Operand* value);
    Operand* AtomicMinS32(StorageKind kind, Operand* e0, Operand* e1, Operand* value);
    Operand* AtomicMinS32(StorageKind kind, int binding, Operand* e0, Operand* e1, Operand* value);
    Operand* AtomicMinU32(StorageKind kind, Operand* e0, Operand* e1, Operand* value);
    Operand* AtomicMinU32(StorageKind kind, int binding, Operand* e0, Operand* e1, Operand* value);
    Operand* AtomicMaxS32(StorageKind kind, Operand* e0, Operand* e1, Operand* value);
    Operand* AtomicMaxS32(StorageKind kind, int binding, Operand* e0, Operand* e1, Operand* value);
    Operand* AtomicMaxU32(StorageKind kind, Operand* e0, Operand* e1, Operand* value);
    Operand* AtomicMaxU32(StorageKind kind, int binding, Operand* e0, Operand* e1, Operand* value);
    Operand* AtomicOr(StorageKind kind, Operand* e0, Operand* e1, Operand* value);
    Operand* AtomicOr(StorageKind kind, int binding, Operand* e0, Operand* e1, Operand* value);
    Operand* AtomicSwap(StorageKind kind, Operand* e0, Operand* e1, Operand* value);
    Operand* AtomicSwap(StorageKind kind, int binding, Operand* e0, Operand* e1, Operand* value);
    Operand* AtomicXor(StorageKind kind, Operand* e0, Operand* e1, Operand* value);
    Operand* AtomicXor(StorageKind kind, int binding, Operand* e0, Operand* e1, Operand* value);
    Operand* AtomicCompareAndSwap(StorageKind kind, Operand* e0, Operand* e1, Operand* compare, Operand* value);
    Operand* AtomicCompareAndSwap(StorageKind kind, int binding, Operand* e0, Operand* compare, Operand* value);
    Operand* AtomicCompareAndSwap(StorageKind kind, int binding, Operand* e0, Operand* e1, Operand* compare,
                                  Operand* value);

    // ---- Loads and stores ------------------------------------------------------
    // id becomes Const(id) as the first source: a binding or memory id for the
    // buffer and memory kinds, an IoVariable value for the I/O kinds.
    Operand* Load(StorageKind kind, Operand* e0, Operand* e1);
    Operand* Load(StorageKind kind, int id);
    Operand* Load(StorageKind kind, int id, Operand* e0);
    Operand* Load(StorageKind kind, int id, Operand* e0, Operand* e1);
    Operand* Load(StorageKind kind, int id, Operand* e0, Operand* e1, Operand* e2);
    // The same with an I/O variable as the id.
    Operand* Load(StorageKind kind, IoVariable io) { return Load(kind, static_cast<int>(io)); }
    Operand* Load(StorageKind kind, IoVariable io, Operand* e0) { return Load(kind, static_cast<int>(io), e0); }
    Operand* Load(StorageKind kind, IoVariable io, Operand* e0, Operand* e1) {
        return Load(kind, static_cast<int>(io), e0, e1);
    }
    Operand* Load(StorageKind kind, IoVariable io, Operand* e0, Operand* e1, Operand* e2) {
        return Load(kind, static_cast<int>(io), e0, e1, e2);
    }

    void Store(StorageKind kind, Operand* e0, Operand* e1, Operand* value);
    void Store(StorageKind kind, int id, Operand* value);
    void Store(StorageKind kind, int id, Operand* e0, Operand* value);
    void Store(StorageKind kind, int id, Operand* e0, Operand* e1, Operand* value);
    // Sources Const(io)[, arrayIndex], ...: arrayIndex is left out when null.
    void Store(StorageKind kind, IoVariable io, Operand* arrayIndex, Operand* value);
    void Store(StorageKind kind, IoVariable io, Operand* arrayIndex, Operand* e0, Operand* value);
    void Store(StorageKind kind, IoVariable io, Operand* arrayIndex, Operand* e0, Operand* e1, Operand* value);
    // Const(io), value.
    void Store(StorageKind kind, IoVariable io, Operand* value) { Store(kind, static_cast<int>(io), value); }

    // ---- Integer arithmetic and comparison -------------------------------------
    Operand* IAbsolute(Operand* a);
    Operand* IAdd(Operand* a, Operand* b);
    Operand* ISubtract(Operand* a, Operand* b);
    Operand* IMultiply(Operand* a, Operand* b);
    Operand* MultiplyHighS32(Operand* a, Operand* b);
    Operand* MultiplyHighU32(Operand* a, Operand* b);
    Operand* INegate(Operand* a);
    Operand* IClampS32(Operand* value, Operand* min, Operand* max);
    Operand* IClampU32(Operand* value, Operand* min, Operand* max);
    Operand* IMaximumS32(Operand* a, Operand* b);
    Operand* IMaximumU32(Operand* a, Operand* b);
    Operand* IMinimumS32(Operand* a, Operand* b);
    Operand* IMinimumU32(Operand* a, Operand* b);
    Operand* ICompareEqual(Operand* a, Operand* b);
    Operand* ICompareNotEqual(Operand* a, Operand* b);
    Operand* ICompareGreater(Operand* a, Operand* b);
    Operand* ICompareGreaterOrEqual(Operand* a, Operand* b);
    Operand* ICompareGreaterOrEqualUnsigned(Operand* a, Operand* b);
    Operand* ICompareGreaterUnsigned(Operand* a, Operand* b);
    Operand* ICompareLess(Operand* a, Operand* b);
    Operand* ICompareLessOrEqualUnsigned(Operand* a, Operand* b);
    Operand* ICompareLessUnsigned(Operand* a, Operand* b);

    // ---- Bit operations --------------------------------------------------------
    Operand* BitCount(Operand* a);
    Operand* BitfieldExtractS32(Operand* value, Operand* offset, Operand* bits);
    Operand* BitfieldExtractU32(Operand* value, Operand* offset, Operand* bits);
    Operand* BitfieldInsert(Operand* base, Operand* insert, Operand* offset, Operand* bits);
    Operand* BitfieldReverse(Operand* a);
    Operand* BitwiseAnd(Operand* a, Operand* b);
    Operand* BitwiseExclusiveOr(Operand* a, Operand* b);
    Operand* BitwiseNot(Operand* a);
    Operand* BitwiseOr(Operand* a, Operand* b);
    Operand* FindLSB(Operand* a);
    Operand* FindMSBS32(Operand* a);
    Operand* FindMSBU32(Operand* a);
    Operand* ShiftLeft(Operand* a, Operand* shift);
    Operand* ShiftRightS32(Operand* a, Operand* shift);
    Operand* ShiftRightU32(Operand* a, Operand* shift);

    // ---- Conversions (the instruction names the types) -------------------------
    Operand* FP32ConvertToFP64(Operand* a);
    Operand* FP64ConvertToFP32(Operand* a);
    Operand* FP32ConvertToS32(Operand* a);
    Operand* FP32ConvertToU32(Operand* a);
    Operand* FP64ConvertToS32(Operand* a);
    Operand* FP64ConvertToU32(Operand* a);
    Operand* IConvertS32ToFP32(Operand* a);
    Operand* IConvertS32ToFP64(Operand* a);
    Operand* IConvertU32ToFP32(Operand* a);
    Operand* IConvertU32ToFP64(Operand* a);

    // ---- Floating point; t is Instruction::FP32 or Instruction::FP64 -----------
    Operand* FPAbsolute(Operand* a, Instruction t);
    Operand* FPAdd(Operand* a, Operand* b, Instruction t);
    Operand* FPSubtract(Operand* a, Operand* b, Instruction t);
    Operand* FPMultiply(Operand* a, Operand* b, Instruction t);
    Operand* FPDivide(Operand* a, Operand* b, Instruction t);
    Operand* FPModulo(Operand* a, Operand* b, Instruction t);
    // a * b + c
    Operand* FPFusedMultiplyAdd(Operand* a, Operand* b, Operand* c, Instruction t);
    Operand* FPNegate(Operand* a, Instruction t);
    Operand* FPMaximum(Operand* a, Operand* b, Instruction t);
    Operand* FPMinimum(Operand* a, Operand* b, Instruction t);
    Operand* FPCeiling(Operand* a, Instruction t);
    Operand* FPFloor(Operand* a, Instruction t);
    Operand* FPRound(Operand* a, Instruction t);
    Operand* FPTruncate(Operand* a, Instruction t);
    Operand* FPReciprocalSquareRoot(Operand* a, Instruction t);
    Operand* FPCompareEqual(Operand* a, Operand* b, Instruction t);
    Operand* FPCompareLess(Operand* a, Operand* b, Instruction t);
    Operand* IsNan(Operand* a, Instruction t);
    // Always FP32.
    Operand* FPCosine(Operand* a);
    Operand* FPSine(Operand* a);
    Operand* FPExponentB2(Operand* a);
    Operand* FPLogarithmB2(Operand* a);
    Operand* FPSquareRoot(Operand* a);
    // Clamp to [0, 1]. FP64: PackDouble2x32(0.0), PackDouble2x32(1.0), then
    // Clamp|FP64; otherwise one Clamp|t with Const(0), ConstF(1.0).
    Operand* FPSaturate(Operand* a, Instruction t);
    // SwizzleAdd a, b, Const(mask).
    Operand* FPSwizzleAdd(Operand* a, Operand* b, int mask);

    // ---- Packing ---------------------------------------------------------------
    Operand* PackDouble2x32(Operand* low, Operand* high);
    // Const(low word of x), Const(high word of x).
    Operand* PackDouble2x32(double x);
    Operand* PackHalf2x16(Operand* low, Operand* high);
    // half 0: low word, 1: high word (kept in Index).
    Operand* UnpackDouble2x32(Operand* a, int half);
    Operand* UnpackHalf2x16(Operand* a, int half);

    // ---- Control flow, selection, copies ---------------------------------------
    // Both return label, so the same operand can be marked later.
    Operand* BranchIfFalse(Operand* label, Operand* condition);
    Operand* BranchIfTrue(Operand* label, Operand* condition);
    Operand* ConditionalSelect(Operand* condition, Operand* ifTrue, Operand* ifFalse);
    Operand* Copy(Operand* a);
    // Appends nothing when dest is a Constant.
    void Copy(Operand* dest, Operand* a);
    void Return(Operand* value);
    void EmitVertex();
    void EndPrimitive();

    // ---- Subgroup --------------------------------------------------------------
    // index selects the 32-bit word of the ballot mask (kept in Index).
    Operand* Ballot(Operand* predicate, int index);
    Operand* Shuffle(Operand* value, Operand* index);
    // (value, in-range predicate), one operation with both destinations.
    OperandPair Shuffle(Operand* value, Operand* index, Operand* mask);
    OperandPair ShuffleDown(Operand* value, Operand* offset, Operand* mask);
    OperandPair ShuffleUp(Operand* value, Operand* offset, Operand* mask);
    OperandPair ShuffleXor(Operand* value, Operand* offset, Operand* mask);
    Operand* VoteAll(Operand* predicate);
    Operand* VoteAllEqual(Operand* predicate);
    Operand* VoteAny(Operand* predicate);

    // ---- Textures and images (SamplerSet/SamplerBinding -1) ---------------------
    // The destination arrays are the caller's, taken as they are.
    void TextureSample(SamplerType type, TextureFlags flags, SetBindingPair setBinding, int componentMask,
                       OperandView destinations, OperandView sources);
    Operand* Lod(SamplerType type, TextureFlags flags, SetBindingPair setBinding, int component, OperandView sources);
    Operand* TextureQuerySamples(SamplerType type, TextureFlags flags, SetBindingPair setBinding, OperandView sources);
    Operand* TextureQuerySize(SamplerType type, TextureFlags flags, SetBindingPair setBinding, int component,
                              OperandView sources);
    void ImageLoad(SamplerType type, TextureFormat format, TextureFlags flags, SetBindingPair setBinding,
                   int componentMask, OperandView destinations, OperandView sources);
    void ImageStore(SamplerType type, TextureFormat format, TextureFlags flags, SetBindingPair setBinding,
                    OperandView sources);
    Operand* ImageAtomic(SamplerType type, TextureFormat format, TextureFlags flags, SetBindingPair setBinding,
                         OperandView sources);

private:
    void FeedGraph(Operation* operation);
    Operand* Unary(Instruction inst, Operand* a);
    Operand* Binary(Instruction inst, Operand* a, Operand* b);
    Operand* Ternary(Instruction inst, Operand* a, Operand* b, Operand* c);
    Operand* Atomic(Instruction inst, StorageKind kind, OperandView sources);
    OperandPair MaskedShuffle(Instruction inst, Operand* value, Operand* offset, Operand* mask);
    Operand* Texture(Instruction inst, SamplerType type, TextureFormat format, TextureFlags flags,
                     SetBindingPair setBinding, int index, Operand* dest, OperandView sources);

    IntermediateRepresentation::IrArena* arena_;
    // One Register operand per register, by register key: until renaming, register operands are
    // only read for their kind and value, and sharing them keeps the emitted IR small.
    std::array<Operand*, 592> registers_{};
};

}  // namespace Vesmorn::Graphics::Shader::Translation
