// Tessellation and geometry stages, execution modes and helper-function bits: the stages the
// front end does not ask for yet still give valid modules.

#include <gtest/gtest.h>

#include "CodeGenFixture.h"
#include "support/SpirvTools.h"

namespace CodeGenTest {
namespace {

// Describes small shader programs through ProgramBuilder, turns them into SPIR-V and searches the
// disassembly for the modes and decorations that the stage settings should cause. A test first
// picks the stage and graphics state, then declares inputs and outputs, then adds a body that uses
// them. ValidDisassembly generates once and gives the same bytes to the validator and the
// disassembler; its check does not stop the test, so later text checks still report. The invalid
// topology test calls Generate itself, because it expects an exception instead of a module.
std::string ValidDisassembly(ProgramBuilder& b) {
    std::vector<uint8_t> module = b.Generate();
    EXPECT_EQ(SpirvTest::Validate(module), "");
    return SpirvTest::Disassemble(module);
}

TEST(PipelineStages, TessellationControlArraysOutputsByOutputVertex) {
    ProgramBuilder b;
    b.Graphics(ShaderStage::TessellationControl, Sh::IGpuAccessor::DefaultGraphicsState(), 4);
    b.UseIo(StorageKind::Input, IoVariable::Position);
    b.UseIo(StorageKind::Input, IoVariable::InvocationId);
    b.UseIo(StorageKind::Output, IoVariable::Position);
    b.UseIo(StorageKind::Output, IoVariable::UserDefined, 1);
    b.UseIo(StorageKind::OutputPerPatch, IoVariable::TessellationLevelOuter);
    b.UseIo(StorageKind::OutputPerPatch, IoVariable::UserDefined, 0);
    StructuredFunction& main = b.AddFunction();
    AstBlock* m = main.MainBlock;
    AstOperation* id = b.Mem(Instruction::Load, StorageKind::Input, {b.Const(18)});
    AstOperation* x = b.Mem(Instruction::Load, StorageKind::Input, {b.Const(23), id, b.Const(0)});
    // Per-vertex outputs are arrays over the output patch, so the invocation id stands between the
    // variable and the component.
    b.Add(m, b.Mem(Instruction::Store, StorageKind::Output, {b.Const(23), id, b.Const(0), x}));
    // A user-defined output puts its location first: location 1, then the vertex id, then
    // component 2.
    b.Add(m, b.Mem(Instruction::Store, StorageKind::Output, {b.Const(37), b.Const(1), id, b.Const(2), x}));
    // Per-patch outputs have no vertex index; the variable or location is followed directly by the
    // element to write.
    b.Add(m, b.Mem(Instruction::Store, StorageKind::OutputPerPatch, {b.Const(33), b.Const(1), b.ConstF(2.0f)}));
    b.Add(m, b.Mem(Instruction::Store, StorageKind::OutputPerPatch, {b.Const(37), b.Const(0), b.Const(3), x}));
    const std::string dis = ValidDisassembly(b);
    EXPECT_NE(LinesWith(dis, {"OpExecutionMode", "OutputVertices 4"}), "");
    // One for the outer tessellation levels and one for per-patch location 0. A higher count would
    // mean a per-vertex variable was decorated too.
    EXPECT_EQ(Count(dis, " Patch"), 2) << dis;
}

TEST(PipelineStages, TessellationEvaluationModesFollowTheGraphicsState) {
    Sh::GpuGraphicsState state = Sh::IGpuAccessor::DefaultGraphicsState();
    state.TessPatchType = Sh::TessPatchType::Quads;
    state.TessSpacing = Sh::TessSpacing::FractionalOddSpacing;
    state.TessClockwise = true;  // inverted for Vulkan
    ProgramBuilder b;
    b.Graphics(ShaderStage::TessellationEvaluation, state);
    b.UseIo(StorageKind::Input, IoVariable::TessellationCoord);
    b.UseIo(StorageKind::Input, IoVariable::Position);
    b.UseIo(StorageKind::Output, IoVariable::Position);
    StructuredFunction& main = b.AddFunction();
    AstOperation* u = b.Mem(Instruction::Load, StorageKind::Input, {b.Const(31), b.Const(0)});
    // The position input is still arrayed here: vertex 2, component 1. The store below has no
    // vertex index, since this stage writes a single vertex.
    AstOperation* p = b.Mem(Instruction::Load, StorageKind::Input, {b.Const(23), b.Const(2), b.Const(1)});
    b.Add(main.MainBlock, b.Mem(Instruction::Store, StorageKind::Output,
                                {b.Const(23), b.Const(1), b.Op(Instruction::Multiply | Instruction::FP32, {u, p})}));
    const std::string dis = ValidDisassembly(b);
    EXPECT_NE(dis.find(" Quads"), std::string::npos);
    EXPECT_NE(dis.find(" SpacingFractionalOdd"), std::string::npos);
    // Either vertex order gives a valid module, so only this text check notices a lost inversion.
    EXPECT_NE(dis.find(" VertexOrderCcw"), std::string::npos);
}

TEST(PipelineStages, PassthroughGeometryDecoratesTheInputs) {
    Sh::GpuGraphicsState state = Sh::IGpuAccessor::DefaultGraphicsState();
    state.Topology = Sh::InputTopology::Triangles;
    ProgramBuilder b;
    b.Graphics(ShaderStage::Geometry, state, 1, Sh::OutputTopology::TriangleStrip, 3, {}, true);
    b.Usage.PassthroughAttributes = 1;
    b.UseIo(StorageKind::Input, IoVariable::UserDefined, 0);
    b.UseIo(StorageKind::Output, IoVariable::Layer);
    StructuredFunction& main = b.AddFunction();
    // There is no EmitVertex, because a passthrough geometry shader does not emit vertices itself.
    b.Add(main.MainBlock, b.Mem(Instruction::Store, StorageKind::Output, {b.Const(19), b.Const(0)}));
    const std::string dis = ValidDisassembly(b);
    EXPECT_NE(dis.find("OpCapability GeometryShaderPassthroughNV"), std::string::npos);
    // Four members of gl_in, and the user input twice (arrayed and in the passthrough mask).
    EXPECT_EQ(Count(dis, " PassthroughNV\n"), 6) << dis;
    // The leading space and the plural keep OutputTriangleStrip from matching.
    EXPECT_NE(LinesWith(dis, {"OpExecutionMode", " Triangles"}), "");
}

TEST(PipelineStages, GeometryWithAnInvalidInputTopologyFails) {
    Sh::GpuGraphicsState state = Sh::IGpuAccessor::DefaultGraphicsState();
    state.Topology = static_cast<Sh::InputTopology>(7);
    ProgramBuilder b;
    b.Graphics(ShaderStage::Geometry, state);
    b.AddFunction();
    // The message is compared as well as the type, hence the try block. Without the failure line,
    // a Generate that returned normally would pass the test.
    try {
        b.Generate();
        ADD_FAILURE() << "generated";
    } catch (const Sh::TranslatorException& e) {
        EXPECT_EQ(e.Message(), "Invalid input topology \"7\".");
    }
}

TEST(PipelineStages, HelperBitsAddTheLaneInputAndTheInterlockMode) {
    ProgramBuilder b;
    b.Graphics(ShaderStage::Fragment, Sh::IGpuAccessor::DefaultGraphicsState());
    // No input is declared in this test, so the lane id found below can only come from the helper
    // mask.
    b.Program->HelperFunctionsMask =
        Sh::StructuredIr::HelperFunctionsMask::SwizzleAdd | Sh::StructuredIr::HelperFunctionsMask::FSI;
    StructuredFunction& main = b.AddFunction();
    b.Add(main.MainBlock, b.Op(Instruction::FSIBegin, {}));
    b.Add(main.MainBlock, b.Op(Instruction::FSIEnd, {}));
    const std::string dis = ValidDisassembly(b);
    EXPECT_NE(dis.find("BuiltIn SubgroupLocalInvocationId"), std::string::npos);
    EXPECT_NE(dis.find("PixelInterlockOrderedEXT"), std::string::npos);
    EXPECT_NE(dis.find("OpBeginInvocationInterlockEXT"), std::string::npos);
}

}  // namespace
}  // namespace CodeGenTest
