/*
 * Maps an IR input or output variable to the GLSL name and type by which generated code refers to
 * it. Variables that depend on the stage, direction, location or host go to small helpers; the
 * others are looked up in a constant table. Name and type come out of the same lookup, so a caller
 * that wants only the type still passes everything that shapes the name. The functions keep no
 * state of their own, so a name can be asked for again instead of being stored.
 */
#include "shader/codegen/glsl/IoMap.h"

#include <fmt/format.h>

namespace Vesmorn::Graphics::Shader::CodeGen::Glsl::IoMap {

namespace {
using A = AggregateType;
using V = IR::IoVariable;

// Element-count flags, joined by OR with an element type in the table below: FP32 | Vec4 describes
// a vec4.
constexpr A Vec2 = A::Vector2;
constexpr A Vec3 = A::Vector3;
constexpr A Vec4 = A::Vector4;

// Indexed by component number, so the order must stay x, y, z, w.
const char* const ComponentLetters[] = {"x", "y", "z", "w"};

// The variables whose name and type depend on nothing else.
struct FixedEntry {
    V Variable;
    const char* Name;
    A Type;
};

// Each variable has one entry, though two may share a GLSL name, as ThreadKill and
// HelperInvocation do. With the Array flag the rest of the type describes one element: gl_TexCoord
// is an array of vec4.
constexpr FixedEntry FixedEntries[] = {
    {V::BackColorDiffuse, "gl_BackColor", A::FP32 | Vec4},
    {V::BackColorSpecular, "gl_BackSecondaryColor", A::FP32 | Vec4},
    {V::BaseInstance, "gl_BaseInstanceARB", A::S32},
    {V::BaseVertex, "gl_BaseVertexARB", A::S32},
    {V::ClipDistance, "gl_ClipDistance", A::FP32 | A::Array},
    {V::CtaId, "gl_WorkGroupID", A::U32 | Vec3},
    {V::DrawIndex, "gl_DrawIDARB", A::S32},
    {V::FogCoord, "gl_FogFragCoord", A::FP32},
    {V::FragmentCoord, "gl_FragCoord", A::FP32 | Vec4},
    {V::FragmentOutputDepth, "gl_FragDepth", A::FP32},
    {V::FrontColorDiffuse, "gl_FrontColor", A::FP32 | Vec4},
    {V::FrontColorSpecular, "gl_FrontSecondaryColor", A::FP32 | Vec4},
    {V::FrontFacing, "gl_FrontFacing", A::Bool},
    {V::GlobalId, "gl_GlobalInvocationID", A::U32 | Vec3},
    {V::InstanceId, "gl_InstanceID", A::S32},
    {V::InstanceIndex, "gl_InstanceIndex", A::S32},
    {V::InvocationId, "gl_InvocationID", A::S32},
    {V::Layer, "gl_Layer", A::S32},
    {V::PatchVertices, "gl_PatchVerticesIn", A::S32},
    {V::PointCoord, "gl_PointCoord", A::FP32 | Vec2},
    {V::PointSize, "gl_PointSize", A::FP32},
    {V::Position, "gl_Position", A::FP32 | Vec4},
    {V::TessellationCoord, "gl_TessCoord", A::FP32 | Vec3},
    {V::TessellationLevelInner, "gl_TessLevelInner", A::FP32 | A::Array},
    {V::TessellationLevelOuter, "gl_TessLevelOuter", A::FP32 | A::Array},
    {V::TextureCoord, "gl_TexCoord", A::FP32 | Vec4 | A::Array},
    {V::ThreadId, "gl_LocalInvocationID", A::U32 | Vec3},
    {V::ThreadKill, "gl_HelperInvocation", A::Bool},
    {V::VertexId, "gl_VertexID", A::S32},
    {V::VertexIndex, "gl_VertexIndex", A::S32},
    {V::ViewportIndex, "gl_ViewportIndex", A::S32},
    {V::ViewportMask, "gl_ViewportMask", A::S32 | A::Array},
    {V::HelperInvocation, "gl_HelperInvocation", A::Bool},
};
}  // namespace

std::pair<std::string, AggregateType> GetGlslVariable(const Translation::ShaderDefinitions& definitions,
                                                      const HostCapabilities& host, IR::IoVariable ioVariable,
                                                      std::int32_t location, std::int32_t component, bool isOutput,
                                                      bool isPerPatch) {
    // One flag decides the spelling of the masks and the invocation id alike, so for a given host
    // they all follow the same extension.
    const bool arb = host.SubgroupOperations;
    switch (ioVariable) {
    case V::FragmentOutputColor: return GetFragmentOutputColorVariableName(definitions, location);
    case V::PrimitiveId: return GetPrimitiveIdVariableName(definitions.Stage, isOutput);
    case V::SubgroupEqMask: return GetSubgroupMaskVariableName(arb, "Eq");
    case V::SubgroupGeMask: return GetSubgroupMaskVariableName(arb, "Ge");
    case V::SubgroupGtMask: return GetSubgroupMaskVariableName(arb, "Gt");
    case V::SubgroupLeMask: return GetSubgroupMaskVariableName(arb, "Le");
    case V::SubgroupLtMask: return GetSubgroupMaskVariableName(arb, "Lt");
    case V::SubgroupLaneId: return GetSubgroupInvocationIdVariableName(arb);
    case V::UserDefined: return GetUserDefinedVariableName(definitions, location, component, isOutput, isPerPatch);
    default: break;
    }
    // Reached only by variables without a case above; a table entry for one of those would never
    // be found.
    for (const FixedEntry& entry : FixedEntries) {
        if (entry.Variable == ioVariable) {
            return {entry.Name, entry.Type};
        }
    }
    // An unmapped variable does not throw here. The empty name and Invalid type are the only
    // signal, so a caller has to test for them before using the text.
    return {std::string(), A::Invalid};
}

// Both the variable and the stage must qualify. Position is per-vertex as a geometry input, for
// example, but not as a geometry output.
bool IsPerVertexBuiltIn(ShaderStage stage, IR::IoVariable ioVariable, bool isOutput) {
    switch (ioVariable) {
    case V::ClipDistance:
    case V::Layer:
    case V::PointCoord:
    case V::PointSize:
    case V::Position:
    case V::ViewportIndex:
    case V::ViewportMask: break;
    default: return false;
    }
    // Tessellation control sees arrays of vertices in both directions, whereas tessellation
    // evaluation and geometry read arrays but write one vertex at a time.
    if (isOutput) {
        return stage == ShaderStage::TessellationControl;
    }
    return stage == ShaderStage::TessellationControl || stage == ShaderStage::TessellationEvaluation ||
           stage == ShaderStage::Geometry;
}

std::pair<std::string, AggregateType>
GetFragmentOutputColorVariableName(const Translation::ShaderDefinitions& definitions, std::int32_t location) {
    // A negative location asks for the name without a number, and the type is then that of
    // location 0. Location 2 gives "out_attr2" with its own type.
    if (location < 0) {
        return {"out_attr", definitions.GetFragmentOutputColorType(0)};
    }
    return {fmt::format("out_attr{}", location), definitions.GetFragmentOutputColorType(location)};
}

std::pair<std::string, AggregateType> GetPrimitiveIdVariableName(ShaderStage stage, bool isOutput) {
    // Geometry shaders have separate built-ins for the incoming and outgoing id; the "In" form
    // exists for their input only.
    const bool geometryInput = stage == ShaderStage::Geometry && !isOutput;
    return {geometryInput ? "gl_PrimitiveIDIn" : "gl_PrimitiveID", A::S32};
}

std::pair<std::string, AggregateType> GetSubgroupMaskVariableName(bool arb, const char* cc) {
    // The ARB mask is a 64-bit integer, unpacked to two words, while the KHR mask is a uvec4. The
    // returned type has to follow the form chosen. With cc "Ge" the built-ins are
    // gl_SubGroupGeMaskARB and gl_SubgroupGeMask.
    if (arb) {
        return {fmt::format("unpackUint2x32(gl_SubGroup{}MaskARB)", cc), A::U32 | Vec2};
    }
    return {fmt::format("gl_Subgroup{}Mask", cc), A::U32 | Vec4};
}

std::pair<std::string, AggregateType> GetSubgroupInvocationIdVariableName(bool arb) {
    return {arb ? "gl_SubGroupInvocationARB" : "gl_SubgroupInvocationID", A::U32};
}

std::pair<std::string, AggregateType> GetUserDefinedVariableName(const Translation::ShaderDefinitions& definitions,
                                                                 std::int32_t location, std::int32_t component,
                                                                 bool isOutput, bool isPerPatch) {
    // isPerPatch is tested first, so per-patch inputs and outputs share one prefix and isOutput
    // then affects only the type and the feedback test.
    const char* prefix = isPerPatch ? "patch_attr_" : (isOutput ? "out_attr" : "in_attr");
    if (location < 0) {
        return {prefix, definitions.GetUserDefinedType(0, isOutput)};
    }
    std::string name = fmt::format("{}{}", prefix, location);
    // A component that transform feedback captures alone gets a name of its own: output location
    // 3, component 2 becomes "out_attr3_z". Otherwise the whole location is "out_attr3". The type
    // is looked up by location alone, so the suffix does not change it.
    if (definitions.HasTransformFeedbackOutputs(isOutput) &&
        definitions.GetTransformFeedbackOutputComponents(location, component) == 1) {
        name += '_';
        // The mask keeps the table index within 0 to 3 whatever component is passed.
        name += ComponentLetters[component & 3];
    }
    return {std::move(name), definitions.GetUserDefinedType(location, isOutput)};
}

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Glsl::IoMap
