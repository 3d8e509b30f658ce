/*
 * Reads keys through BIOS interrupt 16h and layers waiting, time-outs and key bindings on top.
 * key_poll() is the one place that records the last key, and the waiting functions all go through
 * it. A zero key code means that no key came.
 */
#include "runtime/keyboard.h"

#include <cmath>
#include <map>
#include <set>

#include "pc/bda.h"
#include "pc/machine.h"

namespace runtime {

namespace {

uint16_t g_last_key = 0;
std::map<uint16_t, KeyAction> g_bindings;
std::set<uint16_t> g_running;

// BIOS keyboard service: function 01h reports a waiting key (zero flag
// clear), 00h takes it.
bool key_ready() {
    pc::Regs r;
    r.ax = 0x0100;
    r.set_zero(true);
    pc::machine().cpu().int86(0x16, r);
    return !r.zero();
}

uint16_t key_take() {
    pc::Regs r;
    r.ax = 0x0000;
    pc::machine().cpu().int86(0x16, r);
    return r.ax;
}

uint32_t ticks_since(uint32_t start) {
    uint32_t now = bios_ticks();
    // The tick count restarts at midnight: a start 10 ticks before it and a reading of 5 give 15.
    return now >= start ? now - start : now + pc::bda::kTicksPerDay - start;
}

}  // namespace

uint32_t bios_ticks() {
    return pc::machine().memory().peek32(pc::bda::kTicks);
}

bool key_waiting() {
    return key_ready();
}

uint16_t key_poll() {
    if (!key_ready()) return 0;
    g_last_key = key_take();
    return g_last_key;
}

uint16_t key_wait() {
    for (;;) {
        if (uint16_t k = key_poll()) return k;
        pc::machine().cpu().wait_for_event();
    }
}

uint16_t key_wait_ticks(uint32_t ticks) {
    uint32_t start = bios_ticks();
    for (;;) {
        if (uint16_t k = key_poll()) return k;
        if (ticks_since(start) >= ticks) return 0;
        pc::machine().cpu().idle();
    }
}

uint16_t key_wait_seconds(double seconds) {
    if (seconds <= 0) return key_wait();
    // Two seconds become 36 ticks; a time that rounds to 0 ticks polls once and returns.
    return key_wait_ticks(uint32_t(std::lround(seconds * 18.2065)));
}

void key_clear() {
    while (key_ready()) key_take();
}

uint16_t last_key() {
    return g_last_key;
}

void forget_last_key() {
    g_last_key = 0;
}

void wait_ticks(uint32_t ticks) {
    uint32_t start = bios_ticks();
    while (ticks_since(start) < ticks) pc::machine().cpu().idle();
}

void set_key(uint16_t code, KeyAction action) {
    if (action)
        g_bindings[code] = std::move(action);
    else
        g_bindings.erase(code);
}

uint16_t key_wait_bound(const std::function<void()>& after_binding) {
    for (;;) {
        uint16_t k = key_wait();
        auto it = g_bindings.find(k);
        // A key whose own binding is still running is returned like an unbound one, which prevents
        // recursion.
        if (it == g_bindings.end() || g_running.count(k)) return k;
        KeyAction action = it->second;  // the binding may replace itself
        g_running.insert(k);
        try {
            action();
        } catch (...) {
            // Without this, a binding that throws would leave its key marked as running and never
            // run again.
            g_running.erase(k);
            throw;
        }
        g_running.erase(k);
        if (after_binding) after_binding();
    }
}

}  // namespace runtime
