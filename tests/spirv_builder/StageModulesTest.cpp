// Builders of particular stages and extensions, each in a small module checked by spirv-val
// (the KHR cooperative-matrix instructions, unknown to the installed tools, by their words).

#include <gtest/gtest.h>

#include "spirv_builder/BinaryWriter.h"
#include "spirv_builder/Module.h"
#include "support/SpirvTools.h"

using namespace Spv::Generator;

namespace {

// A Basics goes with the one Module that declared it: its instructions carry that module's ids and
// mean nothing in another.
struct Basics {
    Instruction* voidType;
    Instruction* functionType;
    Instruction* u32;
    Instruction* f32;
};

// The order of the calls matters. Ids are given out as instructions are created, so in a fresh
// module void is 1, the function type 2, u32 3 and f32 4. PhysicalPointerLoadWithAppendedAlignment
// compares text with such ids, and a new declaration here would shift them.
Basics DeclareBasics(Module& m) {
    Basics b{};
    b.voidType = m.TypeVoid();
    b.functionType = m.TypeFunction(b.voidType, false, {});
    b.u32 = m.TypeInt(Lit(32), Lit(0));
    b.f32 = m.TypeFloat(Lit(32));
    return b;
}

// Opens "main": OpFunction, added, and its first label.
Instruction* OpenMain(Module& m, const Basics& b) {
    // The function is returned because the entry point and the execution modes, added after the
    // body, refer to it. The caller still has to end the block with a terminator and then close
    // the function with FunctionEnd.
    Instruction* main = m.Function(b.voidType, FunctionControlMask::MaskNone, b.functionType);
    m.AddFunction(main);
    Instruction* entry = m.Label();
    m.AddLabel(entry);
    return main;
}

TEST(StageModules, GeometryShaderEmitsVerticesAndPrimitives) {
    Module m(SpirvVersion13);
    m.AddCapability(Capability::Shader);
    m.AddCapability(Capability::Geometry);
    m.SetMemoryModel(AddressingModel::Logical, MemoryModel::GLSL450);
    Basics b = DeclareBasics(m);
    Instruction* v4f32 = m.TypeVector(b.f32, Lit(4));
    Instruction* outputPointer = m.TypePointer(StorageClass::Output, v4f32);
    Instruction* zero = m.Constant(b.f32, Lit(0.0f));
    Instruction* origin = m.ConstantComposite(v4f32, {zero, zero, zero, zero});
    Instruction* position = m.Variable(outputPointer, StorageClass::Output);
    m.AddGlobalVariable(position);
    m.Decorate(position, Decoration::BuiltIn, Lit(BuiltIn::Position));
    Instruction* main = OpenMain(m, b);
    // EmitVertex takes the outputs as they stand at that moment, so the position has to be stored
    // first.
    m.Store(position, origin);
    m.EmitVertex();
    m.EndPrimitive();
    m.Return();
    m.FunctionEnd();
    // Up to SPIR-V 1.3 the interface list names the Input and Output variables the entry point
    // uses; leaving position out would fail validation.
    m.AddEntryPoint(ExecutionModel::Geometry, main, "main", {position});
    // A geometry entry point needs an input primitive mode, an output primitive mode and a vertex
    // limit. One vertex is emitted, so a limit of 1 is enough.
    m.AddExecutionMode(main, ExecutionMode::InputPoints);
    m.AddExecutionMode(main, ExecutionMode::Invocations, {Lit(1)});
    m.AddExecutionMode(main, ExecutionMode::OutputPoints);
    m.AddExecutionMode(main, ExecutionMode::OutputVertices, {Lit(1)});
    EXPECT_EQ(SpirvTest::Validate(m.Generate()), "");
}

TEST(StageModules, FragmentShaderInterlockAndMultisampleQuery) {
    Module m(SpirvVersion13);
    m.AddCapability(Capability::Shader);
    m.AddCapability(Capability::ImageQuery);
    m.AddCapability(Capability::FragmentShaderPixelInterlockEXT);
    m.AddExtension("SPV_EXT_fragment_shader_interlock");
    m.SetMemoryModel(AddressingModel::Logical, MemoryModel::GLSL450);
    Basics b = DeclareBasics(m);
    Instruction* s32 = m.TypeInt(Lit(32), Lit(1));
    // The four literals are depth, arrayed, multisampled and sampled: a non-depth, single-layer,
    // multisampled image used with a sampler. The sample-count query needs a multisampled 2D
    // image.
    Instruction* msImage = m.TypeImage(b.f32, Dim::Dim2D, Lit(0), Lit(0), Lit(1), Lit(1), ImageFormat::Unknown);
    Instruction* msSampled = m.TypeSampledImage(msImage);
    Instruction* pointer = m.TypePointer(StorageClass::UniformConstant, msSampled);
    Instruction* outputPointer = m.TypePointer(StorageClass::Output, s32);
    Instruction* texture = m.Variable(pointer, StorageClass::UniformConstant);
    m.AddGlobalVariable(texture);
    Instruction* samples = m.Variable(outputPointer, StorageClass::Output);
    m.AddGlobalVariable(samples);
    m.Decorate(texture, Decoration::DescriptorSet, Lit(0));
    m.Decorate(texture, Decoration::Binding, Lit(0));
    m.Decorate(samples, Decoration::Location, Lit(0));
    Instruction* main = OpenMain(m, b);
    // The load, query and store lie between the begin and end instructions and so form the
    // critical section; the pair has to come in this order and once each.
    m.BeginInvocationInterlockEXT();
    Instruction* sampled = m.Load(msSampled, texture);
    // The query takes a plain image, while the variable holds an image combined with a sampler, so
    // the image is extracted first.
    Instruction* image = m.Image(msImage, sampled);
    Instruction* count = m.ImageQuerySamples(s32, image);
    m.Store(samples, count);
    m.EndInvocationInterlockEXT();
    m.Return();
    m.FunctionEnd();
    m.AddEntryPoint(ExecutionModel::Fragment, main, "main", {samples});
    m.AddExecutionMode(main, ExecutionMode::OriginUpperLeft);
    m.AddExecutionMode(main, ExecutionMode::PixelInterlockOrderedEXT);
    EXPECT_EQ(SpirvTest::Validate(m.Generate()), "");
}

TEST(StageModules, PhysicalPointerLoadWithAppendedAlignment) {
    Module m(SpirvVersion13);
    m.AddCapability(Capability::Shader);
    m.AddCapability(Capability::PhysicalStorageBufferAddresses);
    m.AddCapability(Capability::Int64);
    m.AddExtension("SPV_KHR_physical_storage_buffer");
    m.SetMemoryModel(AddressingModel::PhysicalStorageBuffer64, MemoryModel::GLSL450);
    Basics b = DeclareBasics(m);
    Instruction* u64 = m.TypeInt(Lit(64), Lit(0));
    Instruction* physicalPointer = m.TypePointer(StorageClass::PhysicalStorageBuffer, b.u32);
    // A 64-bit constant takes two literal words, hence the explicit uint64_t. The address 0x1000
    // is 4096, a multiple of the 4-byte alignment claimed below.
    Instruction* address = m.Constant(u64, Lit(uint64_t{0x1000}));
    Instruction* main = OpenMain(m, b);
    Instruction* pointer = m.ConvertUToPtr(physicalPointer, address);
    // The Aligned bit only announces that an alignment follows. The literal is appended as the
    // next operand, 4 for a 32-bit value; without it the instruction would be incomplete.
    Instruction* value = m.Load(b.u32, pointer, MemoryAccessMask::Aligned);
    value->AddOperand(Lit(4));
    Instruction* doubled = m.IAdd(b.u32, value, value);
    Instruction* store = m.Store(pointer, doubled, MemoryAccessMask::Aligned);
    store->AddOperand(Lit(4));
    m.Return();
    m.FunctionEnd();
    m.AddEntryPoint(ExecutionModel::GLCompute, main, "main", {});
    m.AddExecutionMode(main, ExecutionMode::LocalSize, {Lit(1), Lit(1), Lit(1)});
    std::vector<uint8_t> module = m.Generate();
    EXPECT_EQ(SpirvTest::Validate(module), "");
    // Ids 1 to 4 come from DeclareBasics, then u64 is 5, the pointer type 6, the address 7, main 8
    // and its label 9. That leaves 10 for the converted pointer and 11 for the load of type 3, so
    // an extra instruction before the load changes this text.
    EXPECT_NE(SpirvTest::Disassemble(module).find("%11 = OpLoad %3 %10 Aligned 4"), std::string::npos)
        << SpirvTest::Disassemble(module);
}

TEST(StageModules, TaskShaderLaunchesMeshTasks) {
    Module m(SpirvVersion14);
    m.AddCapability(Capability::Shader);
    m.AddCapability(Capability::MeshShadingEXT);
    m.AddExtension("SPV_EXT_mesh_shader");
    m.SetMemoryModel(AddressingModel::Logical, MemoryModel::GLSL450);
    Basics b = DeclareBasics(m);
    Instruction* payloadPointer = m.TypePointer(StorageClass::TaskPayloadWorkgroupEXT, b.u32);
    Instruction* one = m.Constant(b.u32, Lit(1));
    Instruction* payload = m.Variable(payloadPointer, StorageClass::TaskPayloadWorkgroupEXT);
    m.AddGlobalVariable(payload);
    Instruction* main = OpenMain(m, b);
    m.Store(payload, one);
    // EmitMeshTasksEXT ends the block itself, so no Return may follow it. The three counts of 1
    // launch a single mesh workgroup, which receives the payload stored above.
    m.EmitMeshTasksEXT(one, one, one, payload);
    m.FunctionEnd();
    // From SPIR-V 1.4 on the interface lists each global variable the entry point uses, whatever
    // its storage class, so the payload belongs here.
    m.AddEntryPoint(ExecutionModel::TaskEXT, main, "main", {payload});
    m.AddExecutionMode(main, ExecutionMode::LocalSize, {Lit(1), Lit(1), Lit(1)});
    EXPECT_EQ(SpirvTest::Validate(m.Generate(), "vulkan1.1spv1.4"), "");
}

TEST(StageModules, MeshShaderSetsItsOutputCounts) {
    Module m(SpirvVersion14);
    m.AddCapability(Capability::Shader);
    m.AddCapability(Capability::MeshShadingEXT);
    m.AddExtension("SPV_EXT_mesh_shader");
    m.SetMemoryModel(AddressingModel::Logical, MemoryModel::GLSL450);
    Basics b = DeclareBasics(m);
    Instruction* one = m.Constant(b.u32, Lit(1));
    Instruction* three = m.Constant(b.u32, Lit(3));
    Instruction* main = OpenMain(m, b);
    // The counts are vertices, then primitives. They may not exceed the OutputVertices and
    // OutputPrimitivesEXT limits below; 3 vertices and 1 triangle use both in full.
    m.SetMeshOutputsEXT(three, one);
    m.Return();
    m.FunctionEnd();
    m.AddEntryPoint(ExecutionModel::MeshEXT, main, "main", {});
    m.AddExecutionMode(main, ExecutionMode::LocalSize, {Lit(1), Lit(1), Lit(1)});
    m.AddExecutionMode(main, ExecutionMode::OutputVertices, {Lit(3)});
    m.AddExecutionMode(main, ExecutionMode::OutputPrimitivesEXT, {Lit(1)});
    m.AddExecutionMode(main, ExecutionMode::OutputTrianglesEXT);
    EXPECT_EQ(SpirvTest::Validate(m.Generate(), "vulkan1.1spv1.4"), "");
}

TEST(StageModules, NvCooperativeMatrixMultiplyAdd) {
    Module m(SpirvVersion13);
    m.AddCapability(Capability::Shader);
    m.AddCapability(Capability::Float16);
    m.AddCapability(Capability::CooperativeMatrixNV);
    m.AddCapability(Capability::VulkanMemoryModel);
    m.AddExtension("SPV_NV_cooperative_matrix");
    m.AddExtension("SPV_KHR_vulkan_memory_model");
    m.SetMemoryModel(AddressingModel::Logical, MemoryModel::Vulkan);
    Basics b = DeclareBasics(m);
    Instruction* f16 = m.TypeFloat(Lit(16));
    Instruction* subgroup = m.Constant(b.u32, Lit(Scope::Subgroup));
    Instruction* sixteen = m.Constant(b.u32, Lit(16));
    // Scope, rows and columns are ids of constants rather than literals, which is why those are
    // declared first. The result is a 16 by 16 matrix of 16-bit floats.
    Instruction* matrix = m.TypeCooperativeMatrixNV(f16, subgroup, sixteen, sixteen);
    Instruction* array = m.TypeRuntimeArray(f16);
    Instruction* block = m.TypeStruct(false, {array});
    Instruction* blockPointer = m.TypePointer(StorageClass::StorageBuffer, block);
    Instruction* elementPointer = m.TypePointer(StorageClass::StorageBuffer, f16);
    Instruction* zero = m.Constant(b.u32, Lit(0));
    // This holds the bool type, not a value; the constant false made from it selects row-major
    // order for the load and store.
    Instruction* no = m.TypeBool();
    Instruction* columnMajor = m.ConstantFalse(no);
    Instruction* buffer = m.Variable(blockPointer, StorageClass::StorageBuffer);
    m.AddGlobalVariable(buffer);
    m.Decorate(array, Decoration::ArrayStride, Lit(2));
    m.Decorate(block, Decoration::Block);
    m.MemberDecorate(block, Lit(0), Decoration::Offset, Lit(0));
    m.Decorate(buffer, Decoration::DescriptorSet, Lit(0));
    m.Decorate(buffer, Decoration::Binding, Lit(0));
    Instruction* main = OpenMain(m, b);
    // The first zero selects the struct's only member, the second the array's first element, so
    // the pointer is to the f16 where the matrix begins.
    Instruction* pointer = m.AccessChain(elementPointer, buffer, zero, zero);
    Instruction* a = m.CooperativeMatrixLoadNV(matrix, pointer, sixteen, columnMajor);
    // This computes a * a + a. The shapes agree because the matrix is square, so one type serves
    // the operands and the result.
    Instruction* product = m.CooperativeMatrixMulAddNV(matrix, a, a, a);
    m.CooperativeMatrixStoreNV(pointer, product, sixteen, columnMajor);
    m.Return();
    m.FunctionEnd();
    m.AddEntryPoint(ExecutionModel::GLCompute, main, "main", {});
    m.AddExecutionMode(main, ExecutionMode::LocalSize, {Lit(32), Lit(1), Lit(1)});
    EXPECT_EQ(SpirvTest::Validate(m.Generate(), "vulkan1.1"), "");
}

// Serialises one instruction by itself and reads the bytes back as 32-bit words, so an encoding
// can be compared without generating a complete module.
std::vector<uint32_t> WordsOf(const Instruction& instruction) {
    BinaryWriter writer;
    instruction.Write(writer);
    return SpirvTest::Words(writer.Take());
}

TEST(StageModules, KhrCooperativeMatrixWords) {
    Module m(SpirvVersion13);
    Instruction* f16 = m.TypeFloat(Lit(16));
    Instruction* u32 = m.TypeInt(Lit(32), Lit(0));
    Instruction* scope = m.Constant(u32, Lit(Scope::Subgroup));
    Instruction* size = m.Constant(u32, Lit(16));
    Instruction* use = m.Constant(u32, Lit(CooperativeMatrixUse::MatrixAccumulatorKHR));
    Instruction* layout = m.Constant(u32, Lit(CooperativeMatrixLayout::RowMajorKHR));
    Instruction* matrix = m.TypeCooperativeMatrixKHR(f16, scope, size, size, use);
    // Asking for the same type twice has to give the same id, because SPIR-V forbids duplicate
    // declarations of non-aggregate types.
    Instruction* again = m.TypeCooperativeMatrixKHR(f16, scope, size, size, use);
    EXPECT_EQ(again->Id(), matrix->Id());
    // The first word holds the word count in its high half and the opcode in its low half. Here
    // the count is 7: that word, the result id and five operands.
    EXPECT_EQ(WordsOf(*matrix), (std::vector<uint32_t>{(7u << 16) | 4456u, matrix->Id(), f16->Id(), scope->Id(),
                                                       size->Id(), size->Id(), use->Id()}));
    // The constant size serves as both pointer and stride. Its type does not matter, since only
    // the order of the ids is checked: result type, result, pointer, layout, stride.
    Instruction* loaded = m.CooperativeMatrixLoadKHR(matrix, size, layout, size);
    EXPECT_EQ(WordsOf(*loaded), (std::vector<uint32_t>{(6u << 16) | 4457u, matrix->Id(), loaded->Id(), size->Id(),
                                                       layout->Id(), size->Id()}));
    Instruction* stored = m.CooperativeMatrixStoreKHR(size, loaded, layout, size);
    EXPECT_EQ(WordsOf(*stored),
              (std::vector<uint32_t>{(5u << 16) | 4458u, size->Id(), loaded->Id(), layout->Id(), size->Id()}));
    Instruction* product = m.CooperativeMatrixMulAddKHR(matrix, loaded, loaded, loaded);
    EXPECT_EQ(WordsOf(*product), (std::vector<uint32_t>{(6u << 16) | 4459u, matrix->Id(), product->Id(), loaded->Id(),
                                                        loaded->Id(), loaded->Id()}));
    EXPECT_EQ(static_cast<uint32_t>(CapabilityCooperativeMatrixKHR), 6022u);
}

}  // namespace
