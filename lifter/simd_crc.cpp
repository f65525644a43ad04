/*
 * Lifts CRC32 and CRC32C to one call on a 32-bit accumulator and a value of 1 << size bytes.
 */
#include "lifter/simd.h"
#include "lifter/text.h"

namespace lifter {

Text Simd::crc(uint32_t word) {
  unsigned size = bits(word, 11, 10);
  bool sf = bit(word, 31);
  // The 64-bit register form and the 8-byte size require each other.
  if (sf != (size == 3)) return err("crc size");
  unsigned rd = bits(word, 4, 0), rn = bits(word, 9, 5), rm = bits(word, 20, 16);
  std::string value = size == 3 ? x(rm) : w32(rm);
  std::string e = cat(bit(word, 12) ? "CRC32C(" : "CRC32(", w32(rn), ", ", value, ", ", dec(1u << size), ")");
  if (rd == 31) return cat("(void)(", e, ");");
  return cat("c->x[", dec(rd), "] = (uint32_t)(", e, ");");
}

}  // namespace lifter
