/*
 * Shows the main menu and turns the chosen prompt into the key code that the main loop would have
 * received had the user pressed that key directly. One table supplies the prompts, their help
 * texts and the codes, so the menu needs no actions of its own. While the menu runs, its settings
 * are changed for the help line and the status row is overwritten; both are dealt with before
 * returning.
 */
#include "app/main_menu.h"

#include "app/screens.h"
#include "runtime/errors.h"
#include "runtime/menu.h"
#include "runtime/screen.h"

namespace app {

namespace {

// The result must equal the code in kExitKeys for the same key, otherwise dispatch finds no action
// for the item.
struct MenuItem {
    const char* prompt;
    const char* help;
    uint16_t result;
};

// The order is the order on the screen and also what the menu's choice counts, so an item's prompt
// and code must move together. The 20 items fill rows 1-20 of a box whose frame is on rows 0 and
// 21; another item needs a taller box and a larger saved area.
constexpr MenuItem kItems[] = {
    {" Alt-X     Exit To Dos                      ", "Exit Corvana III to Dos", 0x2D00},
    {" Alt-C     Clear Screen                     ", "Clear terminal screen", 0x2E00},
    {" PgUp      Up-Load File                     ", "Up-load a file via file transfer protocol",
     0x4900},
    {" PgDn      Down-Load File                   ", "Down-load a file via file transfer protocol",
     0x5100},
    {" Alt-P     Communications Parameters        ", "Set program communications parameters",
     0x1900},
    {" Alt-D     Dialing Directory                ", "Pop-up dialing directory", 0x2000},
    {" Alt-M     Keyboard Macros                  ", "Define keyboard macros", 0x3200},
    {" Alt-S     System Setup Menu                ", "System default and setup menu", 0x1F00},
    {" Alt-H     Hang-Up                          ", "Disconnect telephone", 0x2300},
    {" Alt-Y     Turn Auto Answer On              ", "Turn auto-answer on", 0x1500},
    {" `         Set 25, 43 or 50 line mode       ",
     "Configure screen settings for  25, 43 or 50 line terminal mode", 0x2960},
    {" Alt-Z     Help Screen (This Screen)        ", "Main menu and help screen. (This screen)", 0},
    {" Alt-R     Redial Last Phone Number         ", "Re-dial last dialed phone number", 0x1300},
    {" Alt-B     Transmit Break Signal            ", "Transmit a break signal", 0x3000},
    {" Alt-F10   Reset IRQs / Base IOs To Defaults",
     "Reset all COM IRQs and Base I/O addresses to defaults", 0x7100},
    {" Alt-F     File Directory                   ", "File directory listing", 0x2100},
    {" Alt-F4    Dos Gateway  (EXIT To Return)    ", "Shell to Dos. (type EXIT to return)", 0x6B00},
    {" Alt-V     View A File                      ", "View an ASCII file", 0x2F00},
    {" Alt-E     Toggle Echo (On/Off)             ", "Toggle terminal mode character echo (ON/OFF)",
     0x1200},
    {" Alt-I     Program Information              ", "Corvana III Program Information", 0x1700},
};

}  // namespace

uint16_t MAINMENU(const AppState& s) {
    runtime::Routine routine("MAINMENU");
    runtime::Screen& scr = runtime::screen();
    auto saved = scr.save(0, 0, 21, 45);
    BOX(s, 0, 0, 21, 45, " Main Menu ");
    // The help callback draws on the status row itself, already centred, so the menu's own
    // centring is off.
    runtime::menu_settings().message_row = s.nMaxRow;
    runtime::menu_settings().message_centre = false;
    std::vector<runtime::MenuPrompt> prompts;
    int row = 1;
    for (const MenuItem& item : kItems) {
        // Each callback owns a copy of its help text but refers to the state, which is sound
        // because the prompts do not outlive this call.
        std::string help = item.help;
        prompts.push_back({row++, 1, item.prompt, [&s, help] { return MESSAGEBLO(s, help); }});
    }
    int choice = runtime::menu_to(prompts);
    // Takes the message row back, so that later menus do not write on the status line.
    runtime::menu_settings().message_row = -1;
    DISPLAYBAR(s, 1);
    scr.restore(saved);
    // Choices count from 1 and 0 means none was made: choice 3 is kItems[2], PgUp, and returns
    // 0x4900.
    return choice == 0 ? 0 : kItems[choice - 1].result;
}

}  // namespace app
