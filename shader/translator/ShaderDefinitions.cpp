/*
 * Answers questions about one shader stage from facts gathered at construction: output topology,
 * transform feedback layout, attribute and fragment output types. The graphics constructor copies
 * the state it is given and derives the remaining flags from it, while the compute constructor
 * sets just the stage and workgroup size. The queries change nothing, but those on user-defined
 * variables depend on InputsIndexed and OutputsIndexed, so their answers can differ before and
 * after those flags are set.
 */
#include "shader/translator/ShaderDefinitions.h"

#include <fmt/format.h>

#include "shader/translator/AttributeType.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::Translation {

using IntermediateRepresentation::IoVariable;

uint32_t TransformFeedbackVariable::Hash() const {
    // The fields stay apart as long as the variable and location values fit in 8 bits each.
    // Location 3, component 2 contributes 0x20300, with the variable in the low byte.
    return static_cast<uint32_t>(IoVariable) | static_cast<uint32_t>(Location) << 8 |
           static_cast<uint32_t>(Component) << 16;
}

std::string TransformFeedbackVariable::ToString() const {
    return fmt::format("{}.{}.{}", IoVariable, Location, Component);
}

ShaderDefinitions::ShaderDefinitions(ShaderStage stage, int32_t localSizeX, int32_t localSizeY, int32_t localSizeZ)
    : Stage(stage), LocalSizeX(localSizeX), LocalSizeY(localSizeY), LocalSizeZ(localSizeZ) {}

ShaderDefinitions::ShaderDefinitions(ShaderStage stage, bool passthrough, int32_t threadsPerInputPrimitive,
                                     Shader::OutputTopology outputTopology, int32_t maxOutputVertices,
                                     const GpuGraphicsState& graphicsState,
                                     const std::array<ImapPixelType, 32>& imapTypes, int32_t omapTargets,
                                     bool omapSampleMask, bool omapDepth, bool scaledAsFloat,
                                     uint32_t transformFeedbackVecMap,
                                     std::optional<std::vector<TransformFeedbackOutput>> transformFeedbackOutputs)
    : Stage(stage), Passthrough(passthrough && stage == ShaderStage::Geometry),
      ThreadsPerInputPrimitive(threadsPerInputPrimitive), OutputTopology(outputTopology),
      MaxOutputVertices(maxOutputVertices), ImapTypes(imapTypes), OmapTargets(omapTargets),
      OmapSampleMask(omapSampleMask), OmapDepth(omapDepth), ScaledAsFloat(scaledAsFloat), GraphicsState(graphicsState),
      TransformFeedbackOutputs(std::move(transformFeedbackOutputs)) {
    (void)transformFeedbackVecMap;
    BeforeFragment = Stage < ShaderStage::Fragment;
    TransformFeedbackEnabled = TransformFeedbackOutputs.has_value();
    // Replaces the topology and vertex count that the initializer list stored from the arguments,
    // so for a passthrough geometry shader those two arguments have no effect. Input topologies
    // other than points and lines become triangle strips.
    if (Passthrough) {
        switch (graphicsState.Topology) {
        case Shader::InputTopology::Points: OutputTopology = Shader::OutputTopology::PointList; break;
        case Shader::InputTopology::Lines:
        case Shader::InputTopology::LinesAdjacency: OutputTopology = Shader::OutputTopology::LineStrip; break;
        default: OutputTopology = Shader::OutputTopology::TriangleStrip; break;
        }
        MaxOutputVertices = InputTopologyExtensions::InputVertexCountNoAdjacency(graphicsState.Topology);
    }
}

// Asks whether the stage captures in either direction; the overload below separates the two.
bool ShaderDefinitions::HasTransformFeedbackOutputs() const {
    return TransformFeedbackEnabled && (BeforeFragment || Stage == ShaderStage::Fragment);
}

bool ShaderDefinitions::HasTransformFeedbackOutputs(bool isOutput) const {
    // Stages before Fragment match on their outputs and Fragment matches on its inputs, so both
    // sides of the interface can agree on how components are split.
    return TransformFeedbackEnabled && (isOutput ? BeforeFragment : Stage == ShaderStage::Fragment);
}

// Measures the run of valid words that starts at component 0 of the location and whose offsets
// each grow by 4. The whole run length is returned to each component inside it, and 1 to a
// component past its end. Missing outputs or a location outside 0 to 31 also give 1.
int32_t ShaderDefinitions::GetTransformFeedbackOutputComponents(int32_t location, int32_t component) const {
    if (!TransformFeedbackOutputs || location < 0 || location >= 32) {
        return 1;
    }
    const std::vector<TransformFeedbackOutput>& outputs = *TransformFeedbackOutputs;
    // User attributes start at word 32 with four words each, so location 2 begins at word 40. If
    // words 40, 41 and 42 are valid with offsets 16, 20 and 28, the run is 2: components 0 and 1
    // get 2, component 2 gets 1.
    const size_t base = 32 + 4 * static_cast<size_t>(location);
    int32_t count = 1;
    if (base < outputs.size() && outputs[base].Valid) {
        for (size_t i = 1; i < 4 && base + i < outputs.size(); i++) {
            const TransformFeedbackOutput& output = outputs[base + i];
            // Widened to 64 bits so that adding 4 to a large offset cannot overflow.
            const int64_t expected = int64_t{outputs[base + i - 1].Offset} + 4;
            if (!output.Valid || output.Offset != expected) {
                break;
            }
            count++;
        }
    }
    return component < count ? count : 1;
}

bool ShaderDefinitions::HasPerLocationInputOrOutput(IoVariable variable, bool isOutput) const {
    if (variable == IoVariable::FragmentOutputColor) {
        return true;
    }
    if (variable == IoVariable::UserDefined) {
        // An indexed direction is typed as one whole array by GetUserDefinedType, so it has no
        // separate variable per location.
        return isOutput ? !OutputsIndexed : !InputsIndexed;
    }
    return false;
}

AggregateType ShaderDefinitions::GetFragmentOutputColorType(int32_t location) const {
    if (location < 0 || location >= static_cast<int32_t>(GraphicsState.FragmentOutputTypes.size())) {
        ThrowIndexOutOfRange();
    }
    const AttributeType type = GraphicsState.FragmentOutputTypes[static_cast<size_t>(location)];
    return AttributeTypeExtensions::Aggregate(type) | AggregateType::Vector4;
}

AggregateType ShaderDefinitions::GetUserDefinedType(int32_t location, bool isOutput) const {
    // Tested first, so an indexed vertex input is a float array whatever its attribute format, and
    // its location is not range-checked.
    if (isOutput ? OutputsIndexed : InputsIndexed) {
        return AggregateType::FP32 | AggregateType::Vector4 | AggregateType::Array;
    }
    if (Stage == ShaderStage::Vertex && !isOutput) {
        return AttributeTypeExtensions::AsAggregate(AttributeTypeAt(location), ScaledAsFloat) | AggregateType::Vector4;
    }
    return AggregateType::FP32 | AggregateType::Vector4;
}

// The attribute queries go through this range check, so a bad location throws instead of reading
// past the array.
AttributeType ShaderDefinitions::AttributeTypeAt(int32_t location) const {
    if (location < 0 || location >= static_cast<int32_t>(GraphicsState.AttributeTypes.size())) {
        ThrowIndexOutOfRange();
    }
    return GraphicsState.AttributeTypes[static_cast<size_t>(location)];
}

bool ShaderDefinitions::IsAttributeSint(int32_t location) const {
    // Compares the low six bits alone, so flags stored above them do not affect the match.
    return (static_cast<uint32_t>(AttributeTypeAt(location)) & 0x3Fu) == static_cast<uint32_t>(AttributeType::Sint);
}

bool ShaderDefinitions::IsAttributePacked(int32_t location) const {
    return HasAny(AttributeTypeAt(location), AttributeType::Packed);
}

bool ShaderDefinitions::IsAttributePackedRgb10A2Signed(int32_t location) const {
    return HasAny(AttributeTypeAt(location), AttributeType::PackedRgb10A2Signed);
}

// Sizes the index output as one entry per vertex plus extra entries that depend on the topology.
// For 6 vertices a line strip gives 6 + 3 = 9, a triangle strip 6 + 2 = 8, and point lists or the
// guard flag give 12.
int32_t ShaderDefinitions::GetGeometryOutputIndexBufferStridePerInstance(bool guardFlag) const {
    const int64_t m = MaxOutputVertices;
    int64_t stride;
    if (guardFlag) {
        stride = 2 * m;
    } else if (OutputTopology == Shader::OutputTopology::LineStrip) {
        stride = m + m / 2;
    } else if (OutputTopology == Shader::OutputTopology::TriangleStrip) {
        stride = m + m / 3;
    } else {
        stride = m + m;
    }
    return static_cast<int32_t>(stride);
}

}  // namespace Vesmorn::Graphics::Shader::Translation
