// Tagged dialling: every tagged entry of the directory in turn, from the top
// down and round again, until a connection, Esc, or a pass over the whole
// table without a tagged entry.
#pragma once

#include "app/state.h"
#include "runtime/browser.h"

namespace app {

inline constexpr int kNoTaggedEntries = 0;
// A connection, or Esc while moving between entries.
inline constexpr int kLeaveDirectory = 1;
// Esc during a call.
inline constexpr int kStayInDirectory = 27;

int TAGDIALER(AppState& s, int top, int left, runtime::TableBrowser& browser);

}  // namespace app
