#pragma once
// Per-shader owner of IR objects. Whoever translates one shader owns one arena;
// every operand, node, block and function of that shader is made in it and
// lives until the arena is destroyed (nothing is freed one by one). Objects
// are destroyed in reverse order of creation when the arena goes away.
//
// Objects are packed at their own alignment, in the order made, so an operation
// and the operands made with it share cache lines. Memory comes in spans of
// SpanSize bytes aligned to SpanSize; each span starts with the arena's address,
// so a node finds its arena from its own address (IrArena::Of) and needs no
// pointer of its own.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

class BasicBlock;
class INode;

class IrArena {
public:
    IrArena() = default;
    ~IrArena();
    IrArena(const IrArena&) = delete;
    IrArena& operator=(const IrArena&) = delete;

    // Constructs a T in the arena. IR classes befriend the arena and expose
    // static New(IrArena&, ...) factories that call this.
    template <class T, class... Args>
    T* New(Args&&... args) {
        static_assert(alignof(T) <= alignof(std::max_align_t), "over-aligned arena object");
        static_assert(!std::is_base_of_v<INode, T> || sizeof(T) <= SpanSize / 4, "node too large for a span");
        void* memory =
            std::is_same_v<T, BasicBlock> ? blocks_.Allocate(*this, sizeof(T)) : Allocate(sizeof(T), alignof(T));
        T* object = ::new (memory) T(std::forward<Args>(args)...);
        if constexpr (!std::is_trivially_destructible_v<T>) {
            AddDestructor(object, [](void* p) { static_cast<T*>(p)->~T(); });
        }
        ++objectCount_;
        return object;
    }

    // An array of count Ts with unset contents that lives as long as the arena (not counted as
    // an object). For plain data only: nothing is destroyed.
    template <class T>
    T* NewArray(std::size_t count) {
        static_assert(std::is_trivially_destructible_v<T> && std::is_trivially_copyable_v<T>);
        static_assert(alignof(T) <= alignof(std::max_align_t), "over-aligned arena object");
        if (count > SIZE_MAX / sizeof(T)) {
            throw std::bad_alloc();
        }
        return ::new (Allocate(count * sizeof(T), alignof(T))) T[count];
    }

    // An array of count node pointers like NewArray, or one of that count given back before.
    INode** NewNodePointers(std::size_t count);
    // Gives back an array of count node pointers from NewNodePointers (of any arena) that
    // nothing reads any more, for the arena that made it to hand out again. Kept are counts of
    // a power of two (at least 4) plus two, as use sets grow.
    static void GiveBackNodePointers(INode** array, std::size_t count);

    // Room for count characters of text, kept apart from the nodes so that another arena can
    // take it over (AdoptText) instead of copying it.
    char* NewText(std::size_t count);

    // Takes over the text other made, which then lives as long as this arena.
    void AdoptText(IrArena& other);

    // The arena that made object, which must be a non-block object made by New.
    static IrArena& Of(const void* object) {
        const auto span = reinterpret_cast<std::uintptr_t>(object) & ~std::uintptr_t{SpanSize - 1};
        return *reinterpret_cast<const Header*>(span)->Arena;
    }

    // Number of objects made so far.
    std::size_t ObjectCount() const { return objectCount_; }

private:
    struct Header {
        IrArena* Arena;
    };

    struct Destructor {
        void* Object;
        void (*Destroy)(void*);
    };

    struct FreeChunk {
        void operator()(std::byte* chunk) const { ::operator delete(chunk, std::align_val_t{SpanSize}); }
    };
    using Chunk = std::unique_ptr<std::byte, FreeChunk>;

    // Bump allocation over span-aligned chunks that start at FirstChunkSize and double up to
    // LargestChunkSize, so a big shader takes a few hundred allocations and a small one stays
    // small. Nothing crosses a span boundary.
    struct Region {
        void* Allocate(IrArena& arena, std::size_t size, std::size_t align = alignof(std::max_align_t));
        void NextSpan(IrArena& arena);

        std::byte* Cursor = nullptr;
        std::byte* SpanEnd = nullptr;
        std::byte* ChunkEnd = nullptr;
        std::size_t NextChunkSize = FirstChunkSize;
    };

    // Bumps the cursor of the current span when the object fits there, else takes the slow path.
    void* Allocate(std::size_t size, std::size_t align) {
        if (size <= MaxSpanObject && nodes_.Cursor != nullptr) [[likely]] {
            const std::size_t pad = (0 - reinterpret_cast<std::uintptr_t>(nodes_.Cursor)) & (align - 1);
            if (pad + size <= static_cast<std::size_t>(nodes_.SpanEnd - nodes_.Cursor)) [[likely]] {
                void* result = nodes_.Cursor + pad;
                nodes_.Cursor += pad + size;
                return result;
            }
        }
        return AllocateSlow(size, align);
    }
    void* AllocateSlow(std::size_t size, std::size_t align);
    void AddDestructor(void* object, void (*destroy)(void*));

    static constexpr std::size_t SpanSize = 16 * 1024;
    static constexpr std::size_t FirstChunkSize = SpanSize;
    static constexpr std::size_t LargestChunkSize = 1024 * 1024;
    // Larger objects are allocated on their own.
    static constexpr std::size_t MaxSpanObject = SpanSize - sizeof(Header) - alignof(std::max_align_t);
    // Destructor records live in fixed blocks: no reallocation and copying as the arena grows.
    static constexpr std::size_t DestructorBlockSize = 1024;
    static constexpr std::size_t TextChunkSize = 64 * 1024;

    std::vector<Chunk> chunks_;
    // Arrays too large for a span, each allocated on its own.
    std::vector<std::unique_ptr<std::max_align_t[]>> large_;
    Region nodes_;
    // Blocks lie apart from the nodes, next to each other.
    Region blocks_;
    std::vector<std::unique_ptr<Destructor[]>> destructorBlocks_;
    // Node pointer arrays given back, one list per count (linked through their first slot).
    static constexpr std::size_t PointerLists = 12;
    INode** givenBack_[PointerLists] = {};
    std::vector<std::unique_ptr<char[]>> textChunks_;
    char* textCursor_ = nullptr;
    char* textEnd_ = nullptr;
    std::size_t destructorCount_ = 0;
    std::size_t objectCount_ = 0;
};

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
