/*
 * Holds the shared terminal state and the exit-key table, and reads keys through the BIOS.
 * term_set_exit_keys also chooses the keyboard routine: term_read_key when there are exit keys,
 * kbd_service when there are none. A key from the table becomes exit_key once term_read_key has
 * read it.
 */
#include "term/state.h"

#include <algorithm>

#include "pc/machine.h"
#include "term/carrier_watch.h"

namespace term {

namespace {
TermState g_state;
ExitKeyTable g_exit_keys;

constexpr uint8_t kKeyboardInt = 0x16;
constexpr uint16_t kEnhanced = 0x10;
}  // namespace

TermState& term_state() {
    return g_state;
}
ExitKeyTable& exit_keys() {
    return g_exit_keys;
}

uint16_t kbd_service(uint16_t function) {
    pc::Regs r;
    r.set_ah(uint8_t(function));
    pc::machine().cpu().int86(kKeyboardInt, r);
    // Without bit 4, the enhanced functions 11h and 12h take the same cases as 1 and 2.
    switch (function & ~kEnhanced) {
        case 1:
            if (r.zero()) return 0;
            break;
        case 2:
            return r.al();
        default:
            break;
    }
    // A key word of 0 becomes FFFFh, since 0 means that no key is waiting.
    return r.ax == 0 ? 0xFFFF : r.ax;
}

uint16_t term_read_key(uint16_t function) {
    if (function == 1) return kbd_service(1);
    uint16_t key = kbd_service(0);
    const ExitKeyTable& t = g_exit_keys;
    auto end = t.keys.begin() + t.count;
    if (std::find(t.keys.begin(), end, key) != end) g_state.exit_key = key;
    return key;
}

bool term_is_exit_key(const TermState& s, uint16_t key) {
    if (key == s.exit_key) return true;
    // The table counts only while term_read_key is installed.
    if (s.keyboard != term_read_key) return false;
    const ExitKeyTable& t = g_exit_keys;
    auto end = t.keys.begin() + t.count;
    return std::find(t.keys.begin(), end, key) != end;
}

uint16_t term_set_exit_keys(const uint16_t* keys, int count) {
    g_exit_keys.keys.fill(0);
    // The clamp comes before the copy, so the array cannot overflow and a negative count copies
    // nothing.
    count = std::clamp(count, 0, ExitKeyTable::kMax);
    std::copy(keys, keys + count, g_exit_keys.keys.begin());
    g_exit_keys.count = uint16_t(count);
    if (count >= 1) {
        g_state.keyboard = term_read_key;
        g_state.exit_key = g_exit_keys.keys[0];
    } else {
        g_state.keyboard = kbd_service;
        g_state.exit_key = kAltX;
    }
    return uint16_t(count);
}

void term_reset() {
    g_state = TermState{};
    g_exit_keys = ExitKeyTable{};
    term_reset_carrier_watch();
}

}  // namespace term
