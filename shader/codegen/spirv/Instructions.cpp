/*
 * Turns one IR operation into SPIR-V instructions by way of a table of function pointers indexed
 * by instruction value. Generate strips the type flags from the instruction, finds the row and
 * calls it; the generator fetches its sources in the type it needs, emits through a Module member
 * function and hands back the value with its type. Plain arithmetic, comparison, bit and logic
 * rows are stamped out by macros that bind a builder to one of a few shape helpers, while the
 * remaining rows point to generators declared in InstructionGenerators.h. The flags stay on the
 * operation itself, because the shape helpers read them after dispatch to choose between float and
 * integer builders.
 */
#include "shader/codegen/spirv/Instructions.h"

#include <array>

#include <fmt/format.h>

#include "shader/codegen/spirv/InstructionGenerators.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::Instructions {

using IR::Instruction;
using SG::IOperand;
using SG::Module;
using AT = AggregateType;

using UnaryBuilder = SpvInstruction* (Module::*)(SpvInstruction*, IOperand*);
using BinaryBuilder = SpvInstruction* (Module::*)(SpvInstruction*, IOperand*, IOperand*);
using TernaryBuilder = SpvInstruction* (Module::*)(SpvInstruction*, IOperand*, IOperand*, IOperand*);
using QuaternaryBuilder = SpvInstruction* (Module::*)(SpvInstruction*, IOperand*, IOperand*, IOperand*, IOperand*);

// Bounds-checked access to a source. Generators ask for fixed positions, so an operation built
// with too few sources ends here with an error naming the instruction: asking for index 2 of a
// two-source operation throws instead of reading past the end. The node returned is the one the
// operation holds, not a copy.
AstNode* Source(AstOperation* operation, size_t index) {
    if (index >= operation->Sources.size()) {
        ThrowInvalidOperation(fmt::format("{} has no source {}.", operation->Inst, index));
    }
    return operation->Sources[index];
}

namespace {

// Tests the flag on the full instruction value. Passing a value already reduced with
// Instruction::Mask would lose the flag and make a float operation look like an integer one.
bool IsFP64(const AstOperation* operation) { return HasFlag(operation->Inst, Instruction::FP64); }
bool IsFP32(const AstOperation* operation) { return HasFlag(operation->Inst, Instruction::FP32); }

// FP64 first, then FP32, else S32.
AT FamilyType(const AstOperation* operation) {
    // An Add without flags gives S32 and ends in IAdd; with the FP32 flag it gives FP32 and ends
    // in FAdd. Should both flags be set, FP64 wins. U32 is never an answer, which is why the
    // unsigned instructions below go through helpers with a fixed type.
    return IsFP64(operation) ? AT::FP64 : (IsFP32(operation) ? AT::FP32 : AT::S32);
}

// NoContraction forbids the driver to merge this instruction with another, such as a multiply and
// an add fused into one step with a single rounding, which could change the last bits of a result.
// The decoration is left out in one case: the host runs with ReducedPrecision and the operation is
// not marked ForcePrecise. It refers to the emitted value, so it has to follow the builder call.
void DecorateIfPrecise(CodeGenContext& context, AstOperation* operation, SpvInstruction* value) {
    if (!context.HostCapabilities.ReducedPrecision || operation->ForcePrecise) {
        context.Decorate(value, SG::Decoration::NoContraction);
    }
}

// Must not return: the callers go on to call through the builder they have just found to be null,
// and calling a null member pointer is undefined behaviour.
[[noreturn]] void ThrowNoIntegerForm(AstOperation* operation) { ThrowNotImplemented(EnumToString(operation->Inst)); }

// One source, with operand and result in the same family type. The caller supplies a float and an
// integer builder, and the operation's flags decide which one runs. Unlike the binary and ternary
// shapes, this one adds no precision decoration.
OperationResult GenerateUnary(CodeGenContext& context, AstOperation* operation, UnaryBuilder fop, UnaryBuilder iop) {
    const AT type = FamilyType(operation);
    UnaryBuilder builder = type == AT::S32 ? iop : fop;
    // A null integer builder marks an instruction that exists for floats alone. Ceiling with the
    // FP32 flag gets GlslCeil; Ceiling with no flag resolves to S32, finds null and fails here
    // before anything is emitted.
    if (builder == nullptr) {
        ThrowNoIntegerForm(operation);
    }
    SpvInstruction* resultType = context.GetType(type);
    SpvInstruction* a = context.Get(type, Source(operation, 0));
    // The builders are pointers to Module members, so this call relies on CodeGenContext deriving
    // from Module. The result type comes first in each builder signature, followed by the operands
    // in source order.
    return {type, (context.*builder)(resultType, a)};
}

// Two-source counterpart of GenerateUnary. Both operands are requested in the result's type, so a
// source held in another type is asked for as FP32, FP64 or S32 and not as what it happens to be.
OperationResult GenerateBinary(CodeGenContext& context, AstOperation* operation, BinaryBuilder fop, BinaryBuilder iop) {
    const AT type = FamilyType(operation);
    BinaryBuilder builder = type == AT::S32 ? iop : fop;
    if (builder == nullptr) {
        ThrowNoIntegerForm(operation);
    }
    SpvInstruction* resultType = context.GetType(type);
    // Fetching the sources in separate statements fixes their order. C++ leaves the evaluation
    // order of the arguments of one call open, so nesting these calls could let instructions
    // emitted for source 1 land before those for source 0 and make the output depend on the
    // compiler.
    SpvInstruction* a = context.Get(type, Source(operation, 0));
    SpvInstruction* b = context.Get(type, Source(operation, 1));
    SpvInstruction* value = (context.*builder)(resultType, a, b);
    // Contraction is a matter of float rounding; integer arithmetic wraps exactly, so S32 results
    // carry no decoration.
    if (type != AT::S32) {
        DecorateIfPrecise(context, operation, value);
    }
    return {type, value};
}

// Three-source shape, used for Clamp with (value, minimum, maximum) and for FusedMultiplyAdd with
// (a, b, c) meaning a * b + c. The order of the sources is passed straight on to the builder, so
// it has to match the operand order of the SPIR-V instruction. An integer FusedMultiplyAdd has a
// null builder and is refused.
OperationResult GenerateTernary(CodeGenContext& context, AstOperation* operation, TernaryBuilder fop,
                                TernaryBuilder iop) {
    const AT type = FamilyType(operation);
    TernaryBuilder builder = type == AT::S32 ? iop : fop;
    if (builder == nullptr) {
        ThrowNoIntegerForm(operation);
    }
    SpvInstruction* resultType = context.GetType(type);
    SpvInstruction* a = context.Get(type, Source(operation, 0));
    SpvInstruction* b = context.Get(type, Source(operation, 1));
    SpvInstruction* c = context.Get(type, Source(operation, 2));
    SpvInstruction* value = (context.*builder)(resultType, a, b, c);
    if (type != AT::S32) {
        DecorateIfPrecise(context, operation, value);
    }
    return {type, value};
}

// Here the family type describes the operands, while the result is Bool whatever they are. The
// float builders used with this shape are the ordered comparisons, so a NaN operand makes the
// result false, for not-equal as well. The integer builders compare as signed; unsigned ordering
// goes through GenerateCompareU32.
OperationResult GenerateCompare(CodeGenContext& context, AstOperation* operation, BinaryBuilder fop,
                                BinaryBuilder iop) {
    const AT type = FamilyType(operation);
    SpvInstruction* resultType = context.TypeBool();
    SpvInstruction* a = context.Get(type, Source(operation, 0));
    SpvInstruction* b = context.Get(type, Source(operation, 1));
    BinaryBuilder builder = type == AT::S32 ? iop : fop;
    return {AT::Bool, (context.*builder)(resultType, a, b)};
}

// For instructions with one fixed type: the type comes from the macro row and the flags on the
// operation are not consulted. Operand and result share it, as in LogicalNot from Bool to Bool or
// Ddx from FP32 to FP32.
OperationResult GenerateUnaryTyped(CodeGenContext& context, AstOperation* operation, AT type, UnaryBuilder op) {
    SpvInstruction* resultType = context.GetType(type);
    SpvInstruction* a = context.Get(type, Source(operation, 0));
    return {type, (context.*op)(resultType, a)};
}

// With a fixed type, the meaning of the bits rests on the builder. Both right shifts work on S32,
// yet for -8 shifted by 1 the arithmetic builder copies the sign bit and gives -4, while the
// logical one shifts in a zero and gives 0x7FFFFFFC.
OperationResult GenerateBinaryTyped(CodeGenContext& context, AstOperation* operation, AT type, BinaryBuilder op) {
    SpvInstruction* resultType = context.GetType(type);
    SpvInstruction* a = context.Get(type, Source(operation, 0));
    SpvInstruction* b = context.Get(type, Source(operation, 1));
    return {type, (context.*op)(resultType, a, b)};
}

// All three sources and the result are U32. ClampU32 reads them as (value, minimum, maximum),
// BitfieldExtractU32 as (value, offset, count): extracting 4 bits at offset 8 from 0x1234 yields
// 2, with the upper bits zero.
OperationResult GenerateTernaryU32(CodeGenContext& context, AstOperation* operation, TernaryBuilder op) {
    SpvInstruction* resultType = context.TypeU32();
    SpvInstruction* a = context.Get(AT::U32, Source(operation, 0));
    SpvInstruction* b = context.Get(AT::U32, Source(operation, 1));
    SpvInstruction* c = context.Get(AT::U32, Source(operation, 2));
    return {AT::U32, (context.*op)(resultType, a, b, c)};
}

// Asking for the operands as U32 and using an unsigned builder makes 0xFFFFFFFF greater than 1,
// where GenerateCompare would treat the same bits as -1 and call it less.
OperationResult GenerateCompareU32(CodeGenContext& context, AstOperation* operation, BinaryBuilder op) {
    SpvInstruction* resultType = context.TypeBool();
    SpvInstruction* a = context.Get(AT::U32, Source(operation, 0));
    SpvInstruction* b = context.Get(AT::U32, Source(operation, 1));
    return {AT::Bool, (context.*op)(resultType, a, b)};
}

// ---- Family members ----

#define UNARY(name, fop, iop)                                                                                          \
    OperationResult Generate##name(CodeGenContext& c, AstOperation* o) { return GenerateUnary(c, o, fop, iop); }
// The name argument is pasted into Generate##name, giving a function that matches the Generator
// signature and can stand in the table. It has to equal the name used in BuildTable, or the row
// there fails to compile.
#define BINARY(name, fop, iop)                                                                                         \
    OperationResult Generate##name(CodeGenContext& c, AstOperation* o) { return GenerateBinary(c, o, fop, iop); }
#define TERNARY(name, fop, iop)                                                                                        \
    OperationResult Generate##name(CodeGenContext& c, AstOperation* o) { return GenerateTernary(c, o, fop, iop); }
// Takes the same pair of builders as BINARY, but both are expected to return a Bool, since
// GenerateCompare passes the Bool type as their result type.
#define COMPARE(name, fop, iop)                                                                                        \
    OperationResult Generate##name(CodeGenContext& c, AstOperation* o) { return GenerateCompare(c, o, fop, iop); }
// The TYPED forms take a type in place of the second builder, so nothing is chosen at run time and
// the flags have no influence.
#define UNARY_TYPED(name, type, op)                                                                                    \
    OperationResult Generate##name(CodeGenContext& c, AstOperation* o) { return GenerateUnaryTyped(c, o, type, op); }
#define BINARY_TYPED(name, type, op)                                                                                   \
    OperationResult Generate##name(CodeGenContext& c, AstOperation* o) { return GenerateBinaryTyped(c, o, type, op); }
// The U32 forms name no type, as their helpers have it built in; a row needs a name and one
// builder.
#define TERNARY_U32(name, op)                                                                                          \
    OperationResult Generate##name(CodeGenContext& c, AstOperation* o) { return GenerateTernaryU32(c, o, op); }
#define COMPARE_U32(name, op)                                                                                          \
    OperationResult Generate##name(CodeGenContext& c, AstOperation* o) { return GenerateCompareU32(c, o, op); }

// In the two-builder rows, nullptr in the last place means that no integer form exists. Round goes
// to the nearest even value on a tie, so 2.5 gives 2 and 3.5 gives 4; Floor takes -1.5 to -2,
// Truncate takes it to -1. Modulo uses FMod, whose non-zero result has the sign of the divisor.
// The signed and unsigned variants of maximum, minimum, clamp and ordering are separate
// instructions because the S32 family type cannot tell them apart. LogicalExclusiveOr is
// inequality of two Bools: true with true gives false.
UNARY(Absolute, &Module::GlslFAbs, &Module::GlslSAbs)
UNARY(Negate, &Module::FNegate, &Module::SNegate)
UNARY(Ceiling, &Module::GlslCeil, nullptr)
UNARY(Floor, &Module::GlslFloor, nullptr)
UNARY(Round, &Module::GlslRoundEven, nullptr)
UNARY(Truncate, &Module::GlslTrunc, nullptr)
UNARY(Sine, &Module::GlslSin, nullptr)
UNARY(Cosine, &Module::GlslCos, nullptr)
UNARY(ExponentB2, &Module::GlslExp2, nullptr)
UNARY(LogarithmB2, &Module::GlslLog2, nullptr)
UNARY(SquareRoot, &Module::GlslSqrt, nullptr)
UNARY(ReciprocalSquareRoot, &Module::GlslInverseSqrt, nullptr)
BINARY(Add, &Module::FAdd, &Module::IAdd)
BINARY(Subtract, &Module::FSub, &Module::ISub)
BINARY(Multiply, &Module::FMul, &Module::IMul)
BINARY(Divide, &Module::FDiv, &Module::SDiv)
BINARY(Modulo, &Module::FMod, nullptr)
BINARY(Maximum, &Module::GlslFMax, &Module::GlslSMax)
BINARY(Minimum, &Module::GlslFMin, &Module::GlslSMin)
TERNARY(Clamp, &Module::GlslFClamp, &Module::GlslSClamp)
TERNARY(FusedMultiplyAdd, &Module::GlslFma, nullptr)
COMPARE(CompareEqual, &Module::FOrdEqual, &Module::IEqual)
COMPARE(CompareNotEqual, &Module::FOrdNotEqual, &Module::INotEqual)
COMPARE(CompareLess, &Module::FOrdLessThan, &Module::SLessThan)
COMPARE(CompareLessOrEqual, &Module::FOrdLessThanEqual, &Module::SLessThanEqual)
COMPARE(CompareGreater, &Module::FOrdGreaterThan, &Module::SGreaterThan)
COMPARE(CompareGreaterOrEqual, &Module::FOrdGreaterThanEqual, &Module::SGreaterThanEqual)
COMPARE_U32(CompareLessU32, &Module::ULessThan)
COMPARE_U32(CompareLessOrEqualU32, &Module::ULessThanEqual)
COMPARE_U32(CompareGreaterU32, &Module::UGreaterThan)
COMPARE_U32(CompareGreaterOrEqualU32, &Module::UGreaterThanEqual)
UNARY_TYPED(BitCount, AT::S32, &Module::BitCount)
UNARY_TYPED(BitfieldReverse, AT::S32, &Module::BitReverse)
UNARY_TYPED(BitwiseNot, AT::S32, &Module::Not)
BINARY_TYPED(BitwiseAnd, AT::S32, &Module::BitwiseAnd)
BINARY_TYPED(BitwiseOr, AT::S32, &Module::BitwiseOr)
BINARY_TYPED(BitwiseExclusiveOr, AT::S32, &Module::BitwiseXor)
BINARY_TYPED(ShiftLeft, AT::S32, &Module::ShiftLeftLogical)
BINARY_TYPED(ShiftRightS32, AT::S32, &Module::ShiftRightArithmetic)
BINARY_TYPED(ShiftRightU32, AT::S32, &Module::ShiftRightLogical)
BINARY_TYPED(MaximumU32, AT::U32, &Module::GlslUMax)
BINARY_TYPED(MinimumU32, AT::U32, &Module::GlslUMin)
TERNARY_U32(ClampU32, &Module::GlslUClamp)
TERNARY_U32(BitfieldExtractU32, &Module::BitFieldUExtract)
UNARY_TYPED(LogicalNot, AT::Bool, &Module::LogicalNot)
BINARY_TYPED(LogicalAnd, AT::Bool, &Module::LogicalAnd)
BINARY_TYPED(LogicalOr, AT::Bool, &Module::LogicalOr)
BINARY_TYPED(LogicalExclusiveOr, AT::Bool, &Module::LogicalNotEqual)
UNARY_TYPED(Ddx, AT::FP32, &Module::DPdx)
UNARY_TYPED(Ddy, AT::FP32, &Module::DPdy)

#undef UNARY
#undef BINARY
#undef TERNARY
#undef COMPARE
#undef UNARY_TYPED
#undef BINARY_TYPED
#undef TERNARY_U32
#undef COMPARE_U32

// (S32 value, U32 offset, U32 count) to S32.
OperationResult GenerateBitfieldExtractS32(CodeGenContext& context, AstOperation* operation) {
    // The sources differ in type, which none of the shape helpers can express. The top bit of the
    // extracted field is copied upwards: 4 bits at offset 4 of 0x80 are 1000 in binary and come
    // out as -8. A count of 0 gives 0. SPIR-V leaves the result undefined when offset plus count
    // exceeds 32, and no check for that is emitted here.
    SpvInstruction* resultType = context.TypeS32();
    SpvInstruction* value = context.Get(AT::S32, Source(operation, 0));
    SpvInstruction* offset = context.Get(AT::U32, Source(operation, 1));
    SpvInstruction* count = context.Get(AT::U32, Source(operation, 2));
    return {AT::S32, context.BitFieldSExtract(resultType, value, offset, count)};
}

// (base, insert, offset, count), all U32, to U32.
OperationResult GenerateBitfieldInsert(CodeGenContext& context, AstOperation* operation) {
    // Written out because it takes four sources. The low count bits of insert replace the bits of
    // base starting at offset: with base 0xFF00, insert 0xABCD, offset 4 and count 4, the digit D
    // lands in bits 4 to 7 and the result is 0xFFD0. A count of 0 leaves base unchanged.
    SpvInstruction* resultType = context.TypeU32();
    SpvInstruction* base = context.Get(AT::U32, Source(operation, 0));
    SpvInstruction* insert = context.Get(AT::U32, Source(operation, 1));
    SpvInstruction* offset = context.Get(AT::U32, Source(operation, 2));
    SpvInstruction* count = context.Get(AT::U32, Source(operation, 3));
    return {AT::U32, context.BitFieldInsert(resultType, base, insert, offset, count)};
}

using Table = std::array<Generator, static_cast<size_t>(Instruction::Count)>;

// One row per instruction, in value order; empty rows stay null.
Table BuildTable() {
    // The braces set each entry to null, which is what marks an instruction without a generator.
    // An instruction added to the enum but not registered below still compiles, and fails when
    // Generate meets it.
    Table t{};
    // Stores by instruction value, so the order of the calls does not affect the result and a
    // second call for one instruction would replace the first. The index is not checked: an
    // enumerator at or beyond Count would write outside the array.
    auto set = [&t](Instruction inst, Generator generator) { t[static_cast<size_t>(inst)] = generator; };
    set(Instruction::Absolute, GenerateAbsolute);
    set(Instruction::Add, GenerateAdd);
    set(Instruction::AtomicAdd, GenerateAtomicAdd);
    set(Instruction::AtomicAnd, GenerateAtomicAnd);
    set(Instruction::AtomicCompareAndSwap, GenerateAtomicCompareAndSwap);
    set(Instruction::AtomicMinS32, GenerateAtomicMinS32);
    set(Instruction::AtomicMinU32, GenerateAtomicMinU32);
    set(Instruction::AtomicMaxS32, GenerateAtomicMaxS32);
    set(Instruction::AtomicMaxU32, GenerateAtomicMaxU32);
    set(Instruction::AtomicOr, GenerateAtomicOr);
    set(Instruction::AtomicSwap, GenerateAtomicSwap);
    set(Instruction::AtomicXor, GenerateAtomicXor);
    set(Instruction::Ballot, GenerateBallot);
    set(Instruction::Barrier, GenerateBarrier);
    set(Instruction::BitCount, GenerateBitCount);
    set(Instruction::BitfieldExtractS32, GenerateBitfieldExtractS32);
    set(Instruction::BitfieldExtractU32, GenerateBitfieldExtractU32);
    set(Instruction::BitfieldInsert, GenerateBitfieldInsert);
    set(Instruction::BitfieldReverse, GenerateBitfieldReverse);
    set(Instruction::BitwiseAnd, GenerateBitwiseAnd);
    set(Instruction::BitwiseExclusiveOr, GenerateBitwiseExclusiveOr);
    set(Instruction::BitwiseNot, GenerateBitwiseNot);
    set(Instruction::BitwiseOr, GenerateBitwiseOr);
    // Branch, BranchIfFalse, BranchIfTrue: empty.
    set(Instruction::Call, GenerateCall);
    set(Instruction::Ceiling, GenerateCeiling);
    set(Instruction::Clamp, GenerateClamp);
    set(Instruction::ClampU32, GenerateClampU32);
    set(Instruction::Comment, GenerateComment);
    set(Instruction::CompareEqual, GenerateCompareEqual);
    set(Instruction::CompareGreater, GenerateCompareGreater);
    set(Instruction::CompareGreaterOrEqual, GenerateCompareGreaterOrEqual);
    set(Instruction::CompareGreaterOrEqualU32, GenerateCompareGreaterOrEqualU32);
    set(Instruction::CompareGreaterU32, GenerateCompareGreaterU32);
    set(Instruction::CompareLess, GenerateCompareLess);
    set(Instruction::CompareLessOrEqual, GenerateCompareLessOrEqual);
    set(Instruction::CompareLessOrEqualU32, GenerateCompareLessOrEqualU32);
    set(Instruction::CompareLessU32, GenerateCompareLessU32);
    set(Instruction::CompareNotEqual, GenerateCompareNotEqual);
    set(Instruction::ConditionalSelect, GenerateConditionalSelect);
    set(Instruction::ConvertFP32ToFP64, GenerateConvertFP32ToFP64);
    set(Instruction::ConvertFP64ToFP32, GenerateConvertFP64ToFP32);
    set(Instruction::ConvertFP32ToS32, GenerateConvertFP32ToS32);
    set(Instruction::ConvertFP32ToU32, GenerateConvertFP32ToU32);
    set(Instruction::ConvertFP64ToS32, GenerateConvertFP64ToS32);
    set(Instruction::ConvertFP64ToU32, GenerateConvertFP64ToU32);
    set(Instruction::ConvertS32ToFP32, GenerateConvertS32ToFP32);
    set(Instruction::ConvertS32ToFP64, GenerateConvertS32ToFP64);
    set(Instruction::ConvertU32ToFP32, GenerateConvertU32ToFP32);
    set(Instruction::ConvertU32ToFP64, GenerateConvertU32ToFP64);
    // Copy: empty.
    set(Instruction::Cosine, GenerateCosine);
    set(Instruction::Ddx, GenerateDdx);
    set(Instruction::Ddy, GenerateDdy);
    set(Instruction::Discard, GenerateDiscard);
    set(Instruction::Divide, GenerateDivide);
    set(Instruction::EmitVertex, GenerateEmitVertex);
    set(Instruction::EndPrimitive, GenerateEndPrimitive);
    set(Instruction::ExponentB2, GenerateExponentB2);
    set(Instruction::FSIBegin, GenerateFSIBegin);
    set(Instruction::FSIEnd, GenerateFSIEnd);
    set(Instruction::FindLSB, GenerateFindLSB);
    set(Instruction::FindMSBS32, GenerateFindMSBS32);
    set(Instruction::FindMSBU32, GenerateFindMSBU32);
    set(Instruction::Floor, GenerateFloor);
    set(Instruction::FusedMultiplyAdd, GenerateFusedMultiplyAdd);
    set(Instruction::GroupMemoryBarrier, GenerateGroupMemoryBarrier);
    set(Instruction::ImageLoad, GenerateImageLoad);
    set(Instruction::ImageStore, GenerateImageStore);
    set(Instruction::ImageAtomic, GenerateImageAtomic);
    set(Instruction::IsNan, GenerateIsNan);
    set(Instruction::Load, GenerateLoad);
    set(Instruction::Lod, GenerateLod);
    set(Instruction::LogarithmB2, GenerateLogarithmB2);
    set(Instruction::LogicalAnd, GenerateLogicalAnd);
    set(Instruction::LogicalExclusiveOr, GenerateLogicalExclusiveOr);
    set(Instruction::LogicalNot, GenerateLogicalNot);
    set(Instruction::LogicalOr, GenerateLogicalOr);
    set(Instruction::LoopBreak, GenerateLoopBreak);
    set(Instruction::LoopContinue, GenerateLoopContinue);
    // MarkLabel: empty.
    set(Instruction::Maximum, GenerateMaximum);
    set(Instruction::MaximumU32, GenerateMaximumU32);
    set(Instruction::MemoryBarrier, GenerateMemoryBarrier);
    set(Instruction::Minimum, GenerateMinimum);
    set(Instruction::MinimumU32, GenerateMinimumU32);
    set(Instruction::Modulo, GenerateModulo);
    set(Instruction::Multiply, GenerateMultiply);
    set(Instruction::MultiplyHighS32, GenerateMultiplyHighS32);
    set(Instruction::MultiplyHighU32, GenerateMultiplyHighU32);
    set(Instruction::Negate, GenerateNegate);
    set(Instruction::PackDouble2x32, GeneratePackDouble2x32);
    set(Instruction::PackHalf2x16, GeneratePackHalf2x16);
    set(Instruction::ReciprocalSquareRoot, GenerateReciprocalSquareRoot);
    set(Instruction::Return, GenerateReturn);
    set(Instruction::Round, GenerateRound);
    set(Instruction::ShiftLeft, GenerateShiftLeft);
    set(Instruction::ShiftRightS32, GenerateShiftRightS32);
    set(Instruction::ShiftRightU32, GenerateShiftRightU32);
    set(Instruction::Shuffle, GenerateShuffle);
    set(Instruction::ShuffleDown, GenerateShuffleDown);
    set(Instruction::ShuffleUp, GenerateShuffleUp);
    set(Instruction::ShuffleXor, GenerateShuffleXor);
    set(Instruction::Sine, GenerateSine);
    set(Instruction::SquareRoot, GenerateSquareRoot);
    set(Instruction::Store, GenerateStore);
    set(Instruction::Subtract, GenerateSubtract);
    set(Instruction::SwizzleAdd, GenerateSwizzleAdd);
    set(Instruction::TextureSample, GenerateTextureSample);
    set(Instruction::TextureQuerySamples, GenerateTextureQuerySamples);
    set(Instruction::TextureQuerySize, GenerateTextureQuerySize);
    set(Instruction::Truncate, GenerateTruncate);
    set(Instruction::UnpackDouble2x32, GenerateUnpackDouble2x32);
    set(Instruction::UnpackHalf2x16, GenerateUnpackHalf2x16);
    set(Instruction::VectorExtract, GenerateVectorExtract);
    set(Instruction::VoteAll, GenerateVoteAll);
    set(Instruction::VoteAllEqual, GenerateVoteAllEqual);
    set(Instruction::VoteAny, GenerateVoteAny);
    // MatrixMultiplyAdd: empty.
    set(Instruction::SubgroupBarrier, GenerateSubgroupBarrier);
    set(Instruction::MatrixMultiplyAddShared, GenerateMatrixMultiplyAddShared);
    set(Instruction::MatrixMultiplyAddSharedKhr, GenerateMatrixMultiplyAddSharedKhr);
    return t;
}

// The table is filled on the first call and shared from then on. C++ guarantees that the
// initialisation of a local static runs once even when several threads arrive together, and since
// the table is const, later lookups need no lock.
const Table& GetTable() {
    static const Table table = BuildTable();
    return table;
}

}  // namespace

// Lookup for callers that want to ask whether a generator exists without risking an exception. The
// result does not tell an empty row from a value out of range; Generate reports the two
// differently.
Generator GetGenerator(int instruction) {
    // The sign has to be tested before the cast: -1 converted to size_t becomes the largest index
    // there is.
    if (instruction < 0 || instruction >= static_cast<int>(Instruction::Count)) {
        return nullptr;
    }
    return GetTable()[static_cast<size_t>(instruction)];
}

OperationResult Generate(CodeGenContext& context, AstOperation* operation) {
    // Add, Add with FP32 and Add with FP64 share one row, so the flags must go before indexing.
    // The operation's own Inst is left as it is, because FamilyType reads the flags from it later.
    const int index = static_cast<int>(operation->Inst & Instruction::Mask);
    // std::array does not check the index in operator[], so without this test a bad value would
    // yield a garbage function pointer.
    if (index >= static_cast<int>(Instruction::Count)) {
        ThrowInvalidOperation(fmt::format("Instruction value {} is outside the generator table.", index));
    }
    Generator generator = GetTable()[static_cast<size_t>(index)];
    if (generator == nullptr) {
        // Masked again so that the message names the plain instruction without its type flags.
        ThrowNotImplemented(EnumToString(operation->Inst & Instruction::Mask));
    }
    return generator(context, operation);
}

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::Instructions
