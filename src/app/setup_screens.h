// The set-up screens: the communications parameters (Alt-P), the system menu
// (Alt-S) with its port-address editor, flow control, modem string and
// transfer display, the reset of the port addresses (Alt-F10) and the
// screen-line mode (backquote).
#pragma once

#include "app/session.h"

namespace app {

// Standard port defaults, COM1 to COM8.
inline constexpr std::array<int, 8> kDefaultIrqs = {4, 3, 5, 7, 5, 7, 5, 7};
inline constexpr std::array<int, 8> kDefaultBases = {1016, 760, 1000, 744, 1000, 744, 1000, 744};

inline constexpr const char* kStandardOnly =
    "This Option Only Available On Stanadard COM1-COM8 Adapters";

// Terminal type, port, line settings and board; called with (1, 40).
void COMPARMS(AppState& s, int top, int left);
// Called with (3, 20).
void SYSTEMDEFA(AppState& s, int top, int left);
// The IRQ and base-address fields of COM1-COM8; called with (10, 5).
void SETIRQBASE(AppState& s, int top, int left);
// Alt-F10: the standard addresses and lines back after a yes; called with (6, 15).
void RESETIRQBA(AppState& s, int top, int left);
// Called with (14, 9).
void PXFLOWCONT(AppState& s, int top, int left);
void EDITMODEM(AppState& s);
// Called with (12, 40).
void PXTRANSSTA(AppState& s, int top, int left);
// 25, 43 or 50 lines; `row` is the terminal cursor's row. Called with (10, 10).
void VIDEOMODE(AppState& s, int top, int left, int& row);

// Whether the board in use has the eight standard ports whose addresses the
// settings hold.
bool standard_ports(const AppState& s);

}  // namespace app
