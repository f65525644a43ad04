// BAR, DEPBAR and MEMBAR.

#include <fmt/format.h>

#include "shader/decoders/InstViews.h"
#include "shader/instructions/InstEmit.h"
#include "shader/instructions/InstEmitOperands.h"
#include "shader/translator/ShaderDefinitions.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

using namespace Decoders;
using IntermediateRepresentation::Instruction;

void Bar(EmitterContext& context) {
    const InstBar op = context.GetOp<InstBar>();
    // Only the plain workgroup barrier has a host equivalent.
    if (op.BarOp() != BarOp::Sync) {
        LogWarning(context, fmt::format("Invalid barrier mode: {}.", EnumToString(op.BarOp())));
        return;
    }
    // Workgroup barriers exist in compute-like stages and tessellation control only.
    const ShaderStage stage = context.Definitions().Stage;
    if (stage != ShaderStage::Compute && stage != ShaderStage::TessellationControl && !context.VtgAsCompute) {
        LogWarning(context, fmt::format("Bar instruction is not valid on \"{}\" stage.", EnumToString(stage)));
        return;
    }
    context.Add(Instruction::Barrier, nullptr, {});
}

// Dependency barriers order the guest's own scoreboard only: nothing to emit.
void Depbar(EmitterContext&) {}

void Membar(EmitterContext& context) {
    const InstMembar op = context.GetOp<InstMembar>();
    // The workgroup-level barrier exists where workgroup memory does; other stages order all
    // memory instead.
    const ShaderStage stage = context.Definitions().Stage;
    const bool workgroups =
        stage == ShaderStage::Compute || stage == ShaderStage::TessellationControl || context.VtgAsCompute;
    if (op.Membar() == 0 && workgroups) {
        context.Add(Instruction::GroupMemoryBarrier, nullptr, {});
    } else {
        context.Add(Instruction::MemoryBarrier, nullptr, {});
    }
}

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
