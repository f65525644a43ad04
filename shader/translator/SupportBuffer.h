#pragma once

#include <cstdint>

#include "shader/translator/ShaderProperties.h"

namespace Vesmorn::Graphics::Shader {

// The host-filled uniform block every shader may read ("support_buffer", set 0, binding 0). Each
// field takes its size rounded up to 16 bytes; arrays have a 16-byte stride. The field indices are
// what IR loads name; the offsets are the contract with the host renderer.
struct SupportBuffer {
    static constexpr int32_t FieldSize = 16;
    static constexpr int32_t RenderScaleMaxCount = 73;
    static constexpr int32_t FragmentIsBgraCount = 8;
    static constexpr int32_t RequiredSize = 1440;

    enum Field : int32_t {
        AlphaTest = 0,
        IsBgra = 1,
        ViewportInverse = 2,
        ViewportSize = 3,
        FragScaleCount = 4,
        RenderScale = 5,
        TfeOffset = 6,
        TfeVertexCount = 7,
        PointSize = 8,
        Pcss = 9,
        ShadowSpread = 10,
    };

    static constexpr int32_t AlphaTestOffset = 0;
    static constexpr int32_t IsBgraOffset = 16;
    static constexpr int32_t ViewportInverseOffset = 144;
    static constexpr int32_t ViewportSizeOffset = 160;
    static constexpr int32_t FragScaleCountOffset = 176;
    static constexpr int32_t RenderScaleOffset = 192;
    static constexpr int32_t TfeOffsetOffset = 1360;
    static constexpr int32_t TfeVertexCountOffset = 1376;
    static constexpr int32_t PointSizeOffset = 1392;
    static constexpr int32_t PcssOffset = 1408;
    static constexpr int32_t ShadowSpreadOffset = 1424;

    // The eleven fields in order.
    static StructuredIr::StructureType GetStructureType();
};

// The uniform block "vb_info" of vertex and geometry stages run as compute.
struct VertexInfoBuffer {
    static constexpr int32_t FieldSize = 16;
    static constexpr int32_t VertexBufferMaxCount = 32;
    static constexpr int32_t RequiredSize = 1056;

    enum Field : int32_t {
        VertexCounts = 0,
        GeometryCounts = 1,
        VertexStrides = 2,
        VertexOffsets = 3,
    };

    static constexpr int32_t VertexCountsOffset = 0;
    static constexpr int32_t GeometryCountsOffset = 16;
    static constexpr int32_t VertexStridesOffset = 32;
    static constexpr int32_t VertexOffsetsOffset = 544;

    // The four fields in order.
    static StructuredIr::StructureType GetStructureType();
};

}  // namespace Vesmorn::Graphics::Shader
