/* Atomic operations on the out buffer (compiled for Armv8.1 without outlined atomics). */
#include "cases.h"

/* Runs atomic read-modify-write operations of several widths and memory orders directly on the out
   buffer, so the bytes already in it are an input of the cases. Where an operation returns a
   value, the case usually folds it into a later slot of out, which exposes both the changed memory
   and the returned value. */
PCASE(atomic_add) {
    (void)b;
    u64 old = __atomic_fetch_add((u64*)out, n, __ATOMIC_SEQ_CST);
    u32 old32 = __atomic_fetch_add((u32*)(out + 8), (u32)a[0], __ATOMIC_RELAXED);
    ((u64*)out)[2] = old + old32;
}
PCASE(atomic_bits) {
    (void)b;
    u32 x = __atomic_fetch_or((u32*)out, (u32)n, __ATOMIC_ACQUIRE);
    /* The mask comes from a single byte, so only bits 0 to 7 can be cleared: a[1] = 0x0F gives
       0xFFFFFFF0. y is the word before the AND. */
    u32 y = __atomic_fetch_and((u32*)(out + 4), ~(u32)a[1], __ATOMIC_RELEASE);
    u32 z = __atomic_fetch_xor((u32*)(out + 8), (u32)a[2] << 8, __ATOMIC_ACQ_REL);
    ((u32*)out)[3] = x ^ y ^ z;
}
PCASE(atomic_small) {
    (void)b;
    /* Unlike the fetch-first forms above, this returns the new value, wrapped to the width: a byte
       of 250 with n = 10 gives 4. */
    u8 x = __atomic_add_fetch(out + 16, (u8)n, __ATOMIC_SEQ_CST);
    u16 y = __atomic_sub_fetch((u16*)(out + 18), (u16)a[3], __ATOMIC_SEQ_CST);
    out[20] = (u8)(x + y);
}
PCASE(atomic_cas) {
    u64 expect = ((const u64*)a)[0];
    /* On failure expect is overwritten with the value found in memory, and on success it keeps a's
       value, so the sum below tells the outcomes apart. The zero argument asks for the strong
       form, which does not fail spuriously. */
    int ok = __atomic_compare_exchange_n((u64*)out, &expect, ((const u64*)b)[0], 0, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    u32 e2 = (u32)n;
    int ok2 = __atomic_compare_exchange_n((u32*)(out + 8), &e2, 77, 0, __ATOMIC_ACQUIRE, __ATOMIC_ACQUIRE);
    ((u64*)out)[2] = expect + (u64)ok * 2 + (u64)ok2 + e2;
}
PCASE(atomic_swap) {
    (void)b;
    u64 x = __atomic_exchange_n((u64*)out, n * 3, __ATOMIC_ACQ_REL);
    u16 y = __atomic_exchange_n((u16*)(out + 8), (u16)a[5], __ATOMIC_RELAXED);
    ((u64*)out)[2] = x + y;
}
PCASE(atomic_minmax) {
    (void)b;
    s64* p = (s64*)out;
    s64 cur = __atomic_load_n(p, __ATOMIC_ACQUIRE);
    s64 want = (s64)((const u64*)a)[0];
    /* The weak exchange may fail spuriously; each failure reloads cur, so the signed test is
       repeated on fresh data. */
    while (cur < want && !__atomic_compare_exchange_n(p, &cur, want, 1, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED)) {
    }
    /* After a successful exchange cur still holds the old value. With 5 in memory, want = 9 and n
       = 1, the first word becomes 9 and this one 6. */
    __atomic_store_n((u64*)(out + 8), cur + n, __ATOMIC_RELEASE);
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
}
PCASE(atomic_counter_loop) {
    (void)a;
    (void)b;
    /* The mask limits this to 15 additions; n = 5 adds 0 + 1 + 2 + 3 + 4 = 10. */
    for (u64 i = 0; i < (n & 15); ++i) __atomic_fetch_add((u32*)out, (u32)i, __ATOMIC_RELAXED);
    __atomic_fetch_sub((u64*)(out + 8), n, __ATOMIC_SEQ_CST);
}
