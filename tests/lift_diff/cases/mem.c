/* Memory: copies, fills, reversals, structures and small algorithms over the driver's buffers.
   out, a and b hold 256 bytes each; n is at most 255. */
#include "cases.h"

/* The fields add up to 8 + 4 + 2 + 1 + 1 + 8 = 24 bytes with each one on its natural boundary, so
   there is no padding. Changing a field moves the bytes that struct_copy and struct_sum read
   through their casts. */
struct rec {
    u64 key;
    u32 tag;
    u16 flags;
    u8 kind;
    s8 delta;
    double weight;
};

PCASE(copy_bytes) {
    (void)b;
    for (u64 i = 0; i < n; ++i) out[i] = a[i];
}
PCASE(copy_words) {
    (void)b;
    /* Only whole words are copied: n = 255 gives 31 words, and the last n % 8 bytes of out stay as
       they were. */
    for (u64 i = 0; i < n / 8; ++i) ((u64*)out)[i] = ((const u64*)a)[i];
}
PCASE(copy_back) {
    (void)b;
    /* With n = 3 this sets out[2] = a[0], out[1] = a[1], out[0] = a[2]. Testing i > 0 and indexing
       with i - 1 lets an unsigned counter end at zero. */
    for (u64 i = n; i > 0; --i) out[i - 1] = a[n - i];
}
PCASE(fill) {
    (void)b;
    for (u64 i = 0; i < n; ++i) out[i] = (u8)(a[0] + i);
}
PCASE(add_arrays) {
    for (u64 i = 0; i < 64; ++i) ((u32*)out)[i] = ((const u32*)a)[i] + ((const u32*)b)[i] * (u32)n;
}
PCASE(mix16) {
    for (u64 i = 0; i < 128; ++i) ((s16*)out)[i] = (s16)(((const s16*)a)[i] * 3 - ((const s16*)b)[i]);
}
PCASE(prefix_sum) {
    (void)b;
    (void)n;
    u32 s = 0;
    for (int i = 0; i < 64; ++i) {
        s += ((const u32*)a)[i];
        ((u32*)out)[i] = s;
    }
}
PCASE(unaligned) {
    (void)b;
    /* The offset is at most 31, so the last load starts at 31 + 45 = 76 and ends before byte 84.
       Stores are 9 apart, which leaves one untouched byte between them. */
    u64 off = n & 31;
    for (int i = 0; i < 16; ++i) {
        u64 v;
        __builtin_memcpy(&v, a + off + i * 3, 8);
        __builtin_memcpy(out + i * 9, &v, 8);
    }
}
PCASE(struct_copy) {
    (void)n;
    const struct rec* src = (const struct rec*)a;
    struct rec* dst = (struct rec*)out;
    for (int i = 0; i < 4; ++i) {
        dst[i] = src[3 - i];
        dst[i].tag += b[i];
        dst[i].delta = (s8)(dst[i].delta - (s8)b[i + 4]);
    }
}
PCASE(struct_sum) {
    const struct rec* r = (const struct rec*)a;
    u64 s = n;
    /* delta is sign-extended before the XOR, so -1 flips all 64 bits, while the unsigned fields
       only reach their own low bits. */
    for (int i = 0; i < 6; ++i) s += r[i].key ^ r[i].tag ^ r[i].flags ^ (u64)(s64)r[i].delta ^ r[i].kind;
    __builtin_memcpy(out, &s, 8);
    __builtin_memcpy(out + 8, b, 24);
}
PCASE(insertion_sort) {
    (void)b;
    (void)n;
    s32 v[24];
    for (int i = 0; i < 24; ++i) v[i] = ((const s32*)a)[i];
    for (int i = 1; i < 24; ++i) {
        s32 x = v[i];
        int j = i - 1;
        /* The j test comes first so that v[-1] is never read. The strict comparison leaves equal
           values in their order. */
        while (j >= 0 && v[j] > x) {
            v[j + 1] = v[j];
            --j;
        }
        v[j + 1] = x;
    }
    for (int i = 0; i < 24; ++i) ((s32*)out)[i] = v[i];
}
PCASE(matmul4) {
    (void)n;
    const s32 *x = (const s32*)a, *y = (const s32*)b;
    s32* o = (s32*)out;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            s32 s = 0;
            for (int k = 0; k < 4; ++k) s += x[i * 4 + k] * y[k * 4 + j];
            o[i * 4 + j] = s;
        }
}
PCASE(strlen_copy) {
    (void)b;
    (void)n;
    u64 len = 0;
    while (len < 200 && a[len] != 0) {
        /* The text starts at byte 8 because the length fills the first eight bytes. No terminator
           is written. */
        out[len + 8] = a[len];
        ++len;
    }
    __builtin_memcpy(out, &len, 8);
}
PCASE(histogram) {
    (void)b;
    u32 h[16] = {0};
    for (u64 i = 0; i < n; ++i) h[a[i] & 15]++;
    for (int i = 0; i < 16; ++i) ((u32*)out)[i] = h[i];
}
PCASE(sext_loads) {
    (void)n;
    s64* o = (s64*)out;
    for (int i = 0; i < 8; ++i) o[i] = (s64)((const s8*)a)[i] + ((const s16*)b)[i] + ((const s32*)a)[i + 8];
}
PCASE(stack_buffer) {
    u8 tmp[96];
    for (int i = 0; i < 96; ++i) tmp[i] = (u8)(a[i] ^ b[95 - i]);
    /* 7 and 96 share no factor, so each byte of tmp is taken exactly once. With n = 0, i = 14
       reads index 98 % 96 = 2. */
    for (u64 i = 0; i < 96; ++i) out[i] = tmp[(i * 7 + n) % 96];
}
PCASE(bytes_to_words) {
    (void)b;
    (void)n;
    /* The shift grows by 8 for each group of eight bytes: 0 for i = 0 to 7, then 8, 16 and 24. */
    for (int i = 0; i < 32; ++i) ((u64*)out)[i] = (u64)a[i] << (i & 56);
}
PCASE(pair_swap) {
    (void)a;
    (void)b;
    (void)n;
    u64* o = (u64*)out;
    const u64* x = (const u64*)a;
    for (int i = 0; i < 16; i += 2) {
        u64 p = x[i], q = x[i + 1];
        o[i] = q + n;
        o[i + 1] = p - n;
    }
}
