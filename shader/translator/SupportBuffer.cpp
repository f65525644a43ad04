/*
 * Builds the field lists of two uniform blocks shared with the host. Position in each list must
 * equal the matching Field enum value, and the resulting layout must agree with the offset
 * constants in the header.
 */
#include "shader/translator/SupportBuffer.h"

namespace Vesmorn::Graphics::Shader {

using StructuredIr::StructureField;
using StructuredIr::StructureType;

// The arrays set the later offsets: is_bgra spans 8 * 16 = 128 bytes from 16 to 144, and
// render_scale 73 * 16 = 1168 bytes from 192 to 1360.
StructureType SupportBuffer::GetStructureType() {
    return StructureType({
        StructureField(AggregateType::U32, "alpha_test"),
        StructureField(AggregateType::Array | AggregateType::U32, "is_bgra", FragmentIsBgraCount),
        StructureField(AggregateType::Vector4 | AggregateType::FP32, "viewport_inverse"),
        StructureField(AggregateType::Vector4 | AggregateType::FP32, "viewport_size"),
        StructureField(AggregateType::S32, "frag_scale_count"),
        StructureField(AggregateType::Array | AggregateType::FP32, "render_scale", RenderScaleMaxCount),
        StructureField(AggregateType::Vector4 | AggregateType::S32, "tfe_offset"),
        StructureField(AggregateType::S32, "tfe_vertex_count"),
        StructureField(AggregateType::FP32, "point_size"),
        StructureField(AggregateType::Vector4 | AggregateType::FP32, "pcss"),
        StructureField(AggregateType::Vector4 | AggregateType::FP32, "shadow_spread"),
    });
}

// Each array takes 32 * 16 = 512 bytes, so vertex_offsets starts at 32 + 512 = 544 and the block
// ends at 1056.
StructureType VertexInfoBuffer::GetStructureType() {
    return StructureType({
        StructureField(AggregateType::Vector4 | AggregateType::U32, "vertex_counts"),
        StructureField(AggregateType::Vector4 | AggregateType::U32, "geometry_counts"),
        StructureField(AggregateType::Array | AggregateType::Vector4 | AggregateType::U32, "vertex_strides",
                       VertexBufferMaxCount),
        StructureField(AggregateType::Array | AggregateType::Vector4 | AggregateType::U32, "vertex_offsets",
                       VertexBufferMaxCount),
    });
}

}  // namespace Vesmorn::Graphics::Shader
