#pragma once

// Small operand routines the Maxwell emitters share: predicate reads, result writes to a
// register or register pair, and low-bit masks.

#include <cstdint>

#include "shader/translator/Translation/EmitterContext.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmitHelper {

using Translation::EmitterContext;
using IntermediateRepresentation::Operand;

// Predicate register `index` as an IR boolean (7, PT, is the constant -1); with `invert` a
// BitwiseNot of it is appended and returned.
Operand* GetPredicate(EmitterContext& context, int index, bool invert);

// Writes `value` to general register rd; a 64-bit value goes to the pair rd (low word) and
// rd | 1 (high word), unpacked and copied in that order.
void SetDest(EmitterContext& context, Operand* value, int rd, bool isFP64);

// `value` AND the mask of its low `size` bits (sizes 0 and 32 keep all 32 bits; the AND is
// appended even then).
Operand* ZeroExtendTo32(EmitterContext& context, Operand* value, int size);

} // namespace Vesmorn::Graphics::Shader::Instructions::InstEmitHelper
