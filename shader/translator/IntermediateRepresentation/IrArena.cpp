#include "shader/translator/IntermediateRepresentation/IrArena.h"

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

IrArena::~IrArena() {
    for (std::size_t i = destructorCount_; i-- > 0;) {
        const Destructor& record = destructorBlocks_[i / DestructorBlockSize][i % DestructorBlockSize];
        record.Destroy(record.Object);
    }
}

void IrArena::AddDestructor(void* object, void (*destroy)(void*)) {
    if (destructorCount_ % DestructorBlockSize == 0 && destructorCount_ / DestructorBlockSize == destructorBlocks_.size()) {
        destructorBlocks_.push_back(std::make_unique<Destructor[]>(DestructorBlockSize));
    }
    destructorBlocks_[destructorCount_ / DestructorBlockSize][destructorCount_ % DestructorBlockSize] = {object, destroy};
    ++destructorCount_;
}

void* IrArena::Allocate(std::size_t size) {
    constexpr std::size_t align = alignof(std::max_align_t);
    size = (size + align - 1) & ~(align - 1);
    if (size > remaining_) {
        std::size_t bytes = size > nextChunkSize_ ? size : nextChunkSize_;
        if (nextChunkSize_ < LargestChunkSize) {
            nextChunkSize_ *= 2;
        }
        // A unit is sizeof(max_align_t) bytes (32 on x86-64), twice its alignment.
        constexpr std::size_t unit = sizeof(std::max_align_t);
        std::size_t units = (bytes + unit - 1) / unit;
        chunks_.push_back(std::make_unique<std::max_align_t[]>(units));
        cursor_ = reinterpret_cast<std::byte*>(chunks_.back().get());
        remaining_ = units * unit;
    }
    void* result = cursor_;
    cursor_ += size;
    remaining_ -= size;
    return result;
}

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
