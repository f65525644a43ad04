#pragma once

// Warp votes and ballots over a host subgroup of any width, shared by the Maxwell and Ampere
// vote emitters.

#include "shader/decoders/InstFieldEnums.h"
#include "shader/translator/Translation/EmitterContext.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

using IntermediateRepresentation::Operand;
using Translation::EmitterContext;

// The 32-bit mask of the lanes of the current lane's 32-lane group whose predicate is true.
Operand* EmitBallot(EmitterContext& context, Operand* predicate);

// The vote of `mode` (All, Any, Eq) over the warp; null for any other mode.
Operand* EmitVote(EmitterContext& context, Decoders::VoteMode mode, Operand* predicate);

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
