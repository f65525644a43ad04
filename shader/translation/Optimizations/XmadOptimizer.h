#pragma once
// Recognition of 32-bit multiplies built from 16-bit multiply-add sequences.
#include "shader/translator/IntermediateRepresentation/BasicBlock.h"
#include "shader/translator/IntermediateRepresentation/IrArena.h"

namespace Vesmorn::Graphics::Shader::Translation::Optimizations::XmadOptimizer {

namespace IR = IntermediateRepresentation;

// Replaces each Add of block that completes a 32x32 or a 32x16 (16-bit constant) partial-product
// sequence by a Multiply of the two factors (plus an Add of the addend when the low product
// carried one), keeping the Add's destination. The partial products are left for the fixpoint
// to remove once dead. Must run on the IR as the emitters built it.
void RunPass(IR::IrArena& arena, IR::BasicBlock* block);

}  // namespace Vesmorn::Graphics::Shader::Translation::Optimizations::XmadOptimizer
