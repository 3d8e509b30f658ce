#include "term/loop.h"

namespace term {

void term_enter(TermState& s, serial::PortControlBlock* port) {
    s.port = port;
    if (s.row == 0) s.row = s.top;
    if (s.col == 0) s.col = s.left;
    term_fit_window(s);
    term_place_cursor(s);
}

}  // namespace term
