#pragma once
// A function's nodes lie mostly in list order in the arena, about 200 bytes apart, mixed with
// their operands. A walk over a function too large for the caches would wait on each node in
// turn; asking for the lines ahead of the node it is at lets those misses overlap instead.
#include <cstddef>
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

// A walk over some of a function's blocks, in index order, that jumps from block to block: before
// each visit it asks for the nodes of the next block it will visit (unless that one follows at
// once) and for the block after that.
class JumpingBlockPrefetch {
public:
    // index: the block about to be visited; nextFrom(i): the first block at or after i the walk
    // will visit, or blocks.size().
    template <class Blocks, class NextFrom>
    void Before(std::size_t index, const Blocks& blocks, NextFrom&& nextFrom) {
        if (next_ <= index) {
            next_ = nextFrom(index + 1);
            afterNext_ = next_;
        }
        if (afterNext_ <= next_) {
            afterNext_ = nextFrom(next_ + 1);
        }
        if (next_ < blocks.size() && next_ != index + 1) {
            ForwardPrefetch::Start(blocks[next_]->Operations.First());
        }
        if (afterNext_ < blocks.size()) {
            __builtin_prefetch(blocks[afterNext_]);
        }
    }

private:
    std::size_t next_ = 0;
    std::size_t afterNext_ = 0;
};

}  // namespace Vesmorn::Common
