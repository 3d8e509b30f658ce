/*
 * Holds the ring's slower write path, where a block may have to be split at the end of the buffer.
 */
#include "host/byte_ring.h"

#include <algorithm>
#include <cstring>

namespace host {

std::span<uint8_t> ByteRing::space() {
    if (size_ == capacity_) return {};
    size_t t = tail();
    // Once the data wraps, all free space is one piece: capacity 8, head 6, size 4 gives tail 2
    // and 4 free.
    size_t n = t >= head_ ? capacity_ - t : room();
    return {bytes_.get() + t, n};
}

size_t ByteRing::push_pieces(const void* data, size_t n) {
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
