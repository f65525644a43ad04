/*
 * Hands out the fixed binding numbers and the per-vertex word layout for emulated transform
 * feedback and for stages run as compute. The constructor takes each binding from a running
 * counter, so the order of its steps decides the numbers. It then fills one offset map for inputs
 * and outputs, which TryGetOffset searches later.
 */
#include "shader/translator/ResourceReservations.h"

#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::Translation {

using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::StorageKind;
using StructuredIr::IoDefinition;

ResourceReservations::ResourceReservations(IGpuAccessor& accessor, bool transformFeedbackEmulated, bool stageAsCompute,
                                           std::optional<IoUsage> inputUsage, IoUsage outputUsage) {
    (void)accessor;
    // The support buffer.
    ReservedConstantBuffers = 1;

    if (transformFeedbackEmulated) {
        // Claimed before the compute buffers: the four take storage bindings 0 to 3 and vertex
        // output starts at 4. Without emulation vertex output starts at 0.
        TfeBufferBaseBinding = ReservedStorageBuffers;
        ReservedStorageBuffers += TfeBuffersCount;
    }

    if (!stageAsCompute) {
        return;
    }

    VertexInfoBinding = ReservedConstantBuffers++;
    VertexOutputBinding = ReservedStorageBuffers++;
    GeometryVertexOutputBinding = ReservedStorageBuffers++;
    GeometryIndexOutputBinding = ReservedStorageBuffers++;
    IndexTextureBinding = ReservedTextures++;
    TopologyRemapTextureBinding = ReservedTextures++;
    // The two textures above hold 0 and 1, so the base is 2, attribute 5 lands on 7, and 34
    // textures end up reserved.
    VertexBufferTextureBase = ReservedTextures;
    ReservedTextures += MaxVertexBufferTextures;
    GeometryGuardFlag = false;

    // With no input usage the map gets no Input entries and InputWordsPerVertex stays 0.
    if (inputUsage) {
        InputWordsPerVertex = FillIoOffsetMap(StorageKind::Input, *inputUsage);
    }
    OutputWordsPerVertex = FillIoOffsetMap(StorageKind::Output, outputUsage);
}

void ResourceReservations::AddOffset(const IoDefinition& key, int32_t& offset) {
    // emplace keeps an existing entry and reports false, so a repeated key throws before offset
    // advances.
    if (!IoOffsetMap.emplace(key, offset).second) {
        ThrowArgument("An item with the same key has already been added. Key: " + key.ToString());
    }
    offset++;
}

int32_t ResourceReservations::FillIoOffsetMap(StorageKind kind, const IoUsage& usage) {
    // Both kinds count from 0, as kind is part of the key. With clip distances 0 and 2 and user
    // attribute 0 as the sole extras, Position takes 0 to 3, PointSize 4, the distances 5 and 6,
    // the attribute 7 to 10, and 11 is returned.
    int32_t offset = 0;
    for (int32_t c = 0; c < 4; c++) {
        AddOffset(IoDefinition(kind, IoVariable::Position, 0, c), offset);
    }
    AddOffset(IoDefinition(kind, IoVariable::PointSize, 0, 0), offset);
    for (int32_t d = 0; d < 8; d++) {
        if ((usage.ClipDistancesWritten >> d) & 1) {
            AddOffset(IoDefinition(kind, IoVariable::ClipDistance, 0, d), offset);
        }
    }
    if (usage.UsesRtLayer()) {
        AddOffset(IoDefinition(kind, IoVariable::Layer, 0, 0), offset);
    }
    if (usage.UsesViewportIndex()) {
        AddOffset(IoDefinition(kind, IoVariable::ViewportIndex, 0, 0), offset);
    }
    if (usage.UsesViewportMask()) {
        AddOffset(IoDefinition(kind, IoVariable::ViewportMask, 0, 0), offset);
    }
    for (int32_t a = 0; a < 32; a++) {
        if ((usage.UserDefinedMap >> a) & 1u) {
            for (int32_t c = 0; c < 4; c++) {
                AddOffset(IoDefinition(kind, IoVariable::UserDefined, a, c), offset);
            }
        }
    }
    return offset;
}

bool ResourceReservations::IsVectorOrArrayVariable(IoVariable variable) {
    return variable == IoVariable::ClipDistance || variable == IoVariable::Position;
}

bool ResourceReservations::TryGetOffset(StorageKind kind, IoVariable variable, int32_t location, int32_t component,
                                        int32_t& offset) const {
    auto it = IoOffsetMap.find(IoDefinition(kind, variable, location, component));
    if (it == IoOffsetMap.end()) {
        // Zero is also the real offset of Position component 0, so callers must test the result,
        // not the offset.
        offset = 0;
        return false;
    }
    offset = it->second;
    return true;
}

}  // namespace Vesmorn::Graphics::Shader::Translation
