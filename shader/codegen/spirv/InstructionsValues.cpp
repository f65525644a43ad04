// Value generators outside the operand families: selection, conversions, bit scans, the NaN
// test, high products, packing and vector extraction.

#include "shader/codegen/spirv/InstructionGenerators.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::Instructions {

using IR::Instruction;
using SG::Lit;
using SG::Module;
using AT = AggregateType;

namespace {

using UnaryBuilder = SpvInstruction* (Module::*)(SpvInstruction*, SG::IOperand*);

// Reads source 0 as type from and applies the given builder with the result type of to. The
// builder is a pointer to a Module member function, so a new conversion needs just a type pair and
// the matching opcode. The pair must fit the opcode, as nothing here checks it.
OperationResult Convert(CodeGenContext& context, AstOperation* operation, AT from, AT to, UnaryBuilder op) {
    SpvInstruction* resultType = context.GetType(to);
    SpvInstruction* value = context.Get(from, Source(operation, 0));
    return {to, (context.*op)(resultType, value)};
}

// The extended multiply returns the 64-bit product as a struct of two 32-bit halves, low half
// first, so member 1 is the high word. For example, 0x80000000 times 4 unsigned is 0x200000000,
// which gives 2. Signedness changes the result: 0xFFFFFFFF times 1 gives 0 unsigned, but
// 0xFFFFFFFF signed, where it is -1 times 1.
OperationResult MultiplyHigh(CodeGenContext& context, AstOperation* operation, bool isSigned) {
    const AT type = isSigned ? AT::S32 : AT::U32;
    SpvInstruction* element = context.GetType(type);
    // SPIR-V requires both members to have the same type as the operands, so the struct is built
    // from the element type chosen above.
    SpvInstruction* pairType = context.TypeStruct(false, {element, element});
    SpvInstruction* a = context.Get(type, Source(operation, 0));
    SpvInstruction* b = context.Get(type, Source(operation, 1));
    SpvInstruction* extended = isSigned ? context.SMulExtended(pairType, a, b) : context.UMulExtended(pairType, a, b);
    return {type, context.CompositeExtract(element, extended, {Lit(1)})};
}

}  // namespace

// Source 0 is the condition, source 1 the value when it holds and source 2 the value otherwise.
// Both values are generated before the select, so this is no branch and neither side is skipped.
OperationResult GenerateConditionalSelect(CodeGenContext& context, AstOperation* operation) {
    SpvInstruction* condition = context.Get(AT::Bool, Source(operation, 0));
    // The type comes from the flags on the instruction, with FP64 tested first. Without a
    // floating-point flag both values are read as S32.
    const AT type = HasFlag(operation->Inst, Instruction::FP64)
                        ? AT::FP64
                        : (HasFlag(operation->Inst, Instruction::FP32) ? AT::FP32 : AT::S32);
    SpvInstruction* resultType = context.GetType(type);
    SpvInstruction* a = context.Get(type, Source(operation, 1));
    SpvInstruction* b = context.Get(type, Source(operation, 2));
    return {type, context.Select(resultType, condition, a, b)};
}

// FConvert serves both directions between the two float widths. The result type alone decides
// whether it widens or narrows.
OperationResult GenerateConvertFP32ToFP64(CodeGenContext& c, AstOperation* o) {
    return Convert(c, o, AT::FP32, AT::FP64, &Module::FConvert);
}
OperationResult GenerateConvertFP64ToFP32(CodeGenContext& c, AstOperation* o) {
    return Convert(c, o, AT::FP64, AT::FP32, &Module::FConvert);
}
// The conversion drops the fraction, so -1.5 becomes -1. SPIR-V defines no result for a value
// outside the range of the target integer, which holds for the other float to integer conversions
// too.
OperationResult GenerateConvertFP32ToS32(CodeGenContext& c, AstOperation* o) {
    return Convert(c, o, AT::FP32, AT::S32, &Module::ConvertFToS);
}
OperationResult GenerateConvertFP32ToU32(CodeGenContext& c, AstOperation* o) {
    return Convert(c, o, AT::FP32, AT::U32, &Module::ConvertFToU);
}
OperationResult GenerateConvertFP64ToS32(CodeGenContext& c, AstOperation* o) {
    return Convert(c, o, AT::FP64, AT::S32, &Module::ConvertFToS);
}
OperationResult GenerateConvertFP64ToU32(CodeGenContext& c, AstOperation* o) {
    return Convert(c, o, AT::FP64, AT::U32, &Module::ConvertFToU);
}
OperationResult GenerateConvertS32ToFP32(CodeGenContext& c, AstOperation* o) {
    return Convert(c, o, AT::S32, AT::FP32, &Module::ConvertSToF);
}
OperationResult GenerateConvertS32ToFP64(CodeGenContext& c, AstOperation* o) {
    return Convert(c, o, AT::S32, AT::FP64, &Module::ConvertSToF);
}
// Reading the source as unsigned matters for the top bit: 0xFFFFFFFF becomes 4294967296.0 here,
// after rounding to FP32, while the signed version gives -1.0.
OperationResult GenerateConvertU32ToFP32(CodeGenContext& c, AstOperation* o) {
    return Convert(c, o, AT::U32, AT::FP32, &Module::ConvertUToF);
}
OperationResult GenerateConvertU32ToFP64(CodeGenContext& c, AstOperation* o) {
    return Convert(c, o, AT::U32, AT::FP64, &Module::ConvertUToF);
}

// Bit scans return U32 whatever the source type.
OperationResult GenerateFindLSB(CodeGenContext& c, AstOperation* o) {
    // Counts from bit 0, so 8 gives 3. An input of 0 gives -1, which appears as 0xFFFFFFFF in the
    // unsigned result.
    SpvInstruction* resultType = c.TypeU32();
    SpvInstruction* value = c.Get(AT::U32, Source(o, 0));
    return {AT::U32, c.GlslFindILsb(resultType, value)};
}
// For a negative input the signed scan looks for the highest 0 bit instead of the highest 1 bit:
// -8 gives 2. Both 0 and -1 give 0xFFFFFFFF. The source must therefore be read as S32.
OperationResult GenerateFindMSBS32(CodeGenContext& c, AstOperation* o) {
    SpvInstruction* resultType = c.TypeU32();
    SpvInstruction* value = c.Get(AT::S32, Source(o, 0));
    return {AT::U32, c.GlslFindSMsb(resultType, value)};
}
// The unsigned scan treats the top bit as a plain bit, so 0xFFFFFFFF gives 31. An input of 0 gives
// 0xFFFFFFFF.
OperationResult GenerateFindMSBU32(CodeGenContext& c, AstOperation* o) {
    SpvInstruction* resultType = c.TypeU32();
    SpvInstruction* value = c.Get(AT::U32, Source(o, 0));
    return {AT::U32, c.GlslFindUMsb(resultType, value)};
}

// The operand width comes from the instruction flags, and anything not marked FP64 is tested as
// FP32. The result is Bool in both cases.
OperationResult GenerateIsNan(CodeGenContext& c, AstOperation* o) {
    SpvInstruction* resultType = c.TypeBool();
    const AT type = HasFlag(o->Inst, Instruction::FP64) ? AT::FP64 : AT::FP32;
    SpvInstruction* value = c.Get(type, Source(o, 0));
    return {AT::Bool, c.IsNan(resultType, value)};
}

OperationResult GenerateMultiplyHighS32(CodeGenContext& c, AstOperation* o) { return MultiplyHigh(c, o, true); }
OperationResult GenerateMultiplyHighU32(CodeGenContext& c, AstOperation* o) { return MultiplyHigh(c, o, false); }

// Component 0 of the pair becomes the low 32 bits, so the order of the two sources matters. For
// example, low 0 and high 0x3FF00000 give 1.0.
OperationResult GeneratePackDouble2x32(CodeGenContext& c, AstOperation* o) {
    SpvInstruction* low = c.Get(AT::U32, Source(o, 0));
    SpvInstruction* high = c.Get(AT::U32, Source(o, 1));
    SpvInstruction* u32 = c.TypeU32();
    SpvInstruction* uvec2 = c.TypeVector(u32, Lit(2));
    SpvInstruction* pair = c.CompositeConstruct(uvec2, {low, high});
    SpvInstruction* f64 = c.TypeFP64();
    return {AT::FP64, c.GlslPackDouble2x32(f64, pair)};
}

// Each float is narrowed to 16 bits, with x in the low half of the word. For example, 1.0 is
// 0x3C00 and -2.0 is 0xC000, so the pair packs to 0xC0003C00.
OperationResult GeneratePackHalf2x16(CodeGenContext& c, AstOperation* o) {
    SpvInstruction* x = c.Get(AT::FP32, Source(o, 0));
    SpvInstruction* y = c.Get(AT::FP32, Source(o, 1));
    SpvInstruction* f32 = c.TypeFP32();
    SpvInstruction* vec2 = c.TypeVector(f32, Lit(2));
    SpvInstruction* pair = c.CompositeConstruct(vec2, {x, y});
    SpvInstruction* u32 = c.TypeU32();
    return {AT::U32, c.GlslPackHalf2x16(u32, pair)};
}

OperationResult GenerateUnpackDouble2x32(CodeGenContext& c, AstOperation* o) {
    SpvInstruction* value = c.Get(AT::FP64, Source(o, 0));
    SpvInstruction* u32 = c.TypeU32();
    SpvInstruction* uvec2 = c.TypeVector(u32, Lit(2));
    SpvInstruction* pair = c.GlslUnpackDouble2x32(uvec2, value);
    return {AT::U32, c.CompositeExtract(u32, pair, {Lit(o->Index)})};
}

// Index 0 takes the low half of the word and 1 the high half: 0xC0003C00 gives 1.0 and -2.0. As
// above, Index must be 0 or 1.
OperationResult GenerateUnpackHalf2x16(CodeGenContext& c, AstOperation* o) {
    SpvInstruction* value = c.Get(AT::U32, Source(o, 0));
    SpvInstruction* f32 = c.TypeFP32();
    SpvInstruction* vec2 = c.TypeVector(f32, Lit(2));
    SpvInstruction* pair = c.GlslUnpackHalf2x16(vec2, value);
    return {AT::FP32, c.CompositeExtract(f32, pair, {Lit(o->Index)})};
}

// The element type is the vector's own type with the component count masked off, so the result
// follows whatever type the vector was generated with.
OperationResult GenerateVectorExtract(CodeGenContext& c, AstOperation* o) {
    auto [vector, vectorType] = c.GetWithType(Source(o, 0));
    const AT elementType = vectorType & ~AT::ElementCountMask;
    AstNode* index = Source(o, 1);
    const AstOperand* constant = StructuredIr::AsOperand(index);
    // OpCompositeExtract needs its index as a literal in the instruction, which is possible only
    // for a constant operand. That constant must lie within the vector. An index that is another
    // kind of node or operand is generated as an S32 value and goes through the dynamic extract.
    if (constant != nullptr && constant->Type == IR::OperandType::Constant) {
        SpvInstruction* t = c.GetType(elementType);
        return {elementType, c.CompositeExtract(t, vector, {Lit(constant->Value)})};
    }
    SpvInstruction* t = c.GetType(elementType);
    SpvInstruction* dynamicIndex = c.Get(AT::S32, index);
    return {elementType, c.VectorExtractDynamic(t, vector, dynamicIndex)};
}

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::Instructions
