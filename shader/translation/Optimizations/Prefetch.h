#pragma once
// A function's nodes lie mostly in list order in the arena, a few hundred bytes apart, mixed with
// their operands. A walk over a function too large for the caches would wait on each node in
// turn; asking for the lines ahead of the node it is at lets those misses overlap instead.
#include <cstdint>

namespace Vesmorn::Graphics::Shader::Translation::Optimizations {

class ForwardPrefetch {
public:
    // The walk is at position: the lines up to Distance bytes beyond it are asked for, each once
    // while the walk keeps going forward.
    void At(const void* position) {
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(position);
        const std::uintptr_t until = at + Distance;
        if (next_ <= at || next_ > until + Line * LinesPerStep) {
            // The walk jumped (or starts): ramp up from here.
            next_ = (at & ~(Line - 1)) + Line;
        }
        for (int lines = 0; next_ < until && lines < LinesPerStep; ++lines) {
            __builtin_prefetch(reinterpret_cast<const void*>(next_));
            next_ += Line;
        }
    }

private:
    static constexpr std::uintptr_t Line = 64;
    static constexpr std::uintptr_t Distance = 2048;
    static constexpr int LinesPerStep = 8;
    std::uintptr_t next_ = 0;
};

}  // namespace Vesmorn::Graphics::Shader::Translation::Optimizations
