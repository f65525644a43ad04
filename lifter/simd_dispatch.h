// SIMD and floating-point class of the lifter (bits 27..25 = 111).
#pragma once

#include <cstdint>

#include "lifter/insn.h"

namespace lifter {

// Splits the SIMD and floating-point encoding space, lifts the inline groups
// and hands the families to SimdC. Returns the statement text of an Insn of
// kind op (no target, no condition) or an error message; never a wrong lift.
Text simd_dispatch(uint32_t word);

}  // namespace lifter
