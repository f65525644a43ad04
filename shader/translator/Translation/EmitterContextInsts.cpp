/*
 * Builds IR operations for the instruction emitters. A builder that yields a value makes a new
 * local operand, passes it as the destination of one operation and returns it, so calls can be
 * chained by feeding one result into the next. Most builders reduce to a few shared shapes that
 * end in Add, which creates the operation in the arena. Guest registers are the exception to fresh
 * operands: they are shared through a table held by the builder. Operations land in call order, so
 * a value has to be built before the operation that uses it.
 */
#include "shader/translator/Translation/EmitterContextInsts.h"

#include <bit>

#include "shader/translator/IntermediateRepresentation/OperandHelper.h"
#include "shader/translator/IntermediateRepresentation/TextureOperation.h"
#include "shader/translator/Translation/ControlFlowGraph.h"
#include "shader/translator/Translation/Ssa.h"

namespace Vesmorn::Graphics::Shader::Translation {

namespace IR = IntermediateRepresentation;
using IR::Instruction;
using IR::Operand;
using IR::OperandView;
using IR::Operation;
using IR::StorageKind;

// ---- Appending ----------------------------------------------------------------

void EmitterContextInsts::FeedGraph(Operation* operation) { GraphBuilder->Add(operation); }

// Returns dest so that a builder can make its result, append and return in one step. dest is null
// for operations without a result, and for MarkLabel and the branches it carries the label.
Operand* EmitterContextInsts::Add(Instruction inst, Operand* dest, OperandView sources) {
    Add(Operation::New(*arena_, inst, dest, sources));
    return dest;
}

// The storage kind tells which memory the operation touches; the sources then hold only the
// address parts and, for writes, the value.
Operand* EmitterContextInsts::Add(Instruction inst, StorageKind storageKind, Operand* dest, OperandView sources) {
    Add(Operation::New(*arena_, inst, storageKind, dest, sources));
    return dest;
}

// For operations with two results. Both travel as one destination list, in the order first,
// second, and the 0 fills the operation's index argument.
EmitterContextInsts::OperandPair EmitterContextInsts::Add(Instruction inst, OperandPair dests, OperandView sources) {
    Operand* both[] = {dests.first, dests.second};
    Add(Operation::New(*arena_, inst, 0, OperandView(both), sources));
    return dests;
}

// ---- Operands -------------------------------------------------------------------

Operand* EmitterContextInsts::Const(std::int32_t value) { return IR::OperandHelper::Const(*arena_, value); }
// Takes values with the top bit set, such as the dither table 0xFBB99110, which do not fit a
// signed 32-bit integer.
Operand* EmitterContextInsts::Const(std::uint32_t value) { return IR::OperandHelper::Const(*arena_, value); }
// Float constants need this separate builder: Const(1) is the integer 1, whose bits are not those
// of 1.0f.
Operand* EmitterContextInsts::ConstF(float value) { return IR::OperandHelper::ConstF(*arena_, value); }
Operand* EmitterContextInsts::Label() { return IR::OperandHelper::Label(*arena_); }
// Builders call this once per result, so two calls of the same builder never share a destination.
Operand* EmitterContextInsts::Local() { return IR::OperandHelper::Local(*arena_); }
Operand* EmitterContextInsts::Undef() { return IR::OperandHelper::Undef(*arena_); }
Operand* EmitterContextInsts::Argument(int index) { return IR::OperandHelper::Argument(*arena_, index); }
Operand* EmitterContextInsts::Cbuf(int slot, int offset) { return IR::OperandHelper::Cbuf(*arena_, slot, offset); }
// Gives one shared operand per guest register for the life of this builder. Two requests for
// general register 3, such as those of the alpha test and the dither, return the same pointer. A
// change made to that operand would therefore show in every operation that uses the register.
Operand* EmitterContextInsts::Register(Decoders::Register reg) {
    static_assert(std::tuple_size_v<decltype(registers_)> == static_cast<std::size_t>(Ssa::RegisterKeyCount));
    // RZ, URZ, PT and UPT lie outside the key ranges: they stay fresh constants.
    const int key = Ssa::FindKeyOfRegister(reg);
    // The test must come before the table is touched: a negative key cast to an unsigned index
    // would lie far outside it.
    if (key < 0) {
        return IR::OperandHelper::Register(*arena_, reg);
    }
    // A reference to the slot, so the assignment below fills the table itself and the next request
    // finds the operand there.
    Operand*& shared = registers_[static_cast<std::size_t>(key)];
    if (shared == nullptr) {
        shared = IR::OperandHelper::Register(*arena_, reg);
    }
    return shared;
}
Operand* EmitterContextInsts::Register(int index, Decoders::RegisterType type) {
    return Register(Decoders::Register(index, type));
}

// ---- Shapes ---------------------------------------------------------------------

Operand* EmitterContextInsts::Unary(Instruction inst, Operand* a) {
    // The result is created here and not by the caller, so a caller that needs a particular
    // destination has to use Add or the two-operand Copy instead.
    Operand* result = Local();
    return Add(inst, result, {a});
}

// Sources keep the order a, b, which matters for subtraction, division, shifts and the ordered
// compares built on this shape.
Operand* EmitterContextInsts::Binary(Instruction inst, Operand* a, Operand* b) {
    Operand* result = Local();
    return Add(inst, result, {a, b});
}

// Also the shape of clamp (value, low, high), multiply-add (a, b, c) and select (condition, if
// true, if false).
Operand* EmitterContextInsts::Ternary(Instruction inst, Operand* a, Operand* b, Operand* c) {
    Operand* result = Local();
    return Add(inst, result, {a, b, c});
}

// The sources arrive complete, address first and operand last, so the forms with and without a
// binding can share this.
Operand* EmitterContextInsts::Atomic(Instruction inst, StorageKind kind, OperandView sources) {
    Operand* result = Local();
    return Add(inst, kind, result, sources);
}

// ---- Atomics ----------------------------------------------------------------------

#define VESMORN_ATOMIC_BUILDERS(Name)                                                                                  \
    Operand* EmitterContextInsts::Name(StorageKind kind, Operand* e0, Operand* e1, Operand* value) {                   \
        return Atomic(Instruction::Name, kind, {e0, e1, value});                                                       \
    }                                                                                                                  \
    Operand* EmitterContextInsts::Name(StorageKind kind, int binding, Operand* e0, Operand* e1, Operand* value) {      \
        Operand* id = Const(binding);                                                                                  \
        return Atomic(Instruction::Name, kind, {id, e0, e1, value});                                                   \
    }

// Each line defines two overloads: one addressed by two operands, and one that puts a constant
// binding in front of them. The macro argument serves both as method name and as Instruction
// member, so the two must be spelled alike. A new atomic with three operands needs only another
// line here.
VESMORN_ATOMIC_BUILDERS(AtomicAdd)
VESMORN_ATOMIC_BUILDERS(AtomicAnd)
VESMORN_ATOMIC_BUILDERS(AtomicMinS32)
VESMORN_ATOMIC_BUILDERS(AtomicMinU32)
VESMORN_ATOMIC_BUILDERS(AtomicMaxS32)
VESMORN_ATOMIC_BUILDERS(AtomicMaxU32)
VESMORN_ATOMIC_BUILDERS(AtomicOr)
VESMORN_ATOMIC_BUILDERS(AtomicSwap)
VESMORN_ATOMIC_BUILDERS(AtomicXor)

#undef VESMORN_ATOMIC_BUILDERS

Operand* EmitterContextInsts::AtomicCompareAndSwap(StorageKind kind, Operand* e0, Operand* e1, Operand* compare,
                                                   Operand* value) {
    // The compare value comes before the new value in the sources. Both are plain operands, so
    // swapping them would go unnoticed by the compiler.
    return Atomic(Instruction::AtomicCompareAndSwap, kind, {e0, e1, compare, value});
}

// This form and the one above both take five arguments and differ only in the second. An int,
// including a literal 0, selects this one and becomes the binding.
Operand* EmitterContextInsts::AtomicCompareAndSwap(StorageKind kind, int binding, Operand* e0, Operand* compare,
                                                   Operand* value) {
    Operand* id = Const(binding);
    return Atomic(Instruction::AtomicCompareAndSwap, kind, {id, e0, compare, value});
}

// The same with two address operands behind the binding. The extra argument is all that separates
// it from the form with one.
Operand* EmitterContextInsts::AtomicCompareAndSwap(StorageKind kind, int binding, Operand* e0, Operand* e1,
                                                   Operand* compare, Operand* value) {
    Operand* id = Const(binding);
    return Atomic(Instruction::AtomicCompareAndSwap, kind, {id, e0, e1, compare, value});
}

// ---- Loads and stores -----------------------------------------------------------

Operand* EmitterContextInsts::Load(StorageKind kind, Operand* e0, Operand* e1) {
    // For storage addressed by operands alone; no constant id is put in front.
    Operand* result = Local();
    return Add(Instruction::Load, kind, result, {e0, e1});
}

// For storage that an id names completely, such as the geometry counters in local memory.
Operand* EmitterContextInsts::Load(StorageKind kind, int id) {
    Operand* result = Local();
    Operand* idOperand = Const(id);
    return Add(Instruction::Load, kind, result, {idOperand});
}

// A literal 0 as the second argument is an exact match for int, so it picks this overload and not
// the one taking two operands. The prologue relies on this when it reads the point size from
// constant buffer 0.
Operand* EmitterContextInsts::Load(StorageKind kind, int id, Operand* e0) {
    Operand* result = Local();
    Operand* idOperand = Const(id);
    return Add(Instruction::Load, kind, result, {idOperand, e0});
}

// The sources run from the outside in: id, then field, then component. Loading the vertex info
// buffer with 0 and 2 gives sources {binding, 0, 2}, which the prologue uses for the first vertex.
Operand* EmitterContextInsts::Load(StorageKind kind, int id, Operand* e0, Operand* e1) {
    Operand* result = Local();
    Operand* idOperand = Const(id);
    return Add(Instruction::Load, kind, result, {idOperand, e0, e1});
}

// One more address operand; the id still comes first.
Operand* EmitterContextInsts::Load(StorageKind kind, int id, Operand* e0, Operand* e1, Operand* e2) {
    Operand* result = Local();
    Operand* idOperand = Const(id);
    return Add(Instruction::Load, kind, result, {idOperand, e0, e1, e2});
}

// A store has no destination. In all Store forms here the value is the last source, behind however
// many address parts there are, so code that walks the sources must take it from the end and not
// from a fixed position.
void EmitterContextInsts::Store(StorageKind kind, Operand* e0, Operand* e1, Operand* value) {
    Add(Instruction::Store, kind, nullptr, {e0, e1, value});
}

// Counterpart of the load by id alone; the prologue clears its counters through it.
void EmitterContextInsts::Store(StorageKind kind, int id, Operand* value) {
    Operand* idOperand = Const(id);
    Add(Instruction::Store, kind, nullptr, {idOperand, value});
}

// For a single element of an id's storage, as in remap slot i receiving a vertex index.
void EmitterContextInsts::Store(StorageKind kind, int id, Operand* e0, Operand* value) {
    Operand* idOperand = Const(id);
    Add(Instruction::Store, kind, nullptr, {idOperand, e0, value});
}

// Used for storage buffers with the binding as id, then the field and the offset within it:
// {binding, 0, offset, value} in the compute epilogue.
void EmitterContextInsts::Store(StorageKind kind, int id, Operand* e0, Operand* e1, Operand* value) {
    Operand* idOperand = Const(id);
    Add(Instruction::Store, kind, nullptr, {idOperand, e0, e1, value});
}

void EmitterContextInsts::Store(StorageKind kind, IoVariable io, Operand* arrayIndex, Operand* value) {
    Operand* ioOperand = Const(static_cast<std::int32_t>(io));
    // A missing array index is left out, not kept as a null source, so the operation has two
    // sources or three.
    if (arrayIndex == nullptr) {
        Add(Instruction::Store, kind, nullptr, {ioOperand, value});
    } else {
        Add(Instruction::Store, kind, nullptr, {ioOperand, arrayIndex, value});
    }
}

// Writing position x without an array index gives {Position, 0, value}. That is the same shape as
// the previous form gives with an array index, so the source count alone does not tell an array
// index from a component; the variable has to be considered too.
void EmitterContextInsts::Store(StorageKind kind, IoVariable io, Operand* arrayIndex, Operand* e0, Operand* value) {
    Operand* ioOperand = Const(static_cast<std::int32_t>(io));
    if (arrayIndex == nullptr) {
        Add(Instruction::Store, kind, nullptr, {ioOperand, e0, value});
    } else {
        Add(Instruction::Store, kind, nullptr, {ioOperand, arrayIndex, e0, value});
    }
}

// The colour outputs use this form with a null array index, which gives {FragmentOutputColor,
// location, component, value}.
void EmitterContextInsts::Store(StorageKind kind, IoVariable io, Operand* arrayIndex, Operand* e0, Operand* e1,
                                Operand* value) {
    Operand* ioOperand = Const(static_cast<std::int32_t>(io));
    if (arrayIndex == nullptr) {
        Add(Instruction::Store, kind, nullptr, {ioOperand, e0, e1, value});
    } else {
        Add(Instruction::Store, kind, nullptr, {ioOperand, arrayIndex, e0, e1, value});
    }
}

// ---- Integer arithmetic and comparison --------------------------------------------

Operand* EmitterContextInsts::IAbsolute(Operand* a) { return Unary(Instruction::Absolute, a); }
// The integer builders use the bare instruction. The float builders further down use the same
// instruction combined with a type flag, so calling the wrong family compiles and silently treats
// the bits as the other type.
Operand* EmitterContextInsts::IAdd(Operand* a, Operand* b) { return Binary(Instruction::Add, a, b); }
Operand* EmitterContextInsts::ISubtract(Operand* a, Operand* b) { return Binary(Instruction::Subtract, a, b); }
Operand* EmitterContextInsts::IMultiply(Operand* a, Operand* b) { return Binary(Instruction::Multiply, a, b); }
// The low half of a product is the same for signed and unsigned operands, so IMultiply needs one
// form, but the high half is not. For 0xFFFFFFFF times 2 the signed high half is -1 and the
// unsigned one is 1.
Operand* EmitterContextInsts::MultiplyHighS32(Operand* a, Operand* b) {
    return Binary(Instruction::MultiplyHighS32, a, b);
}
Operand* EmitterContextInsts::MultiplyHighU32(Operand* a, Operand* b) {
    return Binary(Instruction::MultiplyHighU32, a, b);
}
Operand* EmitterContextInsts::INegate(Operand* a) { return Unary(Instruction::Negate, a); }
// The bare Clamp is the signed form; the unsigned one has an instruction of its own. The order is
// value, lower bound, upper bound.
Operand* EmitterContextInsts::IClampS32(Operand* value, Operand* min, Operand* max) {
    return Ternary(Instruction::Clamp, value, min, max);
}
Operand* EmitterContextInsts::IClampU32(Operand* value, Operand* min, Operand* max) {
    return Ternary(Instruction::ClampU32, value, min, max);
}
// As with Clamp, the instruction without a suffix is signed. 0xFFFFFFFF and 1 have the signed
// maximum 1 and the unsigned maximum 0xFFFFFFFF.
Operand* EmitterContextInsts::IMaximumS32(Operand* a, Operand* b) { return Binary(Instruction::Maximum, a, b); }
Operand* EmitterContextInsts::IMaximumU32(Operand* a, Operand* b) { return Binary(Instruction::MaximumU32, a, b); }
Operand* EmitterContextInsts::IMinimumS32(Operand* a, Operand* b) { return Binary(Instruction::Minimum, a, b); }
Operand* EmitterContextInsts::IMinimumU32(Operand* a, Operand* b) { return Binary(Instruction::MinimumU32, a, b); }
// Equality depends on the bits alone, so it has no unsigned variant.
Operand* EmitterContextInsts::ICompareEqual(Operand* a, Operand* b) { return Binary(Instruction::CompareEqual, a, b); }
Operand* EmitterContextInsts::ICompareNotEqual(Operand* a, Operand* b) {
    return Binary(Instruction::CompareNotEqual, a, b);
}
Operand* EmitterContextInsts::ICompareGreater(Operand* a, Operand* b) {
    return Binary(Instruction::CompareGreater, a, b);
}
Operand* EmitterContextInsts::ICompareGreaterOrEqual(Operand* a, Operand* b) {
    return Binary(Instruction::CompareGreaterOrEqual, a, b);
}
// The right compare for ids and counts: 0xFFFFFFFF counts as large here and is stopped by a guard,
// whereas the signed compare would see -1 and let it through.
Operand* EmitterContextInsts::ICompareGreaterOrEqualUnsigned(Operand* a, Operand* b) {
    return Binary(Instruction::CompareGreaterOrEqualU32, a, b);
}
Operand* EmitterContextInsts::ICompareGreaterUnsigned(Operand* a, Operand* b) {
    return Binary(Instruction::CompareGreaterU32, a, b);
}
// Signed. The room checks of the geometry stage use the unsigned version below.
Operand* EmitterContextInsts::ICompareLess(Operand* a, Operand* b) { return Binary(Instruction::CompareLess, a, b); }
Operand* EmitterContextInsts::ICompareLessOrEqualUnsigned(Operand* a, Operand* b) {
    return Binary(Instruction::CompareLessOrEqualU32, a, b);
}
Operand* EmitterContextInsts::ICompareLessUnsigned(Operand* a, Operand* b) {
    return Binary(Instruction::CompareLessU32, a, b);
}

// ---- Bit operations ---------------------------------------------------------------

Operand* EmitterContextInsts::BitCount(Operand* a) { return Unary(Instruction::BitCount, a); }
// offset and bits are operands, not translation-time integers, so a field position taken from a
// guest register also works. The S32 form extends the field's top bit: the 4-bit field 1111 gives
// -1 here and 15 in the U32 form.
Operand* EmitterContextInsts::BitfieldExtractS32(Operand* value, Operand* offset, Operand* bits) {
    return Ternary(Instruction::BitfieldExtractS32, value, offset, bits);
}
Operand* EmitterContextInsts::BitfieldExtractU32(Operand* value, Operand* offset, Operand* bits) {
    return Ternary(Instruction::BitfieldExtractU32, value, offset, bits);
}
// Has four sources, one more than the shared shapes take, so it makes its result itself. base
// supplies the bits outside the field.
Operand* EmitterContextInsts::BitfieldInsert(Operand* base, Operand* insert, Operand* offset, Operand* bits) {
    Operand* result = Local();
    return Add(Instruction::BitfieldInsert, result, {base, insert, offset, bits});
}
Operand* EmitterContextInsts::BitfieldReverse(Operand* a) { return Unary(Instruction::BitfieldReverse, a); }
Operand* EmitterContextInsts::BitwiseAnd(Operand* a, Operand* b) { return Binary(Instruction::BitwiseAnd, a, b); }
Operand* EmitterContextInsts::BitwiseExclusiveOr(Operand* a, Operand* b) {
    return Binary(Instruction::BitwiseExclusiveOr, a, b);
}
Operand* EmitterContextInsts::BitwiseNot(Operand* a) { return Unary(Instruction::BitwiseNot, a); }
Operand* EmitterContextInsts::BitwiseOr(Operand* a, Operand* b) { return Binary(Instruction::BitwiseOr, a, b); }
Operand* EmitterContextInsts::FindLSB(Operand* a) { return Unary(Instruction::FindLSB, a); }
Operand* EmitterContextInsts::FindMSBS32(Operand* a) { return Unary(Instruction::FindMSBS32, a); }
Operand* EmitterContextInsts::FindMSBU32(Operand* a) { return Unary(Instruction::FindMSBU32, a); }
Operand* EmitterContextInsts::ShiftLeft(Operand* a, Operand* shift) { return Binary(Instruction::ShiftLeft, a, shift); }
// Copies the sign bit into the freed positions, while the U32 form shifts in zeros: 0x80000000
// shifted by 4 gives 0xF8000000 here and 0x08000000 there.
Operand* EmitterContextInsts::ShiftRightS32(Operand* a, Operand* shift) {
    return Binary(Instruction::ShiftRightS32, a, shift);
}
Operand* EmitterContextInsts::ShiftRightU32(Operand* a, Operand* shift) {
    return Binary(Instruction::ShiftRightU32, a, shift);
}

// ---- Conversions ------------------------------------------------------------------

Operand* EmitterContextInsts::FP32ConvertToFP64(Operand* a) { return Unary(Instruction::ConvertFP32ToFP64, a); }
// A conversion names both its types in the instruction, so these builders take no type flag, and
// the right one must be chosen for source and result alike.
Operand* EmitterContextInsts::FP64ConvertToFP32(Operand* a) { return Unary(Instruction::ConvertFP64ToFP32, a); }
Operand* EmitterContextInsts::FP32ConvertToS32(Operand* a) { return Unary(Instruction::ConvertFP32ToS32, a); }
// The dither code uses this to turn a pixel coordinate into a pixel number.
Operand* EmitterContextInsts::FP32ConvertToU32(Operand* a) { return Unary(Instruction::ConvertFP32ToU32, a); }
Operand* EmitterContextInsts::FP64ConvertToS32(Operand* a) { return Unary(Instruction::ConvertFP64ToS32, a); }
Operand* EmitterContextInsts::FP64ConvertToU32(Operand* a) { return Unary(Instruction::ConvertFP64ToU32, a); }
Operand* EmitterContextInsts::IConvertS32ToFP32(Operand* a) { return Unary(Instruction::ConvertS32ToFP32, a); }
Operand* EmitterContextInsts::IConvertS32ToFP64(Operand* a) { return Unary(Instruction::ConvertS32ToFP64, a); }
Operand* EmitterContextInsts::IConvertU32ToFP32(Operand* a) { return Unary(Instruction::ConvertU32ToFP32, a); }
Operand* EmitterContextInsts::IConvertU32ToFP64(Operand* a) { return Unary(Instruction::ConvertU32ToFP64, a); }

// ---- Floating point -----------------------------------------------------------------

Operand* EmitterContextInsts::FPAbsolute(Operand* a, Instruction t) { return Unary(Instruction::Absolute | t, a); }
// t is the type flag, FP32 or FP64, and is combined with the operation by or. It must match the
// operands: nothing here checks that a 64-bit operation was given 64-bit values.
Operand* EmitterContextInsts::FPAdd(Operand* a, Operand* b, Instruction t) {
    return Binary(Instruction::Add | t, a, b);
}
Operand* EmitterContextInsts::FPSubtract(Operand* a, Operand* b, Instruction t) {
    return Binary(Instruction::Subtract | t, a, b);
}
Operand* EmitterContextInsts::FPMultiply(Operand* a, Operand* b, Instruction t) {
    return Binary(Instruction::Multiply | t, a, b);
}
Operand* EmitterContextInsts::FPDivide(Operand* a, Operand* b, Instruction t) {
    return Binary(Instruction::Divide | t, a, b);
}
Operand* EmitterContextInsts::FPModulo(Operand* a, Operand* b, Instruction t) {
    return Binary(Instruction::Modulo | t, a, b);
}
// Gives a * b + c. The viewport fix-up passes the position, its factor and -1.
Operand* EmitterContextInsts::FPFusedMultiplyAdd(Operand* a, Operand* b, Operand* c, Instruction t) {
    return Ternary(Instruction::FusedMultiplyAdd | t, a, b, c);
}
Operand* EmitterContextInsts::FPNegate(Operand* a, Instruction t) { return Unary(Instruction::Negate | t, a); }
Operand* EmitterContextInsts::FPMaximum(Operand* a, Operand* b, Instruction t) {
    return Binary(Instruction::Maximum | t, a, b);
}
Operand* EmitterContextInsts::FPMinimum(Operand* a, Operand* b, Instruction t) {
    return Binary(Instruction::Minimum | t, a, b);
}
Operand* EmitterContextInsts::FPCeiling(Operand* a, Instruction t) { return Unary(Instruction::Ceiling | t, a); }
Operand* EmitterContextInsts::FPFloor(Operand* a, Instruction t) { return Unary(Instruction::Floor | t, a); }
Operand* EmitterContextInsts::FPRound(Operand* a, Instruction t) { return Unary(Instruction::Round | t, a); }
Operand* EmitterContextInsts::FPTruncate(Operand* a, Instruction t) { return Unary(Instruction::Truncate | t, a); }
Operand* EmitterContextInsts::FPReciprocalSquareRoot(Operand* a, Instruction t) {
    return Unary(Instruction::ReciprocalSquareRoot | t, a);
}
// Only equal and less have builders here. Other float compares are made by combining the flag with
// the compare by hand, as EmitAlphaTest does.
Operand* EmitterContextInsts::FPCompareEqual(Operand* a, Operand* b, Instruction t) {
    return Binary(Instruction::CompareEqual | t, a, b);
}
Operand* EmitterContextInsts::FPCompareLess(Operand* a, Operand* b, Instruction t) {
    return Binary(Instruction::CompareLess | t, a, b);
}
Operand* EmitterContextInsts::IsNan(Operand* a, Instruction t) { return Unary(Instruction::IsNan | t, a); }

// This and the next four builders fix the type to FP32, so a 64-bit value has to be converted
// first.
Operand* EmitterContextInsts::FPCosine(Operand* a) { return Unary(Instruction::Cosine | Instruction::FP32, a); }
Operand* EmitterContextInsts::FPSine(Operand* a) { return Unary(Instruction::Sine | Instruction::FP32, a); }
Operand* EmitterContextInsts::FPExponentB2(Operand* a) { return Unary(Instruction::ExponentB2 | Instruction::FP32, a); }
Operand* EmitterContextInsts::FPLogarithmB2(Operand* a) {
    return Unary(Instruction::LogarithmB2 | Instruction::FP32, a);
}
Operand* EmitterContextInsts::FPSquareRoot(Operand* a) { return Unary(Instruction::SquareRoot | Instruction::FP32, a); }

Operand* EmitterContextInsts::FPSaturate(Operand* a, Instruction t) {
    // The bounds must have the type of the value. A 64-bit bound has to be packed from two 32-bit
    // constants, which appends two more operations ahead of the clamp.
    if (t == Instruction::FP64) {
        Operand* zero = PackDouble2x32(0.0);
        Operand* one = PackDouble2x32(1.0);
        return Ternary(Instruction::Clamp | Instruction::FP64, a, zero, one);
    }
    // Integer zero and 0.0f have the same bits, so Const will do for the lower bound; the upper
    // one needs ConstF.
    Operand* zero = Const(0);
    Operand* one = ConstF(1.0f);
    return Ternary(Instruction::Clamp | t, a, zero, one);
}

Operand* EmitterContextInsts::FPSwizzleAdd(Operand* a, Operand* b, int mask) {
    // The mask is fixed at translation time and travels as a constant third source.
    Operand* maskOperand = Const(mask);
    return Ternary(Instruction::SwizzleAdd, a, b, maskOperand);
}

// ---- Packing ------------------------------------------------------------------------

Operand* EmitterContextInsts::PackDouble2x32(Operand* low, Operand* high) {
    return Binary(Instruction::PackDouble2x32, low, high);
}

Operand* EmitterContextInsts::PackDouble2x32(double x) {
    // Works on the bit pattern, with no numeric conversion. 1.0 is 0x3FF0000000000000, so low
    // becomes 0 and high 0x3FF00000. Converting the double to an integer instead would lose its
    // exponent and fraction.
    auto bits = std::bit_cast<std::uint64_t>(x);
    Operand* low = Const(static_cast<std::uint32_t>(bits));
    Operand* high = Const(static_cast<std::uint32_t>(bits >> 32));
    return Binary(Instruction::PackDouble2x32, low, high);
}

// Low comes first, as in the double form; swapping the two exchanges the halves of the packed
// word.
Operand* EmitterContextInsts::PackHalf2x16(Operand* low, Operand* high) {
    return Binary(Instruction::PackHalf2x16, low, high);
}

// half is passed as the operation's index and not as a source, so it must be known at translation
// time. Getting both halves of a value takes two calls and two operations.
Operand* EmitterContextInsts::UnpackDouble2x32(Operand* a, int half) {
    Operand* result = Local();
    Operand* dests[] = {result};
    Add(Operation::New(*arena_, Instruction::UnpackDouble2x32, half, OperandView(dests), {a}));
    return result;
}

Operand* EmitterContextInsts::UnpackHalf2x16(Operand* a, int half) {
    Operand* result = Local();
    Operand* dests[] = {result};
    Add(Operation::New(*arena_, Instruction::UnpackHalf2x16, half, OperandView(dests), {a}));
    return result;
}

// ---- Control flow, selection, copies --------------------------------------------------

Operand* EmitterContextInsts::BranchIfFalse(Operand* label, Operand* condition) {
    // The label goes in the destination place although nothing is written to it. Code that treats
    // every destination as an assigned value must therefore leave out the branches. When the
    // condition is true, control falls through to the next operation.
    return Add(Instruction::BranchIfFalse, label, {condition});
}

Operand* EmitterContextInsts::BranchIfTrue(Operand* label, Operand* condition) {
    return Add(Instruction::BranchIfTrue, label, {condition});
}

// Selects without branching: both values are already computed when this runs, so it cannot be used
// to skip work or a side effect.
Operand* EmitterContextInsts::ConditionalSelect(Operand* condition, Operand* ifTrue, Operand* ifFalse) {
    return Ternary(Instruction::ConditionalSelect, condition, ifTrue, ifFalse);
}

// Takes a snapshot in a new local, which keeps its value when the source register is written
// later.
Operand* EmitterContextInsts::Copy(Operand* a) { return Unary(Instruction::Copy, a); }

void EmitterContextInsts::Copy(Operand* dest, Operand* a) {
    // Register returns a constant for the registers that are hardwired, such as RZ and PT. A write
    // to one of them has no effect, so the copy is dropped; otherwise a constant would become the
    // destination of an operation. Since the type is read first, dest must not be null.
    if (dest->Type == IR::OperandType::Constant) {
        return;
    }
    Add(Instruction::Copy, dest, {a});
}

// For functions that hand back a value. A return without one is appended through Add with no
// sources, as ReturnIf does.
void EmitterContextInsts::Return(Operand* value) { Add(Instruction::Return, nullptr, {value}); }
// Appends the bare operation with no room check. EmitterContext wraps this and EndPrimitive with
// the checks a geometry stage run as compute needs.
void EmitterContextInsts::EmitVertex() { Add(Instruction::EmitVertex, nullptr, {}); }
void EmitterContextInsts::EndPrimitive() { Add(Instruction::EndPrimitive, nullptr, {}); }

// ---- Subgroup -------------------------------------------------------------------------

Operand* EmitterContextInsts::Ballot(Operand* predicate, int index) {
    // Built by hand because the index belongs to the operation and is not a source, which the
    // shared shapes have no place for.
    Operand* result = Local();
    Operand* dests[] = {result};
    Add(Operation::New(*arena_, Instruction::Ballot, index, OperandView(dests), {predicate}));
    return result;
}

// The form without a mask: one result and no validity flag.
Operand* EmitterContextInsts::Shuffle(Operand* value, Operand* index) {
    return Binary(Instruction::Shuffle, value, index);
}

EmitterContextInsts::OperandPair EmitterContextInsts::MaskedShuffle(Instruction inst, Operand* value, Operand* offset,
                                                                    Operand* mask) {
    // The first result is the shuffled value, the second tells whether it is valid. Callers get
    // them as a pair in that order.
    Operand* result = Local();
    Operand* valid = Local();
    return Add(inst, OperandPair(result, valid), {value, offset, mask});
}

// Uses the same instruction as the form without a mask. The two differ in shape only, three
// sources and two results against two and one, so later code has to look at the counts.
EmitterContextInsts::OperandPair EmitterContextInsts::Shuffle(Operand* value, Operand* index, Operand* mask) {
    return MaskedShuffle(Instruction::Shuffle, value, index, mask);
}
// The second operand is a distance here and in the next two, where Shuffle takes the index itself.
EmitterContextInsts::OperandPair EmitterContextInsts::ShuffleDown(Operand* value, Operand* offset, Operand* mask) {
    return MaskedShuffle(Instruction::ShuffleDown, value, offset, mask);
}
EmitterContextInsts::OperandPair EmitterContextInsts::ShuffleUp(Operand* value, Operand* offset, Operand* mask) {
    return MaskedShuffle(Instruction::ShuffleUp, value, offset, mask);
}
EmitterContextInsts::OperandPair EmitterContextInsts::ShuffleXor(Operand* value, Operand* offset, Operand* mask) {
    return MaskedShuffle(Instruction::ShuffleXor, value, offset, mask);
}

// The votes take one predicate and give one result, so a caller can branch on them like on a
// compare.
Operand* EmitterContextInsts::VoteAll(Operand* predicate) { return Unary(Instruction::VoteAll, predicate); }
Operand* EmitterContextInsts::VoteAllEqual(Operand* predicate) { return Unary(Instruction::VoteAllEqual, predicate); }
Operand* EmitterContextInsts::VoteAny(Operand* predicate) { return Unary(Instruction::VoteAny, predicate); }

// ---- Textures and images ----------------------------------------------------------------

Operand* EmitterContextInsts::Texture(Instruction inst, SamplerType type, TextureFormat format, TextureFlags flags,
                                      SetBindingPair setBinding, int index, Operand* dest, OperandView sources) {
    // Without a destination the operation gets an empty list, not a list holding a null, so code
    // that walks the destinations needs no special case. ImageStore depends on this.
    Operand* dests[] = {dest};
    OperandView destView = dest != nullptr ? OperandView(dests) : OperandView();
    Add(IR::TextureOperation::New(*arena_, inst, type, format, flags, setBinding.SetIndex, setBinding.Binding, index,
                                  destView, sources));
    return dest;
}

// The caller supplies the destinations, since their number varies with the mask: the prologue
// passes mask 1 and a single local. The mask takes the place that holds a component number in the
// queries below.
void EmitterContextInsts::TextureSample(SamplerType type, TextureFlags flags, SetBindingPair setBinding,
                                        int componentMask, OperandView destinations, OperandView sources) {
    Add(IR::TextureOperation::New(*arena_, Instruction::TextureSample, type, TextureFormat::Unknown, flags,
                                  setBinding.SetIndex, setBinding.Binding, componentMask, destinations, sources));
}

// Returns one component per call, so a caller that wants two makes two calls with the same
// sources.
Operand* EmitterContextInsts::Lod(SamplerType type, TextureFlags flags, SetBindingPair setBinding, int component,
                                  OperandView sources) {
    Operand* result = Local();
    return Texture(Instruction::Lod, type, TextureFormat::Unknown, flags, setBinding, component, result, sources);
}

Operand* EmitterContextInsts::TextureQuerySamples(SamplerType type, TextureFlags flags, SetBindingPair setBinding,
                                                  OperandView sources) {
    Operand* result = Local();
    // There is just one value to ask for, so the component is fixed at 0.
    return Texture(Instruction::TextureQuerySamples, type, TextureFormat::Unknown, flags, setBinding, 0, result,
                   sources);
}

// As with Lod, one call gives one component of the size. Reading width and height takes two
// operations.
Operand* EmitterContextInsts::TextureQuerySize(SamplerType type, TextureFlags flags, SetBindingPair setBinding,
                                               int component, OperandView sources) {
    Operand* result = Local();
    return Texture(Instruction::TextureQuerySize, type, TextureFormat::Unknown, flags, setBinding, component, result,
                   sources);
}

// Unlike sampling, image access passes on the caller's format. As in TextureSample, the
// destinations come from the caller and go with the component mask.
void EmitterContextInsts::ImageLoad(SamplerType type, TextureFormat format, TextureFlags flags,
                                    SetBindingPair setBinding, int componentMask, OperandView destinations,
                                    OperandView sources) {
    Add(IR::TextureOperation::New(*arena_, Instruction::ImageLoad, type, format, flags, setBinding.SetIndex,
                                  setBinding.Binding, componentMask, destinations, sources));
}

void EmitterContextInsts::ImageStore(SamplerType type, TextureFormat format, TextureFlags flags,
                                     SetBindingPair setBinding, OperandView sources) {
    // The data to store is among the sources. With no destination there is nothing to return, so
    // the null that comes back is ignored.
    Texture(Instruction::ImageStore, type, format, flags, setBinding, 0, nullptr, sources);
}

// Always makes a result, even when the caller has no use for it. The component is 0, since one
// value comes back.
Operand* EmitterContextInsts::ImageAtomic(SamplerType type, TextureFormat format, TextureFlags flags,
                                          SetBindingPair setBinding, OperandView sources) {
    Operand* result = Local();
    return Texture(Instruction::ImageAtomic, type, format, flags, setBinding, 0, result, sources);
}

}  // namespace Vesmorn::Graphics::Shader::Translation
