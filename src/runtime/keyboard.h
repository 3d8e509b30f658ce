// The keyboard queue, read through the BIOS keyboard service (int 16h):
// with and without a time-out, the last key read, clearing typeahead, and
// the key bindings that run while a menu or a field editor waits for a key.
//
// Every wait rests the CPU between looks at the queue: a wait without a
// time-out until the next device event, one with a time-out at most a tick
// at a time, counted on the BIOS tick count.
#pragma once

#include <cstdint>
#include <functional>

#include "pc/key_codes.h"

namespace runtime {

namespace key = pc::key;

// Takes a waiting key without waiting; 0 when there is none.
uint16_t key_poll();
// Whether a key waits, leaving it in the keyboard.
bool key_waiting();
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
// (a binding never re-enters itself) and are not returned. `after_binding`
// runs after each binding, so that the waiting screen can show what the
// binding changed before the next key.
uint16_t key_wait_bound(const std::function<void()>& after_binding = {});

}  // namespace runtime
