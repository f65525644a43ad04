// Ampere emitters not written yet: each raises a not-implemented failure naming itself.

#include "shader/instructions/InstEmitAmpere.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

// Control flow
void ABra(EmitterContext& context) { APending(context, "ABra"); }
// The name is a hand-written literal that the compiler never checks against the function. Renaming
// a function or copying a line means changing both places, or the failure names the wrong
// instruction.
void ABrx(EmitterContext& context) { APending(context, "ABrx"); }
void AExit(EmitterContext& context) { APending(context, "AExit"); }
// Nothing is read from the context before the call, so the outcome here does not depend on which
// operands the instruction carries.
void AKill(EmitterContext& context) { APending(context, "AKill"); }
void ARet(EmitterContext& context) { APending(context, "ARet"); }
void ACall(EmitterContext& context) { APending(context, "ACall"); }

// Moves, special registers and constant loads
void ACs2r(EmitterContext& context) { APending(context, "ACs2r"); }
// These are ordinary non-inline definitions. When a real body goes into another source file,
// delete the line here, or the linker sees two definitions of the same function.
void ALdc(EmitterContext& context) { APending(context, "ALdc"); }
void AMov(EmitterContext& context) { APending(context, "AMov"); }
void AR2ur(EmitterContext& context) { APending(context, "AR2ur"); }
void AS2r(EmitterContext& context) { APending(context, "AS2r"); }
void ASel(EmitterContext& context) { APending(context, "ASel"); }
void AUMov(EmitterContext& context) { APending(context, "AUMov"); }
void AUldc(EmitterContext& context) { APending(context, "AUldc"); }

// Integer arithmetic
void AIabs(EmitterContext& context) { APending(context, "AIabs"); }
void AIadd3(EmitterContext& context) { APending(context, "AIadd3"); }
// AImad, AImadHi and AImadWide are separate functions with separate names, so writing one leaves
// the other two still raising.
void AImad(EmitterContext& context) { APending(context, "AImad"); }
void AImadHi(EmitterContext& context) { APending(context, "AImadHi"); }
void AImadWide(EmitterContext& context) { APending(context, "AImadWide"); }
void AImnmx(EmitterContext& context) { APending(context, "AImnmx"); }
void AIsetp(EmitterContext& context) { APending(context, "AIsetp"); }
void ALea(EmitterContext& context) { APending(context, "ALea"); }

// Logic, shifts, permutes and bit fields
void ABmsk(EmitterContext& context) { APending(context, "ABmsk"); }
// A replacement must keep this exact parameter list; a different one would define a new overload
// instead of this function.
void ABrev(EmitterContext& context) { APending(context, "ABrev"); }
void AFlo(EmitterContext& context) { APending(context, "AFlo"); }
void ALop3(EmitterContext& context) { APending(context, "ALop3"); }
void APopc(EmitterContext& context) { APending(context, "APopc"); }
void APrmt(EmitterContext& context) { APending(context, "APrmt"); }
void ASgxt(EmitterContext& context) { APending(context, "ASgxt"); }
void AShf(EmitterContext& context) { APending(context, "AShf"); }

} // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
