#include "shader/translator/AggregateType.h"
#include "shader/translator/AlphaTestOp.h"
#include "shader/translator/AttributeType.h"
#include "shader/translator/SamplerType.h"
#include "shader/translator/ShaderStage.h"
#include "shader/translator/TextureFormat.h"
#include "shader/translator/TextureUsageFlags.h"
#include "shader/translator/Topology.h"

// Member tables (the first of equal values prints).

VESMORN_DEFINE_ENUM_INFO(Vesmorn::Graphics::Shader::AggregateType, {{0, "Invalid"},
                                                                    {1, "Void"},
                                                                    {2, "Bool"},
                                                                    {3, "FP32"},
                                                                    {4, "FP64"},
                                                                    {5, "S32"},
                                                                    {6, "U32"},
                                                                    {0, "Scalar"},
                                                                    {0x100, "Vector2"},
                                                                    {0x200, "Vector3"},
                                                                    {0x300, "Vector4"},
                                                                    {0x400, "Array"},
                                                                    {0xFF, "ElementTypeMask"},
                                                                    {8, "ElementCountShift"},
                                                                    {0x300, "ElementCountMask"}})

VESMORN_DEFINE_ENUM_INFO(Vesmorn::Graphics::Shader::AttributeType, {{0, "Float"},
                                                                    {1, "Sint"},
                                                                    {2, "Uint"},
                                                                    {3, "Sscaled"},
                                                                    {4, "Uscaled"},
                                                                    {64, "Packed"},
                                                                    {128, "PackedRgb10A2Signed"},
                                                                    {192, "AnyPacked"}})

VESMORN_DEFINE_ENUM_INFO(Vesmorn::Graphics::Shader::SamplerType, {{0, "None"},
                                                                  {1, "Texture1D"},
                                                                  {2, "TextureBuffer"},
                                                                  {3, "Texture2D"},
                                                                  {4, "Texture3D"},
                                                                  {5, "TextureCube"},
                                                                  {0xFF, "Mask"},
                                                                  {0x100, "Array"},
                                                                  {0x200, "Multisample"},
                                                                  {0x400, "Shadow"}})

VESMORN_DEFINE_ENUM_INFO(Vesmorn::Graphics::Shader::TextureFormat, {{0, "Unknown"},
                                                                    {1, "R8Unorm"},
                                                                    {2, "R8Snorm"},
                                                                    {3, "R8Uint"},
                                                                    {4, "R8Sint"},
                                                                    {5, "R16Float"},
                                                                    {6, "R16Unorm"},
                                                                    {7, "R16Snorm"},
                                                                    {8, "R16Uint"},
                                                                    {9, "R16Sint"},
                                                                    {10, "R32Float"},
                                                                    {11, "R32Uint"},
                                                                    {12, "R32Sint"},
                                                                    {13, "R8G8Unorm"},
                                                                    {14, "R8G8Snorm"},
                                                                    {15, "R8G8Uint"},
                                                                    {16, "R8G8Sint"},
                                                                    {17, "R16G16Float"},
                                                                    {18, "R16G16Unorm"},
                                                                    {19, "R16G16Snorm"},
                                                                    {20, "R16G16Uint"},
                                                                    {21, "R16G16Sint"},
                                                                    {22, "R32G32Float"},
                                                                    {23, "R32G32Uint"},
                                                                    {24, "R32G32Sint"},
                                                                    {25, "R8G8B8A8Unorm"},
                                                                    {26, "R8G8B8A8Snorm"},
                                                                    {27, "R8G8B8A8Uint"},
                                                                    {28, "R8G8B8A8Sint"},
                                                                    {29, "R16G16B16A16Float"},
                                                                    {30, "R16G16B16A16Unorm"},
                                                                    {31, "R16G16B16A16Snorm"},
                                                                    {32, "R16G16B16A16Uint"},
                                                                    {33, "R16G16B16A16Sint"},
                                                                    {34, "R32G32B32A32Float"},
                                                                    {35, "R32G32B32A32Uint"},
                                                                    {36, "R32G32B32A32Sint"},
                                                                    {37, "R10G10B10A2Unorm"},
                                                                    {38, "R10G10B10A2Uint"},
                                                                    {39, "R11G11B10Float"}})

VESMORN_DEFINE_ENUM_INFO(
    Vesmorn::Graphics::Shader::InputTopology,
    {{0, "Points"}, {1, "Lines"}, {2, "LinesAdjacency"}, {3, "Triangles"}, {4, "TrianglesAdjacency"}})

VESMORN_DEFINE_ENUM_INFO(Vesmorn::Graphics::Shader::OutputTopology,
                         {{1, "PointList"}, {6, "LineStrip"}, {7, "TriangleStrip"}})

VESMORN_DEFINE_ENUM_INFO(Vesmorn::Graphics::Shader::TessPatchType, {{0, "Isolines"}, {1, "Triangles"}, {2, "Quads"}})

VESMORN_DEFINE_ENUM_INFO(Vesmorn::Graphics::Shader::TessSpacing,
                         {{0, "EqualSpacing"}, {1, "FractionalEvenSpacing"}, {2, "FractionalOddSpacing"}})

VESMORN_DEFINE_ENUM_INFO(Vesmorn::Graphics::Shader::AlphaTestOp, {{1, "Never"},
                                                                  {2, "Less"},
                                                                  {3, "Equal"},
                                                                  {4, "LessEqual"},
                                                                  {5, "Greater"},
                                                                  {6, "NotEqual"},
                                                                  {7, "GreaterEqual"},
                                                                  {8, "Always"}})

VESMORN_DEFINE_ENUM_INFO(Vesmorn::Graphics::Shader::ShaderStage, {{0, "Compute"},
                                                                  {1, "Vertex"},
                                                                  {2, "TessellationControl"},
                                                                  {3, "TessellationEvaluation"},
                                                                  {4, "Geometry"},
                                                                  {5, "Fragment"},
                                                                  {6, "Count"}})

VESMORN_DEFINE_ENUM_INFO(
    Vesmorn::Graphics::Shader::TextureUsageFlags,
    {{0, "None"}, {1, "ResScaleUnsupported"}, {2, "NeedsScaleValue"}, {4, "ImageStore"}, {8, "ImageCoherent"}})
