/*
 * Bundles the resource lists and stage facts of a translated shader into one object. Everything
 * enters through the constructor and leaves through const getters, so a consumer can read the
 * fields in whatever order it likes.
 */
#pragma once
// Read-only description returned with a translated shader.
#include <cstdint>
#include <vector>

#include "shader/translator/BufferDescriptor.h"
#include "shader/translator/ShaderStage.h"
#include "shader/translator/TextureDescriptor.h"
#include "shader/translator/Topology.h"

namespace Vesmorn::Graphics::Shader {

// There is no default constructor and no setter, so an instance always starts from a full set of
// arguments; changing one fact means building a new object.
class ShaderProgramInfo {
public:
    // geometryOutputTopology decides GeometryVerticesPerPrimitive (LineStrip 2,
    // TriangleStrip 3, else 1).
    ShaderProgramInfo(std::vector<BufferDescriptor> cBuffers, std::vector<BufferDescriptor> sBuffers,
                      std::vector<TextureDescriptor> textures, std::vector<TextureDescriptor> images, ShaderStage stage,
                      OutputTopology geometryOutputTopology, std::int32_t geometryMaxOutputVertices,
                      std::int32_t threadsPerInputPrimitive, bool usesFragCoord, bool usesInstanceId,
                      bool usesDrawParameters, bool usesRtLayer, std::uint8_t clipDistancesWritten,
                      std::int32_t fragmentOutputMap);

    // The four list getters return references into this object. They stay valid only while it
    // lives and is not assigned to or moved from, so copy a list that must last longer.
    const std::vector<BufferDescriptor>& CBuffers() const { return cBuffers_; }
    const std::vector<BufferDescriptor>& SBuffers() const { return sBuffers_; }
    const std::vector<TextureDescriptor>& Textures() const { return textures_; }
    const std::vector<TextureDescriptor>& Images() const { return images_; }
    ShaderStage Stage() const { return stage_; }
    // Derived from the output topology at construction; the topology itself has no getter.
    std::int32_t GeometryVerticesPerPrimitive() const { return geometryVerticesPerPrimitive_; }
    std::int32_t GeometryMaxOutputVertices() const { return geometryMaxOutputVertices_; }
    std::int32_t ThreadsPerInputPrimitive() const { return threadsPerInputPrimitive_; }
    bool UsesFragCoord() const { return usesFragCoord_; }
    bool UsesInstanceId() const { return usesInstanceId_; }
    bool UsesDrawParameters() const { return usesDrawParameters_; }
    bool UsesRtLayer() const { return usesRtLayer_; }
    std::uint8_t ClipDistancesWritten() const { return clipDistancesWritten_; }
    std::int32_t FragmentOutputMap() const { return fragmentOutputMap_; }

private:
    std::vector<BufferDescriptor> cBuffers_;
    std::vector<BufferDescriptor> sBuffers_;
    std::vector<TextureDescriptor> textures_;
    std::vector<TextureDescriptor> images_;
    // The plain members from here on have no default values, so the constructor must initialize
    // each one, and a newly added member needs the same.
    ShaderStage stage_;
    std::int32_t geometryVerticesPerPrimitive_;
    std::int32_t geometryMaxOutputVertices_;
    std::int32_t threadsPerInputPrimitive_;
    bool usesFragCoord_;
    bool usesInstanceId_;
    bool usesDrawParameters_;
    bool usesRtLayer_;
    std::uint8_t clipDistancesWritten_;
    std::int32_t fragmentOutputMap_;
};

}  // namespace Vesmorn::Graphics::Shader
