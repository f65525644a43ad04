#pragma once

#include <cstdint>
#include <string_view>

// Seed-free hashes: equal inputs hash alike in every process.
namespace Spv::Generator::DeterministicHashCode {

constexpr uint32_t FinalMix(uint32_t h) {
    h ^= h >> 15;
    h *= 0x85EBCA77u;
    h ^= h >> 13;
    h *= 0xC2B2AE3Du;
    h ^= h >> 16;
    return h;
}

// Hash of a text, one code unit per character.
constexpr uint32_t GetHashCode(std::string_view text) {
    uint32_t h = static_cast<uint32_t>(text.size()) + 0x9E3779B1u;
    for (char c : text) {
        h = h + ((h << 7) ^ static_cast<uint32_t>(static_cast<unsigned char>(c)));
    }
    return FinalMix(h);
}

constexpr uint32_t Fold(uint64_t value) { return static_cast<uint32_t>(value >> 32) ^ static_cast<uint32_t>(value); }

// Combines a known number of values, one Add per value, then Finish.
class Combiner {
public:
    explicit constexpr Combiner(uint32_t count) : h_(0x85EBCA77u + 4u * count) {}

    constexpr void Add(uint32_t value) {
        uint32_t x = h_ + value * 0xC2B2AE3Du;
        h_ = ((x << 17) | (x >> 15)) * 0x27D4EB2Fu;
    }

    constexpr uint32_t Finish() const { return FinalMix(h_); }

private:
    uint32_t h_;
};

constexpr uint32_t Combine(uint32_t a, uint32_t b) {
    Combiner c(2);
    c.Add(a);
    c.Add(b);
    return c.Finish();
}

constexpr uint32_t Combine(uint32_t a, uint64_t b) { return Combine(a, Fold(b)); }

constexpr uint32_t Combine(uint32_t a, uint32_t b, uint32_t c) {
    Combiner k(3);
    k.Add(a);
    k.Add(b);
    k.Add(c);
    return k.Finish();
}

constexpr uint32_t Combine(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    Combiner k(4);
    k.Add(a);
    k.Add(b);
    k.Add(c);
    k.Add(d);
    return k.Finish();
}

}  // namespace Spv::Generator::DeterministicHashCode
