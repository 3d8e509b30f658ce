/*
 * Implements the accesses to the 1 MiB store that go beyond the inline byte and word ones.
 * Addresses wrap at the top, aligned data moves in single atomic accesses, and the rest falls back
 * to the byte or word calls, which wrap and raise the screen signal themselves. Code that stores
 * through raw() directly has to call note_write() afterwards, or the display would miss the
 * change.
 */
#include "pc/memory.h"

#include <cstring>

namespace pc {

// The empty parentheses zero the store, and uint64_t elements give the alignment that the widest
// atomic accesses need.
Memory::Memory() : words_(new uint64_t[kSize / sizeof(uint64_t)]()) {}

uint32_t Memory::peek32(uint32_t a) const {
    a = wrap(a);
    if ((a & 3) == 0) return load<uint32_t>(raw() + a);
    // Two separate reads, so a concurrent write may show half done. At FFFFEh the second word
    // comes from address 0.
    return uint32_t(peek16(a)) | (uint32_t(peek16(a + 2)) << 16);
}

void Memory::poke32(uint32_t a, uint32_t v) {
    a = wrap(a);
    if ((a & 3) == 0) {
        store<uint32_t>(raw() + a, v);
        return note_write(a, 4);
    }
    poke16(a, uint16_t(v));
    poke16(a + 2, uint16_t(v >> 16));
}

FarPtr Memory::peek_far(uint32_t a) const {
    return {peek16(a + 2), peek16(a)};
}

void Memory::poke_far(uint32_t a, FarPtr v) {
    poke16(a, v.off);
    poke16(a + 2, v.seg);
}

void Memory::move(uint32_t dst, uint32_t src, size_t count) {
    dst = wrap(dst);
    src = wrap(src);
    if (count == 0 || dst == src) return;
    const bool wraps = dst + count > kSize || src + count > kSize;
    // When overlapping ranges do not wrap, this direction reads each source byte before the copy
    // overwrites it.
    const bool forward = dst < src;
    // Equal low three bits mean both ranges reach an 8-byte boundary together. B80A0h to B8000h
    // differs by A0h, whose low three bits are zero, so the wide path is taken.
    if (wraps || ((dst ^ src) & 7) != 0) {
        // Ranges that cross the top of memory or differ in alignment: bytes.
        for (size_t i = 0; i < count; ++i) {
            size_t k = forward ? i : count - 1 - i;
            poke8(dst + uint32_t(k), peek8(src + uint32_t(k)));
        }
        return;
    }
    uint8_t* d = raw() + dst;
    uint8_t* s = raw() + src;
    // Both ranges share their alignment: bytes up to an 8-byte boundary, then
    // dwords of 64 bits, then the bytes left, in the direction that memmove
    // would take.
    if (forward) {
        size_t i = 0;
        for (; i < count && ((dst + i) & 7) != 0; ++i) store<uint8_t>(d + i, load<uint8_t>(s + i));
        // All four loads precede the stores, so ranges that overlap by less than a block's
        // distance still copy correctly.
        for (; i + 32 <= count; i += 32) {
            const uint64_t a = load<uint64_t>(s + i), b = load<uint64_t>(s + i + 8);
            const uint64_t c = load<uint64_t>(s + i + 16), e = load<uint64_t>(s + i + 24);
            store<uint64_t>(d + i, a);
            store<uint64_t>(d + i + 8, b);
            store<uint64_t>(d + i + 16, c);
            store<uint64_t>(d + i + 24, e);
        }
        for (; i + 8 <= count; i += 8) store<uint64_t>(d + i, load<uint64_t>(s + i));
        for (; i < count; ++i) store<uint8_t>(d + i, load<uint8_t>(s + i));
    } else {
        size_t n = count;
        // Here n marks the end of what is left to copy. A destination ending at 1005h first gives
        // up five bytes, if count has that many, to reach 1000h.
        for (; n > 0 && ((dst + n) & 7) != 0; --n)
            store<uint8_t>(d + n - 1, load<uint8_t>(s + n - 1));
        for (; n >= 32; n -= 32) {
            const uint64_t a = load<uint64_t>(s + n - 8), b = load<uint64_t>(s + n - 16);
            const uint64_t c = load<uint64_t>(s + n - 24), e = load<uint64_t>(s + n - 32);
            store<uint64_t>(d + n - 8, a);
            store<uint64_t>(d + n - 16, b);
            store<uint64_t>(d + n - 24, c);
            store<uint64_t>(d + n - 32, e);
        }
        for (; n >= 8; n -= 8) store<uint64_t>(d + n - 8, load<uint64_t>(s + n - 8));
        for (; n > 0; --n) store<uint8_t>(d + n - 1, load<uint8_t>(s + n - 1));
    }
    note_write(dst, count);
}

void Memory::fill16(uint32_t a, uint16_t value, size_t count) {
    a = wrap(a);
    // An odd address would misalign the word stores, and a run past the top must wrap; poke16()
    // handles both. A run ending exactly at the top stays on the fast path.
    if ((a & 1) != 0 || a + count * 2 > kSize) {
        for (size_t i = 0; i < count; ++i) poke16(a + uint32_t(i * 2), value);
        return;
    }
    uint8_t* p = raw() + a;
    size_t i = 0;
    for (; i < count && ((a + i * 2) & 7) != 0; ++i) store<uint16_t>(p + i * 2, value);
    // Repeats the value in four lanes: 0720h becomes 0720072007200720h.
    const uint64_t four = uint64_t(value) * 0x0001000100010001ull;
    for (; i + 4 <= count; i += 4) store<uint64_t>(p + i * 2, four);
    for (; i < count; ++i) store<uint16_t>(p + i * 2, value);
    note_write(a, count * 2);
}

void Memory::read(uint32_t a, std::span<uint8_t> out) const {
    for (size_t i = 0; i < out.size(); ++i) out[i] = peek8(a + uint32_t(i));
}

void Memory::write(uint32_t a, std::span<const uint8_t> in) {
    for (size_t i = 0; i < in.size(); ++i) poke8(a + uint32_t(i), in[i]);
}

void Memory::fill(uint32_t a, uint8_t value, size_t count) {
    for (size_t i = 0; i < count; ++i) poke8(a + uint32_t(i), value);
}

// Stops at the NUL, which is not included, or after max_len bytes when none is found.
std::string Memory::read_string(uint32_t a, size_t max_len) const {
    std::string s;
    for (size_t i = 0; i < max_len; ++i) {
        uint8_t c = peek8(a + uint32_t(i));
        if (c == 0) break;
        s.push_back(char(c));
    }
    return s;
}

void Memory::clear() {
    // Runs through video memory too, so it also raises the screen signal.
    fill(0, 0, kSize);
}

}  // namespace pc
