// Whole modules assembled with the builder alone, checked by spirv-val and spirv-dis.

#include <gtest/gtest.h>

#include "spirv_builder/Module.h"
#include "support/SpirvTools.h"

using namespace Spv::Generator;

namespace {

// A compute shader: buffer[gid.x * 16 + i] = i for every even i below 16.
std::vector<uint8_t> BuildLoopComputeShader() {
    // Calls follow the order that suits the caller, not the order of the finished module.
    // Decorations and names come after the types they refer to and the entry point comes last;
    // Generate puts each group in the section SPIR-V requires, as the listing in
    // GlslImportShaderDisassembly shows.
    Module m(SpirvVersion13);
    m.AddCapability(Capability::Shader);
    m.SetMemoryModel(AddressingModel::Logical, MemoryModel::GLSL450);

    Instruction* voidType = m.TypeVoid();
    Instruction* functionType = m.TypeFunction(voidType, false, {});
    Instruction* u32 = m.TypeInt(Lit(32), Lit(0));
    Instruction* boolType = m.TypeBool();
    Instruction* v3u32 = m.TypeVector(u32, Lit(3));
    Instruction* inputV3 = m.TypePointer(StorageClass::Input, v3u32);
    Instruction* runtimeArray = m.TypeRuntimeArray(u32);
    Instruction* block = m.TypeStruct(false, {runtimeArray});
    Instruction* blockPointer = m.TypePointer(StorageClass::StorageBuffer, block);
    // An access chain must yield a pointer in the same storage class as its base, so u32 needs one
    // pointer type for the buffer and another for the local counter.
    Instruction* elementPointer = m.TypePointer(StorageClass::StorageBuffer, u32);
    Instruction* localPointer = m.TypePointer(StorageClass::Function, u32);
    Instruction* zero = m.Constant(u32, Lit(0));
    Instruction* one = m.Constant(u32, Lit(1));
    Instruction* sixteen = m.Constant(u32, Lit(16));

    // SPIR-V fixes GlobalInvocationId as a three-component integer vector input, so the variable
    // has that type although only x is used.
    Instruction* gid = m.Variable(inputV3, StorageClass::Input);
    m.AddGlobalVariable(gid);
    // The StorageBuffer class is core from SPIR-V 1.3, so with this version the module needs no
    // extension for it.
    Instruction* buffer = m.Variable(blockPointer, StorageClass::StorageBuffer);
    m.AddGlobalVariable(buffer);
    m.Decorate(gid, Decoration::BuiltIn, Lit(BuiltIn::GlobalInvocationId));
    // The stride is the four bytes of a u32 and the array starts at offset 0 of the block, so
    // element 38 lies at byte 152.
    m.Decorate(runtimeArray, Decoration::ArrayStride, Lit(4));
    m.Decorate(block, Decoration::Block);
    m.MemberDecorate(block, Lit(0), Decoration::Offset, Lit(0));
    m.Decorate(buffer, Decoration::DescriptorSet, Lit(0));
    m.Decorate(buffer, Decoration::Binding, Lit(0));
    m.Name(buffer, "out_data");
    m.MemberName(block, Lit(0), "values");

    Instruction* main = m.Function(voidType, FunctionControlMask::MaskNone, functionType);
    m.AddFunction(main);
    m.Name(main, "main");
    // The labels are created before they are placed because branches refer forward: the header
    // names the merge and continue blocks, which are added much later. AddLabel fixes where a
    // block starts, and the calls after it fill that block until its terminator.
    Instruction* entry = m.Label();
    Instruction* header = m.Label();
    Instruction* check = m.Label();
    Instruction* body = m.Label();
    Instruction* then = m.Label();
    Instruction* endIf = m.Label();
    Instruction* continueBlock = m.Label();
    Instruction* merge = m.Label();

    m.AddLabel(entry);
    // SPIR-V wants Function variables at the start of the function's first block, so the counter
    // is added before the store and the branch.
    Instruction* counter = m.Variable(localPointer, StorageClass::Function);
    m.AddLocalVariable(counter);
    m.Store(counter, zero);
    m.Branch(header);

    m.AddLabel(header);
    // The merge instruction must stand directly before the block's terminator. It names the block
    // that follows the loop and the one that holds the back edge, so a branch that leaves or
    // repeats the loop must agree with these two labels.
    m.LoopMerge(merge, continueBlock, LoopControlMask::MaskNone);
    m.Branch(check);

    m.AddLabel(check);
    // The counter is loaded once per pass. The blocks body, then and continueBlock can reuse i
    // because each is reached only through check, and nothing stores to the counter before
    // continueBlock. The pass that loads 16 fails the test and goes to merge.
    Instruction* i = m.Load(u32, counter);
    Instruction* inRange = m.ULessThan(boolType, i, sixteen);
    m.BranchConditional(inRange, body, merge);

    m.AddLabel(body);
    Instruction* id = m.Load(v3u32, gid);
    // Each invocation owns 16 consecutive elements, so rows never overlap within a dispatch. With
    // gid.x = 2 and i = 6 the index is 2 * 16 + 6 = 38, and the value stored there is 6.
    Instruction* x = m.CompositeExtract(u32, id, {Lit(0)});
    Instruction* row = m.IMul(u32, x, sixteen);
    Instruction* index = m.IAdd(u32, row, i);
    Instruction* lowBit = m.BitwiseAnd(u32, i, one);
    Instruction* isEven = m.IEqual(boolType, lowBit, zero);
    // There is no else block: the false edge goes straight to the merge block. For i = 6 the low
    // bit is 0 and the store runs; for i = 7 it is 1 and element 7 of the row stays untouched.
    m.SelectionMerge(endIf, SelectionControlMask::MaskNone);
    m.BranchConditional(isEven, then, endIf);

    m.AddLabel(then);
    // The first index selects the struct member and must be a constant, since members can differ
    // in type. The second selects the array element and may be computed at run time.
    Instruction* slot = m.AccessChain(elementPointer, buffer, zero, index);
    m.Store(slot, i);
    m.Branch(endIf);

    m.AddLabel(endIf);
    m.Branch(continueBlock);

    m.AddLabel(continueBlock);
    // The store must come before the back edge, or check would load the same value again and the
    // loop would not end. After i = 15 it writes 16.
    Instruction* next = m.IAdd(u32, i, one);
    m.Store(counter, next);
    m.Branch(header);

    m.AddLabel(merge);
    m.Return();
    m.FunctionEnd();

    // Before SPIR-V 1.4 the interface list holds only Input and Output variables, so gid is listed
    // and the storage buffer is not.
    m.AddEntryPoint(ExecutionModel::GLCompute, main, "main", {gid});
    // One workgroup of 64 invocations spans 64 * 16 = 1024 elements and writes the 512 with an
    // even i.
    m.AddExecutionMode(main, ExecutionMode::LocalSize, {Lit(64), Lit(1), Lit(1)});
    return m.Generate();
}

// A fragment shader sampling a 2D texture in several ways, with derivatives, queries and a kill.
std::vector<uint8_t> BuildTexturingFragmentShader() {
    Module m(SpirvVersion13);
    m.AddCapability(Capability::Shader);
    // The size, level count and level-of-detail queries below all need this capability; Shader
    // alone doesn't allow them.
    m.AddCapability(Capability::ImageQuery);
    m.SetMemoryModel(AddressingModel::Logical, MemoryModel::GLSL450);

    Instruction* voidType = m.TypeVoid();
    Instruction* functionType = m.TypeFunction(voidType, false, {});
    Instruction* f32 = m.TypeFloat(Lit(32));
    Instruction* s32 = m.TypeInt(Lit(32), Lit(1));
    Instruction* boolType = m.TypeBool();
    Instruction* v2f32 = m.TypeVector(f32, Lit(2));
    Instruction* v4f32 = m.TypeVector(f32, Lit(4));
    Instruction* v2s32 = m.TypeVector(s32, Lit(2));
    // The two image types differ in the depth operand only, 0 here and 1 for shadowImage. The
    // result types of the depth-comparison calls still have to suit each call: one float for a
    // sample, four for a gather.
    Instruction* image2D = m.TypeImage(f32, Dim::Dim2D, Lit(0), Lit(0), Lit(0), Lit(1), ImageFormat::Unknown);
    Instruction* sampled2D = m.TypeSampledImage(image2D);
    Instruction* shadowImage = m.TypeImage(f32, Dim::Dim2D, Lit(1), Lit(0), Lit(0), Lit(1), ImageFormat::Unknown);
    Instruction* shadowSampled = m.TypeSampledImage(shadowImage);
    Instruction* inputV2 = m.TypePointer(StorageClass::Input, v2f32);
    Instruction* outputV4 = m.TypePointer(StorageClass::Output, v4f32);
    Instruction* texturePointer = m.TypePointer(StorageClass::UniformConstant, sampled2D);
    Instruction* shadowPointer = m.TypePointer(StorageClass::UniformConstant, shadowSampled);
    // Level operands change type with the instruction: sampling takes a float level, while the
    // fetch and the size query take an integer one. Hence a zero of each type.
    Instruction* zeroF = m.Constant(f32, Lit(0.0f));
    Instruction* halfF = m.Constant(f32, Lit(0.5f));
    Instruction* zeroS = m.Constant(s32, Lit(0));

    Instruction* uv = m.Variable(inputV2, StorageClass::Input);
    m.AddGlobalVariable(uv);
    Instruction* color = m.Variable(outputV4, StorageClass::Output);
    m.AddGlobalVariable(color);
    Instruction* texture = m.Variable(texturePointer, StorageClass::UniformConstant);
    m.AddGlobalVariable(texture);
    Instruction* shadow = m.Variable(shadowPointer, StorageClass::UniformConstant);
    m.AddGlobalVariable(shadow);
    m.Decorate(uv, Decoration::Location, Lit(0));
    m.Decorate(color, Decoration::Location, Lit(0));
    m.Decorate(texture, Decoration::DescriptorSet, Lit(0));
    m.Decorate(texture, Decoration::Binding, Lit(1));
    m.Decorate(shadow, Decoration::DescriptorSet, Lit(0));
    m.Decorate(shadow, Decoration::Binding, Lit(2));

    Instruction* main = m.Function(voidType, FunctionControlMask::MaskNone, functionType);
    m.AddFunction(main);
    Instruction* entry = m.Label();
    Instruction* discard = m.Label();
    Instruction* keep = m.Label();
    m.AddLabel(entry);
    Instruction* coordinate = m.Load(v2f32, uv);
    Instruction* sampler = m.Load(sampled2D, texture);
    // Sampling without an explicit level relies on derivatives between neighbouring fragments,
    // which is why these calls belong in a fragment shader. Bias is allowed only with the implicit
    // form, and the explicit form must carry Lod or Grad.
    Instruction* implicitLod = m.ImageSampleImplicitLod(v4f32, sampler, coordinate);
    Instruction* biased = m.ImageSampleImplicitLod(v4f32, sampler, coordinate, ImageOperandsMask::Bias, {halfF});
    Instruction* explicitLod = m.ImageSampleExplicitLod(v4f32, sampler, coordinate, ImageOperandsMask::Lod, {zeroF});
    // The last operand picks the component to gather, here 0, so the four results are that one
    // component from four texels and not one filtered colour.
    Instruction* gathered = m.ImageGather(v4f32, sampler, coordinate, zeroS);
    // Fetches and the size and level queries take the image without its sampler, so it is
    // extracted from the loaded pair. ImageQueryLod, by contrast, takes the combined value.
    Instruction* image = m.Image(image2D, sampler);
    // Conversion truncates toward zero, so a uv of (0.7, 0.3) becomes texel (0, 0). Fetch
    // coordinates are whole texels, not normalized positions.
    Instruction* texel = m.ConvertFToS(v2s32, coordinate);
    Instruction* fetched = m.ImageFetch(v4f32, image, texel, ImageOperandsMask::Lod, {zeroS});
    Instruction* size = m.ImageQuerySizeLod(v2s32, image, zeroS);
    Instruction* levels = m.ImageQueryLevels(s32, image);
    Instruction* lod = m.ImageQueryLod(v2f32, sampler, coordinate);
    Instruction* shadowSampler = m.Load(shadowSampled, shadow);
    // The comparison calls take the reference value, 0.5 here, as an extra operand after the
    // coordinate.
    Instruction* depth = m.ImageSampleDrefImplicitLod(f32, shadowSampler, coordinate, halfF);
    Instruction* depthLod =
        m.ImageSampleDrefExplicitLod(f32, shadowSampler, coordinate, halfF, ImageOperandsMask::Lod, {zeroF});
    Instruction* depthGather = m.ImageDrefGather(v4f32, shadowSampler, coordinate, halfF);
    Instruction* dx = m.DPdx(v2f32, coordinate);
    Instruction* dy = m.DPdy(v2f32, coordinate);
    // These sums join the six four-component results, so sum5 depends on every sample, gather and
    // fetch that returns a vector. The scalar depth results go through depths2 instead.
    Instruction* sum1 = m.FAdd(v4f32, implicitLod, biased);
    Instruction* sum2 = m.FAdd(v4f32, sum1, explicitLod);
    Instruction* sum3 = m.FAdd(v4f32, sum2, gathered);
    Instruction* sum4 = m.FAdd(v4f32, sum3, fetched);
    Instruction* sum5 = m.FAdd(v4f32, sum4, depthGather);
    Instruction* sizeF = m.ConvertSToF(v2f32, size);
    Instruction* levelsF = m.ConvertSToF(f32, levels);
    Instruction* derivative = m.FAdd(v2f32, dx, dy);
    Instruction* extra = m.FAdd(v2f32, derivative, lod);
    Instruction* extra2 = m.FAdd(v2f32, extra, sizeF);
    Instruction* depths = m.FAdd(f32, depth, depthLod);
    Instruction* depths2 = m.FAdd(f32, depths, levelsF);
    // Indices 0 and 1 select from the first operand, while 2 and 3 would select from the second.
    // An extra2 of (3, 5) becomes (3, 5, 3, 5), which gives the multiplication below two operands
    // of equal width.
    Instruction* result = m.VectorShuffle(v4f32, extra2, extra2, {Lit(0), Lit(1), Lit(0), Lit(1)});
    Instruction* combined = m.FMul(v4f32, sum5, result);
    // Component 3 of the shuffled vector is the y of extra2, so w is sum5.w * extra2.y. That one
    // scalar, with depths2 added, then fills all four channels of the output.
    Instruction* w = m.CompositeExtract(f32, combined, {Lit(3)});
    Instruction* finalW = m.FAdd(f32, w, depths2);
    Instruction* output = m.CompositeConstruct(v4f32, {finalW, finalW, finalW, finalW});
    Instruction* negative = m.FOrdLessThan(boolType, finalW, zeroF);
    // The kept block is both the false target and the merge block. The discard block ends the
    // invocation, so it never reaches keep and needs no branch after Kill.
    m.SelectionMerge(keep, SelectionControlMask::MaskNone);
    m.BranchConditional(negative, discard, keep);
    m.AddLabel(discard);
    m.Kill();
    m.AddLabel(keep);
    // The output was computed in the entry block, which dominates keep, so it can be stored here.
    // A fragment with a negative finalW never gets this far.
    m.Store(color, output);
    m.Return();
    m.FunctionEnd();

    m.AddEntryPoint(ExecutionModel::Fragment, main, "main", {uv, color});
    // A fragment entry point must state its coordinate origin, so validation fails without this
    // mode.
    m.AddExecutionMode(main, ExecutionMode::OriginUpperLeft);
    return m.Generate();
}

// A compute shader using GLSL.std.450: data[0] = clamp(sqrt(abs(data[1])), 0, 1) + fma(...).
std::vector<uint8_t> BuildGlslComputeShader() {
    // GlslImportShaderDisassembly pins the ids of this module. They are handed out in call order,
    // so adding, removing or moving a call that creates an instruction shifts the later numbers
    // and the expected text must follow.
    Module m(SpirvVersion13);
    m.AddCapability(Capability::Shader);
    m.SetMemoryModel(AddressingModel::Logical, MemoryModel::GLSL450);

    Instruction* voidType = m.TypeVoid();
    Instruction* functionType = m.TypeFunction(voidType, false, {});
    Instruction* f32 = m.TypeFloat(Lit(32));
    Instruction* s32 = m.TypeInt(Lit(32), Lit(1));
    Instruction* runtimeArray = m.TypeRuntimeArray(f32);
    Instruction* block = m.TypeStruct(false, {runtimeArray});
    Instruction* blockPointer = m.TypePointer(StorageClass::StorageBuffer, block);
    Instruction* elementPointer = m.TypePointer(StorageClass::StorageBuffer, f32);
    // The integer zero and the float zero are separate constants because a constant belongs to its
    // type: the listing shows them as %9 and %11.
    Instruction* zeroS = m.Constant(s32, Lit(0));
    Instruction* oneS = m.Constant(s32, Lit(1));
    Instruction* zeroF = m.Constant(f32, Lit(0.0f));
    Instruction* oneF = m.Constant(f32, Lit(1.0f));

    Instruction* buffer = m.Variable(blockPointer, StorageClass::StorageBuffer);
    m.AddGlobalVariable(buffer);
    m.Decorate(runtimeArray, Decoration::ArrayStride, Lit(4));
    m.Decorate(block, Decoration::Block);
    m.MemberDecorate(block, Lit(0), Decoration::Offset, Lit(0));
    m.Decorate(buffer, Decoration::DescriptorSet, Lit(0));
    m.Decorate(buffer, Decoration::Binding, Lit(0));

    Instruction* main = m.Function(voidType, FunctionControlMask::MaskNone, functionType);
    m.AddFunction(main);
    Instruction* entry = m.Label();
    m.AddLabel(entry);
    // Index 0 selects the block's array and index 1 its second element, so the shader reads
    // data[1] and later writes data[0].
    Instruction* sourcePointer = m.AccessChain(elementPointer, buffer, zeroS, oneS);
    Instruction* source = m.Load(f32, sourcePointer);
    // This is the first extended instruction, so the import takes its id here: the load is %18,
    // the import %19 and this result %20.
    Instruction* magnitude = m.GlslFAbs(f32, source);
    Instruction* root = m.GlslSqrt(f32, magnitude);
    Instruction* clamped = m.GlslFClamp(f32, root, zeroF, oneF);
    // For data[1] = 4 the root 2 is clamped to 1, the minimum is 1, and the sum 1 * 1 + 1 = 2 is
    // stored. For data[1] = -4 the clamped value is again 1, but the minimum is the source itself,
    // -4, so -4 * 1 + 1 = -3 is stored.
    Instruction* smaller = m.GlslFMin(f32, clamped, source);
    Instruction* fused = m.GlslFma(f32, smaller, oneF, clamped);
    Instruction* floored = m.GlslFloor(f32, fused);
    Instruction* targetPointer = m.AccessChain(elementPointer, buffer, zeroS, zeroS);
    m.Store(targetPointer, floored);
    m.Return();
    m.FunctionEnd();

    // The shader uses no Input or Output variable, so its interface is empty.
    m.AddEntryPoint(ExecutionModel::GLCompute, main, "main", {});
    m.AddExecutionMode(main, ExecutionMode::LocalSize, {Lit(1), Lit(1), Lit(1)});
    return m.Generate();
}

// A compute shader touching most function-body builders: arithmetic, conversions, bit fields,
// comparisons, atomics, subgroup operations, storage images, barriers, a call and a phi.
std::vector<uint8_t> BuildOperationsComputeShader() {
    Module m(SpirvVersion13);
    m.AddCapability(Capability::Shader);
    m.AddCapability(Capability::Float64);
    m.AddCapability(Capability::Int64);
    m.AddCapability(Capability::ImageQuery);
    // Each family of subgroup operations has its own capability: Ballot for the ballot, Shuffle
    // for the plain and xor shuffles, ShuffleRelative for up and down, and Vote for all, any and
    // all-equal. Dropping one invalidates just the calls that rely on it.
    m.AddCapability(Capability::GroupNonUniformBallot);
    m.AddCapability(Capability::GroupNonUniformShuffle);
    m.AddCapability(Capability::GroupNonUniformShuffleRelative);
    m.AddCapability(Capability::GroupNonUniformVote);
    // The float atomic needs both this capability and the extension declared on the next line.
    m.AddCapability(Capability::AtomicFloat32AddEXT);
    m.AddExtension("SPV_EXT_shader_atomic_float_add");
    m.SetMemoryModel(AddressingModel::Logical, MemoryModel::GLSL450);

    Instruction* voidType = m.TypeVoid();
    Instruction* mainType = m.TypeFunction(voidType, false, {});
    Instruction* boolType = m.TypeBool();
    Instruction* u32 = m.TypeInt(Lit(32), Lit(0));
    Instruction* s32 = m.TypeInt(Lit(32), Lit(1));
    Instruction* u64 = m.TypeInt(Lit(64), Lit(0));
    Instruction* f32 = m.TypeFloat(Lit(32));
    Instruction* f64 = m.TypeFloat(Lit(64));
    Instruction* v2u32 = m.TypeVector(u32, Lit(2));
    Instruction* v2s32 = m.TypeVector(s32, Lit(2));
    Instruction* v2f32 = m.TypeVector(f32, Lit(2));
    Instruction* v4u32 = m.TypeVector(u32, Lit(4));
    Instruction* v4f32 = m.TypeVector(f32, Lit(4));
    Instruction* v2bool = m.TypeVector(boolType, Lit(2));
    // The extended multiplications return a struct of two equal members, the low word first and
    // the high word second.
    Instruction* pair = m.TypeStruct(false, {u32, u32});
    Instruction* functionU32 = m.TypePointer(StorageClass::Function, u32);
    Instruction* helperType = m.TypeFunction(u32, false, {functionU32});
    Instruction* runtimeU32 = m.TypeRuntimeArray(u32);
    Instruction* runtimeF32 = m.TypeRuntimeArray(f32);
    Instruction* block = m.TypeStruct(false, {runtimeU32});
    Instruction* floatBlock = m.TypeStruct(false, {runtimeF32});
    Instruction* blockPointer = m.TypePointer(StorageClass::StorageBuffer, block);
    Instruction* floatBlockPointer = m.TypePointer(StorageClass::StorageBuffer, floatBlock);
    Instruction* elementPointer = m.TypePointer(StorageClass::StorageBuffer, u32);
    Instruction* floatElementPointer = m.TypePointer(StorageClass::StorageBuffer, f32);
    // Both storage images name a concrete format. With Unknown, reads and writes would need
    // further capabilities for access without a format.
    Instruction* atomicImage = m.TypeImage(u32, Dim::Dim2D, Lit(0), Lit(0), Lit(0), Lit(2), ImageFormat::R32ui);
    Instruction* floatImage = m.TypeImage(f32, Dim::Dim2D, Lit(0), Lit(0), Lit(0), Lit(2), ImageFormat::R32f);
    Instruction* atomicImagePointer = m.TypePointer(StorageClass::UniformConstant, atomicImage);
    Instruction* floatImagePointer = m.TypePointer(StorageClass::UniformConstant, floatImage);
    Instruction* texelPointer = m.TypePointer(StorageClass::Image, u32);
    // This constant comes ahead of the others because a fixed array takes its length as the id of
    // a constant, not as a literal number.
    Instruction* four = m.Constant(u32, Lit(4));
    Instruction* sharedArray = m.TypeArray(u32, four);
    Instruction* sharedPointer = m.TypePointer(StorageClass::Workgroup, sharedArray);
    Instruction* sharedElement = m.TypePointer(StorageClass::Workgroup, u32);

    Instruction* zero = m.Constant(u32, Lit(0));
    Instruction* one = m.Constant(u32, Lit(1));
    Instruction* eight = m.Constant(u32, Lit(8));
    Instruction* zeroS = m.Constant(s32, Lit(0));
    Instruction* minusOne = m.Constant(s32, Lit(-1));
    Instruction* halfF = m.Constant(f32, Lit(0.5f));
    // The literal is a C++ double, to match f64: a 64-bit constant takes two words of value where
    // f32 takes one.
    Instruction* twoD = m.Constant(f64, Lit(2.0));
    // Scopes and memory semantics are passed to the group, atomic and barrier instructions as ids
    // of integer constants, not as literals, so each one used needs a constant here.
    Instruction* subgroup = m.Constant(u32, Lit(Scope::Subgroup));
    Instruction* device = m.Constant(u32, Lit(Scope::Device));
    Instruction* workgroup = m.Constant(u32, Lit(Scope::Workgroup));
    Instruction* relaxed = m.Constant(u32, Lit(0));
    Instruction* barrierSemantics = m.Constant(u32, Lit(0x108));
    Instruction* memorySemantics = m.Constant(u32, Lit(0x48));
    Instruction* yes = m.ConstantTrue(boolType);
    Instruction* no = m.ConstantFalse(boolType);
    Instruction* nullPair = m.ConstantNull(v2u32);
    Instruction* coordinates = m.ConstantComposite(v2s32, {zeroS, zeroS});
    Instruction* flags = m.ConstantComposite(v2bool, {yes, no});

    Instruction* buffer = m.Variable(blockPointer, StorageClass::StorageBuffer);
    m.AddGlobalVariable(buffer);
    Instruction* floatBuffer = m.Variable(floatBlockPointer, StorageClass::StorageBuffer);
    m.AddGlobalVariable(floatBuffer);
    Instruction* counterImage = m.Variable(atomicImagePointer, StorageClass::UniformConstant);
    m.AddGlobalVariable(counterImage);
    Instruction* storageImage = m.Variable(floatImagePointer, StorageClass::UniformConstant);
    m.AddGlobalVariable(storageImage);
    Instruction* shared = m.Variable(sharedPointer, StorageClass::Workgroup);
    m.AddGlobalVariable(shared);
    m.Decorate(runtimeU32, Decoration::ArrayStride, Lit(4));
    m.Decorate(runtimeF32, Decoration::ArrayStride, Lit(4));
    m.Decorate(block, Decoration::Block);
    m.Decorate(floatBlock, Decoration::Block);
    m.MemberDecorate(block, Lit(0), Decoration::Offset, Lit(0));
    m.MemberDecorate(floatBlock, Lit(0), Decoration::Offset, Lit(0));
    m.Decorate(buffer, Decoration::DescriptorSet, Lit(0));
    m.Decorate(buffer, Decoration::Binding, Lit(0));
    m.Decorate(floatBuffer, Decoration::DescriptorSet, Lit(0));
    m.Decorate(floatBuffer, Decoration::Binding, Lit(1));
    m.Decorate(counterImage, Decoration::DescriptorSet, Lit(0));
    m.Decorate(counterImage, Decoration::Binding, Lit(2));
    m.Decorate(storageImage, Decoration::DescriptorSet, Lit(0));
    m.Decorate(storageImage, Decoration::Binding, Lit(3));

    // Both functions are created before either body is written, so main can call helper although
    // helper's body follows later in the module.
    Instruction* main = m.Function(voidType, FunctionControlMask::MaskNone, mainType);
    Instruction* helper = m.Function(u32, FunctionControlMask::DontInline, helperType);

    m.AddFunction(main);
    Instruction* entry = m.Label();
    Instruction* thenBlock = m.Label();
    Instruction* elseBlock = m.Label();
    Instruction* joinBlock = m.Label();
    m.AddLabel(entry);
    Instruction* local = m.Variable(functionU32, StorageClass::Function);
    m.AddLocalVariable(local);
    Instruction* slot = m.AccessChain(elementPointer, buffer, OperandList{zero, one});
    // Volatile tells a consumer not to drop, repeat or merge this access. The same element is the
    // target of the integer atomics below and of the final store.
    Instruction* a = m.Load(u32, slot, MemoryAccessMask::Volatile);
    // Unsigned arithmetic wraps, so a = 0 gives c = 1 - 8 = 0xFFFFFFF9 without an error. For a = 9
    // the values are b = 10, c = 2, d = 18, e = 2 and f = 2.
    Instruction* b = m.IAdd(u32, a, one);
    Instruction* c = m.ISub(u32, b, eight);
    Instruction* d = m.IMul(u32, c, a);
    Instruction* e = m.UDiv(u32, d, eight);
    Instruction* f = m.UMod(u32, e, eight);
    // The modulo leaves f in 0 to 7, so the signed view is never negative and the division by -1
    // can't overflow. Dividing and then negating gives sa back: 2, -2, 2.
    Instruction* sa = m.Bitcast(s32, f);
    Instruction* sb = m.SDiv(s32, sa, minusOne);
    Instruction* sc = m.SNegate(s32, sb);
    // Shifting left and back restores f, because a value below 8 loses no high bit.
    Instruction* g = m.ShiftLeftLogical(u32, f, one);
    Instruction* h = m.ShiftRightLogical(u32, g, one);
    Instruction* sh = m.ShiftRightArithmetic(s32, sc, one);
    Instruction* i = m.BitwiseOr(u32, h, a);
    Instruction* j = m.BitwiseXor(u32, i, b);
    Instruction* k = m.Not(u32, j);
    Instruction* l = m.BitReverse(u32, k);
    Instruction* n = m.BitCount(u32, l);
    // Offset and count must stay within the 32 bits of the value; here they cover bits 1 to 8.
    // With a = 9, n is 31, and inserting 9 keeps bit 0 and gives o = 19. Extracting the same field
    // returns p = 9, the low eight bits of a.
    Instruction* o = m.BitFieldInsert(u32, n, a, one, eight);
    Instruction* p = m.BitFieldUExtract(u32, o, one, eight);
    Instruction* sp = m.BitFieldSExtract(s32, sh, one, eight);
    Instruction* wide = m.UMulExtended(pair, p, o);
    Instruction* wideSigned = m.SMulExtended(pair, p, o);
    // For a = 9 the product is 9 * 19 = 171, so the low word is 171 and the high word 0. The high
    // word becomes nonzero only when the product no longer fits in 32 bits.
    Instruction* low = m.CompositeExtract(u32, wide, {Lit(0)});
    Instruction* highSigned = m.CompositeExtract(u32, wideSigned, {Lit(1)});
    Instruction* widened = m.UConvert(u64, low);
    Instruction* fa = m.ConvertUToF(f32, highSigned);
    Instruction* fb = m.ConvertSToF(f32, sp);
    Instruction* fc = m.FAdd(f32, fa, fb);
    Instruction* fd = m.FSub(f32, fc, halfF);
    Instruction* fe = m.FMul(f32, fd, halfF);
    Instruction* ff = m.FDiv(f32, fe, halfF);
    // FMod takes the sign of its divisor, so the result is not negative here. With fa and fb both
    // 0, the chain runs -0.5, -0.25, -0.5, and the remainder is 0.
    Instruction* fg = m.FMod(f32, ff, halfF);
    Instruction* fh = m.FNegate(f32, fg);
    Instruction* doubled = m.FConvert(f64, fh);
    Instruction* scaled = m.GlslFma(f64, doubled, twoD, twoD);
    // Unpacking splits the double into two 32-bit words and packing joins them again, so
    // unpackedDouble has the same bits as scaled.
    Instruction* packedDouble = m.GlslUnpackDouble2x32(v2u32, scaled);
    Instruction* unpackedDouble = m.GlslPackDouble2x32(f64, packedDouble);
    Instruction* fromDouble = m.FConvert(f32, unpackedDouble);
    Instruction* toUnsigned = m.ConvertFToU(u32, fromDouble);
    Instruction* toSigned = m.ConvertFToS(s32, fromDouble);
    Instruction* glslSigned1 = m.GlslSAbs(s32, toSigned);
    Instruction* glslSigned2 = m.GlslSMin(s32, glslSigned1, sc);
    Instruction* glslSigned3 = m.GlslSMax(s32, glslSigned2, sp);
    // A clamp is defined only if its lower bound doesn't exceed the upper one. That holds here: sc
    // is at most 7, sh at most 3, and sp, which drops one more bit, is 0 or 1.
    Instruction* glslSigned4 = m.GlslSClamp(s32, glslSigned3, zeroS, sp);
    Instruction* glslSigned5 = m.GlslFindSMsb(s32, glslSigned4);
    Instruction* glslUnsigned1 = m.GlslUMin(u32, toUnsigned, a);
    Instruction* glslUnsigned2 = m.GlslUMax(u32, glslUnsigned1, b);
    Instruction* glslUnsigned3 = m.GlslUClamp(u32, glslUnsigned2, zero, eight);
    Instruction* glslUnsigned4 = m.GlslFindUMsb(u32, glslUnsigned3);
    Instruction* glslUnsigned5 = m.GlslFindILsb(u32, glslUnsigned4);
    Instruction* glslFloat1 = m.GlslRoundEven(f32, fromDouble);
    Instruction* glslFloat2 = m.GlslTrunc(f32, glslFloat1);
    Instruction* glslFloat3 = m.GlslCeil(f32, glslFloat2);
    Instruction* glslFloat4 = m.GlslSin(f32, glslFloat3);
    Instruction* glslFloat5 = m.GlslCos(f32, glslFloat4);
    Instruction* glslFloat6 = m.GlslExp2(f32, glslFloat5);
    Instruction* glslFloat7 = m.GlslLog2(f32, glslFloat6);
    Instruction* glslFloat8 = m.GlslInverseSqrt(f32, glslFloat7);
    Instruction* glslFloat9 = m.GlslFMax(f32, glslFloat8, halfF);
    Instruction* halves = m.CompositeConstruct(v2f32, {glslFloat9, halfF});
    Instruction* packedHalves = m.GlslPackHalf2x16(u32, halves);
    Instruction* unpackedHalves = m.GlslUnpackHalf2x16(v2f32, packedHalves);
    // Unlike CompositeExtract, this takes the index as an id. It selects the second half, and
    // since 0.5 survives the trip through half precision exactly, lane is 0.5.
    Instruction* lane = m.VectorExtractDynamic(f32, unpackedHalves, one);
    Instruction* isNan = m.IsNan(boolType, lane);
    Instruction* notNan = m.LogicalNot(boolType, isNan);
    // One of the two flags is false, so all is false and bool1 with it. That leaves bool2 equal to
    // isNan, and comparing it with true makes bool3 equal to notNan.
    Instruction* all = m.All(boolType, flags);
    Instruction* bool1 = m.LogicalAnd(boolType, notNan, all);
    Instruction* bool2 = m.LogicalOr(boolType, bool1, isNan);
    Instruction* bool3 = m.LogicalNotEqual(boolType, bool2, yes);
    Instruction* compare1 = m.INotEqual(boolType, glslUnsigned5, a);
    Instruction* compare2 = m.UGreaterThan(boolType, a, b);
    Instruction* compare3 = m.SGreaterThan(boolType, sa, sb);
    Instruction* compare4 = m.UGreaterThanEqual(boolType, a, b);
    Instruction* compare5 = m.SGreaterThanEqual(boolType, sa, glslSigned5);
    Instruction* compare6 = m.ULessThanEqual(boolType, a, b);
    Instruction* compare7 = m.SLessThan(boolType, sa, sb);
    Instruction* compare8 = m.SLessThanEqual(boolType, sa, sb);
    Instruction* compare9 = m.FOrdEqual(boolType, fa, fb);
    Instruction* compare10 = m.FOrdNotEqual(boolType, fa, fb);
    Instruction* compare11 = m.FOrdGreaterThan(boolType, fa, fb);
    Instruction* compare12 = m.FOrdLessThanEqual(boolType, fa, fb);
    Instruction* compare13 = m.FOrdGreaterThanEqual(boolType, fa, fb);
    // The chain joins every comparison into one condition. It holds for any a and b, since
    // compare4 and compare6 together cover both orders and equality, so the select below yields a.
    Instruction* any1 = m.LogicalOr(boolType, compare1, compare2);
    Instruction* any2 = m.LogicalOr(boolType, any1, compare3);
    Instruction* any3 = m.LogicalOr(boolType, any2, compare4);
    Instruction* any4 = m.LogicalOr(boolType, any3, compare5);
    Instruction* any5 = m.LogicalOr(boolType, any4, compare6);
    Instruction* any6 = m.LogicalOr(boolType, any5, compare7);
    Instruction* any7 = m.LogicalOr(boolType, any6, compare8);
    Instruction* any8 = m.LogicalOr(boolType, any7, compare9);
    Instruction* any9 = m.LogicalOr(boolType, any8, compare10);
    Instruction* any10 = m.LogicalOr(boolType, any9, compare11);
    Instruction* any11 = m.LogicalOr(boolType, any10, compare12);
    Instruction* any12 = m.LogicalOr(boolType, any11, compare13);
    Instruction* any13 = m.LogicalOr(boolType, any12, bool3);
    Instruction* chosen = m.Select(u32, any13, a, b);

    Instruction* voteAll = m.GroupNonUniformAll(boolType, subgroup, any13);
    Instruction* voteAny = m.GroupNonUniformAny(boolType, subgroup, voteAll);
    Instruction* voteEqual = m.GroupNonUniformAllEqual(boolType, subgroup, chosen);
    // The ballot is a four-word mask with one bit per invocation. Word 0, extracted next, covers
    // subgroup invocations 0 to 31.
    Instruction* ballot = m.GroupNonUniformBallot(v4u32, subgroup, voteAny);
    Instruction* ballotWord = m.CompositeExtract(u32, ballot, {Lit(0)});
    // The last operand means something different in each shuffle. The first reads from invocation
    // 1, the xor form from the own id ^ 1 (invocation 2 reads from 3), up from the own id - 1, and
    // down from the own id + 1.
    Instruction* shuffled = m.GroupNonUniformShuffle(u32, subgroup, ballotWord, one);
    Instruction* shuffledXor = m.GroupNonUniformShuffleXor(u32, subgroup, shuffled, one);
    Instruction* shuffledUp = m.GroupNonUniformShuffleUp(u32, subgroup, shuffledXor, one);
    Instruction* shuffledDown = m.GroupNonUniformShuffleDown(u32, subgroup, shuffledUp, one);

    // An atomic returns the value held before the operation. Each result feeds the next call on
    // the same element, which keeps the calls linked by data as well as by order.
    Instruction* atomic1 = m.AtomicIAdd(u32, slot, device, relaxed, shuffledDown);
    Instruction* atomic2 = m.AtomicSMin(u32, slot, device, relaxed, atomic1);
    Instruction* atomic3 = m.AtomicUMin(u32, slot, device, relaxed, atomic2);
    Instruction* atomic4 = m.AtomicSMax(u32, slot, device, relaxed, atomic3);
    Instruction* atomic5 = m.AtomicUMax(u32, slot, device, relaxed, atomic4);
    Instruction* atomic6 = m.AtomicAnd(u32, slot, device, relaxed, atomic5);
    Instruction* atomic7 = m.AtomicOr(u32, slot, device, relaxed, atomic6);
    Instruction* atomic8 = m.AtomicXor(u32, slot, device, relaxed, atomic7);
    Instruction* atomic9 = m.AtomicExchange(u32, slot, device, relaxed, atomic8);
    // Compare-exchange takes two semantics, one for a match and one for a mismatch, followed by
    // the new value and then the value to compare with. Swapping the last two would still
    // validate, since both are u32.
    Instruction* atomic10 = m.AtomicCompareExchange(u32, slot, device, relaxed, relaxed, atomic9, a);
    Instruction* atomic11 = m.AtomicIIncrement(u32, slot, device, relaxed);
    Instruction* atomic12 = m.AtomicIDecrement(u32, slot, device, relaxed);
    Instruction* floatSlot = m.AccessChain(floatElementPointer, floatBuffer, zero, one);
    Instruction* floatAtomic = m.AtomicFAddEXT(f32, floatSlot, device, relaxed, lane);

    Instruction* counters = m.Load(atomicImage, counterImage);
    Instruction* imageSize = m.ImageQuerySize(v2s32, counters);
    // A texel pointer is formed from the image variable, not from the loaded image, and its result
    // lies in the Image storage class. The sample operand must be 0 because the image isn't
    // multisampled.
    Instruction* texel = m.ImageTexelPointer(texelPointer, counterImage, imageSize, zero);
    Instruction* imageAtomic = m.AtomicIAdd(u32, texel, device, relaxed, atomic10);
    Instruction* image = m.Load(floatImage, storageImage);
    Instruction* read = m.ImageRead(v4f32, image, coordinates, ImageOperandsMask::MaskNone);
    Instruction* readX = m.CompositeExtract(f32, read, {Lit(0)});
    Instruction* written = m.FAdd(f32, readX, floatAtomic);
    Instruction* writtenTexel = m.CompositeConstruct(v4f32, {written, written, written, written});
    m.ImageWrite(image, coordinates, writtenTexel, ImageOperandsMask::MaskNone);

    // The shared array isn't wrapped in a struct, so one index reaches the element, where the
    // buffers need two. The index 1 lies within the length of 4.
    Instruction* sharedSlot = m.AccessChain(sharedElement, shared, one);
    m.Store(sharedSlot, imageAtomic);
    m.ControlBarrier(workgroup, workgroup, barrierSemantics);
    m.MemoryBarrier(device, memorySemantics);
    // In SPIR-V a shuffle's indices number the components of both inputs together, so {1, 0} swaps
    // the first vector. Both inputs are null, so pairX is 0 and combined equals atomic11.
    Instruction* shuffledPair = m.VectorShuffle(v2u32, nullPair, nullPair, {Lit(1), Lit(0)});
    Instruction* pairX = m.CompositeExtract(u32, shuffledPair, {Lit(0)});
    Instruction* combined = m.IAdd(u32, pairX, atomic11);
    Instruction* combined2 = m.IAdd(u32, combined, atomic12);
    m.Store(local, combined2);
    // The helper receives the pointer, not the value, so the store to local must come first. Under
    // logical addressing the argument has to be a whole variable, which local is, and not the
    // result of an access chain.
    Instruction* called = m.FunctionCall(u32, helper, {local});
    Instruction* equal = m.IEqual(boolType, called, zero);
    Instruction* less = m.ULessThan(boolType, called, eight);
    Instruction* fless = m.FOrdLessThan(boolType, fa, fb);
    // Zero is also below eight, so this conjunction is true exactly when called is 0. With called
    // = 5 it is false, and fless or voteEqual decides the branch.
    Instruction* either = m.LogicalAnd(boolType, equal, less);
    Instruction* both = m.LogicalOr(boolType, either, fless);
    Instruction* both2 = m.LogicalOr(boolType, both, voteEqual);
    m.SelectionMerge(joinBlock, SelectionControlMask::MaskNone);
    m.BranchConditional(both2, thenBlock, elseBlock);
    m.AddLabel(thenBlock);
    Instruction* thenValue = m.IAdd(u32, called, one);
    m.Branch(joinBlock);
    m.AddLabel(elseBlock);
    Instruction* elseValue = m.ISub(u32, called, one);
    // The value widened to 64 bits in the entry block is narrowed here, which gives back the same
    // low word.
    Instruction* widenedLow = m.UConvert(u32, widened);
    Instruction* elseValue2 = m.IAdd(u32, elseValue, widenedLow);
    m.Branch(joinBlock);
    m.AddLabel(joinBlock);
    // A phi must open its block and pair a value with each predecessor. With called = 5 it yields
    // 6 when control came from thenBlock, and 4 plus the low word when it came from elseBlock. A
    // new branch into joinBlock would need its own pair.
    Instruction* merged = m.Phi(u32, {thenValue, thenBlock, elseValue2, elseBlock});
    m.Store(slot, merged, MemoryAccessMask::Volatile);
    m.Return();
    m.FunctionEnd();

    // Parameters come between the function and its first label, and their number and types must
    // match helperType, which has one pointer to u32.
    m.AddFunction(helper);
    Instruction* parameter = m.FunctionParameter(functionU32);
    Instruction* helperEntry = m.Label();
    m.AddLabel(helperEntry);
    Instruction* loaded = m.Load(u32, parameter);
    m.ReturnValue(loaded);
    m.FunctionEnd();

    m.AddEntryPoint(ExecutionModel::GLCompute, main, "main", {});
    m.AddExecutionMode(main, ExecutionMode::LocalSize, {Lit(4), Lit(1), Lit(1)});
    return m.Generate();
}

TEST(ShaderModules, ComputeShaderWithLoopAndBranchIsValid) {
    // EXPECT_EQ prints both sides on a mismatch, so whatever Validate returned appears in the test
    // output. The shader is checked, not run.
    EXPECT_EQ(SpirvTest::Validate(BuildLoopComputeShader()), "");
}

TEST(ShaderModules, FragmentShaderWithSampledImageIsValid) {
    EXPECT_EQ(SpirvTest::Validate(BuildTexturingFragmentShader()), "");
}

TEST(ShaderModules, GlslImportShaderIsValid) { EXPECT_EQ(SpirvTest::Validate(BuildGlslComputeShader()), ""); }

}  // namespace
TEST(ShaderModules, ComputeShaderUsingMostBuildersIsValid) {
    EXPECT_EQ(SpirvTest::Validate(BuildOperationsComputeShader()), "");
}

// The import takes the id just below its first OpExtInst and is written before the memory model;
// the buffer variable is written with its second id (14); later Glsl calls add no import.
TEST(ShaderModules, GlslImportShaderDisassembly) {
    // The comparison is exact, including line order and the final newline. The entry point and
    // decorations stand ahead of the types although they were added later, and no line defines
    // %13, the id the buffer variable gave up for 14.
    constexpr const char* expected = R"(OpCapability Shader
%19 = OpExtInstImport "GLSL.std.450"
OpMemoryModel Logical GLSL450
OpEntryPoint GLCompute %15 "main"
OpExecutionMode %15 LocalSize 1 1 1
OpDecorate %5 ArrayStride 4
OpDecorate %6 Block
OpMemberDecorate %6 0 Offset 0
OpDecorate %14 DescriptorSet 0
OpDecorate %14 Binding 0
%1 = OpTypeVoid
%2 = OpTypeFunction %1
%3 = OpTypeFloat 32
%4 = OpTypeInt 32 1
%5 = OpTypeRuntimeArray %3
%6 = OpTypeStruct %5
%7 = OpTypePointer StorageBuffer %6
%8 = OpTypePointer StorageBuffer %3
%9 = OpConstant %4 0
%10 = OpConstant %4 1
%11 = OpConstant %3 0
%12 = OpConstant %3 1
%14 = OpVariable %7 StorageBuffer
%15 = OpFunction %1 None %2
%16 = OpLabel
%17 = OpAccessChain %8 %14 %9 %10
%18 = OpLoad %3 %17
%20 = OpExtInst %3 %19 FAbs %18
%21 = OpExtInst %3 %19 Sqrt %20
%22 = OpExtInst %3 %19 FClamp %21 %11 %12
%23 = OpExtInst %3 %19 FMin %22 %18
%24 = OpExtInst %3 %19 Fma %23 %12 %22
%25 = OpExtInst %3 %19 Floor %24
%26 = OpAccessChain %8 %14 %9 %9
OpStore %26 %25
OpReturn
OpFunctionEnd
)";
    std::vector<uint8_t> module = BuildGlslComputeShader();
    EXPECT_EQ(SpirvTest::Disassemble(module), expected);
    std::vector<uint32_t> words = SpirvTest::Words(module);
    // A SPIR-V header has five words: magic number, version, generator, id bound and schema. The
    // assertion stops the test on a shorter module, so the reads below stay within the vector.
    ASSERT_GE(words.size(), 5u);
    EXPECT_EQ(words[0], 0x07230203u);
    EXPECT_EQ(words[1], SpirvVersion13);
    EXPECT_EQ(words[2], 0u);
    EXPECT_EQ(words[3], 27u);  // bound: ids 1..26
    // The bound is one more than the highest id, so the gap at 13 doesn't lower it.
    EXPECT_EQ(words[4], 0u);
}
