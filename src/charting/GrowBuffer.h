#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

namespace charting {

// An array of plain values in a single block of memory that grows, and is
// trimmed to its size, in place.
//
// A year of one-minute readings is half a million rows, built one at a time.
// QVector and std::vector can only be trimmed by copying into a new block,
// and std::vector copies on every growth step too; for a year's chart the
// trimming alone cost a fifth of building it. A large block of this buffer is
// a mapping of its own (see ReturnLargeBlocksToSystem), which the system
// resizes without copying and whose unused end is never made resident.
template <class T> class TGrowBuffer {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    TGrowBuffer() = default;
    TGrowBuffer(const TGrowBuffer& other) {
        if (other.size_ == 0)
            return;
        resizeBlock(other.size_);
        std::copy(other.begin(), other.end(), data_);
        size_ = other.size_;
    }
    TGrowBuffer(TGrowBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    TGrowBuffer& operator=(TGrowBuffer other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        return *this;
    }
    ~TGrowBuffer() { std::free(data_); }

    // Both throw std::bad_alloc when memory runs out, as a container would.
    // The value is taken by copy, so that it may be one of this buffer's.
    void append(T value) {
        if (size_ == capacity_)
            reserveFor(size_ + 1);
        data_[size_++] = value;
    }
    void append(qsizetype count, T value) {
        if (capacity_ - size_ < count)
            reserveFor(size_ + count);
        std::fill(data_ + size_, data_ + size_ + count, value);
        size_ += count;
    }
    // Gives back the room beyond the last value.
    void shrinkToFit() {
        if (size_ == capacity_)
            return;
        if (size_ == 0) {
            std::free(std::exchange(data_, nullptr));
            capacity_ = 0;
            return;
        }
        resizeBlock(size_);
    }

    qsizetype size() const { return size_; }
    qsizetype capacity() const { return capacity_; }
    bool isEmpty() const { return size_ == 0; }
    T& operator[](qsizetype i) { return data_[i]; }
    const T& operator[](qsizetype i) const { return data_[i]; }
    const T& back() const { return data_[size_ - 1]; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    std::span<const T> view() const { return {data_, static_cast<std::size_t>(size_)}; }

private:
    void reserveFor(qsizetype needed) {
        qsizetype capacity = capacity_ == 0 ? 256 : capacity_ * 2;
        while (capacity < needed)
            capacity *= 2;
        resizeBlock(capacity);
    }
    void resizeBlock(qsizetype capacity) {
        void* block = std::realloc(data_, static_cast<std::size_t>(capacity) * sizeof(T));
        if (block == nullptr)
            throw std::bad_alloc();
        data_ = static_cast<T*>(block);
        capacity_ = capacity;
    }

    T* data_ = nullptr;
    qsizetype size_ = 0;
    qsizetype capacity_ = 0;
};

} // namespace charting
