/*
 * Turns the translator's enum values into byte sizes, component types and GLSL keywords, and
 * defines two members of the binding pair and program info types. The attribute and sampler
 * helpers mask off flag bits, switch on the base value that remains and throw on one they do not
 * handle. The format, topology and tessellation helpers fall back to a default instead, so a bad
 * value there passes without an error. Formats and input topologies are looked up in tables
 * indexed by the enum's number, so table and enum must change together. No function here keeps
 * state, so calls may come in any order.
 */
#include <fmt/format.h>

#include "shader/translator/AggregateType.h"
#include "shader/translator/AttributeType.h"
#include "shader/translator/SamplerType.h"
#include "shader/translator/SetBindingPair.h"
#include "shader/translator/ShaderProgramInfo.h"
#include "shader/translator/TextureFormat.h"
#include "shader/translator/Topology.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader {

namespace AggregateTypeExtensions {
// Multiplies the element size by the vector width, so Vector3 | FP64 gives 8 * 3 = 24. The Array
// bit is in neither mask and is ignored: an array type yields the size of one element, and the
// caller must multiply by the length. Bool counts as 4 bytes, and Invalid or Void gives 0 at any
// width.
int GetSizeInBytes(AggregateType type) {
    int elementSize = 0;
    switch (type & AggregateType::ElementTypeMask) {
    case AggregateType::Bool:
    case AggregateType::FP32:
    case AggregateType::S32:
    case AggregateType::U32: elementSize = 4; break;
    case AggregateType::FP64: elementSize = 8; break;
    default: break;
    }
    switch (type & AggregateType::ElementCountMask) {
    case AggregateType::Vector2: return elementSize * 2;
    case AggregateType::Vector3: return elementSize * 3;
    case AggregateType::Vector4: return elementSize * 4;
    default: return elementSize;
    }
}
}  // namespace AggregateTypeExtensions

namespace AttributeTypeExtensions {
namespace {
// Keeps the low six bits, which drops the packing flags 64 and 128: 128 + 3 becomes 3, Sscaled.
constexpr auto BaseMask = static_cast<AttributeType>(0x3F);
[[noreturn]] void ThrowInvalid(AttributeType type) {
    ThrowArgument(fmt::format("Invalid attribute type \"{}\".", type));
}
}  // namespace

// Takes only the three unscaled base types; Sscaled and Uscaled throw here, so attributes that may
// be scaled must go through AsAggregate.
AggregateType Aggregate(AttributeType type) {
    switch (type & BaseMask) {
    case AttributeType::Float: return AggregateType::FP32;
    case AttributeType::Sint: return AggregateType::S32;
    case AttributeType::Uint: return AggregateType::U32;
    default: ThrowInvalid(type);
    }
}

// Accepts the scaled types too. With scaledAsFloat they read as FP32; without it they keep their
// integer type, S32 or U32, and the conversion to float is left to whoever uses the value.
AggregateType AsAggregate(AttributeType type, bool scaledAsFloat) {
    switch (type & BaseMask) {
    case AttributeType::Float: return AggregateType::FP32;
    case AttributeType::Sint: return AggregateType::S32;
    case AttributeType::Uint: return AggregateType::U32;
    case AttributeType::Sscaled: return scaledAsFloat ? AggregateType::FP32 : AggregateType::S32;
    case AttributeType::Uscaled: return scaledAsFloat ? AggregateType::FP32 : AggregateType::U32;
    default: ThrowInvalid(type);
    }
}
}  // namespace AttributeTypeExtensions

namespace SamplerTypeExtensions {
namespace {
[[noreturn]] void ThrowInvalidSampler(SamplerType type) {
    ThrowArgument(fmt::format("Invalid sampler type \"{}\".", type));
}

// The order of the suffixes is fixed by GLSL, which spells sampler2DMSArray and
// sampler2DArrayShadow. Texture2D with Array and Shadow thus becomes "sampler2D" + "Array" +
// "Shadow". A null shadow argument drops that suffix for the type families that have no shadow
// form.
void AppendFlags(std::string& name, SamplerType type, const char* ms, const char* array, const char* shadow) {
    if (HasFlag(type, SamplerType::Multisample)) name += ms;
    if (HasFlag(type, SamplerType::Array)) name += array;
    if (shadow != nullptr && HasFlag(type, SamplerType::Shadow)) name += shadow;
}
}  // namespace

// Counts the coordinates of the base type only: an array layer is not included, so a 2D array
// still gives 2. A cube gives 3 because it is addressed by a direction vector.
int Dimensions(SamplerType type) {
    switch (type & SamplerType::Mask) {
    case SamplerType::Texture1D:
    case SamplerType::TextureBuffer: return 1;
    case SamplerType::Texture2D: return 2;
    case SamplerType::Texture3D:
    case SamplerType::TextureCube: return 3;
    default: ThrowInvalidSampler(type);
    }
}

// Builds a compact tag rather than a GLSL keyword: Texture2D with Array and Shadow gives "2das".
// None throws.
std::string ShortTypeName(SamplerType type) {
    std::string name;
    switch (type & SamplerType::Mask) {
    case SamplerType::Texture1D: name = "1d"; break;
    case SamplerType::TextureBuffer: name = "b"; break;
    case SamplerType::Texture2D: name = "2d"; break;
    case SamplerType::Texture3D: name = "3d"; break;
    case SamplerType::TextureCube: name = "cube"; break;
    default: ThrowInvalidSampler(type);
    }
    AppendFlags(name, type, "ms", "a", "s");
    return name;
}

// Unlike its siblings this accepts None, which names a separate sampler with no texture:
// "sampler", or "samplerShadow" with the Shadow flag.
std::string GlslSamplerTypeName(SamplerType type) {
    std::string name;
    switch (type & SamplerType::Mask) {
    case SamplerType::None: name = "sampler"; break;
    case SamplerType::Texture1D: name = "sampler1D"; break;
    case SamplerType::TextureBuffer: name = "samplerBuffer"; break;
    case SamplerType::Texture2D: name = "sampler2D"; break;
    case SamplerType::Texture3D: name = "sampler3D"; break;
    case SamplerType::TextureCube: name = "samplerCube"; break;
    default: ThrowInvalidSampler(type);
    }
    AppendFlags(name, type, "MS", "Array", "Shadow");
    return name;
}

// Names the texture half of a separate texture and sampler pair. The Shadow flag is ignored, since
// in GLSL the comparison belongs to the sampler type.
std::string GlslTextureTypeName(SamplerType type) {
    std::string name;
    switch (type & SamplerType::Mask) {
    case SamplerType::Texture1D: name = "texture1D"; break;
    case SamplerType::TextureBuffer: name = "textureBuffer"; break;
    case SamplerType::Texture2D: name = "texture2D"; break;
    case SamplerType::Texture3D: name = "texture3D"; break;
    case SamplerType::TextureCube: name = "textureCube"; break;
    default: ThrowArgument(fmt::format("Invalid texture type \"{}\".", type));
    }
    AppendFlags(name, type, "MS", "Array", nullptr);
    return name;
}

// The component prefix goes on last, in front of the finished name: Texture2D with Array and U32
// gives "uimage2DArray". The comparison is against the whole value, so pass a scalar type as
// GetComponentType returns it; a vector of U32 would get no prefix and read as a float image.
std::string GetGlslImageTypeName(SamplerType type, AggregateType componentType) {
    std::string name;
    switch (type & SamplerType::Mask) {
    case SamplerType::Texture1D: name = "image1D"; break;
    case SamplerType::TextureBuffer: name = "imageBuffer"; break;
    case SamplerType::Texture2D: name = "image2D"; break;
    case SamplerType::Texture3D: name = "image3D"; break;
    case SamplerType::TextureCube: name = "imageCube"; break;
    default: ThrowInvalidSampler(type);
    }
    AppendFlags(name, type, "MS", "Array", nullptr);
    if (componentType == AggregateType::S32) return "i" + name;
    if (componentType == AggregateType::U32) return "u" + name;
    return name;
}
}  // namespace SamplerTypeExtensions

namespace TextureFormatExtensions {
namespace {
struct FormatInfo {
    std::string_view Glsl;
    AggregateType Component;
};
// Indexed by the numeric value of TextureFormat, so entries must stay in enum order with no gaps.
// A format added to the enum needs its row at the same position.
constexpr FormatInfo Formats[] = {
    {"", AggregateType::FP32},                // Unknown
    {"r8", AggregateType::FP32},              // R8Unorm
    {"r8_snorm", AggregateType::FP32},        // R8Snorm
    {"r8ui", AggregateType::U32},             // R8Uint
    {"r8i", AggregateType::S32},              // R8Sint
    {"r16f", AggregateType::FP32},            // R16Float
    {"r16", AggregateType::FP32},             // R16Unorm
    {"r16_snorm", AggregateType::FP32},       // R16Snorm
    {"r16ui", AggregateType::U32},            // R16Uint
    {"r16i", AggregateType::S32},             // R16Sint
    {"r32f", AggregateType::FP32},            // R32Float
    {"r32ui", AggregateType::U32},            // R32Uint
    {"r32i", AggregateType::S32},             // R32Sint
    {"rg8", AggregateType::FP32},             // R8G8Unorm
    {"rg8_snorm", AggregateType::FP32},       // R8G8Snorm
    {"rg8ui", AggregateType::U32},            // R8G8Uint
    {"rg8i", AggregateType::S32},             // R8G8Sint
    {"rg16f", AggregateType::FP32},           // R16G16Float
    {"rg16", AggregateType::FP32},            // R16G16Unorm
    {"rg16_snorm", AggregateType::FP32},      // R16G16Snorm
    {"rg16ui", AggregateType::U32},           // R16G16Uint
    {"rg16i", AggregateType::S32},            // R16G16Sint
    {"rg32f", AggregateType::FP32},           // R32G32Float
    {"rg32ui", AggregateType::U32},           // R32G32Uint
    {"rg32i", AggregateType::S32},            // R32G32Sint
    {"rgba8", AggregateType::FP32},           // R8G8B8A8Unorm
    {"rgba8_snorm", AggregateType::FP32},     // R8G8B8A8Snorm
    {"rgba8ui", AggregateType::U32},          // R8G8B8A8Uint
    {"rgba8i", AggregateType::S32},           // R8G8B8A8Sint
    {"rgba16f", AggregateType::FP32},         // R16G16B16A16Float
    {"rgba16", AggregateType::FP32},          // R16G16B16A16Unorm
    {"rgba16_snorm", AggregateType::FP32},    // R16G16B16A16Snorm
    {"rgba16ui", AggregateType::U32},         // R16G16B16A16Uint
    {"rgba16i", AggregateType::S32},          // R16G16B16A16Sint
    {"rgba32f", AggregateType::FP32},         // R32G32B32A32Float
    {"rgba32ui", AggregateType::U32},         // R32G32B32A32Uint
    {"rgba32i", AggregateType::S32},          // R32G32B32A32Sint
    {"rgb10_a2", AggregateType::FP32},        // R10G10B10A2Unorm
    {"rgb10_a2ui", AggregateType::U32},       // R10G10B10A2Uint
    {"r11f_g11f_b10f", AggregateType::FP32},  // R11G11B10Float
};
}  // namespace

// The unsigned cast lets one comparison reject everything outside the table, including negative
// values; those give an empty view.
std::string_view ToGlslFormat(TextureFormat format) {
    auto i = static_cast<std::uint32_t>(format);
    return i < std::size(Formats) ? Formats[i].Glsl : std::string_view();
}

// A format outside the table counts as FP32, the same component as Unknown.
AggregateType GetComponentType(TextureFormat format) {
    auto i = static_cast<std::uint32_t>(format);
    return i < std::size(Formats) ? Formats[i].Component : AggregateType::FP32;
}
}  // namespace TextureFormatExtensions

namespace InputTopologyExtensions {
namespace {
struct TopologyInfo {
    std::string_view Glsl;
    int Vertices;
    int VerticesNoAdjacency;
};
// Indexed by InputTopology. The last column leaves out adjacent vertices: triangles_adjacency
// supplies 6 vertices, of which 3 form the triangle itself.
constexpr TopologyInfo Topologies[] = {
    {"points", 1, 1}, {"lines", 2, 2}, {"lines_adjacency", 4, 2}, {"triangles", 3, 3}, {"triangles_adjacency", 6, 3},
};
// An out-of-range topology is treated as points, so the reference returned is valid for every
// input.
const TopologyInfo& Info(InputTopology topology) {
    auto i = static_cast<std::size_t>(topology);
    return i < std::size(Topologies) ? Topologies[i] : Topologies[0];
}
}  // namespace

std::string_view GlslString(InputTopology topology) { return Info(topology).Glsl; }
int InputVertexCount(InputTopology topology) { return Info(topology).Vertices; }
int InputVertexCountNoAdjacency(InputTopology topology) { return Info(topology).VerticesNoAdjacency; }
}  // namespace InputTopologyExtensions

namespace OutputTopologyExtensions {
// PointList and any unlisted value both come out as points.
std::string_view GlslString(OutputTopology topology) {
    switch (topology) {
    case OutputTopology::LineStrip: return "line_strip";
    case OutputTopology::TriangleStrip: return "triangle_strip";
    default: return "points";
    }
}
}  // namespace OutputTopologyExtensions

namespace TessPatchTypeExtensions {
// Triangles has no case of its own and shares the default with unknown values.
std::string_view Glsl(TessPatchType type) {
    switch (type) {
    case TessPatchType::Isolines: return "isolines";
    case TessPatchType::Quads: return "quads";
    default: return "triangles";
    }
}
}  // namespace TessPatchTypeExtensions

namespace TessSpacingExtensions {
std::string_view Glsl(TessSpacing spacing) {
    switch (spacing) {
    case TessSpacing::FractionalEvenSpacing: return "fractional_even_spacing";
    case TessSpacing::FractionalOddSpacing: return "fractional_odd_spacing";
    default: return "equal_spacing";
    }
}
}  // namespace TessSpacingExtensions

// Doubled braces are fmt's escape for literal ones, so set 1, binding 2 prints as "SetBindingPair
// { SetIndex = 1, Binding = 2 }".
std::string SetBindingPair::ToString() const {
    return fmt::format("SetBindingPair {{ SetIndex = {}, Binding = {} }}", SetIndex, Binding);
}

// The output topology itself is not stored, only the vertices per primitive derived from it: 2 for
// a line strip, 3 for a triangle strip, 1 for anything else. This happens for every stage, so the
// number means something only for geometry shaders. The descriptor lists are taken by value and
// moved into place.
ShaderProgramInfo::ShaderProgramInfo(std::vector<BufferDescriptor> cBuffers, std::vector<BufferDescriptor> sBuffers,
                                     std::vector<TextureDescriptor> textures, std::vector<TextureDescriptor> images,
                                     ShaderStage stage, OutputTopology geometryOutputTopology,
                                     std::int32_t geometryMaxOutputVertices, std::int32_t threadsPerInputPrimitive,
                                     bool usesFragCoord, bool usesInstanceId, bool usesDrawParameters, bool usesRtLayer,
                                     std::uint8_t clipDistancesWritten, std::int32_t fragmentOutputMap)
    : cBuffers_(std::move(cBuffers)), sBuffers_(std::move(sBuffers)), textures_(std::move(textures)),
      images_(std::move(images)), stage_(stage),
      geometryVerticesPerPrimitive_(geometryOutputTopology == OutputTopology::LineStrip       ? 2
                                    : geometryOutputTopology == OutputTopology::TriangleStrip ? 3
                                                                                              : 1),
      geometryMaxOutputVertices_(geometryMaxOutputVertices), threadsPerInputPrimitive_(threadsPerInputPrimitive),
      usesFragCoord_(usesFragCoord), usesInstanceId_(usesInstanceId), usesDrawParameters_(usesDrawParameters),
      usesRtLayer_(usesRtLayer), clipDistancesWritten_(clipDistancesWritten), fragmentOutputMap_(fragmentOutputMap) {}

}  // namespace Vesmorn::Graphics::Shader
