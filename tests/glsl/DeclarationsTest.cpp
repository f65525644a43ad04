// What stands before the functions: header lines, stage layouts, resources, attributes and
// helper sources.

#include <sstream>

#include <gtest/gtest.h>

#include "GlslFixture.h"
#include "support/GlslTools.h"

namespace GlslTest {
namespace {

using A = AggregateType;
using I = Instruction;
using Sh::SamplerType;
using Sh::TextureFormat;
using Sh::StructuredIr::BufferDefinition;
using Sh::StructuredIr::BufferLayout;
using Sh::StructuredIr::IoDefinition;
using Sh::StructuredIr::MemoryDefinition;
using Sh::StructuredIr::StructureField;
using Sh::StructuredIr::StructureType;
using Sh::StructuredIr::TextureDefinition;
using Sh::Translation::TargetApi;

// Builds small programs with ProgramBuilder, generates their GLSL and checks the text that stands
// around the functions. The table tests go through ExpectLines, which gives each case a fresh
// builder, lets the case change stage, host or definitions, and then searches the generated text
// with HasLine. A match covers the whole line, so indentation, spaces and the semicolon count, but
// not where the line stands. The first test compares the complete text instead, which also fixes
// order and blank lines, and the subgroup test compiles its result as well.
bool HasLine(const std::string& text, const std::string& line) {
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (l == line) {
            return true;
        }
    }
    return false;
}

// One row of a table test. Setup changes a builder that already has its function; Present and
// Absent hold whole lines without the newline. An empty list checks nothing, so a row may test
// presence or absence alone.
struct LineCase {
    const char* Name;
    std::function<void(ProgramBuilder&)> Setup;
    std::vector<std::string> Present;
    std::vector<std::string> Absent;
};

// The EXPECT checks don't stop at a failure, so one run reports the wrong lines of all cases, each
// with the case name and the full text.
void ExpectLines(const std::vector<LineCase>& cases) {
    for (const LineCase& c : cases) {
        // A builder made inside the loop keeps one case's host flags, stage and definitions from
        // reaching the next case.
        ProgramBuilder b;
        b.AddFunction();
        // Setup has to run before Generate, since the text is produced once from the state the
        // builder holds at that point.
        c.Setup(b);
        const std::string text = b.Generate();
        for (const std::string& line : c.Present) {
            EXPECT_TRUE(HasLine(text, line)) << c.Name << ": no line \"" << line << "\" in\n" << text;
        }
        for (const std::string& line : c.Absent) {
            EXPECT_FALSE(HasLine(text, line)) << c.Name << ": line \"" << line << "\" in\n" << text;
        }
    }
}

// The ARB line and the KHR lines are alternatives for a program without subgroup calls:
// Host.SubgroupOperations selects the ARB one, and clearing it selects basic, ballot and shuffle
// of KHR. The relative shuffle line is expected only where a down shuffle is used.
const std::string ArbBallot = "#extension GL_ARB_shader_ballot : enable";
const std::string KhrBasic = "#extension GL_KHR_shader_subgroup_basic : enable";
const std::string KhrBallot = "#extension GL_KHR_shader_subgroup_ballot : enable";
const std::string KhrShuffle = "#extension GL_KHR_shader_subgroup_shuffle : enable";
const std::string KhrRelative = "#extension GL_KHR_shader_subgroup_shuffle_relative : enable";

TEST(GlslDeclarations, AComputeProgramStartsWithItsHeaderAndLayout) {
    ProgramBuilder b;
    // The sizes cover both ways a number is printed in the layout: 1024 becomes 0x400, while 1
    // stays decimal.
    b.Compute(1024, 1, 1);
    b.AddFunction();
    // An exact comparison, so a new extension, a moved line or an additional blank line in the
    // header fails here and the expected text must change with it.
    EXPECT_EQ(b.Generate(), "#version 460 core\n"
                            "#extension GL_ARB_gpu_shader_int64 : enable\n"
                            "#extension GL_ARB_shader_ballot : enable\n"
                            "#extension GL_ARB_shader_group_vote : enable\n"
                            "#extension GL_EXT_shader_image_load_formatted : enable\n"
                            "#extension GL_EXT_texture_shadow_lod : enable\n"
                            "#extension GL_ARB_compute_shader : enable\n"
                            "#extension GL_NV_viewport_array2 : enable\n"
                            "#pragma optionNV(fastmath off)\n"
                            "\n"
                            "const int undef = 0;\n"
                            "\n"
                            "layout (local_size_x = 0x400, local_size_y = 1, local_size_z = 1) in;\n"
                            "\n"
                            "\n"
                            "void main()\n"
                            "{\n"
                            "}\n");
}

TEST(GlslDeclarations, HeaderLinesFollowTheHostAndTheStage) {
    using S = ShaderStage;
    // The states start from the accessor's defaults and change only the fields under test. They
    // live outside the table because several rows capture them by reference; ExpectLines runs the
    // rows before they go out of scope.
    Sh::GpuGraphicsState clockwise = Sh::IGpuAccessor::DefaultGraphicsState();
    clockwise.TessClockwise = true;
    clockwise.TessPatchType = Sh::TessPatchType::Triangles;
    clockwise.TessSpacing = Sh::TessSpacing::FractionalOddSpacing;
    Sh::GpuGraphicsState fragment = Sh::IGpuAccessor::DefaultGraphicsState();
    fragment.EarlyFragmentTests = true;
    fragment.OriginUpperLeft = true;
    std::vector<Sh::Translation::TransformFeedbackOutput> feedback(128);
    // Entry 28 is the one that puts feedback qualifiers on the gl_PerVertex block. The expected
    // line shows the order of the values: offset 16, stride 32, buffer 1.
    feedback[28] = {true, 16, 32, 1};
    std::vector<Sh::Translation::TransformFeedbackOutput> noPosition(128);
    // Entry 32 is enabled while entry 28 stays off, so feedback is in use but gl_Position must not
    // be declared for it.
    noPosition[32] = {true, 0, 16, 0};
    ExpectLines({
        {"OpenGL bindings",
         [](ProgramBuilder& b) { b.Api = TargetApi::OpenGL; },
         {"#version 450 core"},
         {"#version 460 core"}},
        {"ARB subgroups", [](ProgramBuilder&) {}, {ArbBallot}, {KhrBasic, KhrBallot, KhrShuffle}},
        {"KHR subgroups",
         [](ProgramBuilder& b) { b.Host.SubgroupOperations = false; },
         {KhrBasic, KhrBallot, KhrShuffle},
         {ArbBallot}},
        {"clockwise, OpenGL",
         [&](ProgramBuilder& b) {
             // The same clockwise state prints cw here and ccw in the Vulkan row below. Vulkan's
             // default tessellation domain has its origin at the upper left and OpenGL's at the
             // lower left, which reverses the winding.
             b.Graphics(S::TessellationEvaluation, clockwise);
             b.Api = TargetApi::OpenGL;
         },
         {"layout (triangles, fractional_odd_spacing, cw) in;"},
         {}},
        {"clockwise, Vulkan",
         [&](ProgramBuilder& b) { b.Graphics(S::TessellationEvaluation, clockwise); },
         {"layout (triangles, fractional_odd_spacing, ccw) in;"},
         {}},
        {"tessellation control",
         [](ProgramBuilder& b) { b.Graphics(S::TessellationControl); },
         {"layout (vertices = 3) out;"},
         {}},
        {"passthrough",
         [](ProgramBuilder& b) { b.Graphics(S::Geometry, Sh::IGpuAccessor::DefaultGraphicsState(), true); },
         {"#extension GL_NV_geometry_shader_passthrough : enable", "layout (invocations = 1, triangles) in;",
          "layout (passthrough) in gl_PerVertex", "    float gl_ClipDistance[];", "};"},
         {"layout (triangle_strip, max_vertices = 3) out;"}},
        {"passthrough without the host's",
         [](ProgramBuilder& b) {
             // The program still asks for passthrough, but a host without it must get an ordinary
             // geometry layout with an output primitive and max_vertices, and no passthrough
             // block.
             b.Graphics(S::Geometry, Sh::IGpuAccessor::DefaultGraphicsState(), true);
             b.Host.GeometryPassthrough = false;
         },
         {"layout (triangle_strip, max_vertices = 3) out;"},
         {"layout (passthrough) in gl_PerVertex"}},
        {"geometry",
         [](ProgramBuilder& b) { b.Graphics(S::Geometry); },
         {"layout (triangle_strip, max_vertices = 3) out;"},
         {}},
        {"no interlock",
         [](ProgramBuilder& b) {
             // Graphics selects the stage and the host flag is cleared after it. Both the ARB and
             // the INTEL extension must then be missing; the next row leaves the flag alone and
             // expects the ARB line.
             b.Graphics(S::Fragment);
             b.Host.FragmentInterlock = false;
         },
         {},
         {"#extension GL_ARB_fragment_shader_interlock : enable",
          "#extension GL_INTEL_fragment_shader_ordering : enable"}},
        {"fragment layouts",
         [&](ProgramBuilder& b) { b.Graphics(S::Fragment, fragment); },
         {"#extension GL_ARB_fragment_shader_interlock : enable", "layout (early_fragment_tests) in;",
          "layout (origin_upper_left) in vec4 gl_FragCoord;"},
         {}},
        {"feedback position",
         [&](ProgramBuilder& b) {
             // The feedback qualifiers belong on the block, so gl_Position inside it is expected
             // as a plain member.
             b.Graphics(S::Vertex, Sh::IGpuAccessor::DefaultGraphicsState(), false, {}, feedback);
         },
         {"layout (xfb_buffer = 1, xfb_offset = 16, xfb_stride = 32) out gl_PerVertex", "    vec4 gl_Position;"},
         {}},
        {"feedback without the position",
         [&](ProgramBuilder& b) {
             b.Graphics(S::Vertex, Sh::IGpuAccessor::DefaultGraphicsState(), false, {}, noPosition);
         },
         {},
         {"    vec4 gl_Position;"}},
        {"helpers by mask",
         [](ProgramBuilder& b) { b.Program->HelperFunctionsMask = 0x4 | 0x400; },
         {"int Helper_MultiplyHighS32(int x, int y)", "float Helper_SwizzleAdd(float x, float y, int mask)",
          "    int lutIdx = (mask >> (int(gl_SubGroupInvocationARB & 3u) * 2)) & 3;"},
         {"uint Helper_MultiplyHighU32(uint x, uint y)"}},
        {"KHR helper",
         [](ProgramBuilder& b) {
             // Bit 0x400 alone selects Helper_SwizzleAdd, whose text depends on the subgroup
             // flavour: the KHR built-in replaces gl_SubGroupInvocationARB. The expected
             // expression takes two mask bits per invocation of a group of four; for invocation 6,
             // 6 & 3 is 2, the shift is 4, and bits 4 and 5 are used.
             b.Program->HelperFunctionsMask = 0x400;
             b.Host.SubgroupOperations = false;
         },
         {"    int lutIdx = (mask >> (int(gl_SubgroupInvocationID & 3u) * 2)) & 3;"},
         {}},
    });
}

// The ARB ballot extension does not bring the KHR calls the table prints in both forms.
TEST(GlslDeclarations, KhrSubgroupCallsGetTheirExtensions) {
    // Present lists the extensions one instruction needs whichever subgroup flavour the host has,
    // so the same list is checked for both values of the flag below.
    struct Case {
        const char* Name;
        I Inst;
        std::vector<std::string> Present;
    };
    const Case cases[] = {
        {"barrier", I::SubgroupBarrier, {KhrBasic}},
        {"xor shuffle", I::ShuffleXor, {KhrBasic, KhrShuffle}},
        {"down shuffle", I::ShuffleDown, {KhrBasic, KhrRelative}},
    };
    // With arb true the header takes the ARB ballot path, where the KHR extensions have to come
    // from the instruction itself; with false some of them are already in the header.
    for (const bool arb : {true, false}) {
        for (const Case& c : cases) {
            ProgramBuilder b;
            b.Compute(8, 1, 1);
            b.Host.SubgroupOperations = arb;
            StructuredFunction& f = b.AddFunction("main", A::Void, {});
            // A barrier has no result and stands as a statement of its own. The shuffles return a
            // value, so they are assigned to a local, which makes the call part of a complete
            // statement.
            if (c.Inst == I::SubgroupBarrier) {
                b.Add(f.MainBlock, b.Op(c.Inst, {}));
            } else {
                AstOperand* x = b.Local(f, A::U32);
                b.Assign(f.MainBlock, x, b.Op(c.Inst, {b.Const(7), b.Const(1)}));
            }
            const std::string text = b.Generate();
            for (const std::string& line : c.Present) {
                EXPECT_TRUE(HasLine(text, line)) << c.Name << "\n" << text;
            }
            // Finding the lines doesn't prove that the set of extensions is complete. The compiler
            // rejects a KHR call whose extension is not enabled, so this step catches what the
            // list does not name.
            const CompileResult compiled = Compile(text, "comp");
            EXPECT_TRUE(compiled.Ok) << c.Name << (arb ? " (ARB)" : " (KHR)") << "\n" << compiled.Log << Numbered(text);
        }
    }
}

TEST(GlslDeclarations, ResourcesAreDeclaredWithTheirBindings) {
    for (const TargetApi api : {TargetApi::Vulkan, TargetApi::OpenGL}) {
        ProgramBuilder b;
        b.Api = api;
        // Reduced precision is switched on together with OpenGL, so the two passes cover the
        // constant buffer member both with precise and without it. A change to this pairing must
        // also change the expected data line below.
        b.Host.ReducedPrecision = api == TargetApi::OpenGL;
        b.AddFunction();
        auto& p = b.Properties;
        // The block gets the name with a leading underscore and the instance the plain name, as in
        // _cp_c1 and cp_c1. The numbers after the name are set 0 and binding 1.
        p.AddOrUpdateConstantBuffer(
            BufferDefinition("cp_c1", 0, 1, BufferLayout::Std140,
                             StructureType({StructureField(A::FP32 | A::Vector4 | A::Array, "data", 4096)})));
        // Array length 0 stands for an array without a size and prints as data[]; the constant
        // buffer's 4096 prints as data[4096].
        p.AddOrUpdateStorageBuffer(BufferDefinition(
            "cp_s0", 2, 3, BufferLayout::Std430,
            StructureType({StructureField(A::U32 | A::Array, "data", 0), StructureField(A::S32, "count")})));
        // Memory lengths are expected in decimal, even 4096, unlike the texture array length of
        // 300 further down, which is expected in hexadecimal.
        p.AddLocalMemory(MemoryDefinition("local_memory", A::S32 | A::Array, 128));
        p.AddSharedMemory(MemoryDefinition("shared_memory", A::S32 | A::Array, 4096));
        // The textures and images run through the array lengths: 0 gives empty brackets, 1 gives
        // none, 4 gives [4] and 300 gives [0x12C].
        p.AddOrUpdateTexture(TextureDefinition(1, 4, 0, false, "cp_tex", SamplerType::Texture2D, TextureFormat::Unknown,
                                               Sh::TextureUsageFlags::None));
        // The true argument marks a texture separate from its sampler, so the type is
        // texture2DArray rather than a combined sampler2DArray.
        p.AddOrUpdateTexture(TextureDefinition(1, 5, 4, true, "cp_sep", SamplerType::Texture2D | SamplerType::Array,
                                               TextureFormat::Unknown, Sh::TextureUsageFlags::None));
        p.AddOrUpdateTexture(TextureDefinition(1, 6, 300, false, "cp_shadow",
                                               SamplerType::Texture2D | SamplerType::Array | SamplerType::Shadow,
                                               TextureFormat::Unknown, Sh::TextureUsageFlags::None));
        // The format decides two parts of the line: the r32ui qualifier and the u in front of
        // image2D. The coherent flag adds its own keyword.
        p.AddOrUpdateImage(TextureDefinition(1, 7, 1, false, "cp_img", SamplerType::Texture2D, TextureFormat::R32Uint,
                                             Sh::TextureUsageFlags::ImageCoherent));
        // An unknown format leaves the qualifier out and falls back to the floating-point image
        // type.
        p.AddOrUpdateImage(TextureDefinition(1, 8, 1, false, "cp_any", SamplerType::Texture3D, TextureFormat::Unknown,
                                             Sh::TextureUsageFlags::None));
        const std::string text = b.Generate();
        const bool vulkan = api == TargetApi::Vulkan;
        // OpenGL GLSL has no descriptor sets, so its form drops the set and keeps the binding. In
        // the Vulkan form the set comes before the binding for buffers and after it for textures
        // and images.
        const std::vector<std::string> lines = {
            vulkan ? "layout (set = 0, binding = 1, std140) uniform _cp_c1"
                   : "layout (binding = 1, std140) uniform _cp_c1",
            vulkan ? "    precise vec4 data[4096];" : "    vec4 data[4096];",
            "} cp_c1;",
            vulkan ? "layout (set = 2, binding = 3, std430) buffer _cp_s0"
                   : "layout (binding = 3, std430) buffer _cp_s0",
            "    uint data[];",
            "    int count;",
            "int local_memory[128];",
            "shared int shared_memory[4096];",
            vulkan ? "layout (binding = 4, set = 1) uniform sampler2D cp_tex[];"
                   : "layout (binding = 4) uniform sampler2D cp_tex[];",
            vulkan ? "layout (binding = 5, set = 1) uniform texture2DArray cp_sep[4];"
                   : "layout (binding = 5) uniform texture2DArray cp_sep[4];",
            vulkan ? "layout (binding = 6, set = 1) uniform sampler2DArrayShadow cp_shadow[0x12C];"
                   : "layout (binding = 6) uniform sampler2DArrayShadow cp_shadow[0x12C];",
            vulkan ? "layout (binding = 7, set = 1, r32ui) uniform coherent uimage2D cp_img;"
                   : "layout (binding = 7, r32ui) uniform coherent uimage2D cp_img;",
            vulkan ? "layout (binding = 8, set = 1) uniform image3D cp_any;"
                   : "layout (binding = 8) uniform image3D cp_any;",
        };
        for (const std::string& line : lines) {
            EXPECT_TRUE(HasLine(text, line)) << "no line \"" << line << "\" in\n" << text;
        }
    }
}

TEST(GlslDeclarations, UserAttributesAreDeclaredPerLocation) {
    using S = ShaderStage;
    using Sh::Translation::ImapPixelType;
    using Sh::Translation::PixelImap;
    // Registers attributes as used by the program. The cases without indexed access get their
    // declarations from these entries, so a case that leaves one out gets no line for it.
    const auto uses = [](ProgramBuilder& b, std::initializer_list<IoDefinition> definitions) {
        for (const IoDefinition& d : definitions) {
            b.Program->IoDefinitions.Add(d);
        }
    };
    const IoDefinition in3(StorageKind::Input, IoVariable::UserDefined, 3);
    const IoDefinition in1(StorageKind::Input, IoVariable::UserDefined, 1);
    const IoDefinition out0(StorageKind::Output, IoVariable::UserDefined, 0);
    const IoDefinition out1(StorageKind::Output, IoVariable::UserDefined, 1);
    // Value initialization leaves the other components at zero. One component is enough to qualify
    // the whole vec4: Y of attribute 1 makes it flat, X of attribute 3 makes it noperspective.
    std::array<ImapPixelType, 32> imap{};
    imap[1].Y = PixelImap::Constant;
    imap[3].X = PixelImap::ScreenLinear;
    Sh::GpuGraphicsState dual = Sh::IGpuAccessor::DefaultGraphicsState();
    dual.DualSourceBlend = true;
    ExpectLines({
        {"sorted inputs",
         [&](ProgramBuilder& b) {
             b.Graphics(S::Vertex);
             uses(b, {in3, in1});
         },
         {"layout (location = 1) in vec4 in_attr1;", "layout (location = 3) in vec4 in_attr3;"},
         {}},
        {"interpolation",
         [&](ProgramBuilder& b) {
             b.Graphics(S::Fragment, Sh::IGpuAccessor::DefaultGraphicsState(), false, imap);
             uses(b, {in1, in3});
         },
         {"layout (location = 1) flat in vec4 in_attr1;", "layout (location = 3) noperspective in vec4 in_attr3;"},
         {}},
        {"tessellation control arrays",
         [&](ProgramBuilder& b) {
             // Both sides of tessellation control are per vertex, so input and output each carry
             // an unsized outer array.
             b.Graphics(S::TessellationControl);
             uses(b, {in1, out0});
         },
         {"layout (location = 1) in vec4 in_attr1[];", "layout (location = 0) out vec4 out_attr0[];"},
         {}},
        {"indexed geometry inputs",
         [&](ProgramBuilder& b) {
             b.Graphics(S::Geometry);
             // Indexed access needs one array over all attributes, since separate variables can't
             // be selected by a run-time index. The outer dimension is the vertex, the inner one
             // the 16 attributes. Attribute 1 is still registered to show that it gets no
             // declaration of its own.
             b.Definitions->InputsIndexed = true;
             uses(b, {in1});
         },
         {"layout (location = 0) in vec4 in_attr[][16];"},
         {"layout (location = 1) in vec4 in_attr1[];"}},
        {"indexed tessellation evaluation inputs",
         [&](ProgramBuilder& b) {
             b.Graphics(S::TessellationEvaluation);
             b.Definitions->InputsIndexed = true;
         },
         {"layout (location = 0) in vec4 in_attr[][16];"},
         {}},
        {"indexed vertex outputs",
         [&](ProgramBuilder& b) {
             b.Graphics(S::Vertex);
             // Vertex outputs have no per-vertex dimension, so the indexed form has just the 16
             // attributes.
             b.Definitions->OutputsIndexed = true;
         },
         {"layout (location = 0) out vec4 out_attr[16];"},
         {}},
        {"dual source",
         [&](ProgramBuilder& b) {
             b.Graphics(S::Fragment, dual);
             // Both colors must share location 0 and differ in index, as dual source blending
             // requires. Color 1 is added first, and its number still ends up as the index and in
             // the name.
             uses(b, {IoDefinition(StorageKind::Output, IoVariable::FragmentOutputColor, 1),
                      IoDefinition(StorageKind::Output, IoVariable::FragmentOutputColor, 0)});
         },
         {"layout (location = 0, index = 0) out vec4 out_attr0;",
          "layout (location = 0, index = 1) out vec4 out_attr1;"},
         {"layout (location = 1) out vec4 out_attr1;"}},
        {"invariant position output",
         [&](ProgramBuilder& b) {
             b.Graphics(S::Vertex);
             b.Host.ReducedPrecision = true;
             // Two outputs are registered to show that invariant goes to location 0 alone and not
             // to every output when precision is reduced.
             uses(b, {out0, out1});
         },
         {"layout (location = 0) invariant out vec4 out_attr0;", "layout (location = 1) out vec4 out_attr1;"},
         {}},
        {"per-patch remap",
         [&](ProgramBuilder& b) {
             b.Graphics(S::TessellationEvaluation);
             // The map sends patch attribute 2 to location 5. The layout uses the mapped number
             // while the name keeps the original one, giving location = 5 with patch_attr_2.
             b.Usage.PerPatchLocations = std::map<int32_t, int32_t>{{2, 5}};
             uses(b, {IoDefinition(StorageKind::InputPerPatch, IoVariable::UserDefined, 2)});
         },
         {"layout (location = 5) patch in vec4 patch_attr_2;"},
         {}},
    });
}

}  // namespace
}  // namespace GlslTest
