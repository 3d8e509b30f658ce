/*
 * Sends and edits the keyboard macros kept in record 1 of the table PXDeFalt. Sending reads one
 * field, turns its text into line bytes and hands them to PXTXSTRING; editing shows the same ten
 * fields in a box and works on the table directly. Both routines select the table and go to record
 * 1 themselves, and leave it that way.
 */
#include "app/macros.h"

#include "api/registry.h"
#include "app/screens.h"
#include "runtime/errors.h"
#include "runtime/field_editor.h"
#include "runtime/screen.h"
#include "runtime/work_areas.h"

namespace app {

using runtime::Value;

std::string macro_bytes(std::string_view field) {
    const size_t end = field.find_last_not_of(' ');
    const std::string_view text = end == std::string_view::npos ? "" : field.substr(0, end + 1);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // The length test keeps the look-ahead inside the text, so a caret at the very end is
        // copied as it stands, as is "^m". "AB^M  " is first cut to "AB^M" and then gives three
        // bytes: A, B and the carriage return.
        if (text[i] == '^' && i + 1 < text.size() && text[i + 1] == 'M') {
            out += '\r';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

void SENDMACRO(const AppState& s, int digit) {
    runtime::tables().select("PXDeFalt");
    runtime::Table& settings = runtime::tables().current();
    settings.go_to(1);
    const std::string text = macro_bytes(settings.get_text("fnALT" + std::to_string(digit)));
    api::call("PXTXSTRING", {Value::integer(int16_t(s.nPort)), Value::string(text)});
}

void HOTKEYS(const AppState& s, int top, int left) {
    runtime::Routine routine("HOTKEYS");
    runtime::Screen& scr = runtime::screen();
    // Covers both boxes and the free row between them: called with (4, 5), rows 4-21 and columns
    // 5-64.
    const runtime::ScreenImage saved = scr.save(top, left, top + 17, left + 59);
    BOX(s, top, left, top + 11, left + 59, " Keyboard Macros ");
    BOX(s, top + 13, left, top + 17, left + 59, " Information ");
    scr.say(top + 14, left + 1, "To add a Carriage Return <CR> to the Keyboard Macro");
    scr.say(top + 15, left + 1, "insert a ^M, (carret and a uppercase M) with your macro.");
    scr.say(top + 16, left + 1, "Example: JSMITH^MMYPASSWORD^M  logs in as JSMITH");
    runtime::tables().select("PXDeFalt");
    runtime::tables().current().go_to(1);
    // The cursor style found here goes back last, after the screen is restored.
    const int cursor = scr.set_cursor(s.nCursorStyle);
    std::vector<runtime::EditField> fields;
    for (int digit = 0; digit <= 9; ++digit) {
        const int row = top + 1 + digit;
        scr.say(row, left + 1, "Alt-" + std::to_string(digit) + " ");
        fields.push_back(
            runtime::edit_table_field(row, left + 7, "PXDeFalt", "FNALT" + std::to_string(digit)));
    }
    runtime::edit_fields(fields);
    scr.set_cursor(runtime::kCursorNone);
    scr.restore(saved);
    scr.set_cursor(cursor);
}

}  // namespace app
