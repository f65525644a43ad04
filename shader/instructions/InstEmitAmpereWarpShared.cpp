// Register-or-zero reads, 32-lane warps over host subgroups of any width, and local/shared
// memory addresses: the small operations several Ampere emitter families share.

#include "shader/instructions/InstEmitAmpere.h"
#include "shader/instructions/InstEmitWarp.h"
#include "shader/translator/IGpuAccessor.h"
#include "shader/translator/Translation/EmitterContext.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

using Decoders::RegisterType;
using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::StorageKind;

// Lays fixed 32-lane warps over the host subgroup and builds memory addresses. AWarpFirst gives
// null when the subgroup fits in one warp, and AWarpActive and AWarpLane take that result, reading
// null as "warp lanes are subgroup lanes". ALocalAddress sums the register parts of an address,
// scaled by AStride on request.
Operand* AGpr(EmitterContext& context, std::uint32_t r) {
    if (r >= 255) {
        return context.Const(0);
    }
    return context.Register(static_cast<int>(r), RegisterType::General);
}

Operand* AWarpFirst(EmitterContext& context) {
    if (context.GpuAccessor().QueryHostSubgroupSize() <= 32) {
        return nullptr;
    }
    Operand* lane = context.Load(StorageKind::Input, IoVariable::SubgroupLaneId);
    // Clears the low five bits, giving the first lane of the caller's block of 32: lane 45 gives
    // 32.
    Operand* mask = context.Const(static_cast<std::int32_t>(0xFFFFFFE0u));
    return context.BitwiseAnd(lane, mask);
}

Operand* AWarpActive(EmitterContext& context, Operand* first) {
    Operand* always = context.Const(-1);
    if (first == nullptr) {
        return context.Ballot(always, 0);
    }
    return EmitBallot(context, always);
}

Operand* AWarpLane(EmitterContext& context, Operand* first, Operand* lane) {
    if (first == nullptr) {
        return lane;
    }
    // `first` is a multiple of 32, so for lanes below 32 the OR adds: 32 | 5 = 37.
    return context.BitwiseOr(first, lane);
}

Operand* AStride(EmitterContext& context, std::uint64_t low, std::uint64_t high, Operand* value) {
    const std::uint32_t code = static_cast<std::uint32_t>(AmpereOp(low, high).Field(78, 80));
    if (code == 0) {
        return value;
    }
    // Codes 1, 2 and 3 shift by 2, 3 and 4, scaling by 4, 8 and 16.
    Operand* amount = context.Const(static_cast<std::int32_t>(code + 1));
    return context.ShiftLeft(value, amount);
}

Operand* ALocalAddress(EmitterContext& context, std::uint64_t low, std::uint64_t high, unsigned uniformStart,
                       bool applyStride) {
    const AmpereOp op(low, high);
    const std::uint32_t ra = static_cast<std::uint32_t>(op.Field(24, 32));
    Operand* base = nullptr;
    if (ra == 255) {
        base = context.Const(0);
    } else {
        base = context.Register(static_cast<int>(ra), RegisterType::General);
        if (applyStride) {
            base = AStride(context, low, high, base);
        }
    }
    const std::uint32_t ur = static_cast<std::uint32_t>(op.Field(uniformStart, uniformStart + 6));
    // Uniform register 63 is zero, so adding it would change nothing.
    if (!op.Bit(91) || ur == 63) {
        return base;
    }
    Operand* uniform = context.Register(static_cast<int>(ur), RegisterType::UniformGeneral);
    return context.IAdd(base, uniform);
}

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
