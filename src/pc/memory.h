// The 1 MiB real-mode address space of the virtual PC.
//
// The display and the interrupt thread read what the foreground writes, so
// every access is a relaxed atomic. Aligned words and dwords are read and
// written as one access, so a counter such as the BIOS tick dword is never
// seen half updated. Every write into the text video window raises the
// screen signal, so the user's display draws only after something changed.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "pc/change_signal.h"

namespace pc {

struct FarPtr {
    uint16_t seg = 0;
    uint16_t off = 0;

    // Linear address with 8086 wrap-around at 1 MiB.
    constexpr uint32_t linear() const { return ((uint32_t(seg) << 4) + off) & 0xFFFFF; }
    constexpr bool is_null() const { return seg == 0 && off == 0; }
    constexpr FarPtr operator+(uint16_t n) const { return {seg, uint16_t(off + n)}; }
    constexpr uint32_t as_dword() const { return (uint32_t(seg) << 16) | off; }
    static constexpr FarPtr from_dword(uint32_t v) { return {uint16_t(v >> 16), uint16_t(v)}; }
    friend constexpr bool operator==(FarPtr, FarPtr) = default;
};

class Memory {
  public:
    static constexpr uint32_t kSize = 1u << 20;

    Memory();

    // Byte and word accesses are inline: the emulators and the keyboard
    // poll make a few for every byte received.
    uint8_t peek8(uint32_t linear) const { return load<uint8_t>(raw() + wrap(linear)); }
    void poke8(uint32_t linear, uint8_t value) {
        linear = wrap(linear);
        store<uint8_t>(raw() + linear, value);
        note_write(linear);
    }
    uint16_t peek16(uint32_t linear) const {
        linear = wrap(linear);
        if ((linear & 1) == 0) return load<uint16_t>(raw() + linear);
        return uint16_t(peek8(linear) | (peek8(linear + 1) << 8));
    }
    [[gnu::always_inline]] void poke16(uint32_t linear, uint16_t value) {
        linear = wrap(linear);
        if ((linear & 1) == 0) {
            store<uint16_t>(raw() + linear, value);
            return note_write(linear, 2);
        }
        poke8(linear, uint8_t(value));
        poke8(linear + 1, uint8_t(value >> 8));
    }
    uint32_t peek32(uint32_t linear) const;
    void poke32(uint32_t linear, uint32_t value);

    uint8_t peek8(FarPtr p) const { return peek8(p.linear()); }
    void poke8(FarPtr p, uint8_t v) { poke8(p.linear(), v); }
    uint16_t peek16(FarPtr p) const { return peek16(p.linear()); }
    void poke16(FarPtr p, uint16_t v) { poke16(p.linear(), v); }

    // A far pointer stored as offset word then segment word.
    FarPtr peek_far(uint32_t linear) const;
    void poke_far(uint32_t linear, FarPtr value);

    // Copies count bytes as memmove does, in the widest accesses that the
    // alignment of both ranges allows, so scrolling a text screen costs a
    // few dozen accesses per row rather than one per byte.
    void move(uint32_t dst, uint32_t src, size_t count);
    // Stores a 16-bit value into count consecutive words (a run of text cells).
    void fill16(uint32_t linear, uint16_t value, size_t count);

    void read(uint32_t linear, std::span<uint8_t> out) const;
    void write(uint32_t linear, std::span<const uint8_t> in);
    void fill(uint32_t linear, uint8_t value, size_t count);
    // NUL-terminated text at an address, at most max_len bytes.
    std::string read_string(uint32_t linear, size_t max_len = 256) const;
    void clear();

    // The text modes' video memory (B000h and B800h).
    static constexpr uint32_t kVideoStart = 0xB0000;
    static constexpr uint32_t kVideoEnd = 0xC0000;
    // Raised by writes into video memory; the video adapter raises it for
    // what it shows besides (cursor, mode, bell).
    ChangeSignal& screen_signal() { return screen_; }

  private:
    static constexpr uint32_t wrap(uint32_t a) { return a & (kSize - 1); }
    template <typename T>
    static T load(uint8_t* p) {
        return std::atomic_ref<T>(*reinterpret_cast<T*>(p)).load(std::memory_order_relaxed);
    }
    template <typename T>
    static void store(uint8_t* p, T v) {
        std::atomic_ref<T>(*reinterpret_cast<T*>(p)).store(v, std::memory_order_relaxed);
    }

    // After a write of `count` bytes at `linear` (already wrapped).
    void note_write(uint32_t linear, size_t count = 1) {
        if (linear < kVideoEnd && linear + count > kVideoStart) screen_.raise();
    }

    // Words of storage keep aligned words and dwords naturally aligned.
    uint8_t* raw() const { return reinterpret_cast<uint8_t*>(words_.get()); }
    std::unique_ptr<uint64_t[]> words_;
    ChangeSignal screen_;
};

}  // namespace pc
