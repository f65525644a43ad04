// Loads and stores of general registers.
#include <gtest/gtest.h>

#include "words.h"

namespace lifter_test {
namespace {

// Checks the C text produced for loads and stores of general registers, one table of instruction
// and expected statement per group. An expected text starting with "!" is a refusal with its
// reason. The emitted statements share a pattern: compute the address once, access memory through
// a width-specific macro or atomic built-in, then update the base and destination registers. Plain
// stores based on SP use the STS macros, while other bases use ST or STP. Register 31 as data
// reads as zero, and a result written to it is discarded with a void cast.
TEST(LifterLoadStore, SingleRegisterAddressing) {
  // For a load, base write-back comes before the destination write, so in ldr x3, [x3], #8 the
  // loaded value is what remains in x3. For a store the data are read before the base changes.
  // Scaled offsets are printed in hex bytes (16380 = 4095 * 4 = 0x3ffc), 9-bit ones as signed
  // decimals. A load into xzr still performs the access, since it may fault.
  check_cases({
      {AS("ldr x0, [x1, #16]"), "{ uint64_t ea = c->x[1] + 0x10ull; uint64_t v = LD64(ea); c->x[0] = (uint64_t)(v); }"},
      {AS("ldr x0, [x1]"), "{ uint64_t ea = c->x[1] + 0x0ull; uint64_t v = LD64(ea); c->x[0] = (uint64_t)(v); }"},
      {AS("ldur x0, [x1]"), "{ uint64_t ea = c->x[1] + 0; uint64_t v = LD64(ea); c->x[0] = (uint64_t)(v); }"},
      {AS("ldurh w2, [x3, #-3]"), "{ uint64_t ea = c->x[3] - 3; uint64_t v = LD16(ea); c->x[2] = (uint64_t)(v); }"},
      {AS("ldtrb w2, [x3, #255]"), "{ uint64_t ea = c->x[3] + 255; uint64_t v = LD8(ea); c->x[2] = (uint64_t)(v); }"},
      {AS("str w2, [sp, #-16]!"), "{ uint64_t ea = c->sp - 16; STS32(ea, (uint32_t)c->x[2]); c->sp = ea; }"},
      {AS("ldr x3, [x3], #8"),
       "{ uint64_t ea = c->x[3]; uint64_t v = LD64(ea); c->x[3] = c->x[3] + 8; c->x[3] = (uint64_t)(v); }"},
      {AS("ldr x3, [x3, #-256]!"),
       "{ uint64_t ea = c->x[3] - 256; uint64_t v = LD64(ea); c->x[3] = ea; c->x[3] = (uint64_t)(v); }"},
      {AS("strh w1, [x2], #-2"), "{ uint64_t ea = c->x[2]; ST16(ea, (uint32_t)c->x[1]); c->x[2] = c->x[2] - 2; }"},
      {AS("str xzr, [x0]"), "{ uint64_t ea = c->x[0] + 0x0ull; ST64(ea, 0ull); }"},
      {AS("strb wzr, [x0, #4095]"), "{ uint64_t ea = c->x[0] + 0xfffull; ST8(ea, 0u); }"},
      {AS("str x0, [sp, #8]"), "{ uint64_t ea = c->sp + 0x8ull; STS64(ea, c->x[0]); }"},
      {AS("str x0, [x29, #8]"), "{ uint64_t ea = c->x[29] + 0x8ull; ST64(ea, c->x[0]); }"},
      {AS("ldr w0, [x1, #16380]"),
       "{ uint64_t ea = c->x[1] + 0x3ffcull; uint64_t v = LD32(ea); c->x[0] = (uint64_t)(v); }"},
      {AS("ldr xzr, [x1]"), "{ uint64_t ea = c->x[1] + 0x0ull; uint64_t v = LD64(ea); (void)(v); }"},
      {AS("ldr x0, [x1, w2, sxtw #3]"),
       "{ uint64_t ea = c->x[1] + ((uint64_t)(int64_t)(int32_t)c->x[2] << 3); uint64_t v = LD64(ea); c->x[0] = "
       "(uint64_t)(v); }"},
      {AS("ldrb w0, [x1, x2]"), "{ uint64_t ea = c->x[1] + c->x[2]; uint64_t v = LD8(ea); c->x[0] = (uint64_t)(v); }"},
      {AS("str w0, [sp, w2, uxtw]"),
       "{ uint64_t ea = c->sp + (uint64_t)(uint32_t)c->x[2]; STS32(ea, (uint32_t)c->x[0]); }"},
      {AS("ldrh w0, [x1, xzr, lsl #1]"),
       "{ uint64_t ea = c->x[1] + (0ull << 1); uint64_t v = LD16(ea); c->x[0] = (uint64_t)(v); }"},
      {AS(".inst 0xf8620820"), "! ldst reg option"},  // option 000
      {AS("ldraa x0, [x1]"), "! ldst reg pac"},
      {AS("ldrab x0, [x1, #8]!"), "! ldst reg pac"},
  });
}

// The value is first extended to 64 bits, and the destination width is applied at the register
// write. For ldrsh w0 reading 0x8000, v is 0xffffffffffff8000 and x0 becomes 0xffff8000 with a
// clear upper half.
TEST(LifterLoadStore, SignExtensionAndPrefetch) {
  // A prefetch is a hint, so it becomes a bare comment in all addressing forms, the literal one
  // included; no address is computed and no memory is touched.
  check_cases({
      {AS("ldrsw x0, [x1]"),
       "{ uint64_t ea = c->x[1] + 0x0ull; uint64_t v = (uint64_t)(int64_t)(int32_t)LD32(ea); c->x[0] = (uint64_t)(v); "
       "}"},
      {AS("ldrsh w0, [x1]"),
       "{ uint64_t ea = c->x[1] + 0x0ull; uint64_t v = (uint64_t)(int64_t)(int16_t)LD16(ea); c->x[0] = (uint32_t)(v); "
       "}"},
      {AS("ldrsb x5, [x6], #1"),
       "{ uint64_t ea = c->x[6]; uint64_t v = (uint64_t)(int64_t)(int8_t)LD8(ea); c->x[6] = c->x[6] + 1; c->x[5] = "
       "(uint64_t)(v); }"},
      {AS("prfm pldl1keep, [x0, #64]"), "/* prfm */"},
      {AS("prfum pstl2strm, [x0, #-8]"), "/* prfm */"},
      {AS("prfm plil3keep, [x0, x1]"), "/* prfm */"},
      {AS("prfm pldl1keep, .+64"), "/* prfm */"},
      {AS(".inst 0xb9c00020"), "! ldst size2 opc3"},
  });
}

// Both halves of a load are read into a and b before any register changes, so neither the
// write-back nor the first destination can disturb the second address.
TEST(LifterLoadStore, PairsAndLiterals) {
  // Pair offsets are already scaled to bytes: 504 is 63 * 8 and -512 is -64 * 8, the ends of the
  // signed 7-bit range for X registers. Literal addresses are constants relative to 0x80000, so
  // .-4 becomes 0x7fffc and no ea is needed. LDPSW sign-extends each word before storing it.
  check_cases({
      {AS("stp x29, x30, [sp, #-16]!"),
       "{ uint64_t ea = c->sp - 16; STS64(ea, c->x[29]); STS64(ea + 8, c->x[30]); c->sp = ea; }"},
      {AS("ldp x29, x30, [sp], #16"),
       "{ uint64_t ea = c->sp; uint64_t a = LD64(ea), b = LD64(ea + 8); c->sp = ea + 16; c->x[29] = (uint64_t)(a); "
       "c->x[30] = (uint64_t)(b); }"},
      {AS("stp w1, wzr, [x2, #8]"), "{ uint64_t ea = c->x[2] + 8; STP32(ea, (uint32_t)c->x[1], 0u); }"},
      {AS("stp x1, x2, [x3], #-512"), "{ uint64_t ea = c->x[3]; STP64(ea, c->x[1], c->x[2]); c->x[3] = ea - 512; }"},
      {AS("ldp w0, w1, [x2, #-4]!"),
       "{ uint64_t ea = c->x[2] - 4; uint64_t a = LD32(ea), b = LD32(ea + 4); c->x[2] = ea; c->x[0] = (uint64_t)(a); "
       "c->x[1] = (uint64_t)(b); }"},
      {AS("ldpsw x0, xzr, [x2]"),
       "{ uint64_t ea = c->x[2] + 0; uint64_t a = (int64_t)(int32_t)LD32(ea), b = (int64_t)(int32_t)LD32(ea + 4); "
       "c->x[0] = (uint64_t)(a); (void)(b); }"},
      {AS("ldnp x0, x1, [x2, #504]"),
       "{ uint64_t ea = c->x[2] + 504; uint64_t a = LD64(ea), b = LD64(ea + 8); c->x[0] = (uint64_t)(a); c->x[1] = "
       "(uint64_t)(b); }"},
      {AS(".inst 0xe9400000"), "! pair opc 3"},
      {AS("ldr w0, .+8"), "c->x[0] = (uint32_t)(LD32(0x80008ull));"},
      {AS("ldr x1, .-4"), "c->x[1] = (uint64_t)(LD64(0x7fffcull));"},
      {AS("ldrsw x2, .+0x40"), "c->x[2] = (uint64_t)((int64_t)(int32_t)LD32(0x80040ull));"},
  });
}

// STGP stores two X registers at an offset scaled by 16 (the tag is not
// modelled); it is not a pair of 32-bit stores.
TEST(LifterLoadStore, StoreTagPairStoresTwoDoublewords) {
  // The second doubleword goes to ea + 8, although the offset counts in units of 16. With an SP
  // base the pair splits into two STS64 stores, and SP changes after both.
  check_cases({
      {AS("stgp x1, x2, [x3, #32]"), "{ uint64_t ea = c->x[3] + 32; STP64(ea, c->x[1], c->x[2]); }"},
      {AS("stgp x1, x2, [sp, #-16]!"),
       "{ uint64_t ea = c->sp - 16; STS64(ea, c->x[1]); STS64(ea + 8, c->x[2]); c->sp = ea; }"},
  });
}

// The exclusive helpers take c, because a store-exclusive has to know about the earlier load; the
// ordered lda and stl helpers work from the address alone. The store's status goes through st into
// the W register, or is dropped for wzr.
TEST(LifterLoadStore, ExclusiveAndOrdered) {
  // Acquire and release variants of the exclusives call the same helpers as the plain ones. A pair
  // of W registers travels as one 64-bit access with the first register in the low half: w0 = 1
  // and w1 = 2 are stored as 0x0000000200000001. A pair of X registers needs the 128-bit helpers.
  check_cases({
      {AS("ldxr x0, [x1]"), "c->x[0] = (uint64_t)(ldx64(c, c->x[1]));"},
      {AS("ldaxrb w0, [sp]"), "c->x[0] = (uint64_t)(ldx8(c, c->sp));"},
      {AS("stxr w3, x1, [x0]"), "{ uint32_t st = stx64(c, c->x[0], c->x[1]); c->x[3] = (uint32_t)(st); }"},
      {AS("stlxrh wzr, w1, [x0]"), "{ uint32_t st = stx16(c, c->x[0], c->x[1]); (void)(st); }"},
      {AS("ldar w0, [x1]"), "c->x[0] = (uint64_t)(lda32(c->x[1]));"},
      {AS("ldlarb w0, [x1]"), "c->x[0] = (uint64_t)(lda8(c->x[1]));"},
      {AS("stlr x2, [x3]"), "stl64(c->x[3], c->x[2]);"},
      {AS("stlr wzr, [sp]"), "stl32(c->sp, 0ull);"},
      {AS("ldxp x0, x1, [x2]"),
       "{ __uint128_t p = ldxp128(c, c->x[2]); c->x[0] = (uint64_t)((uint64_t)p); c->x[1] = (uint64_t)((uint64_t)(p >> "
       "64)); }"},
      {AS("ldaxp w0, w1, [x2]"),
       "{ uint64_t p = ldx64(c, c->x[2]); c->x[0] = (uint32_t)(p); c->x[1] = (uint32_t)(p >> 32); }"},
      {AS("stxp w4, x0, x1, [x2]"),
       "{ uint32_t st = stxp128(c, c->x[2], c->x[0], c->x[1]); c->x[4] = (uint32_t)(st); }"},
      {AS("stlxp w4, w0, w1, [x2]"),
       "{ uint32_t st = stx64(c, c->x[2], (uint64_t)(uint32_t)c->x[0] | ((uint64_t)(uint32_t)c->x[1] << 32)); c->x[4] "
       "= (uint32_t)(st); }"},
  });
}

// The built-in overwrites e with the memory value when the comparison fails, and on success e
// already equals it. Writing e back to the compare register therefore yields the old memory value
// in both cases, as the instruction does.
TEST(LifterLoadStore, CompareAndSwap) {
  // The shown forms use sequentially consistent order with or without acquire and release
  // suffixes. CASP joins its pairs with the first register in the low half, and wzr as second
  // register contributes zero and discards its half of the result. OVL_MARK gets the full access
  // size, 16 bytes for an X pair. Pairs must start at an even register, hence the two refusals.
  check_cases({
      {AS("casal x1, x2, [x3]"),
       "{ uint64_t ma = c->x[3]; uint64_t e = (uint64_t)c->x[1]; __atomic_compare_exchange_n((uint64_t "
       "*)(uintptr_t)ma, &e, "
       "(uint64_t)c->x[2], 0, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST); OVL_MARK(ma, 8); c->x[1] = (uint64_t)(e); }"},
      {AS("casb w1, w2, [sp]"),
       "{ uint64_t ma = c->sp; uint8_t e = (uint8_t)c->x[1]; __atomic_compare_exchange_n((uint8_t *)(uintptr_t)ma, &e, "
       "(uint8_t)c->x[2], 0, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST); OVL_MARK(ma, 1); c->x[1] = (uint32_t)(e); }"},
      {AS("cas wzr, wzr, [x0]"),
       "{ uint64_t ma = c->x[0]; uint32_t e = (uint32_t)0ull; __atomic_compare_exchange_n((uint32_t *)(uintptr_t)ma, "
       "&e, "
       "(uint32_t)0ull, 0, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST); OVL_MARK(ma, 4); (void)(e); }"},
      {AS("casp x0, x1, x2, x3, [x4]"),
       "{ uint64_t ma = c->x[4]; __uint128_t e = ((__uint128_t)c->x[1] << 64) | c->x[0]; __atomic_compare_exchange_n("
       "(__uint128_t *)(uintptr_t)ma, &e, ((__uint128_t)c->x[3] << 64) | c->x[2], 0, __ATOMIC_SEQ_CST, "
       "__ATOMIC_SEQ_CST); "
       "OVL_MARK(ma, 16); c->x[0] = (uint64_t)((uint64_t)e); c->x[1] = (uint64_t)((uint64_t)(e >> 64)); }"},
      {AS("caspal w30, wzr, w4, w5, [x6]"),
       "{ uint64_t ma = c->x[6]; uint64_t e = (uint64_t)(uint32_t)c->x[30] | ((uint64_t)0u << 32); "
       "__atomic_compare_exchange_n((uint64_t *)(uintptr_t)ma, &e, (uint64_t)(uint32_t)c->x[4] | "
       "((uint64_t)(uint32_t)c->x[5] << 32), "
       "0, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST); OVL_MARK(ma, 8); c->x[30] = (uint32_t)(e); (void)(e >> 32); }"},
      {AS(".inst 0x48217c24"), "! casp odd register"},  // CASP with Rs = 1
      {AS(".inst 0x48227c25"), "! casp odd register"},  // CASP with Rt = 5
  });
}

// The suffix picks the memory order: none is relaxed, a is acquire, l is release and al is both.
// The destination gets the value from before the operation, and the st aliases discard it.
TEST(LifterLoadStore, AtomicMemoryOperations) {
  // LDCLR clears the bits set in its operand, so it becomes an and with the complement: memory
  // 0xff with operand 0x0f leaves 0xf0. Minimum and maximum call helpers instead of a fetch
  // built-in. Narrow operands are cast to the access width first, and W results are zero-extended.
  // LDAPR is a load, so it has no OVL_MARK.
  check_cases({
      {AS("stadd w1, [x2]"),
       "{ uint64_t ma = c->x[2]; uint32_t old = __atomic_fetch_add((uint32_t *)(uintptr_t)ma, (uint32_t)c->x[1], "
       "__ATOMIC_RELAXED); OVL_MARK(ma, 4); (void)(old); }"},
      {AS("ldclral x1, x0, [x2]"),
       "{ uint64_t ma = c->x[2]; uint64_t old = __atomic_fetch_and((uint64_t *)(uintptr_t)ma, (uint64_t)~c->x[1], "
       "__ATOMIC_ACQ_REL); OVL_MARK(ma, 8); c->x[0] = (uint64_t)(old); }"},
      {AS("ldeorab w1, w0, [sp]"),
       "{ uint64_t ma = c->sp; uint8_t old = __atomic_fetch_xor((uint8_t *)(uintptr_t)ma, (uint8_t)c->x[1], "
       "__ATOMIC_ACQUIRE); OVL_MARK(ma, 1); c->x[0] = (uint32_t)(old); }"},
      {AS("ldsetlh w1, w0, [x3]"),
       "{ uint64_t ma = c->x[3]; uint16_t old = __atomic_fetch_or((uint16_t *)(uintptr_t)ma, (uint16_t)c->x[1], "
       "__ATOMIC_RELEASE); OVL_MARK(ma, 2); c->x[0] = (uint32_t)(old); }"},
      {AS("swpal x1, x2, [x3]"),
       "{ uint64_t ma = c->x[3]; uint64_t old = __atomic_exchange_n((uint64_t *)(uintptr_t)ma, (uint64_t)c->x[1], "
       "__ATOMIC_ACQ_REL); OVL_MARK(ma, 8); c->x[2] = (uint64_t)(old); }"},
      {AS("ldsmax w1, w2, [x3]"),
       "{ uint64_t ma = c->x[3]; c->x[2] = (uint32_t)(atomic_smax32(ma, (uint32_t)c->x[1])); }"},
      {AS("lduminal x1, x2, [x3]"),
       "{ uint64_t ma = c->x[3]; c->x[2] = (uint64_t)(atomic_umin64(ma, (uint64_t)c->x[1])); }"},
      {AS("stsminb wzr, [x3]"), "{ uint64_t ma = c->x[3]; (void)(atomic_smin8(ma, (uint8_t)0ull)); }"},
      {AS("ldapr w0, [x1]"),
       "{ uint64_t ma = c->x[1]; c->x[0] = (uint32_t)(__atomic_load_n((uint32_t *)(uintptr_t)ma, __ATOMIC_ACQUIRE)); "
       "}"},
      {AS("ldaprb w0, [sp]"),
       "{ uint64_t ma = c->sp; c->x[0] = (uint32_t)(__atomic_load_n((uint8_t *)(uintptr_t)ma, __ATOMIC_ACQUIRE)); }"},
      {AS(".inst 0xf8a1d062"), "! ldapr"},  // o3 = 1, op = 101
  });
}

// Tags are not stored, so what remains of STG is its base write-back; the plain offset form
// changes nothing and leaves just a comment.
TEST(LifterLoadStore, MemoryTagsAndRefusals) {
  // The offset is printed as an unsigned 64-bit number: -16 becomes 0xfffffffffffffff0, and adding
  // it wraps modulo 2^64 to subtract 16. The general refusal carries the instruction word in hex,
  // so the expected text changes with the register numbers.
  check_cases({
      {AS("stg x0, [x1, #-16]!"), "c->x[1] = c->x[1] + 0xfffffffffffffff0ull; /* stg */"},
      {AS("stg x0, [sp], #32"), "c->sp = c->sp + 0x20ull; /* stg */"},
      {AS("stg x0, [x1, #16]"), "/* stg */"},
      // Only STG is lifted: STZG also zeroes the granule, and ST2G, STZ2G
      // and the tag loads share the refusal of unknown forms.
      {AS("stzg x0, [x1, #16]"), "! ldst d9601820"},
      {AS("st2g x0, [sp], #32"), "! ldst d9a027e0"},
      {AS(".inst 0xd9200000"), "! ldst d9200000"},  // tag class with bits 11..10 = 00
      {AS("stlurb w0, [x1]"), "! ldst 19000020"},
  });
}

}  // namespace
}  // namespace lifter_test
