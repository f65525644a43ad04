/*
 * Plain lookups that answer, for one input or output variable of the IR, which SPIR-V built-in it
 * is, what type and array length it has, and how it is addressed in per-vertex blocks. They keep
 * no state and can be called in any order. The type and the length belong together: an Array flag
 * in the type says that the length from GetSpirvBuiltInArrayLength applies. The two per-vertex
 * tests decide whether an access needs a vertex index, and the field index then selects the member
 * inside the block.
 */
#include "shader/codegen/spirv/IoMap.h"

#include <fmt/format.h>

#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::IoMap {

using IR::IoVariable;
using spv::BuiltIn;
using AT = AggregateType;

// The type here is the one SPIR-V or Vulkan expects for the built-in, not necessarily the one the
// IR reads it as. For an arrayed built-in it names the element type plus the Array flag, without
// the length.
std::pair<BuiltIn, AggregateType> GetSpirvBuiltIn(IoVariable io) {
    switch (io) {
    case IoVariable::BaseInstance: return {BuiltIn::BaseInstance, AT::S32};
    case IoVariable::BaseVertex: return {BuiltIn::BaseVertex, AT::S32};
    case IoVariable::ClipDistance: return {BuiltIn::ClipDistance, AT::FP32 | AT::Array};
    case IoVariable::CtaId: return {BuiltIn::WorkgroupId, AT::U32 | AT::Vector3};
    case IoVariable::DrawIndex: return {BuiltIn::DrawIndex, AT::S32};
    case IoVariable::FragmentCoord: return {BuiltIn::FragCoord, AT::FP32 | AT::Vector4};
    case IoVariable::FragmentOutputDepth: return {BuiltIn::FragDepth, AT::FP32};
    case IoVariable::FrontFacing: return {BuiltIn::FrontFacing, AT::Bool};
    case IoVariable::GlobalId: return {BuiltIn::GlobalInvocationId, AT::U32 | AT::Vector3};
    case IoVariable::InstanceId: return {BuiltIn::InstanceId, AT::S32};
    case IoVariable::InstanceIndex: return {BuiltIn::InstanceIndex, AT::S32};
    case IoVariable::InvocationId: return {BuiltIn::InvocationId, AT::S32};
    case IoVariable::Layer: return {BuiltIn::Layer, AT::S32};
    case IoVariable::PatchVertices: return {BuiltIn::PatchVertices, AT::S32};
    case IoVariable::PointCoord: return {BuiltIn::PointCoord, AT::FP32 | AT::Vector2};
    case IoVariable::PointSize: return {BuiltIn::PointSize, AT::FP32};
    case IoVariable::Position: return {BuiltIn::Position, AT::FP32 | AT::Vector4};
    case IoVariable::PrimitiveId: return {BuiltIn::PrimitiveId, AT::S32};
    // The subgroup masks have four 32-bit words, one bit per invocation, which covers subgroups of
    // up to 128.
    case IoVariable::SubgroupEqMask: return {BuiltIn::SubgroupEqMask, AT::U32 | AT::Vector4};
    case IoVariable::SubgroupGeMask: return {BuiltIn::SubgroupGeMask, AT::U32 | AT::Vector4};
    case IoVariable::SubgroupGtMask: return {BuiltIn::SubgroupGtMask, AT::U32 | AT::Vector4};
    case IoVariable::SubgroupLaneId: return {BuiltIn::SubgroupLocalInvocationId, AT::U32};
    case IoVariable::SubgroupLeMask: return {BuiltIn::SubgroupLeMask, AT::U32 | AT::Vector4};
    case IoVariable::SubgroupLtMask: return {BuiltIn::SubgroupLtMask, AT::U32 | AT::Vector4};
    case IoVariable::TessellationCoord: return {BuiltIn::TessCoord, AT::FP32 | AT::Vector3};
    case IoVariable::TessellationLevelInner: return {BuiltIn::TessLevelInner, AT::FP32 | AT::Array};
    case IoVariable::TessellationLevelOuter: return {BuiltIn::TessLevelOuter, AT::FP32 | AT::Array};
    case IoVariable::ThreadId: return {BuiltIn::LocalInvocationId, AT::U32 | AT::Vector3};
    // ThreadKill reads the same built-in as HelperInvocation below, so two IR variables lead to
    // one SPIR-V built-in.
    case IoVariable::ThreadKill: return {BuiltIn::HelperInvocation, AT::Bool};
    case IoVariable::VertexId: return {BuiltIn::VertexId, AT::S32};
    case IoVariable::VertexIndex: return {BuiltIn::VertexIndex, AT::S32};
    case IoVariable::ViewportIndex: return {BuiltIn::ViewportIndex, AT::S32};
    case IoVariable::ViewportMask: return {BuiltIn::ViewportMaskNV, AT::S32 | AT::Array};
    case IoVariable::HelperInvocation: return {BuiltIn::HelperInvocation, AT::Bool};
    // The value 0 is also the number of BuiltIn::Position, so callers must recognise a missing
    // built-in by the Invalid type and not by the first member.
    default: return {static_cast<BuiltIn>(0), AT::Invalid};
    }
}

// A result of 1 does not prove that the variable is a scalar: ViewportMask falls into the default,
// yet its type carries the Array flag.
int GetSpirvBuiltInArrayLength(IoVariable io) {
    switch (io) {
    case IoVariable::ClipDistance: return 8;
    // Vulkan fixes the tessellation level arrays at two inner and four outer elements.
    case IoVariable::TessellationLevelInner: return 2;
    case IoVariable::TessellationLevelOuter: return 4;
    case IoVariable::UserDefined: return 16;
    default: return 1;
    }
}

// Outputs give false in every stage, including tessellation control. Variables outside the list,
// such as PrimitiveId, hold one value per primitive or invocation and have no vertex index.
bool IsPerVertex(IoVariable io, ShaderStage stage, bool isOutput) {
    switch (io) {
    case IoVariable::ClipDistance:
    case IoVariable::Layer:
    case IoVariable::PointCoord:
    case IoVariable::PointSize:
    case IoVariable::Position:
    case IoVariable::UserDefined:
    case IoVariable::ViewportIndex:
    case IoVariable::ViewportMask:
        return !isOutput && (stage == ShaderStage::TessellationControl ||
                             stage == ShaderStage::TessellationEvaluation || stage == ShaderStage::Geometry);
    default: return false;
    }
}

// Tessellation control outputs are arrayed because its invocations write the vertices of a shared
// output patch, while the other stages write one current vertex. A kind other than Output follows
// the input rule.
bool IsPerVertexArrayBuiltIn(IR::StorageKind kind, ShaderStage stage) {
    if (kind == IR::StorageKind::Output) {
        return stage == ShaderStage::TessellationControl;
    }
    return stage == ShaderStage::TessellationControl || stage == ShaderStage::TessellationEvaluation ||
           stage == ShaderStage::Geometry;
}

// The numbers are member positions for access chains, so the block has to be declared with its
// members in this same order.
int GetPerVertexStructFieldIndex(IoVariable io) {
    switch (io) {
    case IoVariable::Position: return 0;
    case IoVariable::PointSize: return 1;
    case IoVariable::ClipDistance: return 2;
    default: ThrowArgument(fmt::format("Invalid built-in variable {}.", io));
    }
}

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::IoMap
