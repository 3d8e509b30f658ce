#include "term/loop.h"

#include "pc/terminal_info.h"

namespace term {

namespace {
// The longest string a key sends is ANSI Ctrl-PgDn's ESC [ H ESC [ 2 J.
constexpr uint16_t kLongestKeyString = 7;
}  // namespace

bool term_key_fits(const serial::PortControlBlock& port) {
    // The BIOS's own serial service has no queue of ours to look at.
    if (port.has_flags(serial::PF_BIOS)) return true;
    const serial::ByteQueue& q = port.tx_queue;
    return q.size - q.count.load(std::memory_order_acquire) >= kLongestKeyString;
}

void term_enter(TermState& s, serial::PortControlBlock* port) {
    s.port = port;
    if (s.row == 0) s.row = s.top;
    if (s.col == 0) s.col = s.left;
    term_fit_window(s);
    term_place_cursor(s);
}

void term_announce_window(const TermState& s) {
    pc::terminal_notice().set_rows(s.bottom - s.top + 1);
}

void term_announce(const char* type, const TermState& s) {
    term_announce_window(s);
    pc::terminal_notice().set_type(type);
}

}  // namespace term
