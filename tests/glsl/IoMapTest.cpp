// The GLSL variables of IR inputs and outputs.

#include <gtest/gtest.h>

#include "GlslFixture.h"
#include "shader/codegen/glsl/IoMap.h"

namespace GlslTest {
namespace {

using A = AggregateType;
using V = IoVariable;

// One lookup and the pair it must return. Stage and Feedback are written into the shader
// definitions and Arb into the host settings, Variable through PerPatch are the remaining
// arguments of GetGlslVariable, and Text and Type are compared with the returned name and type.
struct MapCase {
    const char* Name;
    ShaderStage Stage;
    // Copied to Host.SubgroupOperations. True expects the ARB spelling, such as
    // gl_SubGroupInvocationARB, and false the KHR one, gl_SubgroupInvocationID.
    bool Arb;
    bool Feedback;  // transform feedback of single components
    V Variable;
    // -1 stands for the whole attribute array, as needed for access by index: the expected name
    // then has no number, out_attr instead of out_attr1.
    int32_t Location;
    // Shows in the name when Feedback is set: location 2, component 1 gives out_attr2_y with it
    // and out_attr2 without.
    int32_t Component;
    bool IsOutput;
    bool PerPatch;
    const char* Text;
    // For a user output split into components this is still the type of the whole attribute: the
    // row for out_attr2_y expects vec4, not a scalar.
    A Type;
};

TEST(GlslIoMap, VariablesMapToBuiltInsAndAttributes) {
    const A vec4 = A::FP32 | A::Vector4;
    // PrimitiveId appears three times because its name depends on stage and direction:
    // gl_PrimitiveIDIn as a geometry input, gl_PrimitiveID as a geometry output or fragment input.
    // The ARB mask is a 64-bit value unpacked into two words, hence Vector2, while the KHR mask
    // has four. The last two rows fix the answer for a variable without a GLSL name, even one
    // outside the enumeration: an empty name with A::Invalid, not an exception.
    const MapCase cases[] = {
        {"position", ShaderStage::Vertex, false, false, V::Position, 0, 0, true, false, "gl_Position", vec4},
        {"clip distance", ShaderStage::Vertex, false, false, V::ClipDistance, 0, 0, true, false, "gl_ClipDistance",
         A::FP32 | A::Array},
        {"work group", ShaderStage::Compute, false, false, V::CtaId, 0, 0, false, false, "gl_WorkGroupID",
         A::U32 | A::Vector3},
        {"front facing", ShaderStage::Fragment, false, false, V::FrontFacing, 0, 0, false, false, "gl_FrontFacing",
         A::Bool},
        {"primitive id in geometry", ShaderStage::Geometry, false, false, V::PrimitiveId, 0, 0, false, false,
         "gl_PrimitiveIDIn", A::S32},
        {"primitive id out of geometry", ShaderStage::Geometry, false, false, V::PrimitiveId, 0, 0, true, false,
         "gl_PrimitiveID", A::S32},
        {"primitive id in fragment", ShaderStage::Fragment, false, false, V::PrimitiveId, 0, 0, false, false,
         "gl_PrimitiveID", A::S32},
        {"lt mask arb", ShaderStage::Compute, true, false, V::SubgroupLtMask, 0, 0, false, false,
         "unpackUint2x32(gl_SubGroupLtMaskARB)", A::U32 | A::Vector2},
        {"lt mask khr", ShaderStage::Compute, false, false, V::SubgroupLtMask, 0, 0, false, false, "gl_SubgroupLtMask",
         A::U32 | A::Vector4},
        {"eq mask khr", ShaderStage::Compute, false, false, V::SubgroupEqMask, 0, 0, false, false, "gl_SubgroupEqMask",
         A::U32 | A::Vector4},
        {"lane arb", ShaderStage::Compute, true, false, V::SubgroupLaneId, 0, 0, false, false,
         "gl_SubGroupInvocationARB", A::U32},
        {"lane khr", ShaderStage::Compute, false, false, V::SubgroupLaneId, 0, 0, false, false,
         "gl_SubgroupInvocationID", A::U32},
        {"fragment colour", ShaderStage::Fragment, false, false, V::FragmentOutputColor, 1, 0, true, false, "out_attr1",
         vec4},
        {"indexed fragment colour", ShaderStage::Fragment, false, false, V::FragmentOutputColor, -1, 0, true, false,
         "out_attr", vec4},
        {"user output", ShaderStage::Vertex, false, false, V::UserDefined, 2, 1, true, false, "out_attr2", vec4},
        {"user output component", ShaderStage::Vertex, false, true, V::UserDefined, 2, 1, true, false, "out_attr2_y",
         vec4},
        {"user input", ShaderStage::Fragment, false, false, V::UserDefined, 4, 0, false, false, "in_attr4", vec4},
        {"indexed user input", ShaderStage::Fragment, false, false, V::UserDefined, -1, 0, false, false, "in_attr",
         vec4},
        {"per-patch input", ShaderStage::TessellationEvaluation, false, false, V::UserDefined, 3, 0, false, true,
         "patch_attr_3", vec4},
        {"per-patch output", ShaderStage::TessellationControl, false, false, V::UserDefined, 3, 0, true, true,
         "patch_attr_3", vec4},
        {"invalid", ShaderStage::Vertex, false, false, V::Invalid, 0, 0, false, false, "", A::Invalid},
        {"past the enumeration", ShaderStage::Vertex, false, false, static_cast<V>(99), 0, 0, false, false, "",
         A::Invalid},
    };
    for (const MapCase& c : cases) {
        ProgramBuilder b;
        // Graphics replaces the whole Definitions object, so it has to run before the feedback
        // flag is set on it. Compute rows go through it too, which is enough here because the
        // lookup takes the stage from the definitions.
        b.Graphics(c.Stage);
        b.Definitions->TransformFeedbackEnabled = c.Feedback;
        b.Host.SubgroupOperations = c.Arb;
        const auto [name, type] = Glsl::IoMap::GetGlslVariable(*b.Definitions, b.Host, c.Variable, c.Location,
                                                               c.Component, c.IsOutput, c.PerPatch);
        EXPECT_EQ(name, c.Text) << c.Name;
        EXPECT_EQ(type, c.Type) << c.Name;
    }
}

TEST(GlslIoMap, PerVertexBuiltInsAreThoseOfTheArrayedStages) {
    struct Case {
        ShaderStage Stage;
        V Variable;
        bool IsOutput;
        bool PerVertex;
    };
    // Position in a geometry shader is the clearest pair: inputs arrive as gl_in[], one element
    // per vertex of the primitive, but outputs are written for one vertex at a time. Tessellation
    // control has arrays on both sides, tessellation evaluation on its input side. UserDefined and
    // PrimitiveId expect false even in arrayed stages, since neither is a member of the gl_in or
    // gl_out blocks.
    const Case cases[] = {
        {ShaderStage::Geometry, V::Position, false, true},
        {ShaderStage::Geometry, V::Position, true, false},
        {ShaderStage::Vertex, V::Position, false, false},
        {ShaderStage::Vertex, V::Position, true, false},
        {ShaderStage::TessellationControl, V::PointSize, true, true},
        {ShaderStage::TessellationControl, V::ClipDistance, false, true},
        {ShaderStage::TessellationEvaluation, V::Layer, false, true},
        {ShaderStage::TessellationEvaluation, V::ViewportMask, true, false},
        {ShaderStage::TessellationControl, V::UserDefined, false, false},
        {ShaderStage::Geometry, V::PrimitiveId, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Glsl::IoMap::IsPerVertexBuiltIn(c.Stage, c.Variable, c.IsOutput), c.PerVertex)
            << Sh::EnumToString(c.Stage) << " " << Sh::EnumToString(c.Variable) << (c.IsOutput ? " out" : " in");
    }
}

}  // namespace
}  // namespace GlslTest
