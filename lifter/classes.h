// Class lifters behind Lifter::lift; internal to the lifter.
#pragma once

#include <cstdint>

#include "lifter/insn.h"

namespace lifter::detail {

Lifted branch_sys(uint32_t word, uint64_t addr);
Lifted dp_imm(uint32_t word, uint64_t addr);
Lifted dp_reg(uint32_t word);
Lifted exception(uint32_t word, uint64_t addr);
Lifted ldst_gpr(uint32_t word, uint64_t addr);
Lifted ldst_simd(uint32_t word, uint64_t addr);

}  // namespace lifter::detail
