/*
 * Edits directory cells where they stand in the browser, writing straight to the browser's table.
 * revise_cell goes by the current column: name and phone number get a field editor, the four line
 * settings a selector. revise_entry moves to the name and runs revise_cell on each column up to
 * the stop bits.
 */
#include "app/dial_revise.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "app/dial_browser.h"
#include "runtime/field_editor.h"
#include "runtime/screen.h"
#include "runtime/selector.h"

namespace app {

using runtime::Value;

namespace {

// A line-setting cell: the values offered, as shown and as stored.
struct Choices {
    int column;
    const char* field;
    std::vector<std::string> shown;
    // Runs parallel to `shown`: picking entry i stores entry i, so the two lists must keep the
    // same length and order.
    std::vector<int32_t> stored;
};

const std::vector<Choices>& line_choices() {
    static const std::vector<Choices> choices = [] {
        Choices baud{kColumnBaud, "FNBAUD", {}, {}};
        for (std::string_view t : kBaudTexts) {
            baud.shown.emplace_back(t);
            baud.stored.push_back(std::atoi(std::string(t).c_str()));
        }
        return std::vector<Choices>{
            baud,
            {kColumnParity, "FNPARITY", {"N", "O", "E", "S", "M"}, {0, 8, 24, 56, 40}},
            {kColumnWord, "FNWORD", {"5", "7", "8"}, {5, 7, 8}},
            {kColumnStop, "FNSTOP", {"1", "2"}, {1, 2}},
        };
    }();
    return choices;
}

const Choices* choices_of(int column) {
    for (const Choices& c : line_choices())
        if (c.column == column) return &c;
    return nullptr;
}

// Starts on the entry's own value, so that Enter keeps it.
void select_value(const Choices& c, runtime::TableBrowser& browser) {
    runtime::Table& t = browser.table();
    const int32_t now = t.get_number(c.field);
    int initial = 0;
    // The selector counts from 1. A word length of 8 is at index 2 and starts it on 3; picking "7"
    // returns 2, which stores stored[1], 7. A value not in the list leaves 0.
    for (size_t i = 0; i < c.stored.size(); ++i)
        if (c.stored[i] == now) initial = int(i) + 1;
    const int chosen =
        runtime::select_in_place(browser.cell_row(), browser.cell_col(), c.shown, initial);
    if (chosen > 0) {
        const int32_t v = c.stored[size_t(chosen - 1)];
        // Values beyond 16 bits, such as 38400, have to go as a long.
        t.put(c.field,
              v >= INT16_MIN && v <= INT16_MAX ? Value::integer(int16_t(v)) : Value::long_(v));
    }
}

// An empty entry's dots give way to blanks before the edit.
void edit_text(const char* field, runtime::TableBrowser& browser) {
    runtime::Table& t = browser.table();
    const std::string text = t.get_text(field);
    // Only a field made up wholly of dots is blanked; "555.1234" is kept. The blanks keep the
    // field's length and go into the table first, because the editor works on the table field.
    if (!text.empty() && text.find_first_not_of('.') == std::string::npos)
        t.put(field, Value::string(std::string(text.size(), ' ')));
    std::vector<runtime::EditField> fields{
        runtime::edit_table_field(browser.cell_row(), browser.cell_col(), t.alias(), field)};
    runtime::edit_fields(fields);
}

}  // namespace

void revise_cell(const AppState& s, runtime::TableBrowser& browser) {
    runtime::screen().set_cursor(s.nCursorStyle);
    const int column = browser.column();
    if (column == kColumnName)
        edit_text("FCNAME", browser);
    else if (column == kColumnPhone)
        edit_text("FCPHONE", browser);
    else if (const Choices* c = choices_of(column))
        select_value(*c, browser);
    browser.refresh_current();
}

void revise_entry(const AppState& s, runtime::TableBrowser& browser) {
    browser.pan_home();
    browser.right();
    browser.right();
    runtime::stabilize(browser);
    // The counter only counts cells, while revise_cell asks the browser for its column. The two
    // steps right from home must therefore land on kColumnName, or the wrong cells are edited.
    for (int column = kColumnName; column <= kColumnStop; ++column) {
        revise_cell(s, browser);
        browser.right();
        runtime::stabilize(browser);
    }
    browser.home();
}

}  // namespace app
