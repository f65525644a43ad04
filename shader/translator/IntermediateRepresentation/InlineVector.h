/*
 * Tells inline from heap storage by capacity alone: both share one union, and a capacity above N
 * means the heap pointer is the live member. Element access goes through data(), which makes that
 * choice, so a pointer from begin() or data() goes stale once push_back, insert or assign moves
 * the entries to a new array. Clearing and erasing only lower the size, so a vector that has
 * reached the heap stays there until it is destroyed.
 */
#pragma once
// A vector of pointers that keeps its first N entries inside the owning object and moves them to
// one heap array only when more arrive. IR nodes hold their operand and use lists in it, so the
// common short lists cost no allocation and sit next to the node they belong to.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

template <class T, std::size_t N>
class InlineVector {
    static_assert(std::is_pointer_v<T>, "InlineVector holds pointers");
    static_assert(N >= 1, "InlineVector needs an inline slot");

public:
    InlineVector() = default;
    // A member-wise copy would leave two vectors deleting the same heap array.
    InlineVector(const InlineVector&) = delete;
    InlineVector& operator=(const InlineVector&) = delete;
    ~InlineVector() {
        if (OnHeap()) {
            delete[] storage_.Heap;
        }
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return OnHeap() ? storage_.Heap : storage_.Inline; }
    const T* data() const { return OnHeap() ? storage_.Heap : storage_.Inline; }
    T* begin() { return data(); }
    T* end() { return data() + size_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }

    void clear() { size_ = 0; }

    // Taking the value by copy lets a caller pass an entry of this vector, although Reserve may
    // free the array it came from.
    void push_back(T value) {
        Reserve(static_cast<std::size_t>(size_) + 1);
        data()[size_++] = value;
    }

    // The range may lie in this vector.
    template <class It>
    void assign(It first, It last) {
        const std::size_t count = static_cast<std::size_t>(std::distance(first, last));
        if (count > capacity_) {
            T* heap = new T[count];
            std::copy(first, last, heap);
            if (OnHeap()) {
                delete[] storage_.Heap;
            }
            storage_.Heap = heap;
            capacity_ = static_cast<std::uint32_t>(count);
        } else {
            // A pointer range inside this vector starts at or after data(), so copying forward
            // reads each entry before it is overwritten: assigning slots 1..2 of a, b, c leaves b,
            // c.
            std::copy(first, last, data());
        }
        size_ = static_cast<std::uint32_t>(count);
    }

    // Inserts before position (begin()..end()).
    void insert(const T* position, T value) {
        // Kept as an index because Reserve may replace the array position points into.
        const std::size_t at = static_cast<std::size_t>(position - data());
        Reserve(static_cast<std::size_t>(size_) + 1);
        T* items = data();
        // Runs from the back so that no entry is overwritten before it moves: with size 3 and at
        // 1, slot 2 goes to 3, then 1 to 2.
        std::move_backward(items + at, items + size_, items + size_ + 1);
        items[at] = value;
        ++size_;
    }

    void erase(const T* position) { erase(position, position + 1); }

    void erase(const T* first, const T* last) {
        T* items = data();
        const std::size_t from = static_cast<std::size_t>(first - items);
        const std::size_t to = static_cast<std::size_t>(last - items);
        // Closes the gap and keeps the order: with size 5, erasing slots 1 and 2 moves 3 and 4
        // down to 1 and 2, and the size becomes 3.
        std::move(items + to, items + size_, items + from);
        size_ -= static_cast<std::uint32_t>(to - from);
    }

private:
    bool OnHeap() const { return capacity_ > N; }

    void Reserve(std::size_t wanted) {
        if (wanted <= capacity_) {
            return;
        }
        // Doubling keeps repeated pushes cheap: with N = 2 the third push wants 3 and gets 4.
        std::size_t capacity = std::max<std::size_t>(wanted, static_cast<std::size_t>(capacity_) * 2);
        T* heap = new T[capacity];
        std::copy(begin(), end(), heap);
        if (OnHeap()) {
            delete[] storage_.Heap;
        }
        // Stored only after the copy, since the pointer overlays the first inline entry.
        storage_.Heap = heap;
        capacity_ = static_cast<std::uint32_t>(capacity);
    }

    union Storage {
        T Inline[N];
        T* Heap;
    } storage_{};
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = N;
};

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
