// AArch64 instruction lifter: one 32-bit word at an address becomes an Insn
// (C statements on the CPU context `c`, kind, target, condition) or an error
// message. Pure: no state, constant data only, safe on any number of threads.
#pragma once

#include <cstdint>

#include "lifter/insn.h"

namespace lifter {

struct Lifter {
  // Entry. word: the instruction as read little-endian; addr: its virtual
  // address (PC-relative values, trap calls). An unsupported encoding is an
  // error message, not a trap; only the reserved and unallocated classes
  // and BRK give kind trap.
  static Lifted lift(uint32_t word, uint64_t addr);
  // Loads and stores (bit 27 = 1, bit 25 = 0).
  static Lifted ldst(uint32_t word, uint64_t addr);
  // System instructions (bits 31..22 = 1101010100).
  static Lifted system(uint32_t word);
};

}  // namespace lifter
