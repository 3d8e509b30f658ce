// The system menu (Alt-S) and its screens, and the reset of the standard
// ports' addresses (Alt-F10).
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/registry.h"
#include "app/port_setup.h"
#include "app/screens.h"
#include "app/setup_screens.h"
#include "runtime/errors.h"
#include "runtime/field_editor.h"
#include "runtime/keyboard.h"
#include "runtime/menu.h"
#include "runtime/screen.h"
#include "runtime/work_areas.h"

namespace app {

namespace {

using runtime::Value;

// Makes the settings table current and puts it on its first record. SETIRQBASE and EDITMODEM call
// this for that effect alone, before they edit fields of the same table by its alias.
runtime::Table& settings() {
    runtime::tables().select("PXDeFalt");
    runtime::Table& t = runtime::tables().current();
    t.go_to(1);
    return t;
}

std::string com_label(int n) {
    return "COM" + std::to_string(n) + " ->  IRQ ";
}

// The eight rows of the port-address screens: labels, then the fields
// (or, for the display-only box, the values).
void port_rows(int top, int left, std::vector<runtime::EditField>* fields) {
    runtime::Screen& scr = runtime::screen();
    runtime::Table& t = settings();
    for (int i = 0; i < 8; ++i) {
        const int row = top + 1 + i;
        const std::string n = std::to_string(i + 1);
        scr.say(row, left + 1, com_label(i + 1));
        // The label "COM1 ->  IRQ " has 13 characters, so with left at 5 the IRQ field starts in
        // column 19. " Base IO " has 9 and starts at left + 25, which puts the base field at left
        // + 34.
        const int irq_col = left + 1 + int(com_label(i + 1).size());
        scr.say(row, left + 25, " Base IO ");
        const int base_col = left + 34;
        if (fields) {
            // Each row adds its IRQ and then its base address, so the sixteen fields are listed
            // across the rows, from COM1 down to COM8.
            fields->push_back(runtime::edit_table_field(row, irq_col, "PXDeFalt", "FNIRQ" + n));
            fields->push_back(runtime::edit_table_field(row, base_col, "PXDeFalt", "FNBASEIO" + n));
        } else {
            scr.say_enhanced(row, irq_col, std::to_string(t.get_number("FNIRQ" + n)));
            scr.say_enhanced(row, base_col, std::to_string(t.get_number("FNBASEIO" + n)));
        }
    }
}

std::string on_off(bool on) {
    // Both texts are three characters wide, so one fully covers the other when a switch is redrawn
    // in place.
    return on ? "On " : "Off";
}

// The framed box of one of the menu's screens: what it covers, and the
// cursor's shape if the screen changed it, come back when it closes.
class ScreenBox {
  public:
    // The area is saved in the initialiser list, before the body draws the frame over it. saved_
    // is made through scr_, so scr_ must stay declared first.
    ScreenBox(const AppState& s, int top, int left, int bottom, int right, std::string_view title)
        : scr_(runtime::screen()), saved_(scr_.save(top, left, bottom, right)) {
        BOX(s, top, left, bottom, right, title);
    }
    ~ScreenBox() {
        // Empty unless set_cursor was called, in which case the shape it replaced comes back.
        if (cursor_) scr_.set_cursor(*cursor_);
        scr_.restore(saved_);
    }
    // A copy would put the same area back a second time, over whatever had been drawn since.
    ScreenBox(const ScreenBox&) = delete;
    ScreenBox& operator=(const ScreenBox&) = delete;

    // Keeps the shape that this call replaced. A second call on the same box would overwrite it
    // with the first call's style, so call it once per box.
    void set_cursor(int style) { cursor_ = scr_.set_cursor(style); }

  private:
    runtime::Screen& scr_;
    const runtime::ScreenImage saved_;
    std::optional<int> cursor_;
};

}  // namespace

void SYSTEMDEFA(AppState& s, int top, int left) {
    runtime::Routine routine("SYSTEMDEFA");
    static const char* const kItems[] = {"Port IRQ & BASE I/O Setup", "Set Flow Control Type    ",
                                         "Modify Modem Setup String", "Transfer Display Type    "};
    int choice = 1;
    for (;;) {
        // Drawn again on each turn, after the chosen screen has closed. No image of the covered
        // area is kept here, so clearing the menu away is left to the caller.
        BOX(s, top, left, top + 5, left + 26, " System Menu ");
        std::vector<runtime::MenuPrompt> prompts;
        for (int i = 0; i < 4; ++i) prompts.push_back({top + 1 + i, left + 1, kItems[i], {}});
        // The last choice goes back in as the starting item, so the menu reopens where the user
        // left it; 0 means Esc and ends the loop.
        choice = runtime::menu_to(prompts, choice);
        switch (choice) {
            case 0:
                return;
            case 1:
                if (standard_ports(s))
                    SETIRQBASE(s, 10, 5);
                else
                    ERRORTONEO(s, kStandardOnly, 3, " Error ");
                break;
            case 2:
                PXFLOWCONT(s, 14, 9);
                break;
            case 3:
                EDITMODEM(s);
                break;
            default:
                PXTRANSSTA(s, 12, 40);
                break;
        }
    }
}

void SETIRQBASE(AppState& s, int top, int left) {
    runtime::Routine routine("SETIRQBASE");
    settings();
    {
        // The inner block closes the box, restoring screen and cursor, before SETCOMTABL runs.
        ScreenBox box(s, top, left, top + 9, left + 43, " Set IRQs and Base IO Addresses ");
        std::vector<runtime::EditField> fields;
        port_rows(top, left, &fields);
        box.set_cursor(s.nCursorStyle);
        runtime::edit_fields(fields);
    }
    // The result of edit_fields is not looked at, so this runs after an Esc as well.
    SETCOMTABL();
}

void RESETIRQBA(AppState& s, int top, int left) {
    runtime::Routine routine("RESETIRQBA");
    if (!standard_ports(s)) {
        ERRORTONEO(s, kStandardOnly, 3, " Error ");
        return;
    }
    ERRORTONE();
    // Any answer but "Y" leaves the table untouched.
    if (YESORNO(s, "This Will Set All Standard COM1-COM8 Base IO Addresses And IRQs To Defaults") !=
        "Y")
        return;
    runtime::Table& t = settings();
    for (int i = 0; i < 8; ++i) {
        // The defaults count from 0 and the field names from 1: the first turn puts 4 in FNIRQ1
        // and 1016, which is 3F8 hex, in FNBASEIO1. The largest base is 1016, so the 16-bit casts
        // lose nothing.
        t.put("FNIRQ" + std::to_string(i + 1), Value::integer(int16_t(kDefaultIrqs[size_t(i)])));
        t.put("FNBASEIO" + std::to_string(i + 1),
              Value::integer(int16_t(kDefaultBases[size_t(i)])));
    }
    // Called once after the loop, when all eight ports have their new values.
    SETCOMTABL();
    ScreenBox box(s, top, left, top + 9, left + 43, " New IRQs and Base IO Addresses ");
    // With no field list the rows show the values just stored, and nothing can be edited.
    port_rows(top, left, nullptr);
    box.set_cursor(runtime::kCursorNone);
    runtime::key_wait_seconds(5);
}

void PXFLOWCONT(AppState& s, int top, int left) {
    runtime::Routine routine("PXFLOWCONT");
    runtime::Screen& scr = runtime::screen();
    ScreenBox box(s, top, left, top + 5, left + 41, " Flow Control Menu ");
    box.set_cursor(runtime::kCursorNone);
    // Ties a menu line to its flag in the state and to the library function that carries the flag
    // out, so the loop below handles the four kinds alike.
    struct Switch {
        const char* prompt;
        bool AppState::*on;
        const char* function;
    };
    static const Switch kSwitches[] = {
        {"XON / XOFF Software Flow Control    ", &AppState::lXonXoff, "PXSXONOFFF"},
        {"RTS / CTS HardWare Flow Control     ", &AppState::lRtsCts, "PXSRTSCTSF"},
        {"DTR / DSR HardWare Flow Control     ", &AppState::lDtrDsr, "PXSDTRDSRF"},
        {"Carrier Detect HardWare Flow Control", &AppState::lCdFlow, "PXSCDFLO"}};
    // A title colour that cannot be parsed falls back to the screen's enhanced colour where the
    // switches are drawn.
    auto title = runtime::parse_colours(s.cTitleColour);
    int choice = 1;
    for (;;) {
        std::vector<runtime::MenuPrompt> prompts;
        // The states are drawn again on every turn, which is how a switch just changed comes to
        // show its new state.
        for (int i = 0; i < 4; ++i) {
            scr.put(top + 1 + i, left + 38, on_off(s.*kSwitches[i].on),
                    title ? title->standard : scr.colours().enhanced);
            prompts.push_back({top + 1 + i, left + 1, kSwitches[i].prompt, {}});
        }
        scr.set_colour(s.cStdColour);
        choice = runtime::menu_to(prompts, choice);
        if (choice == 0) break;
        const Switch& sw = kSwitches[choice - 1];
        // The flag is turned over first, so the call passes the new state, for the port that is
        // current now.
        s.*sw.on = !(s.*sw.on);
        api::call(sw.function, {Value::integer(int16_t(s.nPort)), Value::logical(s.*sw.on)});
    }
}

void EDITMODEM(AppState& s) {
    runtime::Routine routine("EDITMODEM");
    settings();
    ScreenBox box(s, 10, 7, 12, 71, " Modem Setep String ");
    const std::string_view prompt = "Enter Setup String: ";
    runtime::screen().say(11, 9, prompt);
    // The prompt is 20 characters long and starts in column 9, so the field begins in column 29.
    std::vector<runtime::EditField> fields{
        runtime::edit_table_field(11, 9 + int(prompt.size()), "PXDeFalt", "FCMODEM")};
    box.set_cursor(s.nCursorStyle);
    runtime::edit_fields(fields);
}

void PXTRANSSTA(AppState& s, int top, int left) {
    runtime::Routine routine("PXTRANSSTA");
    ScreenBox box(s, top, left, top + 4, left + 27, " Transfer Status ");
    box.set_cursor(runtime::kCursorNone);
    static const char* const kItems[] = {"Box Status Display        ", "Line Status Display       ",
                                         "No Status Display (On/Off)"};
    std::vector<runtime::MenuPrompt> prompts;
    for (int i = 0; i < 3; ++i) prompts.push_back({top + 1 + i, left + 1, kItems[i], {}});
    // Esc gives 0 and keeps the display chosen before. The other answers, 1 to 3, are stored as
    // they are, because choose_display in the transfer code uses the same numbers.
    if (int choice = runtime::menu_to(prompts, 1)) s.nXferDisplay = choice;
}

}  // namespace app
