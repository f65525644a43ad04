#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Vesmorn::Common {

// A thread-safe bag of idle objects. Allocate hands out the most recently released idle object,
// or a new one from the factory when none is idle; Release keeps at most maxCount idle objects
// (a negative maxCount keeps any number) and drops the surplus.
template <class T>
class ObjectPool {
public:
    using Factory = std::function<std::unique_ptr<T>()>;

    explicit ObjectPool(Factory factory, int32_t maxCount = -1) : factory_(std::move(factory)), maxCount_(maxCount) {}

    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;

    std::unique_ptr<T> Allocate() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (!idle_.empty()) {
                std::unique_ptr<T> object = std::move(idle_.back());
                idle_.pop_back();
                return object;
            }
        }
        return factory_();
    }

    void Release(std::unique_ptr<T> object) {
        if (!object) {
            return;
        }
        std::lock_guard<std::mutex> guard(mutex_);
        if (maxCount_ >= 0 && idle_.size() >= static_cast<size_t>(maxCount_)) {
            return;  // surplus: dropped here
        }
        idle_.push_back(std::move(object));
    }

    size_t IdleCount() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return idle_.size();
    }

private:
    Factory factory_;
    int32_t maxCount_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<T>> idle_;
};

}  // namespace Vesmorn::Common
