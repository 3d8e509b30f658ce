/*
 * Shows the dialing directory and turns keys into actions on it. PXDIALDIR paints the screen and
 * loops: the browser is stabilised, a key is taken and on_key handles it, answering whether to
 * stay or leave. The actions work on the table's current record, which the browser positions, and
 * then ask the browser to repaint what they changed. Dialling is handed to AUTODIAL or TAGDIALER
 * with the call counter set to 0, and a connection closes the directory after a single call.
 */
#include "app/dial_directory.h"

#include <cctype>
#include <memory>
#include <vector>

#include "app/autodial.h"
#include "app/dial_browser.h"
#include "app/dial_macros.h"
#include "app/dial_revise.h"
#include "app/dial_tagged.h"
#include "app/screens.h"
#include "runtime/errors.h"
#include "runtime/field_editor.h"
#include "runtime/keyboard.h"
#include "runtime/screen.h"
#include "runtime/work_areas.h"

namespace app {

using runtime::TableBrowser;
using runtime::Value;

namespace {

// The prompts use the row between the rule on row 19 and the bottom edge on row 21. The dialler
// puts its key line on the same row.
constexpr int kPromptRow = 20;
constexpr int kPromptCol = 2;

// The legend, rows 14 to 18 from column 3, and the key names over it at
// columns 3, 32 and 63. "D" dials the current entry and Enter the tagged
// ones, so their descriptions stand on the rows of those keys.
constexpr const char* kLegend[] = {
    "     Scroll Up                   Select Entry                     Revise  ",
    "     Scroll Dn                     Tag Entry                  Revise Cell ",
    "     First Page                Manual Dial                    Erase Entry ",
    "    Last Page                  Dial Selected                  Clear Taged ",
    "    Exit                          Dial Tagged Entry(s)        Attach Macro",
};
constexpr const char* kKeyNames[][3] = {
    {"PgUp", "\x18/\x19", "Alt-R"}, {"PgDn", "Space", "R"}, {"Home", "M", "E"}, {"End", "D", "C"},
    {"Esc", "<CR>", "S"},
};
constexpr int kKeyColumns[] = {3, 32, 63};

// What PXDIALDIR does after a key: take the next one or close the directory.
enum class After { Stay, Leave };

void draw_screen(const AppState& s) {
    runtime::Screen& scr = runtime::screen();
    scr.set_colour(s.cStdColour);
    BOX(s, 0, 0, 21, 79, " Dialing Directory ");
    const uint8_t standard = scr.colours().standard;
    // These rows get joints at both edges of the box. The rule of row 19 is drawn below, while
    // rows 2 and 13 lie in the browser's window.
    for (int row : {2, 13, 19}) {
        scr.put(row, 0, "\xC6", standard);
        scr.put(row, 79, "\xB5", standard);
    }
    scr.put(19, 1, std::string(78, s.cRuleChar), standard);
    const uint8_t names = standard_attr(s.cEmphColour);
    for (int i = 0; i < 5; ++i) {
        scr.put(14 + i, 3, kLegend[i], standard);
        for (int k = 0; k < 3; ++k) scr.put(14 + i, kKeyColumns[k], kKeyNames[i][k], names);
    }
}

void blank_prompt_row() {
    // 77 blanks from column 2 reach column 78 and leave the box edge at 79 alone.
    runtime::screen().say(kPromptRow, kPromptCol, std::string(77, ' '));
}

After dial_entry(AppState& s, TableBrowser& browser) {
    runtime::Table& t = browser.table();
    // The entry's speed and frame must be in the state before AUTODIAL runs, which sets the line
    // when it starts.
    use_entry_line(s, t);
    // Makes AUTODIAL save the area it covers, here the legend rows, and count from 1.
    s.nCallCount = 0;
    browser.set_column(kColumnName);
    browser.refresh_current();
    // Copies are taken first, so the name and number stay the same for the dialler and for the two
    // assignments after it.
    const std::string name = t.get_text("FCNAME"), number = t.get_text("FCPHONE");
    const int result = AUTODIAL(s, {14, 1, name, number, false, DialMode::Directory});
    s.cLastPhone = runtime::trim(number);
    s.cLastName = runtime::trim(name);
    return result == kDialConnected ? After::Leave : After::Stay;
}

After dial_typed_number(AppState& s) {
    runtime::Screen& scr = runtime::screen();
    scr.set_cursor(s.nCursorStyle);
    const std::string_view prompt = "Enter Phone Number -> ";
    scr.say(kPromptRow, kPromptCol, prompt);
    // The prompt takes 22 characters from column 2, so the field begins at column 24; its 54
    // blanks end at column 77, inside the box.
    auto typed = std::make_shared<Value>(Value::string(std::string(54, ' ')));
    std::vector<runtime::EditField> fields{
        runtime::edit_variable(kPromptRow, kPromptCol + int(prompt.size()), typed)};
    runtime::edit_fields(fields);
    blank_prompt_row();
    const std::string number = runtime::trim(typed->as_string());
    // An empty entry dials nothing and leaves the last number as it was.
    if (number.empty()) return After::Stay;
    s.cLastPhone = number;
    s.cLastName = "Manual Dial";
    s.nCallCount = 0;
    // No entry's settings are loaded for a typed number, so the state's present speed and frame
    // apply.
    const int result = AUTODIAL(s, {14, 1, "Manual Dial", number, false, DialMode::Manual});
    return result == kDialConnected ? After::Leave : After::Stay;
}

void clear_tags(TableBrowser& browser) {
    runtime::Table& t = browser.table();
    // Record numbers begin at 1. The loop moves the table's position, so the browser is sent to
    // the top afterwards and repaints every row.
    for (uint32_t r = 1; r <= t.reccount(); ++r) {
        t.go_to(r);
        // Records without a tag are not written.
        if (t.get_text("FCTAG") != " ") t.put("FCTAG", Value::string(" "));
    }
    browser.go_top();
    browser.refresh_all();
}

void erase_entry(const AppState& s, TableBrowser& browser) {
    runtime::Screen& scr = runtime::screen();
    scr.set_cursor(s.nCursorStyle);
    const std::string_view question = "Are You Sure You Want To Delete (Y/N) ";
    scr.say(kPromptRow, kPromptCol, question);
    // Any answer but "Y" leaves the entry as it is.
    const bool yes = ask_yes_no(s, kPromptRow, kPromptCol + int(question.size())) == "Y";
    runtime::Table& t = browser.table();
    if (yes) {
        // The entry is reset in place and the record stays in the table, so the other entries keep
        // their record numbers.
        t.put("FCTAG", Value::string(" "));
        t.put("FNBAUD", Value::integer(2400));
        t.put("FNPARITY", Value::integer(0));
        t.put("FNWORD", Value::integer(8));
        t.put("FNSTOP", Value::integer(1));
        // Each field is filled with as many dots as its text has characters: a text of 20 becomes
        // 20 dots.
        for (const char* field : {"FCNAME", "FCPHONE"})
            t.put(field, Value::string(std::string(t.get_text(field).size(), '.')));
        t.put("FCMACROS", Value::string(""));
        browser.refresh_current();
    }
    blank_prompt_row();
}

void toggle_tag(TableBrowser& browser) {
    runtime::Table& t = browser.table();
    const bool tagged = t.get_text("FCTAG") != " ";
    t.put("FCTAG", Value::string(tagged ? " " : std::string(1, kTagMark)));
    browser.refresh_current();
    // The row gets its repaint with the new mark before the highlight moves down, so pressing
    // Space repeatedly tags entries one after another.
    runtime::stabilize(browser);
    browser.down();
}

After dial_tagged(AppState& s, TableBrowser& browser) {
    // Set once for the whole rotation, so the counter runs on from entry to entry.
    s.nCallCount = 0;
    browser.set_column(kColumnName);
    return TAGDIALER(s, 14, 1, browser) == kLeaveDirectory ? After::Leave : After::Stay;
}

// The browser's movements by their keys.
constexpr std::pair<uint16_t, void (TableBrowser::*)()> kMoves[] = {
    {key::kDown, &TableBrowser::down},         {key::kUp, &TableBrowser::up},
    {key::kPgDn, &TableBrowser::page_down},    {key::kPgUp, &TableBrowser::page_up},
    {key::kRight, &TableBrowser::right},       {key::kLeft, &TableBrowser::left},
    {key::kHome, &TableBrowser::go_top},       {key::kEnd, &TableBrowser::go_bottom},
    {key::kCtrlLeft, &TableBrowser::pan_left}, {key::kCtrlRight, &TableBrowser::pan_right},
    {key::kCtrlHome, &TableBrowser::pan_home}, {key::kCtrlEnd, &TableBrowser::pan_end},
};

// The order of the tests matters. Movements come first, then Esc, Enter and M, which need no
// current record. The test for eof follows, and after it come the keys that read or write the
// current entry.
After on_key(AppState& s, TableBrowser& browser, uint16_t k) {
    for (const auto& [code, move] : kMoves) {
        if (code != k) continue;
        (browser.*move)();
        return After::Stay;
    }
    if (k == key::kEsc) return After::Leave;
    if (k == key::kEnter) return dial_tagged(s, browser);
    // The letter is raised to upper case, so "m" and "M" do the same.
    if (std::toupper(key::character(k)) == 'M') return dial_typed_number(s);
    // The rest act on an entry; a table without records has none.
    if (browser.table().eof()) return After::Stay;
    if (key::character(k) == ' ') {
        toggle_tag(browser);
        return After::Stay;
    }
    // Alt-R is compared as a whole key code, before the switch on characters, and revises the
    // entire entry; a plain R revises one cell.
    if (k == key::kAltR) {
        revise_entry(s, browser);
        return After::Stay;
    }
    switch (std::toupper(key::character(k))) {
        case 'D':
            return dial_entry(s, browser);
        case 'C':
            clear_tags(browser);
            break;
        case 'E':
            erase_entry(s, browser);
            break;
        case 'R':
            revise_cell(s, browser);
            break;
        case 'S':
            // Whatever ATTACHMACR returns replaces the entry's macro field.
            browser.table().put("FCMACROS", Value::string(ATTACHMACR(s)));
            break;
    }
    return After::Stay;
}

}  // namespace

void PXDIALDIR(AppState& s) {
    runtime::Routine routine("PXDIALDIR");
    runtime::Screen& scr = runtime::screen();
    // The table must already be open as PXDial.
    runtime::tables().select("PXDial");
    auto saved = scr.save(0, 0, 21, 79);
    draw_screen(s);
    std::unique_ptr<TableBrowser> browser = directory_browser(s);
    for (;;) {
        // Repeated on every turn, because the prompts turn the cursor on.
        scr.set_cursor(runtime::kCursorNone);
        // The highlight does not rest on the tag column: if a movement brought it there, it goes
        // one column to the right.
        if (browser->column() == kColumnTag) browser->right();
        // A key pressed during the painting comes back at once and is handled before the browser
        // is complete, so held arrow keys do not wait for full repaints. With 0 the picture is
        // finished and the loop waits for a key.
        uint16_t k = PXSTABILIZ(*browser);
        if (k == 0) k = runtime::key_wait();
        if (on_key(s, *browser, k) == After::Leave) break;
    }
    scr.restore(saved);
}

}  // namespace app
