// The PX functions of the screen and the terminal emulators.
#include <vector>

#include "api/functions.h"
#include "api/port_table.h"
#include "api/registry.h"
#include "term/ansi.h"
#include "term/loop.h"
#include "term/screen.h"
#include "term/state.h"
#include "term/tty.h"
#include "term/vt100.h"
#include "term/vt52.h"

namespace api {

namespace {

using runtime::Args;
using runtime::Value;

// Gives a 16-bit field as 0 to 65535: a stored -1 reads as 65535.
Value unsigned_word(int32_t v) {
    return Value::long_(int32_t(uint16_t(v)));
}

void register_screen(Registry& r) {
    r.add("PXGETCOL", [](Args&) { return Value::integer(term::scr_get_col()); });
    r.add("PXGETROW", [](Args&) { return Value::integer(term::scr_get_row()); });
    r.add("PXSCURPOS", [](Args& a) {
        term::scr_set_cursor(a.integer(1), a.integer(2));
        return Value();
    });
    r.add("PXPUTSTR", [](Args& a) {
        return Value::integer(term::scr_put_string(a.integer(1), a.integer(2), a.string(3).c_str(),
                                                   uint8_t(a.integer(4))));
    });
    r.add("PXBLDATRIB", [](Args& a) {
        // The second argument makes the high four bits and the first the low four, so 7 and 1 give
        // 1 * 16 + 7 = 23.
        return Value::integer(int16_t(uint8_t(a.integer(2)) * 16 + uint8_t(a.integer(1))));
    });
    r.add("PXISEGAVGA", [](Args&) { return Value::integer(term::scr_adapter_type()); });
    r.add("PXSETVIDEO",
          [](Args& a) { return Value::integer(int16_t(term::scr_set_mode(a.integer(1)))); });
    r.add("PXSETFONT", [](Args& a) { return Value::logical(term::scr_set_font(a.integer(1))); });
}

// PXSETTERM: reads one field, and with a second argument sets it.
Value set_term(Args& a) {
    // This is the same state from which terminal_call takes its exit key when the port is not
    // open, so a key set as item 0 shows up there.
    term::TermState& s = term::term_state();
    bool set = a.count() == 2;
    // Indexed by the item number, so the order is part of the interface: 3 is the bottom and 9 the
    // cursor keys. The two nulls keep the places of items 0 and 1, which have cases of their own.
    int16_t* fields[] = {nullptr, nullptr, &s.attribute, &s.bottom, &s.right,
                         &s.top,  &s.left, &s.row,       &s.col,    &s.cursor_keys};
    int16_t item = a.integer(1);
    switch (item) {
        case 0: {
            // As in the other cases, the old value is copied before the set, because the call
            // returns what the field held before.
            Value before = Value::long_(s.exit_key);
            if (set) s.exit_key = uint16_t(a.long_(2));
            return before;
        }
        case 1: {
            Value before = Value::logical(s.echo != 0);
            if (set) s.echo = a.logical(2) ? 1 : 0;
            return before;
        }
        case 2: {
            Value before = unsigned_word(s.attribute);
            // Both attributes change together, so that the one in current use does not lag behind
            // the setting.
            if (set) s.attribute = s.current_attribute = a.integer(2);
            return before;
        }
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9: {
            int16_t& field = *fields[item];
            // Item 9 keeps its sign and the others do not: a stored -1 reads as -1 for item 9 and
            // as 65535 for items 3 to 8.
            Value before = item == 9 ? Value::long_(field) : unsigned_word(field);
            if (set) field = a.integer(2);
            // Only a new bottom or top is announced, and after the store, so that the new value is
            // in the state by then.
            if (set && (item == 3 || item == 5)) term::term_announce_window(s);
            return before;
        }
        default:
            return Value();
    }
}

// Replaces the exit keys with those of the array in the first argument. Without an argument the
// list is empty and goes down with a count of 0, its pointer possibly null.
Value term_exit(Args& a) {
    std::vector<uint16_t> keys;
    if (a.count() >= 1) {
        for (const Value& v : a.at(1).as_array()) {
            // Tested before the push, so at most kMax keys are passed on and the rest of the array
            // is ignored.
            if (keys.size() == term::ExitKeyTable::kMax) break;
            keys.push_back(uint16_t(v.as_long()));
        }
    }
    return Value::integer(int16_t(term::term_set_exit_keys(keys.data(), int(keys.size()))));
}

// The four terminal calls: the exit key that ended the loop, or the code
// of the ZMODEM session that the far end started. A port that is not open
// skips the loop and gives the exit key as it is.
template <uint16_t (*Loop)(serial::PortControlBlock&)>
Value terminal_call(Args& a) {
    // Uses lookup and not with_port, because a port that is not open must give the exit key here
    // and not NIL.
    serial::PortControlBlock* port = port_table().lookup(a.integer(1));
    // Done before the port is tested, so the cursor is turned on even when no loop runs.
    term::scr_cursor_visible(1);
    return Value::long_(port ? Loop(*port) : term::term_state().exit_key);
}

}  // namespace

void register_term(Registry& r) {
    register_screen(r);
    r.add("PXSETTERM", set_term);
    r.add("PXTERMEXIT", term_exit);
    // The loop is a template argument, so each name gets a plain function of its own with nothing
    // captured.
    r.add("PXTTYTERM", terminal_call<term::term_tty>);
    r.add("PXANSITERM", terminal_call<term::term_ansi>);
    r.add("PXVT100TER", terminal_call<term::term_vt100>);
    r.add("PXVT52TERM", terminal_call<term::term_vt52>);
}

}  // namespace api
