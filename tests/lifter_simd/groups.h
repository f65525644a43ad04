// The encoding groups of the SIMD and floating-point class (bits 27..25 = 111): the bits each
// fixes (mask) and their values. Random words of a group: (random & ~(mask | kClass)) | value | kClass.
#pragma once

#include <cstdint>

namespace simd_groups {

// A word belongs to a group when (word & mask) == value. The value must have no bit outside the
// mask, or nothing would match. For fadd s0, s1, s2, 0x1e222820 & 0xf1200c00 is 0x10200800, the
// "fp dp2" entry.
struct Group {
  const char* name;
  uint32_t mask, value;
};

// Kept out of the masks below, so code that builds or tests a word has to add these bits
// separately.
constexpr uint32_t kClass = 0x0e000000;  // bits 27..25 = 111

// Bits missing from a mask vary freely within the group. "fp fixed" and "fp int" leave out bit 31,
// which selects a W or X register, while the other fp groups fix it to 0. The vector groups leave
// bit 30, the 128-bit flag, free.
constexpr Group kGroups[] = {
    {"sha3", 0xf1208c00, 0x50000000},
    {"sha2", 0xf13e0c00, 0x50280800},
    {"aes", 0xf13e0c00, 0x40280800},
    {"scalar copy", 0xd1e08400, 0x50000400},
    {"scalar misc2", 0xd13e0c00, 0x50200800},
    {"scalar pairwise", 0xd13e0c00, 0x50300800},
    {"scalar three diff", 0xd1200c00, 0x50200000},
    {"scalar three same", 0xd1200400, 0x50200400},
    {"scalar shift", 0xd1800400, 0x51000400},
    {"scalar indexed", 0xd1000400, 0x51000000},
    {"table", 0xb1208c00, 0x00000000},
    {"permute", 0xb1208c00, 0x00000800},
    {"ext", 0xb1208400, 0x20000000},
    {"vector copy", 0x91e08400, 0x00000400},
    {"dot", 0x91208400, 0x00008400},
    {"fp16 misc", 0x90fe0c00, 0x00f80800},
    {"three same", 0x91200400, 0x00200400},
    {"three diff", 0x91200c00, 0x00200000},
    {"misc2", 0x913e0c00, 0x00200800},
    {"across", 0x913e0c00, 0x00300800},
    {"modimm", 0x91f80400, 0x01000400},
    {"shift", 0x91800400, 0x01000400},
    {"indexed", 0x91000400, 0x01000000},
    {"fp dp3", 0xf1000000, 0x11000000},
    {"fp fixed", 0x71200000, 0x10000000},
    {"fp int", 0x7120fc00, 0x10200000},
    {"fp dp1", 0xf1207c00, 0x10204000},
    {"fp cmp", 0xf1203c00, 0x10202000},
    {"fp imm", 0xf1201c00, 0x10201000},
    {"fp ccmp", 0xf1200c00, 0x10200400},
    {"fp dp2", 0xf1200c00, 0x10200800},
    {"fp csel", 0xf1200c00, 0x10200c00},
};

}  // namespace simd_groups
