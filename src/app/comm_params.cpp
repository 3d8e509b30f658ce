// The communications parameters screen (Alt-P).
#include <string>
#include <vector>

#include "api/registry.h"
#include "app/screens.h"
#include "app/setup_screens.h"
#include "runtime/errors.h"
#include "runtime/menu.h"
#include "runtime/screen.h"
#include "runtime/selector.h"
#include "runtime/work_areas.h"

namespace app {

namespace {

using runtime::Value;

constexpr int kValueColumn = 17;  // from the box's left edge
// Status for a port that was not open on entry and was not changed here; PXERRTOTXT turns it into
// the text of the error box.
constexpr int kNoPort = -496;

// Turns the first count entries of a table into a list for the selector; a count above the table's
// size is cut to that size.
template <size_t N>
std::vector<std::string> texts(const std::array<std::string_view, N>& table, size_t count = N) {
    std::vector<std::string> out;
    for (size_t i = 0; i < count && i < N; ++i) out.emplace_back(table[i]);
    return out;
}

// The 1-based place of a value in a table, 0 when it is not there.
template <class T, size_t N>
int place_of(const std::array<T, N>& table, const T& value) {
    // Places start at 1 because the selector counts that way and uses 0 for no choice. In a table
    // of 5, 7, 8 the value 7 has place 2.
    for (size_t i = 0; i < N; ++i)
        if (table[i] == value) return int(i) + 1;
    return 0;
}

int baud_place(int32_t baud) {
    // Compares as numbers, so blanks around the digits in the table do not matter.
    for (size_t i = 0; i < kBaudTexts.size(); ++i)
        if (std::stol(std::string(kBaudTexts[i])) == baud) return int(i) + 1;
    return 0;
}

int ports_of(const AppState& s) {
    // A board number outside 1 to 3 counts as one with 8 ports.
    return s.nBoard >= 1 && s.nBoard <= 3 ? kPortsPerBoard[size_t(s.nBoard - 1)] : 8;
}

std::string parity_name(int code) {
    // A code that is not in the table gives an empty name, so the screen shows a blank field.
    int at = place_of(kParityCodes, code);
    return at ? std::string(kParityNames[size_t(at - 1)]) : std::string();
}

std::string port_name(int port) {
    return port >= 0 && port < int(kPortNames.size()) ? std::string(kPortNames[size_t(port)])
                                                      : std::string();
}

std::string board_name(int board) {
    return board >= 1 && board <= 3 ? std::string(kBoardNames[size_t(board - 1)]) : std::string();
}

void show_values(const AppState& s, int top, int left) {
    runtime::Screen& scr = runtime::screen();
    auto emphasis = runtime::parse_colours(s.cEmphColour);
    // If the emphasis colour cannot be parsed, the screen's enhanced colour stands in.
    const uint8_t attr = emphasis ? emphasis->standard : scr.colours().enhanced;
    const int col = left + kValueColumn;
    const int32_t baud = s.nBaud;
    const std::string values[] = {TERMTOTEXT(s.nTermType),    port_name(s.nPort),
                                  std::to_string(baud),       parity_name(s.nParity),
                                  std::to_string(s.nWordLen), std::to_string(s.nStopBits),
                                  board_name(s.nBoard)};
    // The seven values must stay in the order of the menu items in COMPARMS, because both are
    // placed by row. Padding to 10 wipes the rest of a longer earlier value.
    for (int i = 0; i < 7; ++i) scr.put(top + 1 + i, col, runtime::pad_right(values[i], 10), attr);
}

void store_settings(const AppState& s) {
    runtime::tables().select("PXDeFalt");
    runtime::Table& t = runtime::tables().current();
    // The defaults are kept in the table's first record.
    t.go_to(1);
    t.put("FNTERM", Value::integer(int16_t(s.nTermType)));
    t.put("FNBOARD", Value::integer(int16_t(s.nBoard)));
    t.put("FNPORT", Value::integer(int16_t(s.nPort)));
    // Stored as a long because a speed such as 38400 does not fit a signed 16-bit integer.
    t.put("FNBAUD", Value::long_(s.nBaud));
    t.put("FNPARITY", Value::integer(int16_t(s.nParity)));
    t.put("FNWORD", Value::integer(int16_t(s.nWordLen)));
    t.put("FNSTOP", Value::integer(int16_t(s.nStopBits)));
}

}  // namespace

bool standard_ports(const AppState& s) {
    return ports_of(s) == 8;
}

// Choices change the shared state at once, and leaving the menu does not take them back. The port
// itself is touched after the loop: a new port or board is closed and opened there, and the line
// settings are then applied to the open port.
void COMPARMS(AppState& s, int top, int left) {
    runtime::Routine routine("COMPARMS");
    runtime::Screen& scr = runtime::screen();
    const int entry_port = s.nPort, entry_board = s.nBoard;
    std::string old_close;
    // Keeps the close call that was in force on entry. It must run before set_board_calls, and a
    // second change must not replace the kept text, since the port still open is the first one.
    auto note_change = [&] {
        if (old_close.empty()) old_close = s.cCloseCall;
    };
    const runtime::ScreenImage saved = scr.save(top, left, top + 9, left + 27);
    static const char* const kItems[] = {"Terminal Mode", "COM Port     ",        "Baud Rate    ",
                                         "Parity       ", "Word Length  ",        "Stop Bits    ",
                                         "Com Board    ", "Save Settings To Disk"};
    int choice = 1;
    for (;;) {
        // Drawn again on each turn, so the values shown include the last choice.
        BOX(s, top, left, top + 9, left + 27, " Terminal Setup ");
        show_values(s, top, left);
        scr.set_colour(s.cStdColour);
        std::vector<runtime::MenuPrompt> prompts;
        for (int i = 0; i < 8; ++i) prompts.push_back({top + 1 + i, left + 2, kItems[i], {}});
        choice = runtime::menu_to(prompts, choice);
        if (choice == 0) break;
        const int row = top + choice, col = left + kValueColumn;
        if (choice == 1) {
            // A selector result of 0 means nothing was picked, and the old value stays; the other
            // branches use the same test.
            if (int v = runtime::select_in_place(row, col, texts(kTermNames), s.nTermType))
                s.nTermType = v;
        } else if (choice == 2) {
            // The list is cut to the ports the board has. nPort counts from 0 and the list from 1,
            // so port 0 is place 1.
            if (int v = runtime::select_in_place(row, col, texts(kPortNames, size_t(ports_of(s))),
                                                 s.nPort + 1)) {
                note_change();
                s.nPort = v - 1;
            }
        } else if (choice == 3) {
            std::vector<std::string> bauds;
            for (std::string_view b : kBaudTexts)
                bauds.push_back(runtime::pad_right(runtime::trim(b), 6));
            // The list texts are padded to six characters; stol stops at the blanks, so "2400  "
            // gives 2400.
            if (int v = runtime::select_in_place(row, col, bauds, baud_place(s.nBaud)))
                s.nBaud = std::stol(bauds[size_t(v - 1)]);
        } else if (choice == 4) {
            if (int v = runtime::select_in_place(row, col, texts(kParityNames),
                                                 place_of(kParityCodes, s.nParity)))
                s.nParity = kParityCodes[size_t(v - 1)];
        } else if (choice == 5) {
            // Runs parallel to kWordLengths: picking the second text stores 7. Both tables must
            // keep the same order.
            static constexpr std::array<int, 3> kWords = {5, 7, 8};
            if (int v = runtime::select_in_place(row, col, texts(kWordLengths),
                                                 place_of(kWords, s.nWordLen)))
                s.nWordLen = kWords[size_t(v - 1)];
        } else if (choice == 6) {
            if (int v = runtime::select_in_place(row, col, texts(kStopBits), s.nStopBits))
                s.nStopBits = v;
        } else if (choice == 7) {
            if (int v = runtime::select_in_place(row, col, texts(kBoardNames), s.nBoard)) {
                note_change();
                s.nBoard = v;
                s.set_board_calls();
            }
        } else {
            // Saving also leaves the menu, but the port steps below still run.
            store_settings(s);
            break;
        }
    }

    int32_t status;
    // Compares with the values on entry, so changing the port and then changing it back does not
    // reopen it.
    if (s.nPort != entry_port || s.nBoard != entry_board) {
        const int port = s.nPort;
        // The old port number is put back while the old close call is evaluated, so that the call
        // sees the port it belongs to. The new number returns before the open call.
        s.nPort = entry_port;
        s.evaluate(old_close);
        s.nPort = port;
        s.lPortOpen = false;
        status = s.evaluate(s.cOpenCall).as_long();
        if (status == 0) s.lPortOpen = true;
    } else {
        // With nothing changed no call is made: an open port counts as success, a closed one as
        // kNoPort.
        status = s.lPortOpen ? 0 : kNoPort;
    }
    if (status != 0 || !s.lPortOpen) {
        s.lPortOpen = false;
        const std::string text =
            api::call("PXERRTOTXT", {Value::integer(int16_t(status)), Value::integer(0)})
                .as_string();
        ERRORTONEO(s, text + ", Open COM Port Error, Please Choose Another ", 0, " Error ");
    } else {
        // Also runs when port and board are unchanged, as speed, parity, word length or stop bits
        // may have been edited.
        api::call("PXSETUART",
                  {Value::integer(int16_t(s.nPort)), Value::long_(s.nBaud),
                   Value::integer(int16_t(s.nParity)), Value::integer(int16_t(s.nWordLen)),
                   Value::integer(int16_t(s.nStopBits))});
    }
    scr.restore(saved);
}

}  // namespace app
