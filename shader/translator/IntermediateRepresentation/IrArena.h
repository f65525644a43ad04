#pragma once
// Per-shader owner of IR objects. Whoever translates one shader owns one arena;
// every operand, node, block and function of that shader is made in it and
// lives until the arena is destroyed (nothing is freed one by one). Objects
// are destroyed in reverse order of creation when the arena goes away.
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
        // Nodes start a cache line, so a walk reads a node's leading 64 bytes in one line; what the
        // alignment skips is kept for the next small object.
        void* memory =
            std::is_same_v<T, BasicBlock> ? AllocateBlock(sizeof(T)) : Allocate(sizeof(T), std::is_base_of_v<INode, T>);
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
        return ::new (Allocate(count * sizeof(T), false)) T[count];
    }

    // Number of objects made so far.
    std::size_t ObjectCount() const { return objectCount_; }

private:
    struct Destructor {
        void* Object;
        void (*Destroy)(void*);
    };

    void* Allocate(std::size_t size, bool lineStart);
    // Blocks lie apart from the nodes, next to each other.
    void* AllocateBlock(std::size_t size);
    void AddDestructor(void* object, void (*destroy)(void*));

    // Chunks start at FirstChunkSize and double up to LargestChunkSize, so a big shader takes a
    // few hundred allocations, not tens of thousands, and a small one stays small.
    static constexpr std::size_t FirstChunkSize = 16 * 1024;
    static constexpr std::size_t LargestChunkSize = 1024 * 1024;
    // Destructor records live in fixed blocks: no reallocation and copying as the arena grows.
    static constexpr std::size_t DestructorBlockSize = 1024;

    static constexpr std::size_t LineSize = 64;

    std::vector<std::unique_ptr<std::max_align_t[]>> chunks_;
    std::byte* cursor_ = nullptr;
    std::size_t remaining_ = 0;
    std::byte* blockCursor_ = nullptr;
    std::size_t blockRemaining_ = 0;
    // Bytes skipped by the last line alignment.
    std::byte* hole_ = nullptr;
    std::size_t holeSize_ = 0;
    std::size_t nextChunkSize_ = FirstChunkSize;
    std::vector<std::unique_ptr<Destructor[]>> destructorBlocks_;
    std::size_t destructorCount_ = 0;
    std::size_t objectCount_ = 0;
};

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
