/*
 * Runs the ANSI emulation between a port and the screen. term_ansi wraps the shared TermState in
 * an AnsiTerminal and hands it to term_run, which passes typed keys to key() and received bytes to
 * the parser. A finished control sequence reaches ansi_execute, which tries the shared cursor
 * moves first and then its own final bytes. The cursor must be synced before that call, as
 * sequence() does, because relative moves take their result from the screen's cursor.
 */
#include "term/ansi.h"

#include "term/loop.h"
#include "term/moves.h"
#include "term/params.h"
#include "term/rendition.h"

namespace term {

namespace {

namespace key = pc::key;

constexpr KeyBinding kAnsiKeys[] = {
    {key::kUp, "\x1b[A"},       {key::kDown, "\x1b[B"},
    {key::kRight, "\x1b[C"},    {key::kLeft, "\x1b[D"},
    {key::kHome, "\x1b[H"},     {key::kEnd, "\x1b[K"},
    {key::kDel, "\x7f"},        {key::kCtrlPgDn, "\x1b[H\x1b[2J"},
    {key::kCtrlHome, "\x1b[L"}, {key::kCtrlPgUp, "\x1b[M"},
    {key::kAltE, nullptr},
};

// ANSI colour numbers 0-7 (black, red, green, yellow, blue, magenta, cyan,
// white) as PC colour bits.
constexpr uint8_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

std::span<const KeyBinding> ansi_keys() {
    return kAnsiKeys;
}

uint8_t ansi_rendition(uint8_t attr, int16_t param, const TermState&) {
    switch (param) {
        case 0:
            return kDefaultAttribute;
        case 1:
            return attr | 0x08;
        case 5:
            return attr | 0x80;
        case 7:
            return reverse_video(attr);
        case 8:
            return 0x00;
        default:
            break;
    }
    // Keeps the upper five bits and replaces the low three: 31 on 0x0F gives 0x08 | 4 = 0x0C.
    if (param >= 30 && param <= 37) return uint8_t((attr & 0xF8) | kPcColour[param - 30]);
    // Keeps bit 7 and the low four bits: 44 on 0x07 picks entry 4, which is 1, and gives 0x17.
    if (param >= 40 && param <= 47) return uint8_t((attr & 0x8F) | (kPcColour[param - 40] << 4));
    return attr;
}

void ansi_execute(uint8_t final, const char* params, TermState& s) {
    if (csi_cursor_move(s, final, params)) return;
    switch (final) {
        case 'J':
            term_clear_rows(s, s.top, s.bottom, s.take_current_attr());
            s.row = s.top;
            s.col = s.left;
            term_place_cursor(s);
            break;
        case 'K':
            term_clear_span(s.row, s.col, s.right, s.take_current_attr());
            break;
        case '@':
            term_insert_chars(s, first_param(params, 1));
            break;
        case 'P':
            term_delete_chars(s, first_param(params, 1));
            break;
        case 'L':
            term_insert_lines(s, first_param(params, 1));
            break;
        case 'M':
            term_delete_lines(s, first_param(params, 1));
            break;
        case 'm':
            select_rendition(s, params, ansi_rendition);
            break;
        case 's':
            save_cursor(s);
            break;
        case 'u':
            restore_cursor(s);
            break;
        default:
            break;
    }
}

void AnsiTerminal::key(uint16_t key) {
    // Only a code whose low byte is 0 reaches the key table; any other is sent as that byte. Local
    // echo goes to the display and not through receive(), so typing cannot disturb a half-received
    // sequence.
    uint8_t ch = uint8_t(key);
    if (ch != 0) {
        term_send_byte(s_, ch);
        if (s_.echo) term_display_byte(ch, s_);
        return;
    }
    const KeyBinding* b = key_binding(kAnsiKeys, key);
    if (b == nullptr) return;
    if (b->sends == nullptr) {
        s_.echo = !s_.echo;
    } else {
        term_send(s_, b->sends);
    }
}

uint16_t term_ansi(serial::PortControlBlock& port) {
    TermState& s = term_state();
    s.take_current_attr();
    AnsiTerminal ansi(s);
    return term_run(port, ansi);
}

}  // namespace term
