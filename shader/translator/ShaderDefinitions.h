#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shader/translator/AggregateType.h"
#include "shader/translator/GpuGraphicsState.h"
#include "shader/translator/IntermediateRepresentation/IoVariable.h"
#include "shader/translator/ShaderHeader.h"
#include "shader/translator/ShaderStage.h"
#include "shader/translator/Topology.h"

namespace Vesmorn::Graphics::Shader::Translation {

// An output component that transform feedback captures.
struct TransformFeedbackVariable {
    IntermediateRepresentation::IoVariable IoVariable = IntermediateRepresentation::IoVariable::Invalid;
    int32_t Location = 0;
    int32_t Component = 0;

    // variable | location << 8 | component << 16
    uint32_t Hash() const;
    // "{variable}.{location}.{component}"
    std::string ToString() const;

    friend constexpr bool operator==(const TransformFeedbackVariable&, const TransformFeedbackVariable&) = default;
    friend constexpr auto operator<=>(const TransformFeedbackVariable&, const TransformFeedbackVariable&) = default;
};

// Where transform feedback writes one 4-byte output word.
struct TransformFeedbackOutput {
    bool Valid = false;
    int32_t Offset = 0;
    int32_t Stride = 0;
    int32_t Buffer = 0;
};

// The stage facts of one shader, built once before decoding; only the two indexing flags change
// afterwards (the decoder sets them).
class ShaderDefinitions {
public:
    // A compute shader of the given workgroup size; every other fact keeps its default.
    ShaderDefinitions(ShaderStage stage, int32_t localSizeX, int32_t localSizeY, int32_t localSizeZ);

    // A graphics shader. A passthrough geometry shader takes its output topology and vertex count
    // from the graphics state's input topology; passthrough is ignored for other stages.
    ShaderDefinitions(ShaderStage stage, bool passthrough, int32_t threadsPerInputPrimitive,
                      Shader::OutputTopology outputTopology, int32_t maxOutputVertices,
                      const GpuGraphicsState& graphicsState, const std::array<ImapPixelType, 32>& imapTypes,
                      int32_t omapTargets, bool omapSampleMask, bool omapDepth, bool scaledAsFloat,
                      uint32_t transformFeedbackVecMap = 0,
                      std::optional<std::vector<TransformFeedbackOutput>> transformFeedbackOutputs = std::nullopt);

    ShaderStage Stage = ShaderStage::Compute;
    int32_t LocalSizeX = 1;
    int32_t LocalSizeY = 1;
    int32_t LocalSizeZ = 1;
    bool Passthrough = false;
    int32_t ThreadsPerInputPrimitive = 1;
    Shader::OutputTopology OutputTopology = Shader::OutputTopology::PointList;
    int32_t MaxOutputVertices = 0;
    std::array<ImapPixelType, 32> ImapTypes{};
    int32_t OmapTargets = 0;
    bool OmapSampleMask = false;
    bool OmapDepth = false;
    bool BeforeFragment = false;  // a graphics stage earlier than Fragment
    bool InputsIndexed = false;
    bool OutputsIndexed = false;
    bool ScaledAsFloat = false;
    GpuGraphicsState GraphicsState{};
    bool TransformFeedbackEnabled = false;
    std::optional<std::vector<TransformFeedbackOutput>> TransformFeedbackOutputs;
    std::map<TransformFeedbackVariable, TransformFeedbackOutput> TransformFeedbackVariables;

    // Names the code generators use for the same facts.
    int32_t ComputeLocalSizeX() const { return LocalSizeX; }
    int32_t ComputeLocalSizeY() const { return LocalSizeY; }
    int32_t ComputeLocalSizeZ() const { return LocalSizeZ; }
    bool GeometryPassthrough() const { return Passthrough; }
    bool EarlyZForce() const { return GraphicsState.EarlyFragmentTests; }

    Shader::InputTopology InputTopology() const { return GraphicsState.Topology; }

    bool HasTransformFeedbackOutputs() const;
    bool HasTransformFeedbackOutputs(bool isOutput) const;
    // Consecutive components (1..4) transform feedback writes together from component of location.
    int32_t GetTransformFeedbackOutputComponents(int32_t location, int32_t component) const;

    bool HasPerLocationInputOrOutput(IntermediateRepresentation::IoVariable variable, bool isOutput) const;

    // location 0..7; another is an index-out-of-range failure.
    AggregateType GetFragmentOutputColorType(int32_t location) const;
    // location 0..31 for vertex inputs; another is an index-out-of-range failure.
    AggregateType GetUserDefinedType(int32_t location, bool isOutput) const;

    bool IsAttributeSint(int32_t location) const;
    bool IsAttributePacked(int32_t location) const;
    bool IsAttributePackedRgb10A2Signed(int32_t location) const;

    int32_t GetGeometryOutputIndexBufferStridePerInstance(bool guardFlag) const;

private:
    AttributeType AttributeTypeAt(int32_t location) const;
};

}  // namespace Vesmorn::Graphics::Shader::Translation
