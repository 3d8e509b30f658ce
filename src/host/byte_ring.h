// A fixed-size ring of bytes: what a line holds on the way between its UART
// and the host. It never grows; a writer asks how much room there is.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace host {

class ByteRing {
  public:
    explicit ByteRing(size_t capacity)
        : bytes_(std::make_unique<uint8_t[]>(capacity)), capacity_(capacity) {}

    size_t capacity() const { return capacity_; }
    size_t size() const { return size_; }
    size_t room() const { return capacity_ - size_; }
    bool empty() const { return size_ == 0; }

    // The oldest bytes that lie in one piece (all of them unless they wrap).
    std::span<const uint8_t> front() const {
        size_t n = std::min(size_, capacity_ - head_);
        return {bytes_.get() + head_, n};
    }
    // Every byte of a stream the UART takes comes through here.
    void drop(size_t n) {
        n = std::min(n, size_);
        size_ -= n;
        // An empty ring starts again at the beginning, so the next writes
        // and reads come in one piece.
        if (size_ == 0) {
            head_ = 0;
            return;
        }
        head_ += n;
        if (head_ >= capacity_) head_ -= capacity_;
    }

    // The oldest byte, taken out: the ring must not be empty.
    uint8_t pop_one() {
        const uint8_t b = bytes_[head_];
        if (--size_ == 0)
            head_ = 0;
        else if (++head_ == capacity_)
            head_ = 0;
        return b;
    }

    // The free space after the newest byte that lies in one piece; fill()
    // says how much of it was written.
    std::span<uint8_t> space();
    void fill(size_t n) { size_ += n; }

    // Copies in as much as there is room for; returns how much.
    size_t push(const void* data, size_t n) {
        // A stream comes a byte at a time, which fits in one piece.
        if (n == 1 && size_ < capacity_) {
            bytes_[tail()] = *static_cast<const uint8_t*>(data);
            ++size_;
            return 1;
        }
        return push_pieces(data, n);
    }
    // One byte in: the ring must have room.
    void push_one(uint8_t b) {
        bytes_[tail()] = b;
        ++size_;
    }
    // Takes back the newest n bytes.
    void unpush(size_t n) { size_ -= std::min(n, size_); }
    void clear() { head_ = size_ = 0; }

  private:
    size_t tail() const {
        size_t t = head_ + size_;
        return t < capacity_ ? t : t - capacity_;
    }
    size_t push_pieces(const void* data, size_t n);

    std::unique_ptr<uint8_t[]> bytes_;
    size_t capacity_;
    size_t head_ = 0;
    size_t size_ = 0;
};

}  // namespace host
