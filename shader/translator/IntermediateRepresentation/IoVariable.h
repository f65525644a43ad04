/*
 * Gives each shader input and output a fixed number, with zero kept for Invalid so that a
 * zero-initialized value names no real variable.
 */
#pragma once
#include <cstdint>

#include "shader/translator/EnumText.h"

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

// Shader input and output variables (built-ins and user attributes).
enum class IoVariable : std::int32_t {
    Invalid = 0,
    BackColorDiffuse = 1,
    BackColorSpecular = 2,
    BaseInstance = 3,
    BaseVertex = 4,
    ClipDistance = 5,
    CtaId = 6,
    DrawIndex = 7,
    FogCoord = 8,
    FragmentCoord = 9,
    FragmentOutputColor = 10,
    FragmentOutputDepth = 11,
    FrontColorDiffuse = 12,
    FrontColorSpecular = 13,
    FrontFacing = 14,
    GlobalId = 15,
    InstanceId = 16,
    InstanceIndex = 17,
    InvocationId = 18,
    Layer = 19,
    PatchVertices = 20,
    PointCoord = 21,
    PointSize = 22,
    Position = 23,
    PrimitiveId = 24,
    SubgroupEqMask = 25,
    SubgroupGeMask = 26,
    SubgroupGtMask = 27,
    SubgroupLaneId = 28,
    SubgroupLeMask = 29,
    SubgroupLtMask = 30,
    TessellationCoord = 31,
    TessellationLevelInner = 32,
    TessellationLevelOuter = 33,
    TextureCoord = 34,
    ThreadId = 35,
    ThreadKill = 36,
    // One entry stands for all user attributes, so this value alone cannot tell one attribute from
    // another.
    UserDefined = 37,
    VertexId = 38,
    VertexIndex = 39,
    ViewportIndex = 40,
    ViewportMask = 41,
    // Stands outside the alphabetical order the named variables above follow; at the end it leaves
    // their numbers unchanged.
    HelperInvocation = 42,
};

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation

VESMORN_DECLARE_ENUM_INFO(Vesmorn::Graphics::Shader::IntermediateRepresentation::IoVariable, false)
