// Whole programs of every stage the front end asks for, with every declaration kind, must give
// modules that spirv-val accepts for Vulkan 1.1.

#include <gtest/gtest.h>

#include "CodeGenFixture.h"
#include "shader/translator/SupportBuffer.h"
#include "support/SpirvTools.h"

namespace CodeGenTest {
namespace {

using Sh::SamplerType;
using Sh::TextureFormat;
using Sh::TextureUsageFlags;
using Sh::StructuredIr::BufferDefinition;
using Sh::StructuredIr::BufferLayout;
using Sh::StructuredIr::MemoryDefinition;
using Sh::StructuredIr::StructureField;
using Sh::StructuredIr::StructureType;
using Sh::StructuredIr::TextureDefinition;
// Builds a compute, a vertex, a fragment and a geometry program as syntax trees, generates a
// module from each and expects an empty validator message before searching the disassembly.
// AddBuffers and AddTexturesAndImages fill the declaration tables; the compute program uses both,
// the fragment program only the buffers. The trees name buffers, inputs, outputs and functions by
// number, so those operands must agree with what was declared through Properties, UseIo and
// AddFunction. None of the programs is executed here, so a wrong value in a tree shows up only if
// it makes the module invalid or changes the text searched for.
constexpr AggregateType U32Array = AggregateType::U32 | AggregateType::Array;

// Constant buffers take bindings 0 and 1 and storage buffers 2 and 3; the compute tree uses these
// numbers as first operands. The array in cp_c1 has 4096 vectors of 16 bytes, which is 65536
// bytes.
void AddBuffers(ProgramBuilder& b) {
    b.Properties.AddOrUpdateConstantBuffer(
        BufferDefinition("support_buffer", 0, 0, BufferLayout::Std140, Sh::SupportBuffer::GetStructureType()));
    b.Properties.AddOrUpdateConstantBuffer(BufferDefinition(
        "cp_c1", 0, 1, BufferLayout::Std140,
        StructureType(
            {StructureField(AggregateType::FP32 | AggregateType::Vector4 | AggregateType::Array, "data", 4096)})));
    // These two differ only in name and binding. Their array is declared with length 0, so no
    // element count is fixed here.
    for (int binding : {2, 3}) {
        b.Properties.AddOrUpdateStorageBuffer(BufferDefinition("cp_s" + std::to_string(binding), 0, binding,
                                                               BufferLayout::Std430,
                                                               StructureType({StructureField(U32Array, "data", 0)})));
    }
}

// The compute tree has no instruction that touches these textures or images, so the capabilities
// its test looks for must come from the declarations alone.
void AddTexturesAndImages(ProgramBuilder& b) {
    int binding = 0;
    // Name and binding both come from the counter, which is captured by reference, so the order of
    // the calls below sets the numbering. A call inserted in the middle renumbers those after it.
    auto texture = [&](SamplerType type, bool separate = false, int arrayLength = 1) {
        b.Properties.AddOrUpdateTexture(TextureDefinition(1, binding, arrayLength, separate,
                                                          "tex" + std::to_string(binding), type, TextureFormat::Unknown,
                                                          TextureUsageFlags::None));
        binding++;
    };
    texture(SamplerType::Texture2D);
    texture(SamplerType::Texture2D);  // shares its types with the first
    texture(SamplerType::Texture1D);
    texture(SamplerType::TextureBuffer);
    texture(SamplerType::Texture3D);
    texture(SamplerType::TextureCube | SamplerType::Array);
    texture(SamplerType::Texture2D | SamplerType::Array | SamplerType::Shadow);
    texture(SamplerType::Texture2D | SamplerType::Multisample);
    texture(SamplerType::Texture2D, true);
    texture(SamplerType::None, true);
    // Eight elements under one definition, so the counter still moves by one.
    texture(SamplerType::Texture2D, false, 8);
    // Images can start again at 0 because they are defined with 3 as first argument where textures
    // have 1, so tex0 and img0 remain distinct.
    binding = 0;
    auto image = [&](SamplerType type, TextureFormat format, TextureUsageFlags flags) {
        b.Properties.AddOrUpdateImage(
            TextureDefinition(3, binding, 1, false, "img" + std::to_string(binding), type, format, flags));
        binding++;
    };
    image(SamplerType::Texture2D, TextureFormat::R32Uint, TextureUsageFlags::ImageStore);
    // Serves two checks: the one-dimensional type needs Image1D, and the two-channel half float
    // format is one of SPIR-V's extended storage formats.
    image(SamplerType::Texture1D, TextureFormat::R16G16Float, TextureUsageFlags::None);
    // The only image without a format. It carries the store flag, and the test expects the
    // capability for writing without a format but not the one for reading.
    image(SamplerType::Texture2D, TextureFormat::Unknown,
          TextureUsageFlags::ImageStore | TextureUsageFlags::ImageCoherent);
    image(SamplerType::TextureBuffer, TextureFormat::R32Float, TextureUsageFlags::None);
    image(SamplerType::Texture2D | SamplerType::Array, TextureFormat::R11G11B10Float, TextureUsageFlags::None);
}

// gid = GlobalId.x; data[gid] = gid + int(c1[3].z) when gid < 64, else shared[gid & 63] = gid;
// a loop with continue and break, a barrier, a helper call with an output argument.
void BuildComputeProgram(ProgramBuilder& b) {
    AddBuffers(b);
    AddTexturesAndImages(b);
    // The returned ids are the first operand of later memory accesses. The lengths 16 and 64 pair
    // with the index masks 15 and 63 below, so a changed length needs a changed mask.
    const int32_t localId = b.Properties.AddLocalMemory(MemoryDefinition("local_memory", U32Array, 16));
    const int32_t sharedId = b.Properties.AddSharedMemory(MemoryDefinition("shared_memory", U32Array, 64));
    b.UseIo(StorageKind::Input, IoVariable::GlobalId);
    b.UseIo(StorageKind::Input, IoVariable::ThreadId);
    b.UseIo(StorageKind::Input, IoVariable::CtaId);

    // The order of the two AddFunction calls matters: main is function 0 and the helper function
    // 1, the number the call below uses. The reference to main stays in use after the second call,
    // so it has to remain valid when a function is added.
    StructuredFunction& main = b.AddFunction();
    // Returns S32 and takes one input and one output argument. They are numbered together:
    // argument 0 is the input, argument 1 the output.
    StructuredFunction& helper =
        b.AddFunction("pelk_helper", AggregateType::S32, {AggregateType::S32}, {AggregateType::S32});
    AstBlock* m = main.MainBlock;
    AstOperand* gid = b.Local(main, AggregateType::U32);
    AstOperand* i = b.Local(main, AggregateType::S32);
    AstOperand* in = b.Local(main, AggregateType::S32);
    AstOperand* out = b.Local(main, AggregateType::S32);
    AstOperand* result = b.Local(main, AggregateType::S32);

    b.Assign(m, gid, b.Mem(Instruction::Load, StorageKind::Input, {b.Const(15), b.Const(0)}));
    // The last constant picks the component, here y of the thread id and z of the CTA id on the
    // next line.
    AstOperation* tid = b.Mem(Instruction::Load, StorageKind::Input, {b.Const(35), b.Const(1)});
    AstOperation* cta = b.Mem(Instruction::Load, StorageKind::Input, {b.Const(6), b.Const(2)});
    b.Assign(m, i, b.Op(Instruction::Add, {tid, cta}));
    // The operands are binding 1, field 0, array element 3 and component 2.
    AstOperation* c =
        b.Mem(Instruction::Load, StorageKind::ConstantBuffer, {b.Const(1), b.Const(0), b.Const(3), b.Const(2)});
    AstOperation* ci = b.Op(Instruction::ConvertFP32ToS32, {c});
    AstBlock* ifBlock = b.Block(m, AstBlockType::If, b.Op(Instruction::CompareLessU32, {gid, b.Const(64)}));
    // The sum mixes the unsigned gid with a signed value and goes into an unsigned array. OpStore
    // needs the value to have exactly the type pointed to, so this line also exercises type
    // conversion.
    b.Add(ifBlock, b.Mem(Instruction::Store, StorageKind::StorageBuffer,
                         {b.Const(2), b.Const(0), gid, b.Op(Instruction::Add, {gid, ci})}));
    // An else block has no condition of its own; it belongs to the if block added just before it.
    AstBlock* elseBlock = b.Block(m, AstBlockType::Else, nullptr);
    // The mask keeps the index inside the 64 words: gid 70 writes word 6.
    b.Add(elseBlock, b.Mem(Instruction::Store, StorageKind::SharedMemory,
                           {b.Const(sharedId), b.Op(Instruction::BitwiseAnd, {gid, b.Const(63)}), gid}));
    // Placed after both branches, where invocations that took different sides have joined again.
    b.Add(m, b.Op(Instruction::Barrier, {}));

    b.Assign(m, i, b.Const(0));
    // Traced from i = 0, the body stores 1 and 2, skips 3, stores 4, 5 and 6, and breaks at 7. The
    // break therefore ends the loop before the condition i < 8 ever fails, and i is 7 afterwards.
    AstBlock* loop = b.Block(m, AstBlockType::DoWhile, b.Op(Instruction::CompareLess, {i, b.Const(8)}));
    // The increment comes before the continue. If it came after, i would stay at 3 and the loop
    // would not end.
    b.Assign(loop, i, b.Op(Instruction::Add, {i, b.Const(1)}));
    AstBlock* skip = b.Block(loop, AstBlockType::If, b.Op(Instruction::CompareEqual, {i, b.Const(3)}));
    b.Add(skip, b.Op(Instruction::LoopContinue, {}));
    AstBlock* leave = b.Block(loop, AstBlockType::If, b.Op(Instruction::CompareGreater, {i, b.Const(6)}));
    b.Add(leave, b.Op(Instruction::LoopBreak, {}));
    b.Add(loop, b.Mem(Instruction::Store, StorageKind::LocalMemory,
                      {b.Const(localId), b.Op(Instruction::BitwiseAnd, {i, b.Const(15)}), i}));

    // Word 5 was written with 5 by the loop, so the call below receives 5.
    b.Assign(m, in, b.Mem(Instruction::Load, StorageKind::LocalMemory, {b.Const(localId), b.Const(5)}));
    // Function index first, then the inputs, then the outputs. The variable out is passed for the
    // helper to write: with input 5 it gets 10, and the returned result is 6.
    b.Assign(m, result, b.Op(Instruction::Call, {b.Const(1), in, out}));
    // Reads both result and out, so it must be used after the call has been assigned. With 6 and
    // 10 the comparison is false and 10 is selected.
    AstOperation* select =
        b.Op(Instruction::ConditionalSelect, {b.Op(Instruction::CompareGreaterOrEqual, {result, out}), result, out});
    b.Add(m, b.Mem(Instruction::Store, StorageKind::StorageBuffer, {b.Const(3), b.Const(0), gid, select}));
    b.Add(m, b.Op(Instruction::MemoryBarrier, {}));
    // With i = 7 the product is 3.5, and the conversion to unsigned in the store below drops the
    // fraction and gives 3.
    AstOperation* f =
        b.Op(Instruction::Multiply | Instruction::FP32, {b.Op(Instruction::ConvertS32ToFP32, {i}), b.ConstF(0.5f)});
    b.Add(m, b.Mem(Instruction::Store, StorageKind::StorageBuffer,
                   {b.Const(3), b.Const(0), b.Const(0), b.Op(Instruction::ConvertFP32ToU32, {f})}));

    AstBlock* h = helper.MainBlock;
    // The output argument must be assigned before the return, since nothing after the return would
    // run.
    b.Assign(h, b.Argument(1), b.Op(Instruction::Multiply, {b.Argument(0), b.Const(2)}));
    b.Add(h, b.Op(Instruction::Return, {b.Op(Instruction::Add, {b.Argument(0), b.Const(1)})}));
}

TEST(StageModules, ComputeWithEveryDeclarationKindValidates) {
    ProgramBuilder b;
    BuildComputeProgram(b);
    std::vector<uint8_t> module = b.Generate();
    EXPECT_EQ(SpirvTest::Validate(module), "");
    const std::string dis = SpirvTest::Disassemble(module);
    // One-dimensional textures and images, and the extended image formats, need their capabilities.
    EXPECT_NE(dis.find("OpCapability Sampled1D"), std::string::npos);
    EXPECT_NE(dis.find("OpCapability Image1D"), std::string::npos);
    EXPECT_NE(dis.find("OpCapability StorageImageExtendedFormats"), std::string::npos);
    EXPECT_NE(dis.find("OpCapability StorageImageWriteWithoutFormat"), std::string::npos);
    // Guards against the capability being added merely because some image lacks a format.
    EXPECT_EQ(dis.find("OpCapability StorageImageReadWithoutFormat"), std::string::npos);
    // Neither the builder function nor the test sets a size, so this is the fixture's default.
    EXPECT_NE(LinesWith(dis, {"OpExecutionMode", "LocalSize 8 1 1"}), "");
}

TEST(StageModules, VertexShaderValidates) {
    ProgramBuilder b;
    b.Graphics(ShaderStage::Vertex, Sh::IGpuAccessor::DefaultGraphicsState());
    b.UseIo(StorageKind::Input, IoVariable::UserDefined, 0);
    b.UseIo(StorageKind::Input, IoVariable::VertexIndex);
    b.UseIo(StorageKind::Input, IoVariable::InstanceIndex);
    b.UseIo(StorageKind::Input, IoVariable::BaseVertex);
    b.UseIo(StorageKind::Output, IoVariable::Position);
    b.UseIo(StorageKind::Output, IoVariable::UserDefined, 2);
    b.UseIo(StorageKind::Output, IoVariable::Layer);
    b.UseIo(StorageKind::Output, IoVariable::ViewportIndex);
    b.UseIo(StorageKind::Output, IoVariable::ClipDistance);
    b.UseIo(StorageKind::Output, IoVariable::PointSize);
    StructuredFunction& main = b.AddFunction();
    AstBlock* m = main.MainBlock;
    for (int component = 0; component < 4; component++) {
        // One load node feeds both stores below, so the generator has to cope with a node that has
        // two users.
        AstOperation* value =
            b.Mem(Instruction::Load, StorageKind::Input, {b.Const(37), b.Const(0), b.Const(component)});
        b.Add(m, b.Mem(Instruction::Store, StorageKind::Output, {b.Const(23), b.Const(component), value}));
        b.Add(m, b.Mem(Instruction::Store, StorageKind::Output, {b.Const(37), b.Const(2), b.Const(component), value}));
    }
    AstOperation* vertex = b.Mem(Instruction::Load, StorageKind::Input, {b.Const(39)});
    AstOperation* base = b.Mem(Instruction::Load, StorageKind::Input, {b.Const(4)});
    // Layer is an integer output and takes the difference as it is: vertex index 7 with base
    // vertex 5 selects layer 2.
    b.Add(m,
          b.Mem(Instruction::Store, StorageKind::Output, {b.Const(19), b.Op(Instruction::Subtract, {vertex, base})}));
    b.Add(m, b.Mem(Instruction::Store, StorageKind::Output, {b.Const(40), b.Const(0)}));
    // Members of the output block: clip distance 3 and the point size.
    b.Add(m, b.Mem(Instruction::Store, StorageKind::Output, {b.Const(5), b.Const(3), b.ConstF(0.25f)}));
    b.Add(m, b.Mem(Instruction::Store, StorageKind::Output, {b.Const(22), b.ConstF(1.0f)}));
    std::vector<uint8_t> module = b.Generate();
    EXPECT_EQ(SpirvTest::Validate(module), "");
    const std::string dis = SpirvTest::Disassemble(module);
    // Writing the layer or viewport index outside a geometry shader needs this capability; the
    // geometry test below expects MultiViewport for its viewport index.
    EXPECT_NE(dis.find("OpCapability ShaderViewportIndexLayerEXT"), std::string::npos);
    EXPECT_NE(dis.find("OpName %"), std::string::npos);
    // No buffer is declared in this program, so the four names are those of the output block's
    // members.
    EXPECT_EQ(Count(dis, "OpMemberName"), 4);
}

TEST(StageModules, FragmentShaderValidates) {
    Sh::GpuGraphicsState state = Sh::IGpuAccessor::DefaultGraphicsState();
    state.OriginUpperLeft = true;
    // The index is the input location and the four values are its components. Locations 0, 1 and 2
    // get one interpolation kind each, which the decoration counts at the end rely on; the other
    // entries stay value-initialised.
    std::array<Sh::Translation::ImapPixelType, 32> imap{};
    imap[0] =
        Sh::Translation::ImapPixelType(Sh::Translation::PixelImap::Perspective, Sh::Translation::PixelImap::Perspective,
                                       Sh::Translation::PixelImap::Disabled, Sh::Translation::PixelImap::Disabled);
    imap[1] =
        Sh::Translation::ImapPixelType(Sh::Translation::PixelImap::Constant, Sh::Translation::PixelImap::Disabled,
                                       Sh::Translation::PixelImap::Disabled, Sh::Translation::PixelImap::Disabled);
    imap[2] =
        Sh::Translation::ImapPixelType(Sh::Translation::PixelImap::ScreenLinear, Sh::Translation::PixelImap::Disabled,
                                       Sh::Translation::PixelImap::Disabled, Sh::Translation::PixelImap::Disabled);
    ProgramBuilder b;
    // The 1, the strip topology and the 3 only fill the positions ahead of imap; this stage emits
    // no vertices.
    b.Graphics(ShaderStage::Fragment, state, 1, Sh::OutputTopology::TriangleStrip, 3, imap);
    AddBuffers(b);
    for (int location : {0, 1, 2}) {
        b.UseIo(StorageKind::Input, IoVariable::UserDefined, location);
    }
    b.UseIo(StorageKind::Input, IoVariable::FragmentCoord);
    b.UseIo(StorageKind::Input, IoVariable::FrontFacing);
    b.UseIo(StorageKind::Input, IoVariable::PrimitiveId);
    b.UseIo(StorageKind::Input, IoVariable::Layer);
    b.UseIo(StorageKind::Input, IoVariable::ViewportIndex);
    b.UseIo(StorageKind::Input, IoVariable::ClipDistance);
    b.UseIo(StorageKind::Output, IoVariable::FragmentOutputColor, 0);
    b.UseIo(StorageKind::Output, IoVariable::FragmentOutputDepth);
    StructuredFunction& main = b.AddFunction();
    AstBlock* m = main.MainBlock;
    // Location 0, component 1, one of the two components that imap marks as perspective.
    AstOperation* x = b.Mem(Instruction::Load, StorageKind::Input, {b.Const(37), b.Const(0), b.Const(1)});
    AstOperation* clip = b.Mem(Instruction::Load, StorageKind::Input, {b.Const(5), b.Const(3)});
    AstOperation* viewport = b.Mem(Instruction::Load, StorageKind::Input, {b.Const(40)});
    AstOperation* layer = b.Mem(Instruction::Load, StorageKind::Input, {b.Const(19)});
    AstOperation* primitive = b.Mem(Instruction::Load, StorageKind::Input, {b.Const(24)});
    // The three inputs are integers, so they are added as integers and converted once for the
    // float colour: 1, 2 and 5 give 8.0.
    AstOperation* sum = b.Op(Instruction::Add, {viewport, b.Op(Instruction::Add, {layer, primitive})});
    b.Add(m, b.Mem(Instruction::Store, StorageKind::Output,
                   {b.Const(10), b.Const(0), b.Const(0), b.Op(Instruction::Add | Instruction::FP32, {x, clip})}));
    b.Add(m, b.Mem(Instruction::Store, StorageKind::Output,
                   {b.Const(10), b.Const(0), b.Const(1), b.Op(Instruction::ConvertS32ToFP32, {sum})}));
    AstOperation* facing = b.Mem(Instruction::Load, StorageKind::Input, {b.Const(14)});
    // Back-facing fragments end here. The depth store comes later in the main block, so only front
    // faces reach it.
    AstBlock* discard = b.Block(m, AstBlockType::If, b.Op(Instruction::LogicalNot, {facing}));
    b.Add(discard, b.Op(Instruction::Discard, {}));
    AstOperation* z = b.Mem(Instruction::Load, StorageKind::Input, {b.Const(9), b.Const(2)});
    // Writes the fragment's own z back as depth. A shader that writes depth must declare
    // DepthReplacing, which is checked below.
    b.Add(m, b.Mem(Instruction::Store, StorageKind::Output, {b.Const(11), z}));
    std::vector<uint8_t> module = b.Generate();
    EXPECT_EQ(SpirvTest::Validate(module), "");
    const std::string dis = SpirvTest::Disassemble(module);
    EXPECT_NE(dis.find("OpCapability MultiViewport"), std::string::npos);
    EXPECT_NE(LinesWith(dis, {"OpExecutionMode", "OriginUpperLeft"}), "");
    EXPECT_NE(dis.find("DepthReplacing"), std::string::npos);
    // Vulkan requires Flat on integer fragment inputs. An exact count also catches the decoration
    // landing on the interpolated locations 0 and 2.
    EXPECT_EQ(Count(dis, "Flat"), 4) << dis;  // location 1, PrimitiveId, Layer, ViewportIndex
    // Location 2, the screen-linear entry of imap.
    EXPECT_EQ(Count(dis, "NoPerspective"), 1);
}

TEST(StageModules, GeometryShaderWritingTheViewportIndexValidates) {
    Sh::GpuGraphicsState state = Sh::IGpuAccessor::DefaultGraphicsState();
    state.Topology = Sh::InputTopology::Triangles;
    ProgramBuilder b;
    // The final 3 is the maximum vertex count and matches the three emits of the loop below.
    b.Graphics(ShaderStage::Geometry, state, 1, Sh::OutputTopology::TriangleStrip, 3);
    b.UseIo(StorageKind::Input, IoVariable::Position);
    b.UseIo(StorageKind::Input, IoVariable::UserDefined, 0);
    b.UseIo(StorageKind::Output, IoVariable::Position);
    b.UseIo(StorageKind::Output, IoVariable::ViewportIndex);
    b.UseIo(StorageKind::Output, IoVariable::UserDefined, 0);
    StructuredFunction& main = b.AddFunction();
    AstBlock* m = main.MainBlock;
    for (int vertex = 0; vertex < 3; vertex++) {
        for (int component = 0; component < 4; component++) {
            // Position is indexed by vertex and then component, while the user input further down
            // has its location ahead of the vertex.
            AstOperation* p =
                b.Mem(Instruction::Load, StorageKind::Input, {b.Const(23), b.Const(vertex), b.Const(component)});
            b.Add(m, b.Mem(Instruction::Store, StorageKind::Output, {b.Const(23), b.Const(component), p}));
            AstOperation* u = b.Mem(Instruction::Load, StorageKind::Input,
                                    {b.Const(37), b.Const(0), b.Const(vertex), b.Const(component)});
            b.Add(m, b.Mem(Instruction::Store, StorageKind::Output, {b.Const(37), b.Const(0), b.Const(component), u}));
        }
        // Set again for each vertex, because output values are undefined after an EmitVertex. For
        // the same reason all stores come before the emit.
        b.Add(m, b.Mem(Instruction::Store, StorageKind::Output, {b.Const(40), b.Const(1)}));
        b.Add(m, b.Op(Instruction::EmitVertex, {}));
    }
    // Closes the strip once its three vertices are out, giving one triangle per input triangle.
    b.Add(m, b.Op(Instruction::EndPrimitive, {}));
    std::vector<uint8_t> module = b.Generate();
    EXPECT_EQ(SpirvTest::Validate(module), "");
    const std::string dis = SpirvTest::Disassemble(module);
    EXPECT_NE(dis.find("OpCapability MultiViewport"), std::string::npos);
    EXPECT_NE(dis.find("OpName %"), std::string::npos);
    EXPECT_NE(dis.find("\"gl_in\""), std::string::npos);
}

}  // namespace
}  // namespace CodeGenTest
