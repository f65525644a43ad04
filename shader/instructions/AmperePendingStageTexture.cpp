// Ampere emitters not written yet: each raises a not-implemented failure naming itself.

#include "shader/instructions/InstEmitAmpere.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

// Stage inputs and outputs
void AAld(EmitterContext& context) { APending(context, "AAld"); }
void AAst(EmitterContext& context) { APending(context, "AAst"); }
void AIpa(EmitterContext& context) { APending(context, "AIpa"); }
void AIsberd(EmitterContext& context) { APending(context, "AIsberd"); }
void ALepc(EmitterContext& context) { APending(context, "ALepc"); }
void AOut(EmitterContext& context) { APending(context, "AOut"); }
void AStageOut(EmitterContext& context) { APending(context, "AStageOut"); }

// Textures
void ATex(EmitterContext& context) { APending(context, "ATex"); }
void ATxq(EmitterContext& context) { APending(context, "ATxq"); }

// Surfaces and the workgroup barrier
void ABar(EmitterContext& context) { APending(context, "ABar"); }
void ASuatom(EmitterContext& context) { APending(context, "ASuatom"); }
void ASured(EmitterContext& context) { APending(context, "ASured"); }
void ASurface(EmitterContext& context) { APending(context, "ASurface"); }

// Tensor cores
void AHmma(EmitterContext& context) { APending(context, "AHmma"); }
void ALdsm(EmitterContext& context) { APending(context, "ALdsm"); }
void AMovm(EmitterContext& context) { APending(context, "AMovm"); }

} // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
