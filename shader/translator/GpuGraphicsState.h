/*
 * Plain data bundle of fixed-function settings, passed by value through
 * IGpuAccessor::QueryGraphicsState. Its member initialisers are not the values used for a caller
 * that supplies no state: IGpuAccessor::DefaultGraphicsState overrides several, such as Points to
 * Triangles and PointSize 0 to 1.
 */
#pragma once
// Fixed-function state the caller supplies for one shader.
#include <array>

#include "shader/translator/AlphaTestOp.h"
#include "shader/translator/AttributeType.h"
#include "shader/translator/Topology.h"

namespace Vesmorn::Graphics::Shader {

struct GpuGraphicsState {
    bool EarlyFragmentTests = false;
    InputTopology Topology = InputTopology::Points;
    bool TessClockwise = false;
    // The type is qualified because the field has the same name and hides it inside the struct.
    Shader::TessPatchType TessPatchType = Shader::TessPatchType::Isolines;
    Shader::TessSpacing TessSpacing = Shader::TessSpacing::EqualSpacing;
    bool AlphaToCoverage = false;
    bool AlphaToCoverageDither = false;
    bool ViewportTransformOff = false;
    bool ReservedA = false;
    bool ReservedB = false;
    float PointSize = 0.0f;
    AlphaTestOp AlphaTest = AlphaTestOp::Always;
    float AlphaTestReference = 0.0f;
    // The empty braces zero-initialise every element.
    std::array<AttributeType, 32> AttributeTypes{};
    bool DrawParametersInConstantBuffer = false;
    std::array<AttributeType, 8> FragmentOutputTypes{};
    bool DualSourceBlend = false;
    bool YNegate = false;
    bool OriginUpperLeft = false;
    bool HalvePrimitiveId = false;
};

}  // namespace Vesmorn::Graphics::Shader
