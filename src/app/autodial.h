// The auto-dialler: dials a number, watches the modem's responses and a
// countdown, dials again after a failure with a pause between calls, and
// on a connection beeps and sends the entry's attached macros. The redial
// key (Alt-R) calls it for the last number dialled.
#pragma once

#include <string>

#include "app/state.h"

namespace app {

// Where a call comes from. Only a directory entry, dialled alone or in the
// tagged rotation, has macros sent after a connection.
enum class DialMode : char { Directory = 'D', Tagged = 'T', Manual = 'M' };

struct DialCall {
    int top = 14;
    int left = 1;
    std::string name;
    std::string number;
    // In a box of its own (Alt-R) or inside the directory's.
    bool boxed = false;
    DialMode mode = DialMode::Directory;
};

// Results of a dial series.
inline constexpr int kDialConnected = 1;
// Esc in the tagged rotation.
inline constexpr int kDialAborted = 27;
// Busy, no carrier, recycled or taken off the list: the tagged rotation
// goes on to its next entry.
inline constexpr int kDialNextEntry = 7;
inline constexpr int kDialNoAnswer = 8;
// A single call that ended without a connection.
inline constexpr int kDialEnded = 9999;

// Dials until a connection or Esc (or, in the tagged rotation, until the
// entry is busy, does not answer, is recycled or removed).
int AUTODIAL(AppState& s, const DialCall& call);

// Alt-R: the last number dialled, in a box of its own; an error box when
// nothing was dialled yet.
void REDIAL(AppState& s);

}  // namespace app
