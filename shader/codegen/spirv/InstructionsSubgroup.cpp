// Subgroup operations (ballot, shuffles, votes) and the quad swizzle-add, all at subgroup scope.

#include "shader/codegen/spirv/InstructionGenerators.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::Instructions {

using SG::Lit;
using SG::Module;
using AT = AggregateType;

namespace {

using GroupBuilder = SpvInstruction* (Module::*)(SpvInstruction*, SG::IOperand*, SG::IOperand*, SG::IOperand*);
using VoteBuilder = SpvInstruction* (Module::*)(SpvInstruction*, SG::IOperand*, SG::IOperand*);

// The value of Subgroup in SPIR-V's Scope enumeration. Scope operands are ids, so the generators
// emit it as a constant and do not pass it as a literal.
constexpr uint32_t SubgroupScope = 3;

// The shuffle forms share one operand order, so the instruction builder comes in as a member
// pointer and is called on the context itself. Values travel as FP32.
OperationResult GenerateShuffleOp(CodeGenContext& context, AstOperation* operation, GroupBuilder op) {
    SpvInstruction* value = context.Get(AT::FP32, Source(operation, 0));
    // What this source means depends on the builder: a lane id for the plain shuffle, a distance
    // for the relative ones, a mask for the xor form.
    SpvInstruction* lane = context.Get(AT::U32, Source(operation, 1));
    SpvInstruction* resultType = context.TypeFP32();
    SpvInstruction* scope = context.ConstantU32(SubgroupScope);
    return {AT::FP32, (context.*op)(resultType, scope, value, lane)};
}

OperationResult GenerateVote(CodeGenContext& context, AstOperation* operation, VoteBuilder op) {
    SpvInstruction* predicate = context.Get(AT::Bool, Source(operation, 0));
    SpvInstruction* resultType = context.TypeBool();
    SpvInstruction* scope = context.ConstantU32(SubgroupScope);
    return {AT::Bool, (context.*op)(resultType, scope, predicate)};
}

// The parameter is a reference to an array of exactly four, so a table of another length does not
// compile. Entry k becomes component k, which GenerateSwizzleAdd relies on when it indexes with
// the selector.
SpvInstruction* FloatVector4Constant(CodeGenContext& context, const float (&values)[4]) {
    SpvInstruction* f32 = context.TypeFP32();
    SpvInstruction* vec4 = context.TypeVector(f32, Lit(4));
    std::vector<SpvInstruction*> constants;
    for (float value : values) {
        constants.push_back(context.Constant(f32, Lit(value)));
    }
    return context.ConstantComposite(vec4, constants);
}

}  // namespace

// Each of the mask's four components covers 32 lanes, and the operation's index picks one. Lane
// 37, for example, is bit 5 of component 1.
OperationResult GenerateBallot(CodeGenContext& context, AstOperation* operation) {
    SpvInstruction* u32 = context.TypeU32();
    SpvInstruction* uvec4 = context.TypeVector(u32, Lit(4));
    SpvInstruction* predicate = context.Get(AT::Bool, Source(operation, 0));
    SpvInstruction* scope = context.ConstantU32(SubgroupScope);
    SpvInstruction* mask = context.GroupNonUniformBallot(uvec4, scope, predicate);
    // The component number is a literal inside the instruction, so it is fixed at generation time
    // and must lie in 0 to 3.
    return {AT::U32, context.CompositeExtract(u32, mask, {Lit(operation->Index)})};
}

OperationResult GenerateShuffle(CodeGenContext& c, AstOperation* o) {
    return GenerateShuffleOp(c, o, &Module::GroupNonUniformShuffle);
}
// The relative shuffles need a capability of their own, beyond the plain shuffle's.
OperationResult GenerateShuffleDown(CodeGenContext& c, AstOperation* o) {
    // Up and down both ask for this capability, in whatever order and number they occur, hence the
    // form that adds it once. Down reads from the lane at own id plus distance.
    c.AddCapabilityOnce(SG::Capability::GroupNonUniformShuffleRelative);
    return GenerateShuffleOp(c, o, &Module::GroupNonUniformShuffleDown);
}
// Up reads from the lane at own id minus distance: lane 5 with distance 2 gets the value of lane
// 3.
OperationResult GenerateShuffleUp(CodeGenContext& c, AstOperation* o) {
    c.AddCapabilityOnce(SG::Capability::GroupNonUniformShuffleRelative);
    return GenerateShuffleOp(c, o, &Module::GroupNonUniformShuffleUp);
}
// The source lane is own id xor mask, so a mask of 1 swaps neighbours: lane 5 reads lane 4 and
// lane 4 reads lane 5.
OperationResult GenerateShuffleXor(CodeGenContext& c, AstOperation* o) {
    return GenerateShuffleOp(c, o, &Module::GroupNonUniformShuffleXor);
}
OperationResult GenerateVoteAll(CodeGenContext& c, AstOperation* o) {
    return GenerateVote(c, o, &Module::GroupNonUniformAll);
}
OperationResult GenerateVoteAny(CodeGenContext& c, AstOperation* o) {
    return GenerateVote(c, o, &Module::GroupNonUniformAny);
}
// True when the active lanes agree, whichever value they share. If the predicate is false in each
// of them, this gives true where GenerateVoteAll gives false.
OperationResult GenerateVoteAllEqual(CodeGenContext& c, AstOperation* o) {
    return GenerateVote(c, o, &Module::GroupNonUniformAllEqual);
}

// Per quad lane q, the selector (mask >> 2q) & 3 picks the factors of a and b: a + b, b - a,
// a - b or b alone.
OperationResult GenerateSwizzleAdd(CodeGenContext& context, AstOperation* operation) {
    SpvInstruction* a = context.Get(AT::FP32, Source(operation, 0));
    SpvInstruction* b = context.Get(AT::FP32, Source(operation, 1));
    SpvInstruction* mask = context.Get(AT::U32, Source(operation, 2));
    static constexpr float FactorsA[4] = {1.0f, -1.0f, 1.0f, 0.0f};
    static constexpr float FactorsB[4] = {1.0f, 1.0f, -1.0f, 1.0f};
    SpvInstruction* tableA = FloatVector4Constant(context, FactorsA);
    SpvInstruction* tableB = FloatVector4Constant(context, FactorsB);
    SpvInstruction* three = context.ConstantU32(3);
    SpvInstruction* lane = GetScalarInput(context, IR::IoVariable::SubgroupLaneId);
    SpvInstruction* u32 = context.TypeU32();
    // Quads are taken as runs of four consecutive lane ids, so the low two bits give the place in
    // the quad: lane 6 is quad lane 2.
    SpvInstruction* quadLane = context.BitwiseAnd(u32, lane, three);
    SpvInstruction* one = context.ConstantU32(1);
    // Selectors are two bits wide, so the shift is twice the quad lane, at most 6, and only the
    // mask's low eight bits are read. With mask 0xE4, quad lane 2 computes (0xE4 >> 4) & 3 = 2,
    // which selects a - b.
    SpvInstruction* shift = context.ShiftLeftLogical(u32, quadLane, one);
    SpvInstruction* shifted = context.ShiftRightLogical(u32, mask, shift);
    // Masking keeps the selector in 0 to 3; a dynamic extract with an index outside the vector is
    // undefined.
    SpvInstruction* selector = context.BitwiseAnd(u32, shifted, three);
    SpvInstruction* f32 = context.TypeFP32();
    // Reading both factors from constant tables lets lanes with different selectors run the same
    // instructions without branching.
    SpvInstruction* factorA = context.VectorExtractDynamic(f32, tableA, selector);
    SpvInstruction* factorB = context.VectorExtractDynamic(f32, tableB, selector);
    SpvInstruction* scaledA = context.FMul(f32, a, factorA);
    SpvInstruction* scaledB = context.FMul(f32, b, factorB);
    return {AT::FP32, context.FAdd(f32, scaledA, scaledB)};
}

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::Instructions
