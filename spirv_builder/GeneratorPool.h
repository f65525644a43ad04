#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace Spv::Generator {

class LiteralInteger;

template <class T>
class GeneratorPool;

namespace Detail {
// Clears the calling thread's current literal pool if it is `pool` (the pool is going away).
void ForgetCurrentLiteralPool(const GeneratorPool<LiteralInteger>* pool);
}  // namespace Detail

// Hands out pre-made objects in order, in chunks of a fixed size, and can be rewound so that the
// next user gets the same objects again. Objects come back as their last user left them: the
// caller re-initialises what it takes. Not thread-safe; used by the one thread building a module.
template <class T>
class GeneratorPool {
public:
    // Reserves room for 2 * capacityHint chunk references and makes the first chunk of
    // chunkSize objects (at least one object per chunk).
    explicit GeneratorPool(int32_t capacityHint = 1000, int32_t chunkSize = 200)
        : chunkSize_(chunkSize > 0 ? chunkSize : 1) {
        chunks_.reserve(static_cast<size_t>(capacityHint > 0 ? capacityHint : 0) * 2);
        AddChunkIfNeeded();
    }

    ~GeneratorPool() {
        if constexpr (std::is_same_v<T, LiteralInteger>) {
            Detail::ForgetCurrentLiteralPool(this);
        }
    }

    GeneratorPool(const GeneratorPool&) = delete;
    GeneratorPool& operator=(const GeneratorPool&) = delete;

    // The next object; makes a new chunk only when every chunk made so far is in use.
    T* Allocate() {
        if (++poolIndex_ >= chunkSize_) {
            AddChunkIfNeeded();
            poolIndex_ = 0;
        }
        return &chunks_[static_cast<size_t>(chunkIndex_)][static_cast<size_t>(poolIndex_)];
    }

    // Takes back the object handed out last, so the next Allocate returns it again; false (and
    // nothing changes) for any other object.
    bool GiveBack(const T* object) {
        if (poolIndex_ < 0 || object != &chunks_[static_cast<size_t>(chunkIndex_)][static_cast<size_t>(poolIndex_)]) {
            return false;
        }
        ++generation_;
        if (poolIndex_ > 0 || chunkIndex_ == 0) {
            --poolIndex_;
        } else {
            --chunkIndex_;
            poolIndex_ = chunkSize_ - 1;
        }
        return true;
    }

    // Starts handing out from the first object of the first chunk again; keeps every chunk.
    void Rewind() {
        chunkIndex_ = 0;
        poolIndex_ = -1;
        ++generation_;
    }

    size_t ChunkCount() const { return chunks_.size(); }
    int32_t ChunkSize() const { return chunkSize_; }
    // Changes whenever an object handed out may be handed out again (Rewind, GiveBack).
    uint64_t Generation() const { return generation_; }

private:
    void AddChunkIfNeeded() {
        ++chunkIndex_;
        if (static_cast<size_t>(chunkIndex_) == chunks_.size()) {
            chunks_.push_back(std::make_unique<T[]>(static_cast<size_t>(chunkSize_)));
        }
    }

    std::vector<std::unique_ptr<T[]>> chunks_;
    int32_t chunkIndex_ = -1;
    int32_t poolIndex_ = -1;
    int32_t chunkSize_;
    uint64_t generation_ = 0;
};

}  // namespace Spv::Generator
