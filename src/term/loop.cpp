#include "term/loop.h"

#include "pc/terminal_info.h"

namespace term {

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
