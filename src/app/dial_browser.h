// The dialing directory as a table browser: its columns and its window
// inside the directory box.
#pragma once

#include <cstdint>
#include <memory>

#include "app/state.h"
#include "runtime/browser.h"

namespace app {

// The directory's columns, 1-based as the browser counts them.
enum DirectoryColumn : int {
    kColumnTag = 1,
    kColumnNumber,
    kColumnName,
    kColumnPhone,
    kColumnBaud,
    kColumnParity,
    kColumnWord,
    kColumnStop,
};

// A browser over the table open as PXDial, on rows 1-13, columns 1-78.
std::unique_ptr<runtime::TableBrowser> directory_browser(const AppState& s);

// Hides the cursor and stabilises the browser; a key pressed meanwhile
// stops it and is taken and returned, 0 when the browser became complete.
uint16_t PXSTABILIZ(runtime::TableBrowser& browser);

// The entry's speed and frame become the shared state's.
void use_entry_line(AppState& s, const runtime::Table& entry);

// The tag mark of a tagged entry.
inline constexpr char kTagMark = char(16);

}  // namespace app
