// The keyboard: its controller, IRQ 1 with the BIOS interrupt 09h that fills
// the BIOS keyboard buffer, and the BIOS keyboard service, interrupt 16h.
//
// The host side presses keys as whole BIOS key codes (scan code << 8 |
// character) with the modifiers it knows of. The controller presents one key
// at a time on IRQ 1; int 09h takes it into the 16-word ring buffer at
// 0040:001E (head 001Ah, tail 001Ch) and sets the shift flags at 0040:0017,
// which drop again a moment later as the key comes up. Keys typed ahead wait
// in the controller while the BIOS buffer is full, up to kMaxPending; beyond
// that a key is refused with a beep, as a full PC keyboard buffer beeps. A
// host side that can hold keys back offers them instead, and is told when
// there is room again.
//
// Interrupt 16h: 00h/10h wait for and read a key, 01h/11h look at the next
// key (ZF set when there is none), 02h/12h give the shift flags, 05h stores a
// key. The standard services 00h-02h hide the keys that only an enhanced
// keyboard has: F11, F12 and the extended combinations are skipped, the grey
// cursor keys lose their E0h marker and keypad Enter and / read as the main
// keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "pc/bda.h"
#include "pc/io_bus.h"
#include "pc/memory.h"
#include "pc/regs.h"

namespace pc {

class Machine;

// Bits of the shift-flag byte at 0040:0017.
namespace kbd {
constexpr uint8_t kRightShift = 0x01;
constexpr uint8_t kLeftShift = 0x02;
constexpr uint8_t kCtrl = 0x04;
constexpr uint8_t kAlt = 0x08;
constexpr uint8_t kModifiers = 0x0F;
constexpr uint8_t kNumLock = 0x20;
constexpr uint8_t kInsert = 0x80;

// The code as the standard services (00h, 01h) give it, or nothing for a
// key they do not know.
std::optional<uint16_t> standard_code(uint16_t code);
}  // namespace kbd

class Keyboard : public IoDevice {
  public:
    static constexpr size_t kMaxPending = 4096;
    // How long a key counts as held down for the shift flags.
    static constexpr int64_t kHoldNs = 100'000'000;

    explicit Keyboard(Machine& m);
    // Claims the controller's ports and places int 09h and int 16h.
    void install();

    // From any thread. `modifiers` are kbd::kModifiers bits held with the key.
    // Returns false (and beeps) when the key had to be dropped.
    bool press(uint16_t code, uint8_t modifiers = 0);
    // From the event loop's thread: presses the key when the controller has
    // room for it. Otherwise the key is left to the caller, without a beep,
    // and `on_room` runs once, on the interrupt thread, when half the
    // controller's room is free again.
    bool offer(uint16_t code, uint8_t modifiers, std::function<void()> on_room);
    // Forgets a waiting `on_room`. From the event loop's thread.
    void stop_waiting();
    // Keys pressed that int 09h has not yet taken.
    size_t pending() const;
    // Whether the BIOS buffer holds a key: two memory reads, for loops that
    // look often. When false, int 16h 01h would find nothing either.
    bool has_key() const { return mem_.peek16(bda::kKbdHead) != mem_.peek16(bda::kKbdTail); }

    uint8_t io_read(uint16_t port) override;
    void io_write(uint16_t, uint8_t) override {}

  private:
    struct Entry {
        uint16_t code;
        uint8_t modifiers;
        bool release;
        uint64_t generation;
    };

    void int09(Regs& r);
    void int16(Regs& r);
    void read_key(Regs& r, bool enhanced);
    void peek_key(Regs& r, bool enhanced);

    // With the device lock held: drive IRQ 1 for the key at the front.
    void update_line_locked();
    bool buffer_full() const;
    // The first key of the BIOS buffer as the service sees it, removing the
    // keys it skips (and noting that in `removed`). Interrupts disabled.
    std::optional<uint16_t> front_key(bool enhanced, bool& removed);
    void remove_front();
    // After a key left the BIOS buffer: the controller may present the next.
    void buffer_drained();
    bool store(uint16_t code);
    void schedule_release(uint64_t generation);

    Machine& m_;
    const Memory& mem_;
    // Guarded by the device lock.
    std::deque<Entry> fifo_;
    bool line_ = false;
    uint8_t last_scan_ = 0;
    uint64_t generation_ = 0;
    uint64_t release_timer_ = 0;
    std::function<void()> on_room_;
};

}  // namespace pc
