/*
 * Carries keys from the host side to programs through two queues. press() and offer() append to
 * fifo_, update_line_locked() raises IRQ 1 while the front entry can be taken, int09() moves that
 * entry into the BIOS ring in emulated memory, and int16() reads it from there. Each removal from
 * the ring leads back to update_line_locked(), so keys held up by a full ring move on. The device
 * lock guards fifo_ and the line; int16() disables interrupts around its work on the ring's head
 * and tail.
 */
#include "pc/keyboard.h"

#include <mutex>
#include <utility>

#include "pc/bda.h"
#include "pc/machine.h"

namespace pc {

namespace kbd {

// Examples: E00Dh becomes 1C0Dh, 48E0h becomes 4800h, and 8500h (F11) gives nothing. With a scan
// code of 0, F0h and E0h pass through as plain characters.
std::optional<uint16_t> standard_code(uint16_t code) {
    uint8_t scan = uint8_t(code >> 8), ch = uint8_t(code);
    // Keypad Enter and keypad / carry E0h as their scan code.
    if (scan == 0xE0) return uint16_t((ch == 0x0A || ch == 0x0D ? 0x1C00 : 0x3500) | ch);
    // F11, F12 and the combinations only the enhanced services report.
    if (scan > 0x84 || (ch == 0xF0 && scan != 0)) return std::nullopt;
    // The grey cursor and editing keys read as their keypad twins.
    if (ch == 0xE0 && scan != 0) return uint16_t(code & 0xFF00);
    return code;
}

}  // namespace kbd

namespace {

constexpr uint16_t kDataPort = 0x60;
constexpr uint16_t kStatusPort = 0x64;
constexpr uint8_t kStatusOutputFull = 0x01;
constexpr uint8_t kStatusIdle = 0x14;  // self-test passed, keyboard not inhibited
constexpr uint8_t kInsScan = 0x52;
// 0040:0018 left Ctrl and left Alt down; 0040:0096 bit 4 enhanced keyboard.
constexpr uint32_t kKbdFlags2 = bda::kBase + 0x18;
constexpr uint32_t kKbdFlags3 = bda::kBase + 0x96;

// Interrupts off for the buffer's head and tail, as the BIOS does.
class InterruptsOff {
  public:
    explicit InterruptsOff(Cpu& cpu) : cpu_(cpu), was_(cpu.int_disable()) {}
    // Enables only what it disabled, so a caller that already had interrupts off keeps them off.
    ~InterruptsOff() {
        if (was_) cpu_.int_enable();
    }
    InterruptsOff(const InterruptsOff&) = delete;
    InterruptsOff& operator=(const InterruptsOff&) = delete;

  private:
    Cpu& cpu_;
    bool was_;
};

}  // namespace

Keyboard::Keyboard(Machine& m) : m_(m), mem_(m.memory()) {}

void Keyboard::install() {
    if (release_timer_) m_.loop().cancel(release_timer_);
    release_timer_ = 0;
    {
        // This scope has to end before release() and claim(), which take the same lock.
        std::lock_guard lock(m_.io().device_mutex());
        fifo_.clear();
        line_ = false;
        last_scan_ = 0;
        generation_ = 0;
        on_room_ = nullptr;
    }
    IoBus& io = m_.io();
    io.release(this);
    io.claim(kDataPort, kDataPort, this);
    io.claim(kStatusPort, kStatusPort, this);
    Memory& mem = m_.memory();
    mem.poke8(bda::kKbdFlags, kbd::kNumLock);
    mem.poke8(kKbdFlags2, 0);
    mem.poke8(kKbdFlags3, 0x10);
    m_.place_service(0x09, m_.rom_allocate(), [this](Regs& r) { int09(r); });
    m_.place_service(0x16, m_.rom_allocate(), [this](Regs& r) { int16(r); });
}

// Locks the mutex directly, so a thread inside a DeviceHold must not call it. Queued releases
// count towards the limit too.
bool Keyboard::press(uint16_t code, uint8_t modifiers) {
    std::lock_guard lock(m_.io().device_mutex());
    if (fifo_.size() >= kMaxPending) {
        m_.video().ring_bell();
        return false;
    }
    fifo_.push_back({code, uint8_t(modifiers & kbd::kModifiers), false, 0});
    update_line_locked();
    return true;
}

bool Keyboard::offer(uint16_t code, uint8_t modifiers, std::function<void()> on_room) {
    std::lock_guard lock(m_.io().device_mutex());
    if (fifo_.size() >= kMaxPending) {
        // One waiter is kept: a second refused offer replaces the callback of the first.
        on_room_ = std::move(on_room);
        return false;
    }
    fifo_.push_back({code, uint8_t(modifiers & kbd::kModifiers), false, 0});
    update_line_locked();
    return true;
}

void Keyboard::stop_waiting() {
    std::lock_guard lock(m_.io().device_mutex());
    on_room_ = nullptr;
}

size_t Keyboard::pending() const {
    std::lock_guard lock(m_.io().device_mutex());
    size_t n = 0;
    for (const Entry& e : fifo_) n += e.release ? 0 : 1;
    return n;
}

uint8_t Keyboard::io_read(uint16_t port) {
    if (port == kStatusPort) return uint8_t(kStatusIdle | (line_ ? kStatusOutputFull : 0));
    // Reading does not take the key, which stays in front until int09() pops it. A release reads
    // as the last scan code with bit 7 set: 1Eh gives 9Eh.
    if (fifo_.empty()) return last_scan_;
    const Entry& e = fifo_.front();
    return e.release ? uint8_t(0x80 | last_scan_) : uint8_t(e.code >> 8);
}

// One word stays unused because head equal to tail means empty, so a 16-word ring holds 15 keys.
// With the ring at 001Eh to 003Eh, a tail of 003Ch steps to 003Eh and wraps to 001Eh.
bool Keyboard::buffer_full() const {
    const Memory& mem = m_.memory();
    uint16_t head = mem.peek16(bda::kKbdHead), tail = mem.peek16(bda::kKbdTail);
    uint16_t next = uint16_t(tail + 2);
    if (next >= mem.peek16(bda::kKbdEnd)) next = mem.peek16(bda::kKbdStart);
    return next == head;
}

void Keyboard::update_line_locked() {
    // A release stores nothing, so it goes through even when the ring is full.
    bool want = !fifo_.empty() && (fifo_.front().release || !buffer_full());
    if (want == line_) return;
    line_ = want;
    m_.pic().set_line(1, want);
}

bool Keyboard::store(uint16_t code) {
    Memory& mem = m_.memory();
    if (buffer_full()) return false;
    uint16_t tail = mem.peek16(bda::kKbdTail);
    uint16_t next = uint16_t(tail + 2);
    if (next >= mem.peek16(bda::kKbdEnd)) next = mem.peek16(bda::kKbdStart);
    // The word is written before the tail moves, since the changed tail is what announces the key.
    mem.poke16(bda::kBase + tail, code);
    mem.poke16(bda::kKbdTail, next);
    return true;
}

void Keyboard::remove_front() {
    Memory& mem = m_.memory();
    uint16_t head = uint16_t(mem.peek16(bda::kKbdHead) + 2);
    if (head >= mem.peek16(bda::kKbdEnd)) head = mem.peek16(bda::kKbdStart);
    mem.poke16(bda::kKbdHead, head);
}

// In standard mode, codes without a translation are discarded until one has it or the ring is
// empty. The key returned is still in the ring; removing it is up to the caller.
std::optional<uint16_t> Keyboard::front_key(bool enhanced, bool& removed) {
    Memory& mem = m_.memory();
    for (;;) {
        uint16_t head = mem.peek16(bda::kKbdHead);
        if (head == mem.peek16(bda::kKbdTail)) return std::nullopt;
        uint16_t code = mem.peek16(bda::kBase + head);
        if (enhanced) return code;
        if (auto c = kbd::standard_code(code)) return c;
        remove_front();
        removed = true;
    }
}

void Keyboard::buffer_drained() {
    IoBus::DeviceGuard lock(m_.io());
    update_line_locked();
}

void Keyboard::schedule_release(uint64_t generation) {
    EventLoop& loop = m_.loop();
    if (release_timer_) loop.cancel(release_timer_);
    release_timer_ = loop.schedule_after(kHoldNs, [this, generation] {
        std::lock_guard lock(m_.io().device_mutex());
        // A newer key has set its own modifiers by now, and this release would clear them. If
        // Ctrl-W is generation 1 and another key follows as 2 before the timer fires, the release
        // for 1 is dropped.
        if (generation != generation_) return;
        fifo_.push_back({0, 0, true, generation});
        update_line_locked();
    });
}

void Keyboard::int09(Regs&) {
    IoBus& io = m_.io();
    // Read before the key is popped, so port 60h still shows this key's scan code; the value is
    // not used.
    io.in8(kDataPort);
    Entry e{};
    bool apply = false;
    uint64_t generation = 0;
    std::function<void()> room;
    {
        IoBus::DeviceGuard lock(io);
        // The callback is due once 2048 or fewer of the 4096 entries wait, and the exchange makes
        // it run once.
        if (on_room_ && fifo_.size() <= kMaxPending / 2) room = std::exchange(on_room_, nullptr);
        // Only a key the controller presents is taken: a request left from
        // a moment when the line was up (the buffer had room, then filled
        // again) finds the line down and the key waiting for room.
        if (line_ && !fifo_.empty()) {
            e = fifo_.front();
            fifo_.pop_front();
            if (!e.release) {
                last_scan_ = uint8_t(e.code >> 8);
                generation = ++generation_;
            }
            // A release for a key that a newer one replaced changes nothing.
            apply = !e.release || e.generation == generation_;
        }
        // Dropped even when more keys wait, so that update_line_locked() below can raise it anew
        // for the next one.
        line_ = false;
        m_.pic().set_line(1, false);
    }
    if (room) room();
    if (apply) {
        Memory& mem = m_.memory();
        uint8_t mods = e.release ? 0 : e.modifiers;
        // Only the four modifier bits are replaced: Num Lock with Ctrl, 24h, falls to 20h on the
        // release.
        uint8_t flags = uint8_t((mem.peek8(bda::kKbdFlags) & ~kbd::kModifiers) | mods);
        uint8_t ch = uint8_t(e.code);
        // Keypad 0 with Num Lock on, 5230h, is a digit and leaves the Insert state alone.
        if (!e.release && e.code >> 8 == kInsScan && (ch == 0 || ch == 0xE0)) flags ^= kbd::kInsert;
        mem.poke8(bda::kKbdFlags, flags);
        mem.poke8(kKbdFlags2,
                  uint8_t((mem.peek8(kKbdFlags2) & ~0x03) | (mods & kbd::kCtrl ? 0x01 : 0) |
                          (mods & kbd::kAlt ? 0x02 : 0)));
        if (!e.release) {
            // A code of 0 changes the flags but puts nothing in the ring.
            if (e.code != 0 && !store(e.code)) m_.video().ring_bell();
            if (mods) schedule_release(generation);
        }
    }
    {
        IoBus::DeviceGuard lock(io);
        // This has to follow store(): the key just stored may have filled the ring, and then the
        // next one must wait.
        update_line_locked();
    }
    // End of interrupt for the PIC, which holds back further IRQ 1 requests until it comes.
    io.out8(0x20, 0x20);
}

void Keyboard::read_key(Regs& r, bool enhanced) {
    Cpu& cpu = m_.cpu();
    // The service waits with interrupts enabled, whatever its caller had,
    // and returns the caller's flag with the key.
    bool caller_disabled = !cpu.in_interrupt() && !cpu.interrupts_enabled();
    // With interrupts off, IRQ 1 could not fill the ring and the wait below would not end.
    if (caller_disabled) cpu.int_enable();
    for (;;) {
        bool removed = false;
        std::optional<uint16_t> key;
        {
            // Looking and removing share one scope, so no interrupt routine can take the key in
            // between.
            InterruptsOff off(cpu);
            key = front_key(enhanced, removed);
            if (key) {
                remove_front();
                removed = true;
            }
        }
        // Skipped keys free room too, so the controller is told even when no key came out.
        if (removed) buffer_drained();
        if (key) {
            r.ax = *key;
            break;
        }
        cpu.wait_for_event();
    }
    if (caller_disabled) cpu.int_disable();
}

// In standard mode even a look drops the keys it skips: with F11 and then A typed, 01h removes
// 8500h and reports the A, and a later 10h no longer finds F11. AX keeps its value when there is
// no key.
void Keyboard::peek_key(Regs& r, bool enhanced) {
    bool removed = false;
    std::optional<uint16_t> key;
    {
        InterruptsOff off(m_.cpu());
        key = front_key(enhanced, removed);
    }
    if (removed) buffer_drained();
    r.set_zero(!key);
    if (key) r.ax = *key;
}

void Keyboard::int16(Regs& r) {
    Memory& mem = m_.memory();
    switch (r.ah()) {
        case 0x00:
            read_key(r, false);
            break;
        case 0x10:
            read_key(r, true);
            break;
        case 0x01:
            peek_key(r, false);
            break;
        case 0x11:
            peek_key(r, true);
            break;
        case 0x02:
            r.set_al(mem.peek8(bda::kKbdFlags));
            break;
        case 0x12:
            r.set_al(mem.peek8(bda::kKbdFlags));
            // Bits 2 and 3 of AH come from 0040:0096, the others from 0040:0018.
            r.set_ah(uint8_t((mem.peek8(kKbdFlags2) & 0xF3) | (mem.peek8(kKbdFlags3) & 0x0C)));
            break;
        case 0x05: {
            bool stored;
            {
                // int09() stores into the same ring, so it must not run between reading the tail
                // and moving it.
                InterruptsOff off(m_.cpu());
                stored = store(r.cx);
            }
            r.set_al(stored ? 0 : 1);
            break;
        }
        default:
            break;
    }
}

}  // namespace pc
