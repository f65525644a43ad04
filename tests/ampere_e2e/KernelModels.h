/*
 * Fills guest memory with the input of a fixture kernel and computes on the CPU what one thread of
 * it should write. An Input function must fill the image before the matching Model reads it, with
 * the same number of threads. Each Model returns the output words of thread `t` and leaves their
 * placing and comparison to the caller. The float model recomputes its inputs from `t`, and the
 * diverge model needs none.
 */
#pragma once
// Guest memory images and CPU results of the sm86 fixture kernels. Every kernel reads its input
// from InAt and writes to OutAt of one guest region at address 0; the parameters hold the two
// addresses.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace AmpereE2e {

// 64 KiB, of which input and output each get half. With 8192 output words, a stride of sixteen
// words leaves room for 512 threads.
inline constexpr std::uint32_t MemoryWords = 16384;
inline constexpr std::uint32_t InAt = 0x0;
inline constexpr std::uint32_t OutAt = 0x8000;

using Words = std::vector<std::uint32_t>;

// Each step can be undone, so different inputs give different words. Mix(0) is 0.
inline std::uint32_t Mix(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

inline float F(std::uint32_t bits) { return std::bit_cast<float>(bits); }
inline std::uint32_t U(float value) { return std::bit_cast<std::uint32_t>(value); }

// Round to nearest even; the kernels' values stay finite and normal in half precision.
inline std::uint16_t ToHalf(double value) {
    // Used for the sign bit only, which keeps the sign of -0.0.
    const float f = static_cast<float>(value);
    const std::uint32_t bits = U(f);
    const std::uint32_t sign = (bits >> 16) & 0x8000U;
    const double magnitude = std::fabs(value);
    // Zero has no leading one bit; without this exit it would get the exponent of 0.5.
    if (magnitude == 0.0) {
        return static_cast<std::uint16_t>(sign);
    }
    int exponent = 0;
    std::frexp(magnitude, &exponent);                                     // magnitude = m * 2^exponent, m in [0.5, 1)
    const int e = exponent - 1;                                           // magnitude = 1.x * 2^e
    // For 1.5, frexp gives exponent 1, so e is 0, the scaled value 1536 and the result 0x3E00.
    const double scaled = std::nearbyint(std::ldexp(magnitude, 10 - e));  // 11 significant bits
    std::uint32_t mantissa = static_cast<std::uint32_t>(scaled);
    int biased = e + 15;
    // Rounding can carry into a twelfth bit: 2047.5 becomes 2048. Halving it and raising the
    // exponent gives 2.0 (0x4000); the mask below would otherwise drop the carry and leave 1.0.
    if (mantissa == 2048) {
        mantissa = 1024;
        biased++;
    }
    return static_cast<std::uint16_t>(sign | static_cast<std::uint32_t>(biased) << 10 | (mantissa & 0x3FF));
}

inline double FromHalf(std::uint16_t h) {
    const int exponent = (h >> 10) & 31;
    const double mantissa = h & 0x3FF;
    // 25 is the exponent bias 15 plus the ten mantissa bits: 0x3E00 gives 1536 * 2^-10 = 1.5.
    // Exponent 0 marks subnormals, which have no implied leading one.
    const double value = exponent == 0 ? std::ldexp(mantissa, -24) : std::ldexp(1024 + mantissa, exponent - 25);
    return (h & 0x8000) != 0 ? -value : value;
}

inline std::uint32_t HalfPair(std::uint16_t low, std::uint16_t high) { return low | std::uint32_t{high} << 16; }

// scale: one word per thread in, one out.
inline void ScaleInput(Words& memory, std::uint32_t threads) {
    for (std::uint32_t t = 0; t < threads; t++) {
        memory[InAt / 4 + t] = Mix(t + 9);
    }
}

inline Words ScaleModel(const Words& memory, std::uint32_t t) { return {3 * memory[InAt / 4 + t] + 1}; }

// int_ops: two words per thread in, twelve out (a stride of sixteen).
inline void IntInput(Words& memory, std::uint32_t threads) {
    // Covers shift counts on both sides of 32; as a divisor, 0xFFFFFFFF is also -1.
    const std::uint32_t shifts[] = {0, 1, 5, 31, 32, 40, 0xFFFFFFFFU, 17};
    for (std::uint32_t t = 0; t < threads; t++) {
        std::uint32_t a = Mix(t + 1);
        if (t == 3) {
            a = 0x80000000U;
        }
        memory[InAt / 4 + 2 * t] = a;
        memory[InAt / 4 + 2 * t + 1] = t % 16 < 8 ? shifts[t % 8] : Mix(t + 1000);
    }
}

inline Words IntModel(const Words& memory, std::uint32_t t) {
    const std::uint32_t a = memory[InAt / 4 + 2 * t];
    const std::uint32_t b = memory[InAt / 4 + 2 * t + 1];
    const auto sa = static_cast<std::int32_t>(a);
    const auto sb = static_cast<std::int32_t>(b);
    // Setting the low bit keeps the divisor from being zero.
    const std::uint32_t d = b | 1;
    const auto sd = static_cast<std::int32_t>(d);
    Words out(12, 0);
    out[0] = a + b;
    out[1] = a * b;
    out[2] = static_cast<std::uint32_t>((std::uint64_t{a} * b) >> 32);
    // Counts of 32 or more give 0 here and copies of the sign bit in the next result. They are
    // handled apart because C++ leaves such shifts undefined.
    out[3] = b >= 32 ? 0 : a << b;
    out[4] = static_cast<std::uint32_t>(b >= 32 ? (sa < 0 ? -1 : 0) : sa >> b);
    out[5] = static_cast<std::uint32_t>(sa < sb ? sa : sb);
    out[6] = a > b ? a : b;
    std::uint32_t reversed = 0;
    for (int i = 0; i < 32; i++) {
        reversed |= ((b >> i) & 1) << (31 - i);
    }
    out[7] = static_cast<std::uint32_t>(std::popcount(a)) + reversed;
    out[8] = (a >> 4) & 0xFF;
    out[9] = a ^ b ^ t;
    out[10] = a / d;
    // The remainder by -1 is 0 for any dividend, and the lowest int divided by -1 would overflow
    // in C++.
    out[11] = sd == -1 ? 0 : static_cast<std::uint32_t>(sa % sd);
    return out;
}

// float_ops: two floats per thread in, fifteen words out (a stride of sixteen).
inline float FloatX(std::uint32_t t) { return static_cast<float>(static_cast<int>(t * 37 % 200) - 100) * 0.375f; }
// Runs from 0.5 to 8.0, so the reciprocal never divides by zero.
inline float FloatY(std::uint32_t t) { return 0.5f + static_cast<float>(t % 13) * 0.625f; }

inline void FloatInput(Words& memory, std::uint32_t threads) {
    for (std::uint32_t t = 0; t < threads; t++) {
        memory[InAt / 4 + 2 * t] = U(FloatX(t));
        memory[InAt / 4 + 2 * t + 1] = U(FloatY(t));
    }
}

// Results 5, 6 and 7 come from the approximate units: compared with a relative tolerance.
inline bool FloatApproximate(std::uint32_t word) { return word >= 5 && word <= 7; }

inline Words FloatModel(const Words&, std::uint32_t t) {
    const float x = FloatX(t);
    const float y = FloatY(t);
    Words out(15, 0);
    out[0] = U(x + y);
    out[1] = U(x * y);
    out[2] = U(std::fma(x, y, x));
    out[3] = U(std::fmin(x, y));
    out[4] = U(std::fmax(std::fabs(y), -x));
    out[5] = U(1.0f / y);
    out[6] = U(std::sqrt(std::fabs(x)));
    out[7] = U(std::exp2(y));
    out[8] = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::trunc(x)));
    out[9] = U(static_cast<float>(t) * y);
    // Ties go to the even integer: 0.5 gives 0 and 5.5 gives 6.
    out[10] = static_cast<std::uint32_t>(std::nearbyint(y));
    const std::uint16_t hx = ToHalf(x);
    const std::uint16_t hy = ToHalf(y);
    // The half results are rounded after each operation, as the sum and the product are separate
    // steps. Result 12 rounds just once, after the multiply and the add.
    const std::uint16_t sx = ToHalf(FromHalf(hx) + FromHalf(hx));
    const std::uint16_t sy = ToHalf(FromHalf(hy) + FromHalf(hy));
    const std::uint16_t px = ToHalf(FromHalf(sx) * FromHalf(hx));
    const std::uint16_t py = ToHalf(FromHalf(sy) * FromHalf(hy));
    out[11] = HalfPair(px, py);
    out[12] = HalfPair(ToHalf(FromHalf(hx) * FromHalf(sx) + FromHalf(hx)),
                       ToHalf(FromHalf(hy) * FromHalf(sy) + FromHalf(hy)));
    out[13] = U(static_cast<float>(FromHalf(px)) - static_cast<float>(FromHalf(py)));
    out[14] = x < y ? 1 : 2;
    return out;
}

// diverge: no input, one word out.
inline Words DivergeModel(const Words&, std::uint32_t t) {
    // The product comes before the xor: for t = 3 this is 9 ^ 100 = 109, and the thread returns
    // 112.
    auto mix = [](std::uint32_t a, std::uint32_t b) { return a * 3 ^ b; };
    std::uint32_t value = 0;
    if ((t & 1) != 0) {
        value = (t & 2) != 0 ? mix(t, 100) : t + 1000;
    } else {
        // t * (t + 1) / 2 is the sum of 0 to t. For t = 4 it is 10, which gives 30 ^ 7 = 25 and a
        // result of 29.
        value = mix(t * (t + 1) / 2, 7);
    }
    return {value + t};
}

// shared_rev: one word per thread in, one out.
inline void SharedInput(Words& memory, std::uint32_t threads) {
    for (std::uint32_t t = 0; t < threads; t++) {
        // Sixteen bits per word let SharedModel pack two of them into one result without a carry.
        memory[InAt / 4 + t] = Mix(t) & 0xFFFF;
    }
}

inline Words SharedModel(const Words& memory, std::uint32_t t, std::uint32_t threads) {
    // The low half comes from the mirrored thread and the high half from the next one, with the
    // last thread wrapping to thread 0.
    return {memory[InAt / 4 + threads - 1 - t] + memory[InAt / 4 + (t + 1) % threads] * 65536};
}

// widths: 32 bytes per thread in, 48 out.
inline void WidthInput(Words& memory, std::uint32_t threads) {
    for (std::uint32_t i = 0; i < threads * 8; i++) {
        memory[InAt / 4 + i] = Mix(i + 77);
    }
}

inline Words WidthModel(const Words& memory, std::uint32_t t) {
    // Bytes count from the low end of a word: byte 5 is bits 8 to 15 of word 1.
    auto byte = [&](std::uint32_t at) { return (memory[(InAt + at) / 4] >> (8 * (at % 4))) & 0xFF; };
    const std::uint32_t base = 32 * t;
    const std::uint32_t* w = &memory[(InAt + base) / 4];
    // Added in 64 bits, so a carry out of w[2] reaches the upper word.
    const std::uint64_t wide = (w[2] | std::uint64_t{w[3]} << 32) + 1;
    const std::uint32_t u8 = byte(base + 1);
    const auto s8 = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(byte(base + 3))));
    const std::uint32_t u16 = byte(base + 6) | byte(base + 7) << 8;
    const auto s16 = static_cast<std::uint32_t>(
        static_cast<std::int32_t>(static_cast<std::int16_t>(byte(base + 4) | byte(base + 5) << 8)));
    return {w[7],
            w[6],
            w[5],
            w[4],
            static_cast<std::uint32_t>(wide),
            static_cast<std::uint32_t>(wide >> 32),
            w[1],
            w[0],
            u8,
            s8,
            u16 + s16,
            (t & 0xFF) | (u8 << 8) | (w[4] & 0xFFFF) << 16};
}

// warp_ops: one word per thread in, ten out (a stride of sixteen); warps of lanes lanes.
inline void WarpInput(Words& memory, std::uint32_t threads) {
    for (std::uint32_t t = 0; t < threads; t++) {
        const std::uint32_t warp = t / 16;
        std::uint32_t value = Mix(t + 5) % 1000 + 1;
        // Values are otherwise 1 to 1000. Of each sixteen threads, the first group is all nonzero,
        // the second mixed and the third all zero, so the votes see each outcome.
        if (warp == 2 || (warp % 2 == 1 && t % 3 == 0)) {
            value = 0;
        }
        memory[InAt / 4 + t] = value;
    }
}

inline Words WarpModel(const Words& memory, std::uint32_t t, std::uint32_t lanes) {
    const std::uint32_t lane = t % lanes;
    const std::uint32_t first = t - lane;
    // Reads across the whole warp, so the input must be filled up to its last lane even for a
    // lower `t`.
    auto at = [&](std::uint32_t l) { return memory[InAt / 4 + first + l]; };
    bool all = true;
    bool any = false;
    std::uint32_t ballot = 0;
    std::uint32_t sum = 0;
    std::uint32_t least = 0xFFFFFFFFU;
    std::uint32_t match = 0;
    for (std::uint32_t l = 0; l < lanes; l++) {
        all = all && at(l) != 0;
        any = any || at(l) != 0;
        // One bit per lane, which limits `lanes` to 32.
        ballot |= at(l) != 0 ? 1U << l : 0;
        sum += at(l);
        least = at(l) < least ? at(l) : least;
        match |= (at(l) & 3) == (at(lane) & 3) ? 1U << l : 0;
    }
    Words out(10, 0);
    // Gives 3 if all lanes are nonzero, 2 if only some are and 0 if none is.
    out[0] = (all ? 1 : 0) + 2 * (any ? 1 : 0);
    out[1] = ballot;
    // The mask applies after the product, so lane 3 reads lane 15 & 7 = 7. The source is one of
    // lanes 0 to 7.
    out[2] = at(lane * 5 & 7);
    // Lanes whose source would lie outside the warp keep their own value: the first three here and
    // the last two in the next result.
    out[3] = lane < 3 ? at(lane) : at(lane - 3);
    out[4] = lane + 2 < lanes ? at(lane + 2) : at(lane);
    // Swaps lanes in pairs, such as 2 and 7, which stay inside the warp when `lanes` is a multiple
    // of eight.
    out[5] = at(lane ^ 5);
    out[6] = sum;
    out[7] = least;
    out[8] = match;
    out[9] = lane;
    return out;
}

}  // namespace AmpereE2e
