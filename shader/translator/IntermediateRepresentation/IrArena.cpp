#include "shader/translator/IntermediateRepresentation/IrArena.h"

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

IrArena::~IrArena() {
    for (auto it = destructors_.rbegin(); it != destructors_.rend(); ++it) {
        it->Destroy(it->Object);
    }
}

void* IrArena::Allocate(std::size_t size) {
    constexpr std::size_t align = alignof(std::max_align_t);
    size = (size + align - 1) & ~(align - 1);
    if (size > remaining_) {
        std::size_t bytes = size > ChunkSize ? size : ChunkSize;
        std::size_t units = bytes / align;
        chunks_.push_back(std::make_unique<std::max_align_t[]>(units));
        cursor_ = reinterpret_cast<std::byte*>(chunks_.back().get());
        remaining_ = units * align;
    }
    void* result = cursor_;
    cursor_ += size;
    remaining_ -= size;
    return result;
}

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
