// The keyboard queue, read through the BIOS keyboard service (int 16h):
// with and without a time-out, the last key read, clearing typeahead, and
// the key bindings that run while a menu or a field editor waits for a key.
//
// Every wait rests the CPU with idle() between looks at the queue, and
// time-outs are counted on the BIOS tick count.
#pragma once

#include <cstdint>
#include <functional>

namespace runtime {

namespace key {
constexpr uint16_t kEsc = 0x011B;
constexpr uint16_t kEnter = 0x1C0D;
constexpr uint16_t kBackspace = 0x0E08;
constexpr uint16_t kTab = 0x0F09;
constexpr uint16_t kShiftTab = 0x0F00;
constexpr uint16_t kUp = 0x4800;
constexpr uint16_t kDown = 0x5000;
constexpr uint16_t kLeft = 0x4B00;
constexpr uint16_t kRight = 0x4D00;
constexpr uint16_t kHome = 0x4700;
constexpr uint16_t kEnd = 0x4F00;
constexpr uint16_t kPgUp = 0x4900;
constexpr uint16_t kPgDn = 0x5100;
constexpr uint16_t kIns = 0x5200;
constexpr uint16_t kDel = 0x5300;
constexpr uint16_t kCtrlLeft = 0x7300;
constexpr uint16_t kCtrlRight = 0x7400;
constexpr uint16_t kCtrlEnd = 0x7500;
constexpr uint16_t kCtrlPgDn = 0x7600;
constexpr uint16_t kCtrlHome = 0x7700;
constexpr uint16_t kCtrlPgUp = 0x8400;
constexpr uint16_t kCtrlW = 0x1117;
constexpr uint16_t kCtrlY = 0x1519;
constexpr uint16_t kAltF = 0x2100;

// The character of a key code, 0 for keys that carry none.
constexpr uint8_t character(uint16_t code) {
    return uint8_t(code);
}
}  // namespace key

// Takes a waiting key without waiting; 0 when there is none.
uint16_t key_poll();
// Waits for a key as long as it takes.
uint16_t key_wait();
// Waits at most this many clock ticks; 0 when none came.
uint16_t key_wait_ticks(uint32_t ticks);
// Waits at most this many seconds (18.2 ticks each); 0 waits without limit.
uint16_t key_wait_seconds(double seconds);
// Throws away the keys typed ahead.
void key_clear();

// The key most recently read, and forgetting it.
uint16_t last_key();
void forget_last_key();

// Waits this many ticks of the BIOS clock.
void wait_ticks(uint32_t ticks);
uint32_t bios_ticks();

// A routine bound to a key runs when that key is pressed while a menu or a
// field editor waits; the waiting screen then goes on. An empty routine
// removes the binding.
using KeyAction = std::function<void()>;
void set_key(uint16_t code, KeyAction action);

// Waits for a key as a menu or an editor does: keys with a binding run it
// (a binding never re-enters itself) and are not returned.
uint16_t key_wait_bound();

}  // namespace runtime
