#pragma once
// A function's nodes lie mostly in list order in the arena, about 200 bytes apart, mixed with
// their operands. A walk over a function too large for the caches would wait on each node in
// turn; asking for the lines ahead of the node it is at lets those misses overlap instead.
#include <cstdint>

namespace Vesmorn::Common {

class ForwardPrefetch {
public:
    // The walk is at position: asks for the lines Distance bytes beyond it, as many as a step
    // from node to node usually advances.
    void At(const void* position) const {
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(position) + Distance;
        for (std::uintptr_t line = 0; line < Lines; ++line) {
            __builtin_prefetch(reinterpret_cast<const void*>(at + line * LineSize));
        }
    }

    // A walk will start at position soon (a block visited next): asks for the lines At would
    // have asked for on the way there.
    static void Start(const void* position) {
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(position);
        if (at == 0) {
            return;
        }
        for (std::uintptr_t offset = 0; offset < Distance; offset += LineSize) {
            __builtin_prefetch(reinterpret_cast<const void*>(at + offset));
        }
    }

private:
    static constexpr std::uintptr_t LineSize = 64;
    static constexpr std::uintptr_t Distance = 2048;
    static constexpr std::uintptr_t Lines = 4;
};

}  // namespace Vesmorn::Common
