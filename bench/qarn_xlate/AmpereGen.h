#pragma once
// Ampere compute shaders of about a target instruction count for the translation benchmark: a
// seeded sequence of the straight-line bodies of ptxas-compiled kernels (integer, float and
// half-pair arithmetic, loads and stores of every width, shared memory with a barrier), each
// body up to its EXIT, closed by one EXIT.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace AmpereBench {

class AmpereGen {
public:
    // kernels: the folder of the "<kernel>.code" fixtures.
    AmpereGen(std::uint64_t seed, std::string kernels) : random_(seed), kernels_(std::move(kernels)) {}

    // Empty when a fixture cannot be read.
    std::vector<std::uint8_t> Generate(std::size_t target) {
        std::vector<std::vector<std::uint64_t>> bodies;
        for (const char* name : {"int_ops", "float_ops", "widths", "shared_rev"}) {
            bodies.push_back(Body(name));
            if (bodies.back().empty()) {
                return {};
            }
        }
        std::vector<std::uint64_t> words;
        while (words.size() / 2 + 1 < target) {
            const std::vector<std::uint64_t>& body = bodies[random_() % bodies.size()];
            words.insert(words.end(), body.begin(), body.end());
        }
        words.push_back(0x000000000000794DULL);  // EXIT
        words.push_back(0x000FEA0003800000ULL);
        count_ = words.size() / 2;
        std::vector<std::uint8_t> bytes;
        for (std::uint64_t word : words) {
            for (int i = 0; i < 8; i++) {
                bytes.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
            }
        }
        return bytes;
    }

    std::size_t Count() const { return count_; }

private:
    // The kernel's words (low, high) before its first unconditional EXIT.
    std::vector<std::uint64_t> Body(const std::string& kernel) const {
        std::ifstream in(kernels_ + "/" + kernel + ".code");
        std::vector<std::uint64_t> words;
        std::string offset, high, low;
        while (in >> offset >> high >> low) {
            const std::uint64_t lowWord = std::stoull(low, nullptr, 16);
            if ((lowWord & 0xFFFF) == 0x794D) {
                return words;
            }
            words.push_back(lowWord);
            words.push_back(std::stoull(high, nullptr, 16));
        }
        return {};
    }

    std::mt19937_64 random_;
    std::string kernels_;
    std::size_t count_ = 0;
};

}  // namespace AmpereBench
