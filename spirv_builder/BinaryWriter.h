#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace Spv::Generator {

// A growable byte buffer written with little-endian values and ASCII text.
class BinaryWriter {
public:
    // Reserves initialCapacity bytes; they are zeroed only as the writing reaches them.
    explicit BinaryWriter(size_t initialCapacity = 0) { bytes_.reserve(initialCapacity); }

    void Write16(uint16_t value) {
        uint8_t* p = Grow(2);
        p[0] = static_cast<uint8_t>(value);
        p[1] = static_cast<uint8_t>(value >> 8);
    }

    void Write32(uint32_t value) {
        uint8_t* p = Grow(4);
        p[0] = static_cast<uint8_t>(value);
        p[1] = static_cast<uint8_t>(value >> 8);
        p[2] = static_cast<uint8_t>(value >> 16);
        p[3] = static_cast<uint8_t>(value >> 24);
    }

    void Write64(uint64_t value) {
        Write32(static_cast<uint32_t>(value));
        Write32(static_cast<uint32_t>(value >> 32));
    }

    void WriteAscii(std::string_view text) {
        uint8_t* p = Grow(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            p[i] = static_cast<uint8_t>(text[i]);
        }
    }

    void WriteZeros(size_t count) { Grow(count); }

    // Overwrites two bytes written before, at offset.
    void Patch16(size_t offset, uint16_t value) {
        bytes_[offset] = static_cast<uint8_t>(value);
        bytes_[offset + 1] = static_cast<uint8_t>(value >> 8);
    }

    size_t Size() const { return size_; }
    // The bytes written; the writer is empty afterwards.
    std::vector<uint8_t> Take() {
        bytes_.resize(size_);
        size_ = 0;
        return std::move(bytes_);
    }

private:
    // Appends count zero bytes and returns where they start. The buffer beyond size_ is kept
    // zeroed; it is extended a step at a time, so the zeroing stays just ahead of the writing
    // (while the bytes are still in the cache) and the reserved storage is never touched twice.
    uint8_t* Grow(size_t count) {
        size_t at = size_;
        if (bytes_.size() - at < count) {
            // Within the reserved storage, never past it: a writer reserved to the exact size
            // never reallocates.
            const size_t step = std::min(bytes_.size() + ZeroingStep, std::max(bytes_.capacity(), at + count));
            bytes_.resize(std::max(step, at + count));
        }
        size_ = at + count;
        return bytes_.data() + at;
    }

    static constexpr size_t ZeroingStep = 16 * 1024;

    std::vector<uint8_t> bytes_;  // bytes_.size() is the capacity
    size_t size_ = 0;
};

}  // namespace Spv::Generator
