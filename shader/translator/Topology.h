#pragma once
// Primitive topologies and tessellation settings, with their GLSL words.
#include <cstdint>
#include <string_view>

#include "shader/translator/EnumText.h"

namespace Vesmorn::Graphics::Shader {

enum class InputTopology : std::uint8_t {
    Points = 0,
    Lines = 1,
    LinesAdjacency = 2,
    Triangles = 3,
    TrianglesAdjacency = 4,
};

enum class OutputTopology : std::int32_t {
    PointList = 1,
    LineStrip = 6,
    TriangleStrip = 7,
};

enum class TessPatchType : std::int32_t {
    Isolines = 0,
    Triangles = 1,
    Quads = 2,
};

enum class TessSpacing : std::int32_t {
    EqualSpacing = 0,
    FractionalEvenSpacing = 1,
    FractionalOddSpacing = 2,
};

namespace InputTopologyExtensions {
// "points", "lines", "lines_adjacency", "triangles", "triangles_adjacency";
// values above 4 give "points".
std::string_view GlslString(InputTopology topology);
// 1, 2, 4, 3, 6 (values above 4: 1).
int InputVertexCount(InputTopology topology);
// 1, 2, 2, 3, 3 (values above 4: 1).
int InputVertexCountNoAdjacency(InputTopology topology);
}  // namespace InputTopologyExtensions

namespace OutputTopologyExtensions {
// "points", "line_strip", "triangle_strip"; anything else "points".
std::string_view GlslString(OutputTopology topology);
}  // namespace OutputTopologyExtensions

namespace TessPatchTypeExtensions {
// "isolines", "quads", anything else "triangles".
std::string_view Glsl(TessPatchType type);
}  // namespace TessPatchTypeExtensions

namespace TessSpacingExtensions {
// "fractional_even_spacing", "fractional_odd_spacing", anything else "equal_spacing".
std::string_view Glsl(TessSpacing spacing);
}  // namespace TessSpacingExtensions

}  // namespace Vesmorn::Graphics::Shader

VESMORN_DECLARE_ENUM_INFO(Vesmorn::Graphics::Shader::InputTopology, false)
VESMORN_DECLARE_ENUM_INFO(Vesmorn::Graphics::Shader::OutputTopology, false)
VESMORN_DECLARE_ENUM_INFO(Vesmorn::Graphics::Shader::TessPatchType, false)
VESMORN_DECLARE_ENUM_INFO(Vesmorn::Graphics::Shader::TessSpacing, false)
