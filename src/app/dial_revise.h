// Changing directory entries in place: one cell ("R") or the whole entry
// from its name to its stop bits (Alt-R).
#pragma once

#include "app/state.h"
#include "runtime/browser.h"

namespace app {

// Edits the current cell where it stands: a field editor for the name and
// the number, a selector of the allowed values for the line settings.
void revise_cell(const AppState& s, runtime::TableBrowser& browser);

// Edits the cells of the current entry one after the other.
void revise_entry(const AppState& s, runtime::TableBrowser& browser);

}  // namespace app
