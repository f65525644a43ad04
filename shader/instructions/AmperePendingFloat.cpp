// Ampere emitters not written yet: each raises a not-implemented failure naming itself.

#include "shader/instructions/InstEmitAmpere.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

// FP32 arithmetic, comparisons and multi-function
void AFadd(EmitterContext& context) { APending(context, "AFadd"); }
// The caller's context is passed straight on by reference, with no copy made and no change to it
// in this body.
void AFfma(EmitterContext& context) { APending(context, "AFfma"); }
void AFmnmx(EmitterContext& context) { APending(context, "AFmnmx"); }
void AFmul(EmitterContext& context) { APending(context, "AFmul"); }
void AFsel(EmitterContext& context) { APending(context, "AFsel"); }
void AFset(EmitterContext& context) { APending(context, "AFset"); }
// AFsetp differs from AFset only in its last letter, in both the function name and the literal.
// Swapping the two strings would still compile but would report the other instruction.
void AFsetp(EmitterContext& context) { APending(context, "AFsetp"); }
void AFswzadd(EmitterContext& context) { APending(context, "AFswzadd"); }
void AMufu(EmitterContext& context) { APending(context, "AMufu"); }

// Conversions
void AF2f(EmitterContext& context) { APending(context, "AF2f"); }
void AF2fp(EmitterContext& context) { APending(context, "AF2fp"); }
void AF2i(EmitterContext& context) { APending(context, "AF2i"); }
// A plain text search for AF2i also finds AF2i64 and AF2ip, so match the whole name when tracing a
// failure back to its emitter.
void AF2i64(EmitterContext& context) { APending(context, "AF2i64"); }
void AF2ip(EmitterContext& context) { APending(context, "AF2ip"); }
void AFrnd(EmitterContext& context) { APending(context, "AFrnd"); }
void AI2f(EmitterContext& context) { APending(context, "AI2f"); }
void AI2f64(EmitterContext& context) { APending(context, "AI2f64"); }
void AI2fp(EmitterContext& context) { APending(context, "AI2fp"); }

// Half-precision pairs
void AHadd2(EmitterContext& context) { APending(context, "AHadd2"); }
void AHfma2(EmitterContext& context) { APending(context, "AHfma2"); }
void AHmul2(EmitterContext& context) { APending(context, "AHmul2"); }

// Half-precision pair comparisons and min/max
void AHmnmx2(EmitterContext& context) { APending(context, "AHmnmx2"); }
void AHset2(EmitterContext& context) { APending(context, "AHset2"); }
// Here the p comes before the 2, unlike AFsetp, where it ends the name. The literal has to follow
// the same spelling for a search to find this function.
void AHsetp2(EmitterContext& context) { APending(context, "AHsetp2"); }

} // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
