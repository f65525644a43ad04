#include "shader/translator/IntermediateRepresentation/IrArena.h"

#include <bit>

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

void IrArena::Region::NextSpan(IrArena& arena) {
    if (SpanEnd == ChunkEnd) {
        // Not zeroed: every object is constructed in place, and zeroing would write each line twice.
        const std::size_t bytes = NextChunkSize;
        if (NextChunkSize < LargestChunkSize) {
            NextChunkSize *= 2;
        }
        arena.chunks_.emplace_back(static_cast<std::byte*>(::operator new(bytes, std::align_val_t{SpanSize})));
        SpanEnd = arena.chunks_.back().get();
        ChunkEnd = SpanEnd + bytes;
    }
    ::new (SpanEnd) Header{&arena};
    Cursor = SpanEnd + sizeof(Header);
    SpanEnd += SpanSize;
}

void* IrArena::Region::Allocate(IrArena& arena, std::size_t size, std::size_t align) {
    // Padding that aligns the cursor (align is a power of two).
    std::size_t pad = (0 - reinterpret_cast<std::uintptr_t>(Cursor)) & (align - 1);
    if (Cursor == nullptr || pad + size > static_cast<std::size_t>(SpanEnd - Cursor)) [[unlikely]] {
        NextSpan(arena);
        pad = (0 - reinterpret_cast<std::uintptr_t>(Cursor)) & (align - 1);
    }
    void* result = Cursor + pad;
    Cursor += pad + size;
    return result;
}

namespace {

// The list a node pointer array of count slots goes to, or lists when none.
std::size_t PointerList(std::size_t count, std::size_t lists) {
    const std::size_t members = count - 2;
    if (count < 6 || (members & (members - 1)) != 0) {
        return lists;
    }
    const std::size_t list = static_cast<std::size_t>(std::bit_width(members)) - 3;
    return list < lists ? list : lists;
}

}  // namespace

INode** IrArena::NewNodePointers(std::size_t count) {
    const std::size_t list = PointerList(count, PointerLists);
    if (list < PointerLists && givenBack_[list] != nullptr) {
        INode** array = givenBack_[list];
        givenBack_[list] = reinterpret_cast<INode**>(array[0]);
        return array;
    }
    return NewArray<INode*>(count);
}

void IrArena::GiveBackNodePointers(INode** array, std::size_t count) {
    const std::size_t list = PointerList(count, PointerLists);
    // Arrays too large for a span have no header naming their arena.
    if (list == PointerLists || count * sizeof(INode*) > MaxSpanObject) {
        return;
    }
    IrArena& arena = Of(array);
    array[0] = reinterpret_cast<INode*>(arena.givenBack_[list]);
    arena.givenBack_[list] = array;
}

char* IrArena::NewText(std::size_t count) {
    if (count > static_cast<std::size_t>(textEnd_ - textCursor_)) {
        const std::size_t bytes = count > TextChunkSize ? count : TextChunkSize;
        textChunks_.push_back(std::make_unique_for_overwrite<char[]>(bytes));
        textCursor_ = textChunks_.back().get();
        textEnd_ = textCursor_ + bytes;
    }
    char* result = textCursor_;
    textCursor_ += count;
    return result;
}

void IrArena::AdoptText(IrArena& other) {
    if (&other == this) {
        return;
    }
    // Text made here later goes to a chunk of its own, so this arena's current chunk is kept.
    textChunks_.reserve(textChunks_.size() + other.textChunks_.size());
    for (std::unique_ptr<char[]>& chunk : other.textChunks_) {
        textChunks_.push_back(std::move(chunk));
    }
    other.textChunks_.clear();
    other.textCursor_ = nullptr;
    other.textEnd_ = nullptr;
}

void* IrArena::AllocateSlow(std::size_t size, std::size_t align) {
    if (size > MaxSpanObject) {
        // Nodes are smaller: what gets here never looks for its arena, so needs no header.
        constexpr std::size_t unit = sizeof(std::max_align_t);
        large_.push_back(std::make_unique_for_overwrite<std::max_align_t[]>((size + unit - 1) / unit));
        return large_.back().get();
    }
    return nodes_.Allocate(*this, size, align);
}

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
