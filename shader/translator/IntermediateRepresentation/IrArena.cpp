#include "shader/translator/IntermediateRepresentation/IrArena.h"

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

IrArena::~IrArena() {
    for (std::size_t i = destructorCount_; i-- > 0;) {
        const Destructor& record = destructorBlocks_[i / DestructorBlockSize][i % DestructorBlockSize];
        record.Destroy(record.Object);
    }
}

void IrArena::AddDestructor(void* object, void (*destroy)(void*)) {
    if (destructorCount_ % DestructorBlockSize == 0 &&
        destructorCount_ / DestructorBlockSize == destructorBlocks_.size()) {
        destructorBlocks_.push_back(std::make_unique_for_overwrite<Destructor[]>(DestructorBlockSize));
    }
    destructorBlocks_[destructorCount_ / DestructorBlockSize][destructorCount_ % DestructorBlockSize] = {object,
                                                                                                         destroy};
    ++destructorCount_;
}

void* IrArena::AllocateBlock(std::size_t size) {
    constexpr std::size_t align = alignof(std::max_align_t);
    size = (size + align - 1) & ~(align - 1);
    if (size > blockRemaining_) {
        constexpr std::size_t unit = sizeof(std::max_align_t);
        const std::size_t bytes = size > FirstChunkSize ? size : FirstChunkSize * 4;
        const std::size_t units = (bytes + unit - 1) / unit;
        chunks_.push_back(std::make_unique_for_overwrite<std::max_align_t[]>(units));
        blockCursor_ = reinterpret_cast<std::byte*>(chunks_.back().get());
        blockRemaining_ = units * unit;
    }
    void* result = blockCursor_;
    blockCursor_ += size;
    blockRemaining_ -= size;
    return result;
}

void* IrArena::Allocate(std::size_t size, bool lineStart) {
    constexpr std::size_t align = alignof(std::max_align_t);
    size = (size + align - 1) & ~(align - 1);
    if (!lineStart && size <= holeSize_) {
        void* result = hole_;
        hole_ += size;
        holeSize_ -= size;
        return result;
    }
    // Bytes to skip so that the object starts a line (none when they would not fit).
    auto skipFor = [&]() -> std::size_t {
        if (!lineStart || cursor_ == nullptr) {
            return 0;
        }
        void* start = cursor_;
        std::size_t space = remaining_;
        if (std::align(LineSize, size, start, space) == nullptr) {
            return remaining_;
        }
        return remaining_ - space;
    };
    std::size_t skip = skipFor();
    if (size + skip > remaining_) {
        std::size_t bytes = size + LineSize > nextChunkSize_ ? size + LineSize : nextChunkSize_;
        if (nextChunkSize_ < LargestChunkSize) {
            nextChunkSize_ *= 2;
        }
        // A unit is sizeof(max_align_t) bytes (32 on x86-64), twice its alignment.
        constexpr std::size_t unit = sizeof(std::max_align_t);
        std::size_t units = (bytes + unit - 1) / unit;
        // Not zeroed: every object is constructed in place, and zeroing would write each line twice.
        chunks_.push_back(std::make_unique_for_overwrite<std::max_align_t[]>(units));
        cursor_ = reinterpret_cast<std::byte*>(chunks_.back().get());
        remaining_ = units * unit;
        skip = skipFor();
    }
    if (skip != 0) {
        hole_ = cursor_;
        holeSize_ = skip;
        cursor_ += skip;
        remaining_ -= skip;
    }
    void* result = cursor_;
    cursor_ += size;
    remaining_ -= size;
    return result;
}

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
