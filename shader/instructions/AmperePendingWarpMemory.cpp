// Ampere emitters not written yet: each raises a not-implemented failure naming itself.

#include "shader/instructions/InstEmitAmpere.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

// Predicates, covered pixels, votes and shuffles
void AP2r(EmitterContext& context) { APending(context, "AP2r"); }
// Bound to opcode 0x925 under InstName::Pixld, so the failure text and the decoder's name for the
// same instruction differ.
void APixelCovered(EmitterContext& context) { APending(context, "APixelCovered"); }
void APlop3(EmitterContext& context) { APending(context, "APlop3"); }
void AR2p(EmitterContext& context) { APending(context, "AR2p"); }
void AShfl(EmitterContext& context) { APending(context, "AShfl"); }
// Shares InstName::P2r with AP2r but is registered as a uniform instruction; the string passed
// here is what tells the two failures apart.
void AUp2ur(EmitterContext& context) { APending(context, "AUp2ur"); }
void AVote(EmitterContext& context) { APending(context, "AVote"); }

// Warp reductions and matches
void AMatch(EmitterContext& context) { APending(context, "AMatch"); }
void ARedux(EmitterContext& context) { APending(context, "ARedux"); }

// Global memory
void AAtomg(EmitterContext& context) { APending(context, "AAtomg"); }
void AAtomgCas(EmitterContext& context) { APending(context, "AAtomgCas"); }
void AErrbar(EmitterContext& context) { APending(context, "AErrbar"); }
void ALdg(EmitterContext& context) { APending(context, "ALdg"); }
void AMembar(EmitterContext& context) { APending(context, "AMembar"); }
void ARed(EmitterContext& context) { APending(context, "ARed"); }
void AStg(EmitterContext& context) { APending(context, "AStg"); }

// Local and shared memory
void AAtoms(EmitterContext& context) { APending(context, "AAtoms"); }
void AAtomsCas(EmitterContext& context) { APending(context, "AAtomsCas"); }
// Serves 0x983 as Ldl and 0x984 as Lds, so the failure text alone does not say which of the two
// loads was met.
void ALdLocalShared(EmitterContext& context) { APending(context, "ALdLocalShared"); }
// Serves four opcodes, 0x387 and 0x987 as Stl and 0x388 and 0x988 as Sts, all registered as
// writing no Rd register.
void AStLocalShared(EmitterContext& context) { APending(context, "AStLocalShared"); }

} // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
