#pragma once

// The generators of the instruction table, by file: families and dispatch (Instructions.cpp),
// memory access, control flow, and the value generators.

#include "shader/codegen/spirv/Instructions.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::Instructions {

// Memory access.
OperationResult GenerateLoad(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateStore(CodeGenContext& context, AstOperation* operation);

// Control flow, calls and barriers.
OperationResult GenerateBarrier(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateCall(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateComment(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateDiscard(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateEmitVertex(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateEndPrimitive(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateFSIBegin(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateFSIEnd(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateGroupMemoryBarrier(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateLoopBreak(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateLoopContinue(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateMemoryBarrier(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateReturn(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateSubgroupBarrier(CodeGenContext& context, AstOperation* operation);

// Values: selection, conversions, bit scans, packing, vector extraction.
OperationResult GenerateConditionalSelect(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateConvertFP32ToFP64(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateConvertFP64ToFP32(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateConvertFP32ToS32(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateConvertFP32ToU32(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateConvertFP64ToS32(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateConvertFP64ToU32(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateConvertS32ToFP32(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateConvertS32ToFP64(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateConvertU32ToFP32(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateConvertU32ToFP64(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateFindLSB(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateFindMSBS32(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateFindMSBU32(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateIsNan(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateMultiplyHighS32(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateMultiplyHighU32(CodeGenContext& context, AstOperation* operation);
OperationResult GeneratePackDouble2x32(CodeGenContext& context, AstOperation* operation);
OperationResult GeneratePackHalf2x16(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateUnpackDouble2x32(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateUnpackHalf2x16(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateVectorExtract(CodeGenContext& context, AstOperation* operation);

// Atomic operations.
OperationResult GenerateAtomicAdd(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateAtomicAnd(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateAtomicCompareAndSwap(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateAtomicMinS32(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateAtomicMinU32(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateAtomicMaxS32(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateAtomicMaxU32(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateAtomicOr(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateAtomicSwap(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateAtomicXor(CodeGenContext& context, AstOperation* operation);
// Shared bodies: op(element type, pointer, scope, semantics, last source), and the
// compare-and-swap comparing with the second-to-last source and writing the last; both return
// the value memory held before.
OperationResult GenerateAtomicMemoryBinary(CodeGenContext& context, AstOperation* operation,
                                           SpvInstruction* (SG::Module::*op)(SpvInstruction*, SG::IOperand*,
                                                                             SG::IOperand*, SG::IOperand*,
                                                                             SG::IOperand*));
OperationResult GenerateAtomicMemoryCas(CodeGenContext& context, AstOperation* operation);
// The FP32 add, on a storage buffer's float view or on raw global memory; adds its capability
// and extension once per module.
OperationResult GenerateAtomicFloatAdd(CodeGenContext& context, AstOperation* operation);
// The float view of a storage-buffer binding (same set and binding), made on first request.
SpvInstruction* StorageBufferF32(CodeGenContext& context, int32_t binding);

// Subgroup operations and the quad swizzle-add.
OperationResult GenerateBallot(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateShuffle(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateShuffleDown(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateShuffleUp(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateShuffleXor(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateSwizzleAdd(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateVoteAll(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateVoteAllEqual(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateVoteAny(CodeGenContext& context, AstOperation* operation);

// Texture sampling, and the pieces the image and query generators share.
OperationResult GenerateTextureSample(CodeGenContext& context, AstOperation* operation);
// The operation as a texture operation; InvalidOperationException for a plain one.
StructuredIr::AstTextureOperation* RequireTextureOperation(AstOperation* operation);
// The declarations recorded for the operation's (Set, Binding); a missing one fails.
const SamplerDeclaration& GetSamplerDeclaration(CodeGenContext& context, StructuredIr::AstTextureOperation* operation);
const ImageDeclaration& GetImageDeclaration(CodeGenContext& context, StructuredIr::AstTextureOperation* operation);
SamplerType GetDeclaredSamplerType(CodeGenContext& context, StructuredIr::AstTextureOperation* operation);
// The sampled image of the operation's texture: a loaded combined image-sampler, or image and
// separate sampler joined. Reads the descriptor-array indexes at cursor and advances it.
SpvInstruction* GenerateSampledImageLoad(CodeGenContext& context, StructuredIr::AstTextureOperation* operation,
                                         size_t& cursor, const SamplerDeclaration& declaration);
// Decorates NonUniform when the host allows it, adding the extension and capabilities once.
void MarkNonUniform(CodeGenContext& context, SpvInstruction* instruction);
// The components of a 4-vector whose mask bits are set, as swizzledType (a vector or a scalar).
// An empty mask fails.
SpvInstruction* GetSwizzledResult(CodeGenContext& context, SpvInstruction* value, AggregateType swizzledType,
                                  int32_t mask);

// Shadow sampling tuned through the support buffer (InstructionsShadow.cpp).
// The depth compare of a 2D array shadow texture at an explicit LOD, as a float: the plain
// compare while the support buffer's pcss.x is not above zero, else a blocker search and an
// 8-tap filter whose radius follows the blocker depth. Ends in the merge block of the selection
// it opens. A missing support buffer (constant buffer binding 0) fails.
SpvInstruction* GeneratePcssSample(CodeGenContext& context, SpvInstruction* sampledImage, SpvInstruction* coordinates,
                                   SpvInstruction* reference, SpvInstruction* lod,
                                   const SamplerDeclaration& declaration);
// True for a fragment-shader constant-buffer load of component x or y of element 56 of field 0
// (not from "fp_c4") in a shader that has a 2D array shadow texture; never fails.
bool IsShadowSpread(CodeGenContext& context, AstOperation* operation);
// The support buffer's 4-float member, loaded. A missing support buffer fails.
SpvInstruction* LoadSupportBufferVector(CodeGenContext& context, int32_t member);

// Texture queries.
OperationResult GenerateLod(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateTextureQuerySamples(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateTextureQuerySize(CodeGenContext& context, AstOperation* operation);

// Storage images.
OperationResult GenerateImageAtomic(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateImageLoad(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateImageStore(CodeGenContext& context, AstOperation* operation);

// The tensor multiply-add on the shared scratch window: source 0 is the scratch's memory id (an
// operand), source 1 the window's word offset. NV or KHR cooperative matrices, the capabilities
// and extension added once per module and kind; the result is stored over C in the window.
OperationResult GenerateMatrixMultiplyAddShared(CodeGenContext& context, AstOperation* operation);
OperationResult GenerateMatrixMultiplyAddSharedKhr(CodeGenContext& context, AstOperation* operation);

// Source i of the operation, checked against the source count.
AstNode* Source(AstOperation* operation, size_t index);

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::Instructions
