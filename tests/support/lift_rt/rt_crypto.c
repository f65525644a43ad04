/* Run-time of lifted code for the tests: the cryptographic extension's AES rounds and SHA-1 and
   SHA-256 steps on the vector registers, as the architecture defines them. The register's byte
   i is AES state byte i (column i / 4, row i % 4); SHA words are the register's 32-bit lanes. */
#include "cpu.h"
#include "simd.h"

typedef struct Words {
  uint32_t w[4];
} Words;
static Words words_of(u128 v) {
  Words r;
  memcpy(r.w, &v, 16);
  return r;
}
static u128 reg_of(Words x) {
  u128 v;
  memcpy(&v, x.w, 16);
  return v;
}

/* ---- AES ---- */

static uint8_t xtime(uint8_t b) { return (uint8_t)((b << 1) ^ ((b >> 7) * 0x1b)); }
static uint8_t gmul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  for (; b; b >>= 1, a = xtime(a))
    if (b & 1) r ^= a;
  return r;
}
static uint8_t sbox[256], inv_sbox[256];
/* The S-box: the multiplicative inverse in GF(2^8), then the affine map. */
static void init_sboxes(void) {
  if (sbox[0]) return;
  for (unsigned x = 0; x < 256; ++x) {
    uint8_t inv = 0;
    for (unsigned y = 1; y < 256 && x; ++y)
      if (gmul((uint8_t)x, (uint8_t)y) == 1) inv = (uint8_t)y;
    unsigned s = inv;
    for (int k = 1; k <= 4; ++k) s ^= ((inv << k) | (inv >> (8 - k))) & 0xff;
    sbox[x] = (uint8_t)(s ^ 0x63);
    inv_sbox[sbox[x]] = (uint8_t)x;
  }
}

void sv_aes(RT_CPU c, unsigned op, unsigned d, unsigned n) {
  init_sboxes();
  uint8_t in[16], out[16];
  u128 state = op < 2 ? c->v[d] ^ c->v[n] : c->v[n];
  memcpy(in, &state, 16);
  for (unsigned col = 0; col < 4; ++col) {
    for (unsigned row = 0; row < 4; ++row) {
      const uint8_t* a = in + 4 * col;
      switch (op) {
        case 0: out[4 * col + row] = sbox[in[4 * ((col + row) % 4) + row]]; break;
        case 1: out[4 * col + row] = inv_sbox[in[4 * ((col + 4 - row) % 4) + row]]; break;
        case 2:
          out[4 * col + row] =
              (uint8_t)(gmul(a[row], 2) ^ gmul(a[(row + 1) % 4], 3) ^ a[(row + 2) % 4] ^ a[(row + 3) % 4]);
          break;
        default:
          out[4 * col + row] = (uint8_t)(gmul(a[row], 14) ^ gmul(a[(row + 1) % 4], 11) ^ gmul(a[(row + 2) % 4], 13) ^
                                         gmul(a[(row + 3) % 4], 9));
          break;
      }
    }
  }
  memcpy(&c->v[d], out, 16);
}

/* ---- SHA ---- */

static uint32_t rol(uint32_t v, unsigned n) { return (v << n) | (v >> (32 - n)); }
static uint32_t ror(uint32_t v, unsigned n) { return (v >> n) | (v << (32 - n)); }
static uint32_t choose(uint32_t x, uint32_t y, uint32_t z) { return ((y ^ z) & x) ^ z; }
static uint32_t parity(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
static uint32_t majority(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | ((x | y) & z); }

/* Four rounds of SHA-1 on abcd (d), e (the low word of n) and four schedule words (m). */
void sv_sha1hash(RT_CPU c, unsigned op, unsigned d, unsigned n, unsigned m) {
  Words x = words_of(c->v[d]);
  const Words w = words_of(c->v[m]);
  uint32_t y = (uint32_t)c->v[n];
  for (unsigned e = 0; e < 4; ++e) {
    const uint32_t t = op == 0   ? choose(x.w[1], x.w[2], x.w[3])
                       : op == 1 ? parity(x.w[1], x.w[2], x.w[3])
                                 : majority(x.w[1], x.w[2], x.w[3]);
    y = y + rol(x.w[0], 5) + t + w.w[e];
    x.w[1] = rol(x.w[1], 30);
    const uint32_t top = x.w[3];
    x.w[3] = x.w[2], x.w[2] = x.w[1], x.w[1] = x.w[0], x.w[0] = y;
    y = top;
  }
  c->v[d] = reg_of(x);
}

static uint32_t sigma0(uint32_t x) { return ror(x, 2) ^ ror(x, 13) ^ ror(x, 22); }
static uint32_t sigma1(uint32_t x) { return ror(x, 6) ^ ror(x, 11) ^ ror(x, 25); }

/* Four rounds of SHA-256: h = 1 gives the new abcd, h = 0 the new efgh. */
void sv_sha256hash(RT_CPU c, unsigned h, unsigned d, unsigned n, unsigned m) {
  Words x = words_of(h ? c->v[d] : c->v[n]), y = words_of(h ? c->v[n] : c->v[d]);
  const Words w = words_of(c->v[m]);
  for (unsigned e = 0; e < 4; ++e) {
    const uint32_t chs = choose(y.w[0], y.w[1], y.w[2]), maj = majority(x.w[0], x.w[1], x.w[2]);
    const uint32_t t = y.w[3] + sigma1(y.w[0]) + chs + w.w[e];
    x.w[3] = t + x.w[3];
    y.w[3] = t + sigma0(x.w[0]) + maj;
    const uint32_t x_top = x.w[3], y_top = y.w[3];
    for (unsigned k = 3; k > 0; --k) x.w[k] = x.w[k - 1], y.w[k] = y.w[k - 1];
    x.w[0] = y_top, y.w[0] = x_top;
  }
  c->v[d] = reg_of(h ? x : y);
}

/* Schedule updates and the fixed rotate: k 0 SHA1SU0, 1 SHA1SU1, 2 SHA256SU0, 3 SHA256SU1,
   4 SHA1H. */
void sv_sha_misc(RT_CPU c, unsigned k, unsigned d, unsigned n, unsigned m) {
  const u128 op1 = c->v[d], op2 = c->v[n], op3 = c->v[m];
  Words r = {{0, 0, 0, 0}};
  switch (k) {
    case 0: {
      const u128 t = ((u128)(uint64_t)op2 << 64) | (op1 >> 64);
      c->v[d] = t ^ op1 ^ op3;
      return;
    }
    case 1: {
      const Words t = words_of(op1 ^ (op2 >> 32));
      for (unsigned e = 0; e < 4; ++e) r.w[e] = rol(t.w[e], 1);
      r.w[3] ^= rol(t.w[0], 2);
      break;
    }
    case 2: {
      const Words t = words_of(((u128)(uint32_t)op2 << 96) | (op1 >> 32)), a = words_of(op1);
      for (unsigned e = 0; e < 4; ++e) r.w[e] = (ror(t.w[e], 7) ^ ror(t.w[e], 18) ^ (t.w[e] >> 3)) + a.w[e];
      break;
    }
    case 3: {
      const Words t0 = words_of(((u128)(uint32_t)op3 << 96) | (op2 >> 32)), a = words_of(op1), b = words_of(op3);
      for (unsigned e = 0; e < 4; ++e) {
        const uint32_t elt = e < 2 ? b.w[e + 2] : r.w[e - 2];
        r.w[e] = (ror(elt, 17) ^ ror(elt, 19) ^ (elt >> 10)) + a.w[e] + t0.w[e];
      }
      break;
    }
    default: c->v[d] = rol((uint32_t)op2, 30); return;
  }
  c->v[d] = reg_of(r);
}
