/* Larger functions: whole small algorithms with many live values, calls through pointers,
   recursion over data and dispatch loops. */
#include "cases.h"

/* SHA-256 compression of one 64-byte block from a, written to out. */
static const u32 sha_k[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
/* x must be a 32-bit unsigned value and is evaluated twice. n must be 1 to 31, since n = 0 would
   shift left by the full width. ROR(1, 7) is 1 << 25. */
#define ROR(x, n) (((x) >> (n)) | ((x) << (32 - (n))))
/* One compression from the standard initial state. No padding or length is added, so the 64 bytes
   are taken as a complete block. */
PCASE(sha256_block) {
    (void)b;
    (void)n;
    u32 w[64], h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    /* Words are read big-endian whatever the host order: bytes 61 62 63 80 in hex give 0x61626380. */
    for (int i = 0; i < 16; ++i)
        w[i] = (u32)a[4 * i] << 24 | (u32)a[4 * i + 1] << 16 | (u32)a[4 * i + 2] << 8 | a[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
        u32 s0 = ROR(w[i - 15], 7) ^ ROR(w[i - 15], 18) ^ (w[i - 15] >> 3);
        u32 s1 = ROR(w[i - 2], 17) ^ ROR(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    u32 A = h[0], B = h[1], C = h[2], D = h[3], E = h[4], F = h[5], G = h[6], H = h[7];
    for (int i = 0; i < 64; ++i) {
        u32 t1 = H + (ROR(E, 6) ^ ROR(E, 11) ^ ROR(E, 25)) + ((E & F) ^ (~E & G)) + sha_k[i] + w[i];
        u32 t2 = (ROR(A, 2) ^ ROR(A, 13) ^ ROR(A, 22)) + ((A & B) ^ (A & C) ^ (B & C));
        /* The order matters: each variable takes its neighbour's old value, E needs D before D is
           replaced, and A goes last. */
        H = G, G = F, F = E, E = D + t1, D = C, C = B, B = A, A = t1 + t2;
    }
    h[0] += A, h[1] += B, h[2] += C, h[3] += D, h[4] += E, h[5] += F, h[6] += G, h[7] += H;
    /* The words are stored in host order, so on a little-endian machine the bytes of each word are
       reversed against the usual digest. */
    for (int i = 0; i < 8; ++i) ((u32*)out)[i] = h[i];
}

/* Sorting with a comparison function reached through a pointer. */
typedef int (*cmp_fn)(const void*, const void*);
HELPER int h_cmp_s32(const void* x, const void* y) {
    s32 p = *(const s32*)x, q = *(const s32*)y;
    /* This gives 1, 0 or -1 without subtracting the values, which could overflow for operands of
       opposite sign. */
    return (p > q) - (p < q);
}
/* Both values widen to int, so the difference stays within 65535 either way; y comes first to sort
   downwards. */
HELPER int h_cmp_u16_desc(const void* x, const void* y) { return (int)*(const u16*)y - (int)*(const u16*)x; }
HELPER void h_swap(u8* x, u8* y, u64 size) {
    for (u64 i = 0; i < size; ++i) {
        u8 t = x[i];
        x[i] = y[i];
        y[i] = t;
    }
}
HELPER void h_sort(void* base, u64 count, u64 size, cmp_fn cmp) {
    u8* p = base;
    /* An insertion sort by neighbour swaps. An element stops at the first predecessor that does
       not compare greater, so equal elements keep their order, and a count of 0 or 1 does nothing. */
    for (u64 i = 1; i < count; ++i)
        for (u64 j = i; j > 0 && cmp(p + (j - 1) * size, p + j * size) > 0; --j)
            h_swap(p + (j - 1) * size, p + j * size, size);
}
PCASE(sort_pointer) {
    for (int i = 0; i < 128; ++i) out[i] = a[i];
    for (int i = 0; i < 64; ++i) out[128 + i] = b[i];
    h_sort(out, 32, 4, h_cmp_s32);
    h_sort(out + 128, 32, 2, (n & 1) ? h_cmp_u16_desc : h_cmp_s32);
}

/* Heap sort of 40 unsigned 32-bit values. */
HELPER void h_sift(u32* v, u64 start, u64 end) {
    u64 root = start;
    /* end is the last valid index, not a count. The loop goes on while root has a left child in
       range, and sw ends up on the largest of root and its children. */
    while (2 * root + 1 <= end) {
        u64 child = 2 * root + 1, sw = root;
        if (v[sw] < v[child]) sw = child;
        if (child + 1 <= end && v[sw] < v[child + 1]) sw = child + 1;
        if (sw == root) return;
        u32 t = v[root];
        v[root] = v[sw];
        v[sw] = t;
        root = sw;
    }
}
PCASE(heap_sort) {
    (void)b;
    (void)n;
    u32* v = (u32*)out;
    for (int i = 0; i < 40; ++i) v[i] = ((const u32*)a)[i];
    /* 19 is the parent of the last element, (39 - 1) / 2, and later elements are leaves. The
       counter is signed so that it can drop below zero and end the loop. */
    for (s64 s = 19; s >= 0; --s) h_sift(v, (u64)s, 39);
    /* The maximum moves from the root to v[e], then the heap shrinks to end at e - 1, so the
       sorted part grows from the back. */
    for (u64 e = 39; e > 0; --e) {
        u32 t = v[e];
        v[e] = v[0];
        v[0] = t;
        h_sift(v, 0, e - 1);
    }
}

/* A stack machine interpreting a byte program built from a. */
PCASE(interpreter) {
    (void)b;
    s64 stack[32];
    int sp = 0;
    u64 pc = 0, steps = 0;
    s64 acc = (s64)n;
    u8 prog[64];
    for (int i = 0; i < 64; ++i) prog[i] = a[i] % 12;
    /* The step limit is needed because opcode 8 can jump back and loop without end. A skip may
       take pc past 64, which just ends the run. */
    while (pc < 64 && steps < 400) {
        ++steps;
        switch (prog[pc++]) {
        case 0:
            if (sp < 32) stack[sp++] = acc;
            break;
        case 1:
            if (sp > 0) acc += stack[--sp];
            break;
        case 2: acc = acc * 3 + 1; break;
        /* pc has already moved on, so this opcode at index 0 mixes in 1 << 5 = 32. */
        case 3: acc ^= (s64)pc << 5; break;
        case 4:
            if (acc & 1) pc += 2;
            break;
        case 5: acc = -acc; break;
        case 6:
            if (sp > 0) acc -= stack[sp - 1];
            break;
        case 7: acc >>= 1; break;
        case 8:
            /* The guard keeps the unsigned pc from wrapping. An instruction at index 10 has pc =
               11 here and continues at 3. */
            if (pc > 8 && (acc & 6) == 2) pc -= 8;
            break;
        case 9: acc = acc / 7; break;
        case 10: acc = (acc << 3) | (acc >> 61 & 7); break;
        default: acc += 100; break;
        }
    }
    ((s64*)out)[0] = acc;
    ((s64*)out)[1] = sp;
    ((u64*)out)[2] = steps;
    for (int i = 0; i < sp && i < 8; ++i) ((s64*)out)[3 + i] = stack[i];
}

/* Recursive descent over an expression text made from a: digits, + - * and parentheses. */
struct parser {
    const u8* s;
    u64 pos, len;
};
/* Declared early because the recursion is circular: h_expr calls h_term, which calls h_atom, which
   calls h_expr for a parenthesis. */
HELPER s64 h_expr(struct parser* p, int depth);
HELPER s64 h_atom(struct parser* p, int depth) {
    /* A missing operand at the end counts as 1, so "3*" gives 3 and "3+" gives 4. */
    if (p->pos >= p->len) return 1;
    u8 ch = p->s[p->pos];
    /* From depth 12 on, a parenthesis is no longer opened but falls through to the digit loop,
       which bounds the recursion. */
    if (ch == '(' && depth < 12) {
        ++p->pos;
        s64 v = h_expr(p, depth + 1);
        if (p->pos < p->len && p->s[p->pos] == ')') ++p->pos;
        return v;
    }
    s64 v = 0;
    int any = 0;
    while (p->pos < p->len && p->s[p->pos] >= '0' && p->s[p->pos] <= '9') {
        v = v * 10 + (p->s[p->pos++] - '0');
        any = 1;
    }
    /* A character that is no digit is consumed and counts as 0. So "-5" yields 0 and parsing stops
       before the 5. */
    if (!any) ++p->pos;
    return v;
}
HELPER s64 h_term(struct parser* p, int depth) {
    s64 v = h_atom(p, depth);
    while (p->pos < p->len && p->s[p->pos] == '*') {
        ++p->pos;
        v *= h_atom(p, depth);
    }
    return v;
}
HELPER s64 h_expr(struct parser* p, int depth) {
    s64 v = h_term(p, depth);
    while (p->pos < p->len && (p->s[p->pos] == '+' || p->s[p->pos] == '-')) {
        u8 op = p->s[p->pos++];
        s64 t = h_term(p, depth);
        /* Terms combine from left to right: 9-3-2 gives 4. Products are already complete, as
           h_term has read them. */
        v = op == '+' ? v + t : v - t;
    }
    return v;
}
PCASE(parse_expr) {
    (void)b;
    static const char alphabet[16] = "0123456789+-*()7";
    u8 text[96];
    for (int i = 0; i < 96; ++i) text[i] = (u8)alphabet[a[i] & 15];
    /* The length is 40 to 71, always inside text. The parser relies on it, since text has no
       terminator. */
    struct parser p = {text, 0, 40 + (n & 31)};
    s64 v = h_expr(&p, 0);
    ((s64*)out)[0] = v;
    ((u64*)out)[1] = p.pos;
}

/* Multi-word unsigned multiplication: 4 x 4 64-bit limbs. */
PCASE(bignum_mul) {
    (void)n;
    const u64 *x = (const u64*)a, *y = (const u64*)b;
    u64 r[8] = {0};
    for (int i = 0; i < 4; ++i) {
        u64 carry = 0;
        for (int j = 0; j < 4; ++j) {
            /* The sum cannot overflow: (2^64 - 1)^2 plus two values of at most 2^64 - 1 is exactly
               2^128 - 1 at most. */
            u128 t = (u128)x[i] * y[j] + r[i + j] + carry;
            r[i + j] = (u64)t;
            carry = (u64)(t >> 64);
        }
        /* No earlier row has reached r[i + 4], so the carry is assigned rather than added. */
        r[i + 4] = carry;
    }
    for (int i = 0; i < 8; ++i) ((u64*)out)[i] = r[i];
}

/* Decimal and hexadecimal formatting of the 64-bit words of a. */
HELPER u64 h_utoa(u64 v, u8* dst) {
    u8 t[24];
    u64 k = 0;
    /* Testing after the first digit makes 0 come out as "0". Digits arrive lowest first, so the
       next loop reverses them; 20 are enough for any 64-bit value. */
    do t[k++] = (u8)('0' + v % 10);
    while ((v /= 10) != 0);
    for (u64 i = 0; i < k; ++i) dst[i] = t[k - 1 - i];
    return k;
}
PCASE(format_numbers) {
    (void)b;
    (void)n;
    u64 pos = 0;
    /* One round writes at most 20 + 1 + 16 + 1 = 38 bytes, so six rounds stay within 228. */
    for (int i = 0; i < 6 && pos < 200; ++i) {
        u64 v = ((const u64*)a)[i] >> (i * 9);
        pos += h_utoa(v, out + pos);
        out[pos++] = ' ';
        for (int s = 60; s >= 0; s -= 4) out[pos++] = "0123456789abcdef"[(v >> s) & 15];
        out[pos++] = ',';
    }
}

/* Base64 encoding of 60 bytes of a. */
PCASE(base64) {
    (void)b;
    (void)n;
    static const char tab[64] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    /* 60 is a multiple of 3, so no padding is needed and 80 characters come out. Bytes 0, 0, 1
       give "AAAB". */
    for (int i = 0, o = 0; i < 60; i += 3, o += 4) {
        u32 v = (u32)a[i] << 16 | (u32)a[i + 1] << 8 | a[i + 2];
        out[o] = (u8)tab[v >> 18], out[o + 1] = (u8)tab[(v >> 12) & 63], out[o + 2] = (u8)tab[(v >> 6) & 63],
        out[o + 3] = (u8)tab[v & 63];
    }
}

/* An LZ-style decoder: literals and back references from a control stream. */
PCASE(lz_decode) {
    (void)n;
    u64 o = 0, i = 0;
    while (o < 240 && i < 250) {
        u8 ctl = a[i++];
        if (ctl < 0xa0) {
            /* i has already advanced, so the control byte a[0] selects the literal b[1]. */
            out[o++] = b[i & 255];
        } else {
            /* Lengths run from 2 to 9 and distances from 1 to 4: 0xff gives 9 and 4. */
            u64 len = (ctl & 7) + 2, dist = ((ctl >> 3) & 3) + 1;
            if (dist > o) dist = o ? o : 1;
            /* Copying byte by byte lets a reference overlap its own output: distance 1 repeats the
               last byte. With no output yet, the first byte is 0 and the rest copy it. */
            for (u64 k = 0; k < len && o < 240; ++k, ++o) out[o] = o >= dist ? out[o - dist] : (u8)k;
        }
    }
    out[250] = (u8)o;
    out[251] = (u8)i;
}

/* Shortest paths over an 8-node graph with weights from a (Bellman-Ford). */
PCASE(shortest_paths) {
    (void)b;
    u32 dist[8];
    /* The marker for unreached nodes is far above any real path, at most 7 * 40 = 280, and small
       enough that adding a weight cannot wrap. */
    for (int i = 0; i < 8; ++i) dist[i] = i == (int)(n & 7) ? 0 : 0xffffff;
    for (int round = 0; round < 8; ++round)
        for (int u = 0; u < 8; ++u)
            for (int v = 0; v < 8; ++v) {
                u32 w = a[u * 8 + v] & 63;
                /* Weights above 40 mean that there is no edge from u to v. */
                if (w > 40) continue;
                if (dist[u] + w < dist[v]) dist[v] = dist[u] + w;
            }
    for (int i = 0; i < 8; ++i) ((u32*)out)[i] = dist[i];
}

/* A binary search tree in a node pool inside out. */
struct node {
    u32 key;
    /* Links are indexes into the pool, with 0xffff for no child. */
    u16 left, right;
};
PCASE(tree_insert) {
    (void)b;
    struct node* pool = (struct node*)out;
    u16 used = 1;
    pool[0] = (struct node){a[0], 0xffff, 0xffff};
    for (int i = 1; i < 24; ++i) {
        u32 key = a[i] ^ (u32)n;
        u16 cur = 0;
        for (;;) {
            /* Pointing at the link itself lets one store attach the new node on either side. Equal
               keys go right, so duplicates are kept. */
            u16* next = key < pool[cur].key ? &pool[cur].left : &pool[cur].right;
            if (*next == 0xffff) {
                *next = used;
                pool[used++] = (struct node){key, 0xffff, 0xffff};
                break;
            }
            cur = *next;
        }
    }
}

/* CRC-32 through a table built at run time in the caller's buffer. */
PCASE(crc_table) {
    u32* table = (u32*)out;
    for (u32 i = 0; i < 32; ++i) {
        /* The low three bits of c are zero, so the first three of the eight steps only shift. Each
           entry is thus i advanced by five bits, which matches the 5-bit index and shift in the
           loop below. */
        u32 c = i * 8;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    u32 crc = ~0u;
    for (u64 i = 0; i < n; ++i) crc = table[(crc ^ a[i] ^ b[i]) & 31] ^ (crc >> 5);
    /* Word 40 lies beyond the 32 table entries, so the result does not overwrite them. With n = 0
       it is 0. */
    table[40] = ~crc;
}
