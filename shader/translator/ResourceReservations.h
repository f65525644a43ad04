#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "shader/translator/IntermediateRepresentation/IoVariable.h"
#include "shader/translator/IntermediateRepresentation/StorageKind.h"
#include "shader/translator/IoDefinition.h"
#include "shader/translator/IoUsage.h"

namespace Vesmorn::Graphics::Shader {
class IGpuAccessor;
}

namespace Vesmorn::Graphics::Shader::Translation {

// Bindings reserved ahead of the shader's own resources and the per-vertex word layout of the
// paths that run a vertex or geometry stage as compute. Only those paths read what it reserves.
class ResourceReservations {
public:
    static constexpr int32_t TfeBuffersCount = 4;
    static constexpr int32_t MaxVertexBufferTextures = 32;

    ResourceReservations(IGpuAccessor& accessor, bool transformFeedbackEmulated, bool stageAsCompute,
                         std::optional<IoUsage> inputUsage, IoUsage outputUsage);

    int32_t ReservedConstantBuffers = 0;
    int32_t ReservedStorageBuffers = 0;
    int32_t ReservedTextures = 0;
    int32_t ReservedImages = 0;

    int32_t TfeBufferBaseBinding = 0;
    int32_t VertexInfoBinding = 0;
    int32_t VertexOutputBinding = 0;
    int32_t GeometryVertexOutputBinding = 0;
    int32_t GeometryIndexOutputBinding = 0;
    int32_t IndexTextureBinding = 0;
    int32_t TopologyRemapTextureBinding = 0;
    int32_t VertexBufferTextureBase = 0;  // the texture of vertex attribute a is at base + a

    int32_t InputWordsPerVertex = 0;
    int32_t OutputWordsPerVertex = 0;
    bool GeometryGuardFlag = false;  // primitive-open tracking; never set here

    // Word offset inside one vertex of (kind, variable, location, component); only with
    // stage-as-compute.
    std::map<StructuredIr::IoDefinition, int32_t> IoOffsetMap;

    // Position and ClipDistance keep their component in the component field with location 0.
    static bool IsVectorOrArrayVariable(IntermediateRepresentation::IoVariable variable);

    bool TryGetOffset(IntermediateRepresentation::StorageKind kind, IntermediateRepresentation::IoVariable variable,
                      int32_t location, int32_t component, int32_t& offset) const;

private:
    // Fills the entries of one kind and returns their count.
    int32_t FillIoOffsetMap(IntermediateRepresentation::StorageKind kind, const IoUsage& usage);
    void AddOffset(const StructuredIr::IoDefinition& key, int32_t& offset);
};

}  // namespace Vesmorn::Graphics::Shader::Translation
