/*
 * Builds the browser over the directory table and carries an entry's line settings into the shared
 * state. Each column holds a function that reads the table's current record when it is called, so
 * the browser shows a row by moving the table to it. These functions keep a reference to the
 * table, which must therefore stay open as long as the browser lives.
 */
#include "app/dial_browser.h"

#include <cstdio>

#include "app/screens.h"
#include "runtime/keyboard.h"
#include "runtime/screen.h"

namespace app {

using runtime::BrowseColumn;
using runtime::Table;

namespace {

int stored_width(const Table& t, const char* field) {
    // A field the table does not have counts as one character wide.
    const runtime::DbfField* f = t.file().field(field);
    return f ? f->width : 1;
}

std::string right_aligned(long n, int width) {
    char buf[32];
    // The width is a minimum: 7 in width 3 gets two blanks in front, while 1234 is written in
    // full.
    std::snprintf(buf, sizeof buf, "%*ld", width, n);
    return buf;
}

BrowseColumn text_column(Table& t, const char* heading, const char* field) {
    // The wider of heading and field decides, so neither is cut. The function keeps the field name
    // as a pointer, which the string literals passed here satisfy.
    return {heading, std::max<int>(int(std::string_view(heading).size()), stored_width(t, field)),
            [&t, field] { return t.get_text(field); }};
}

BrowseColumn number_column(Table& t, const char* heading, const char* field) {
    const int width = std::max<int>(int(std::string_view(heading).size()), stored_width(t, field));
    return {heading, width,
            [&t, field, width] { return right_aligned(t.get_number(field), width); }};
}

}  // namespace

std::unique_ptr<runtime::TableBrowser> directory_browser(const AppState& s) {
    Table& t = runtime::tables().alias("PXDial");
    std::vector<BrowseColumn> columns = {
        {"Tag", 3, [&t] { return "  " + t.get_text("FCTAG").substr(0, 1); }},
        {"#", 3, [&t] { return right_aligned(long(t.recno()), 3); }},
        text_column(t, "Name", "FCNAME"),
        text_column(t, "Phone", "FCPHONE"),
        number_column(t, "Baud", "FNBAUD"),
        {"P", 1, [&t] { return PARITYTOTE(t.get_number("FNPARITY")); }},
        number_column(t, "W", "FNWORD"),
        number_column(t, "S", "FNSTOP"),
    };
    runtime::BrowseLayout layout{
        1, 1, 13, 78, " \xB3 ", "\xCD\xD1\xCD", "\xCD\xCF\xCD", s.cBrowseColour};
    return std::make_unique<runtime::TableBrowser>(t, std::move(layout), std::move(columns));
}

// Changes the state alone; no port call is made here.
void use_entry_line(AppState& s, const runtime::Table& entry) {
    s.nBaud = entry.get_number("FNBAUD");
    s.nParity = entry.get_number("FNPARITY");
    s.nWordLen = entry.get_number("FNWORD");
    s.nStopBits = entry.get_number("FNSTOP");
}

uint16_t PXSTABILIZ(runtime::TableBrowser& browser) {
    runtime::screen().set_cursor(runtime::kCursorNone);
    if (runtime::stabilize(browser)) return 0;
    return runtime::key_poll();
}

}  // namespace app
