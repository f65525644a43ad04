#pragma once
// Per-shader owner of IR objects. Whoever translates one shader owns one arena;
// every operand, node, block and function of that shader is made in it and
// lives until the arena is destroyed (nothing is freed one by one). Objects
// are destroyed in reverse order of creation when the arena goes away.
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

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
        void* memory = Allocate(sizeof(T));
        T* object = ::new (memory) T(std::forward<Args>(args)...);
        if constexpr (!std::is_trivially_destructible_v<T>) {
            destructors_.push_back({object, [](void* p) { static_cast<T*>(p)->~T(); }});
        }
        ++objectCount_;
        return object;
    }

    // Number of objects made so far.
    std::size_t ObjectCount() const { return objectCount_; }

private:
    struct Destructor {
        void* Object;
        void (*Destroy)(void*);
    };

    void* Allocate(std::size_t size);

    static constexpr std::size_t ChunkSize = 16 * 1024;
    std::vector<std::unique_ptr<std::max_align_t[]>> chunks_;
    std::byte* cursor_ = nullptr;
    std::size_t remaining_ = 0;
    std::vector<Destructor> destructors_;
    std::size_t objectCount_ = 0;
};

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
