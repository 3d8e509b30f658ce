#include "host/byte_ring.h"

#include <algorithm>
#include <cstring>

namespace host {

void ByteRing::drop(size_t n) {
    n = std::min(n, size_);
    size_ -= n;
    // An empty ring starts again at the beginning, so the next writes and
    // reads come in one piece.
    head_ = size_ == 0 ? 0 : (head_ + n) % bytes_.size();
}

std::span<uint8_t> ByteRing::space() {
    size_t cap = bytes_.size();
    size_t tail = (head_ + size_) % (cap ? cap : 1);
    size_t n = tail >= head_ && size_ < cap ? std::min(cap - tail, room()) : room();
    return {bytes_.data() + tail, n};
}

size_t ByteRing::push(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < n) {
        std::span<uint8_t> s = space();
        if (s.empty()) break;
        size_t k = std::min(s.size(), n - done);
        std::memcpy(s.data(), p + done, k);
        fill(k);
        done += k;
    }
    return done;
}

}  // namespace host
