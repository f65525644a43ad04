// Integer data processing: immediate and register classes.
#include <gtest/gtest.h>

#include "words.h"

namespace lifter_test {
namespace {

// ADR adds a byte offset to the address 0x80000, while ADRP adds whole 4 KiB pages: 0xf0ffffe3
// encodes -1 page and gives 0x80000 - 0x1000 = 0x7f000. The address is known when lifting, so the
// text holds a finished constant.
TEST(LifterDataImm, PcRelativeAndAddSub) {
  // Register 31 needs care here. As the destination of a plain add it is c->sp, but for the
  // flag-setting cmp and cmn it is the zero register, so the result is cast to void and the call
  // stays for its flags. The uint32_t cast on W results clears the upper half of the 64-bit slot.
  check_cases({
      {AS("adr x1, .+16"), "c->x[1] = (uint64_t)(0x80010ull);"},
      {AS("adr x2, .-1"), "c->x[2] = (uint64_t)(0x7ffffull);"},
      {AS(".inst 0xb0000000"), "c->x[0] = (uint64_t)(0x81000ull);"},  // ADRP X0, +1 page
      {AS(".inst 0x90000020"), "c->x[0] = (uint64_t)(0x84000ull);"},  // ADRP X0, +4 pages
      {AS(".inst 0xf0ffffe3"), "c->x[3] = (uint64_t)(0x7f000ull);"},  // ADRP X3, -1 page
      {AS(".inst 0x9000001f"), "(void)(0x80000ull);"},                // ADRP XZR
      {AS("mov x0, sp"), "c->x[0] = (uint64_t)(c->sp + 0x0ull);"},
      {AS("add w0, wsp, #1"), "c->x[0] = (uint32_t)((uint32_t)c->sp + 0x1ull);"},
      {AS("add sp, sp, #16"), "c->sp = (uint64_t)(c->sp + 0x10ull);"},
      {AS("sub x3, x4, #1, lsl #12"), "c->x[3] = (uint64_t)(c->x[4] - 0x1000ull);"},
      {AS("cmp x1, #4"), "(void)(subs64(c, c->x[1], 0x4ull));"},
      {AS("cmn wsp, #7"), "(void)(adds32(c, (uint32_t)c->sp, 0x7ull));"},
      {AS("adds x2, sp, #0xfff"), "c->x[2] = (uint64_t)(adds64(c, c->sp, 0xfffull));"},
      {AS(".inst 0x91800000"), "! dp_imm 91800000"},  // ADDG
  });
}

// Bitmask immediates appear already expanded, and MOVN already inverted: 0x12 shifted left by 48
// is 0x0012000000000000, whose complement is 0xffedffffffffffff. MOVK instead reads its old
// destination, clears the 16 bits it replaces and ORs in the new ones.
TEST(LifterDataImm, LogicalAndMoveWide) {
  // AND may write the stack pointer, whereas TST discards its result, and a source of 31 reads as
  // zero, hence the 0u in the orr case. The MOVK mask is 64 bits wide even for w7; the outer cast
  // drops the upper half.
  check_cases({
      {AS("tst w1, #1"), "(void)(logic32(c, (uint32_t)c->x[1] & 0x1ull));"},
      {AS("ands x0, x1, #0xff00"), "c->x[0] = (uint64_t)(logic64(c, c->x[1] & 0xff00ull));"},
      {AS("and sp, x2, #0xfffffffffffffff0"), "c->sp = (uint64_t)(c->x[2] & 0xfffffffffffffff0ull);"},
      {AS("orr w3, wzr, #0x55555555"), "c->x[3] = (uint32_t)(0u | 0x55555555ull);"},
      {AS("eor x4, x5, #0x8000000000000000"), "c->x[4] = (uint64_t)(c->x[5] ^ 0x8000000000000000ull);"},
      {AS(".inst 0x12400000"), "! logical imm N=1 32-bit"},
      {AS(".inst 0x9240fc00"), "! reserved bitmask"},  // AND X0, X0 with all-ones element
      {AS("movn w0, #0"), "c->x[0] = (uint32_t)(0xffffffffull);"},
      {AS("movn x0, #0"), "c->x[0] = (uint64_t)(0xffffffffffffffffull);"},
      {AS("movn x1, #0x12, lsl #48"), "c->x[1] = (uint64_t)(0xffedffffffffffffull);"},
      {AS("movz x5, #0xbeef, lsl #32"), "c->x[5] = (uint64_t)(0xbeef00000000ull);"},
      {AS("movk x2, #0x1234, lsl #16"), "c->x[2] = (uint64_t)((c->x[2] & 0xffffffff0000ffffull) | 0x12340000ull);"},
      {AS("movk w7, #1"), "c->x[7] = (uint32_t)((c->x[7] & 0xffffffffffff0000ull) | 0x1ull);"},
      {AS("movz xzr, #3"), "(void)(0x3ull);"},
      {AS(".inst 0x52c00020"), "! movw hw"},  // MOVZ W0, #1, LSL #32
      {AS(".inst 0x12c00000"), "! movw hw"},  // MOVN W0, LSL #32
      {AS(".inst 0x32800000"), "! movw opc"},
  });
}

// Bit-field moves are a right rotation followed by masks, so lsl by 8 on a W register is a
// rotation by 32 - 8 = 24 with the low 8 bits cleared. A rotation by 0 is left out of the text.
// Signed forms also fill the bits above the field with copies of its top bit: asr w0, w1, #31 on
// 0x80000000 gives 0xfffffffe | 1 = 0xffffffff.
TEST(LifterDataImm, BitfieldAndExtract) {
  // The insert forms use two masks: the inner one merges the rotated field into the old
  // destination, the outer one limits how much of that merge is kept. For bfi with x0 = 0x1234 and
  // x1 = 0xa, the rotation gives 0xa00, the merge 0x1a34, and the result is 0x1000 | 0xa34 =
  // 0x1a34. For bfxil the outer mask 0xf removes the bits that rotated to the top. An extract at 0
  // yields the second source alone, since the matching left shift would be by the full width,
  // which C leaves undefined.
  check_cases({
      {AS("lsr x0, x1, #4"), "c->x[0] = (uint64_t)(ROR64(c->x[1], 4) & 0xfffffffffffffffull);"},
      {AS("lsl w2, w3, #8"), "c->x[2] = (uint32_t)(ROR32((uint32_t)c->x[3], 24) & 0xffffff00ull);"},
      {AS("ubfx x0, x1, #0, #8"), "c->x[0] = (uint64_t)(c->x[1] & 0xffull);"},
      {AS("asr w0, w1, #31"),
       "c->x[0] = (uint32_t)(((uint32_t)(-(int32_t)(((uint32_t)c->x[1] >> 31) & 1)) & 0xfffffffeull) | "
       "(ROR32((uint32_t)c->x[1], 31) & 0x1ull));"},
      {AS("sxtw x0, w1"),
       "c->x[0] = (uint64_t)(((uint64_t)(-(int64_t)((c->x[1] >> 31) & 1)) & 0xffffffff00000000ull) | "
       "(c->x[1] & 0xffffffffull));"},
      {AS("bfi x0, x1, #8, #4"),
       "c->x[0] = (uint64_t)((c->x[0] & 0xfffffffffffff000ull) | (((c->x[0] & 0xfffffffffffff0ffull) | "
       "(ROR64(c->x[1], 56) & 0xf00ull)) & 0xfffull));"},
      {AS("bfxil w0, w1, #4, #4"),
       "c->x[0] = (uint32_t)(((uint32_t)c->x[0] & 0xfffffff0ull) | ((((uint32_t)c->x[0] & 0xffffff0ull) | "
       "(ROR32((uint32_t)c->x[1], 4) & 0xf000000full)) & 0xfull));"},
      {AS(".inst 0x13400000"), "! bitfield N"},    // SBFM W with N = 1
      {AS(".inst 0x93000000"), "! bitfield N"},    // SBFM X with N = 0
      {AS(".inst 0xf340fc00"), "! bitfield opc"},  // opc 11
      {AS("ror x0, x1, #8"), "c->x[0] = (uint64_t)((c->x[1] >> 8) | ((uint64_t)c->x[1] << 56));"},
      {AS("extr w0, w1, w2, #31"),
       "c->x[0] = (uint32_t)(((uint32_t)c->x[2] >> 31) | ((uint32_t)(uint32_t)c->x[1] << 1));"},
      {AS("extr x3, x4, x5, #0"), "c->x[3] = (uint64_t)(c->x[5]);"},
  });
}

// 32-bit bit-field moves with bit 5 of immr or imms set, and 32-bit EXTR
// with an lsb of 32 or more, would shift by the width or more in the
// generated C: they are refused instead of lifted.
TEST(LifterDataImm, UnallocatedShiftAmountsAreRefused) {
  // The accepted SBFM marks the upper edge: with a top bit of 31 no bits are left to fill, so the
  // sign mask is 0x0 and the value mask covers the whole word.
  check_cases({
      {AS(".inst 0x53200000"), "! bitfield imm 32-bit"},  // UBFM W0, W0, #32, #0
      {AS(".inst 0x53008000"), "! bitfield imm 32-bit"},  // UBFM W0, W0, #0, #32
      {AS(".inst 0x13007c00"),
       "c->x[0] = (uint32_t)(((uint32_t)(-(int32_t)(((uint32_t)c->x[0] >> 31) & 1)) & 0x0ull) | "
       "((uint32_t)c->x[0] & 0xffffffffull));"},  // SBFM W0, W0, #0, #31 is fine
      {AS(".inst 0x13828020"), "! extract lsb"},  // EXTR W0, W1, W2, #32
      {AS(".inst 0x1382fc20"), "! extract lsb"},  // EXTR W0, W1, W2, #63
  });
}

// Logical forms hand logic32 or logic64 the finished result, while add and subtract hand their
// helpers both operands, because carry and overflow cannot be told from the result alone. An
// inverted W operand is cast back to uint32_t, and asr goes through a signed type so that the sign
// bit is shifted in.
TEST(LifterDataReg, LogicalAndAddSub) {
  // A first operand of 31 is zero in the shifted-register form, as in neg, but the stack pointer
  // in the extended-register form, as in 0x8b2243e0. The second operand is zero in both. Extension
  // happens before the shift: with w2 = 0xffffffff, sxtw #3 adds -1 << 3 = -8. Rotation is
  // accepted for logical operations and refused for add.
  check_cases({
      {AS("mov x0, x1"), "c->x[0] = (uint64_t)(0ull | c->x[1]);"},
      {AS("and w0, w1, w2, lsl #3"), "c->x[0] = (uint32_t)((uint32_t)c->x[1] & ((uint32_t)c->x[2] << 3));"},
      {AS("bic x0, x1, x2, asr #5"), "c->x[0] = (uint64_t)(c->x[1] & (uint64_t)~(uint64_t)((int64_t)c->x[2] >> 5));"},
      {AS("orn w3, wzr, w4"), "c->x[3] = (uint32_t)(0u | (uint32_t)~(uint32_t)c->x[4]);"},
      {AS("eon x0, x1, x2, ror #0"), "c->x[0] = (uint64_t)(c->x[1] ^ (uint64_t)~ROR64(c->x[2], 0));"},
      {AS("tst x1, x2, ror #7"), "(void)(logic64(c, (uint64_t)(c->x[1] & ROR64(c->x[2], 7))));"},
      {AS("bics w5, w6, w7"),
       "c->x[5] = (uint32_t)(logic32(c, (uint32_t)((uint32_t)c->x[6] & (uint32_t)~(uint32_t)c->x[7])));"},
      {AS(".inst 0x0a028020"), "! logical shift amount"},  // AND W0, W1, W2, LSL #32
      {AS("cmp x1, x2"), "(void)(subs64(c, c->x[1], (uint64_t)(c->x[2])));"},
      {AS("add w0, w1, w2, lsr #31"), "c->x[0] = (uint32_t)((uint32_t)c->x[1] + ((uint32_t)c->x[2] >> 31));"},
      {AS("neg x0, x1, lsl #63"), "c->x[0] = (uint64_t)(0ull - (c->x[1] << 63));"},
      {AS("adds w3, w4, w5, asr #2"),
       "c->x[3] = (uint32_t)(adds32(c, (uint32_t)c->x[4], (uint32_t)((uint32_t)((int32_t)(uint32_t)c->x[5] >> 2))));"},
      {AS(".inst 0x8bc20020"), "! add shift ror"},
      {AS("add sp, sp, x1"), "c->sp = (uint64_t)(c->sp + c->x[1]);"},
      {AS("add x0, x1, w2, sxtw #3"), "c->x[0] = (uint64_t)(c->x[1] + ((uint64_t)(int64_t)(int32_t)c->x[2] << 3));"},
      {AS("sub wsp, wsp, w3, uxtb"), "c->sp = (uint32_t)((uint32_t)c->sp - (uint32_t)((uint64_t)(uint8_t)c->x[3]));"},
      {AS("cmp sp, x4, uxtx #2"), "(void)(subs64(c, c->sp, (uint64_t)((c->x[4] << 2))));"},
      {AS("adds w0, w1, wzr, sxth"),
       "c->x[0] = (uint32_t)(adds32(c, (uint32_t)c->x[1], (uint32_t)((uint32_t)((uint64_t)(int64_t)(int16_t)0ull))));"},
      {AS(".inst 0x8b2243e0"), "c->x[0] = (uint64_t)(c->sp + (uint64_t)(uint32_t)c->x[2]);"},  // ADD X0, SP, W2, UXTW
      {AS(".inst 0x8ba20020"), "! add ext opt"},
  });
}

// A 32-bit shifted add/sub with an amount of 32 or more would shift a
// 32-bit value by its width or more in the generated C: it is refused.
TEST(LifterDataReg, UnallocatedAddShiftAmountIsRefused) {
  // The limit depends on the operand width, not on the amount field alone: 32 is refused for W
  // registers, yet the last case accepts it for X registers.
  check_cases({
      {AS(".inst 0x0b028020"), "! add shift amount"},  // ADD W0, W1, W2, LSL #32
      {AS(".inst 0x6b42fc3f"), "! add shift amount"},  // CMP W1, W2, LSR #63
      {AS("add x0, x1, x2, lsl #32"), "c->x[0] = (uint64_t)(c->x[1] + (c->x[2] << 32));"},
  });
}

// A conditional compare sets flags on either path. If the condition fails, the 4-bit immediate
// moves to bits 31 to 28 of c->nzcv, so #4 becomes 0x40000000 and #15 becomes 0xf0000000. The
// condition AL turns into the constant 1.
TEST(LifterDataReg, CarryConditionalAndSelect) {
  // The aliases cset and cneg are encoded with the opposite condition, so the expected text tests
  // NE for cset eq and PL for cneg mi. When EQ holds, COND_NE is false and the second arm yields
  // 0u + 1 = 1.
  check_cases({
      {AS("adc x0, x1, x2"), "c->x[0] = (uint64_t)(adc64(c, c->x[1], c->x[2]));"},
      {AS("adcs xzr, x1, x2"), "(void)(adcs64(c, c->x[1], c->x[2]));"},
      {AS("sbc w3, w4, wzr"), "c->x[3] = (uint32_t)(sbc32(c, (uint32_t)c->x[4], 0u));"},
      {AS("ngcs w0, w1"), "c->x[0] = (uint32_t)(sbcs32(c, 0u, (uint32_t)c->x[1]));"},
      {AS("ccmp x1, #3, #4, ne"), "if (COND_NE(c)) (void)subs64(c, c->x[1], 0x3ull); else c->nzcv = 0x40000000ull;"},
      {AS("ccmn w2, w3, #15, al"),
       "if (1) (void)adds32(c, (uint32_t)c->x[2], (uint32_t)c->x[3]); else c->nzcv = 0xf0000000ull;"},
      {AS("ccmp wzr, #0, #0, eq"), "if (COND_EQ(c)) (void)subs32(c, 0u, 0x0ull); else c->nzcv = 0x0ull;"},
      {AS("cset w0, eq"), "c->x[0] = (uint32_t)((COND_NE(c)) ? 0u : (uint32_t)(0u + 1));"},
      {AS("csel x0, x1, x2, hi"), "c->x[0] = (uint64_t)((COND_HI(c)) ? c->x[1] : (uint64_t)(c->x[2]));"},
      {AS("csinv w0, w1, w2, lt"),
       "c->x[0] = (uint32_t)((COND_LT(c)) ? (uint32_t)c->x[1] : (uint32_t)(~(uint32_t)c->x[2]));"},
      {AS("cneg x3, x4, mi"), "c->x[3] = (uint64_t)((COND_PL(c)) ? c->x[4] : (uint64_t)(-c->x[4]));"},
      {AS(".inst 0x9a820820"), "! csel variant"},
      {AS(".inst 0x3a200000"), "! dp_reg 3a200000"},  // bits 24..21 = 0001
      {AS(".inst 0x1ae00000"), "! dp_reg 1ae00000"},  // bits 24..21 = 0111
  });
}

// Register shift counts are reduced by a mask of width - 1, so a count of 65 shifts an X register
// by 1; without the mask, C would leave such a shift undefined. Division goes through helpers for
// a similar reason: a divisor of zero, as in the xzr case, must not reach a bare C division.
TEST(LifterDataReg, TwoAndOneSource) {
  // Pointer signing, authentication and stripping lift to a mere comment, so the register keeps
  // its value and a signed pointer stays directly usable. PACGA does produce a value: it mixes the
  // two operands by multiplication and a shifted XOR and keeps the upper 32 bits. Its second
  // source 31 is the stack pointer, unlike in the division and shift forms.
  check_cases({
      {AS("udiv w0, w1, w2"), "c->x[0] = (uint32_t)(udiv32((uint32_t)c->x[1], (uint32_t)c->x[2]));"},
      {AS("sdiv x0, x1, xzr"), "c->x[0] = (uint64_t)(sdiv64(c->x[1], 0ull));"},
      {AS("lsl x0, x1, x2"), "c->x[0] = (uint64_t)(c->x[1] << (c->x[2] & 63));"},
      {AS("lsr w0, w1, w2"), "c->x[0] = (uint32_t)((uint32_t)c->x[1] >> ((uint32_t)c->x[2] & 31));"},
      {AS("asr w0, w1, w2"),
       "c->x[0] = (uint32_t)((uint32_t)((int32_t)(uint32_t)c->x[1] >> ((uint32_t)c->x[2] & 31)));"},
      {AS("ror x0, x1, x2"), "c->x[0] = (uint64_t)(ROR64(c->x[1], c->x[2] & 63));"},
      {AS("pacga x0, x1, sp"),
       "c->x[0] = (uint64_t)(((((c->x[1] ^ (c->sp * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull) ^ "
       "(((c->x[1] ^ (c->sp * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull) >> 31)) & 0xFFFFFFFF00000000ull));"},
      {AS(".inst 0x1ac23020"), "! dp2"},  // opcode 12 with sf = 0
      {AS(".inst 0x9ac21020"), "! dp2"},  // opcode 4
      {AS("rbit w0, w1"), "c->x[0] = (uint32_t)(rbit32((uint32_t)c->x[1]));"},
      {AS("rev16 x0, x1"), "c->x[0] = (uint64_t)(rev16_64(c->x[1]));"},
      {AS("rev w0, w1"), "c->x[0] = (uint32_t)(__builtin_bswap32((uint32_t)c->x[1]));"},
      {AS("rev32 x0, x1"), "c->x[0] = (uint64_t)(rev32_64(c->x[1]));"},
      {AS("rev x0, x1"), "c->x[0] = (uint64_t)(__builtin_bswap64(c->x[1]));"},
      {AS("clz w0, wzr"), "c->x[0] = (uint32_t)(clz32(0u));"},
      {AS("cls x0, x1"), "c->x[0] = (uint64_t)(cls64(c->x[1]));"},
      {AS(".inst 0x5ac00c20"), "! dp1"},  // opcode 3 with sf = 0
      {AS(".inst 0xdac01820"), "! dp1"},  // opcode 6
      {AS("pacia x0, x1"), "/* pac */"},
      {AS("autdzb x3"), "/* pac */"},
      {AS("xpaci x0"), "/* pac */"},
      {AS(".inst 0x5ac10020"), "! dp1 opcode2"},  // PACIA with sf = 0
      {AS(".inst 0xdac20020"), "! dp1 opcode2"},
  });
}

// The long forms widen each 32-bit source before multiplying, and the cast chain decides the sign:
// in smaddl, w1 = 0xffffffff and w2 = 2 give -2, which is added to x3 modulo 2^64. A plain mul is
// the accumulating form with a zero addend.
TEST(LifterDataReg, ThreeSource) {
  // The high-half forms take a 128-bit product and keep its top 64 bits. Signedness matters there:
  // all ones times 1 has a high half of all ones for smulh but 0 for umulh.
  check_cases({
      {AS("mul x0, x1, x2"), "c->x[0] = (uint64_t)(0ull + c->x[1] * c->x[2]);"},
      {AS("msub w0, w1, w2, w3"), "c->x[0] = (uint32_t)((uint32_t)c->x[3] - (uint32_t)c->x[1] * (uint32_t)c->x[2]);"},
      {AS("smaddl x0, w1, w2, x3"),
       "c->x[0] = (uint64_t)(c->x[3] + (uint64_t)((int64_t)(int32_t)(uint32_t)c->x[1] * "
       "(int64_t)(int32_t)(uint32_t)c->x[2]));"},
      {AS("smnegl x0, w1, w2"),
       "c->x[0] = (uint64_t)(0ull - (uint64_t)((int64_t)(int32_t)(uint32_t)c->x[1] * "
       "(int64_t)(int32_t)(uint32_t)c->x[2]));"},
      {AS("umull x0, w1, wzr"), "c->x[0] = (uint64_t)(0ull + (uint64_t)(uint32_t)c->x[1] * (uint64_t)0u);"},
      {AS("smulh x0, x1, x2"),
       "c->x[0] = (uint64_t)((uint64_t)(((__int128)(int64_t)c->x[1] * (__int128)(int64_t)c->x[2]) >> 64));"},
      {AS("umulh xzr, x1, x2"), "(void)((uint64_t)(((unsigned __int128)c->x[1] * c->x[2]) >> 64));"},
      {AS(".inst 0x9b600000"), "! dp3"},  // op31 011
      {AS(".inst 0xbb000000"), "! dp3 op54"},
  });
}

}  // namespace
}  // namespace lifter_test
