// The set-up screens in the program on a stepped machine: communications
// parameters, the system menu's screens, the reset of the port addresses and
// the screen-line modes.
#include "app/setup_screens.h"

#include <gtest/gtest.h>

#include "api/port_table.h"
#include "api/registry.h"
#include "app/app_fixture.h"
#include "pc/bda.h"
#include "runtime/screen.h"
#include "serial/port_block.h"

namespace {

using testsupport::slurp;

// BIOS key words: the scan code is in the high byte and the character in the low byte, so kY is
// 15h with 'Y' (59h). Keys without a character, such as the arrows and Alt combinations, have a
// low byte of 0.
constexpr uint16_t kSpace = 0x3920, kAltP = 0x1900, kAltS = 0x1F00, kAltF10 = 0x7100,
                   kBackquote = 0x2960, kAltX = 0x2D00, kY = 0x1559, kN = 0x314E, kEnter = 0x1C0D,
                   kEsc = 0x011B, kUp = 0x4800, kDown = 0x5000;

// Moves n items down from wherever the highlight stands and then presses `then`, so the count
// depends on where the earlier steps left the menu.
std::vector<uint16_t> downs(int n, uint16_t then = kEnter) {
    std::vector<uint16_t> keys(size_t(n), kDown);
    keys.push_back(then);
    return keys;
}

class SetupScreensTest : public testsupport::AppTest {
  protected:
    // The program to the terminal, the steps, then leaving.
    app::RunResult run_steps(std::vector<Step> steps) {
        // The space at 4.0 leads into the terminal, so the steps of a test start later than that
        // and are listed in order of time.
        steps.insert(steps.begin(), Step{4.0, {}, {kSpace}});
        // The end is taken from the last step in the list, which therefore has to be the latest
        // one. One more second lets its keys take effect before Alt-X and Y leave the program.
        const double end = steps.back().at + 1.0;
        steps.push_back({end, {}, {kAltX, kY}});
        script(std::move(steps));
        return app::run();
    }
    // The first 48 columns cover the help hint, terminal, line settings and port, and stop before
    // the notice.
    std::string status() { return text_at(24, 0, 48); }
    // Index 0 is COM1. The result can be null when that port is not open, which some tests check
    // for.
    serial::PortControlBlock* port() { return api::port_table().lookup(0); }
};

// A step's check sees the screen as it was before that step's own keys took effect. The speed is
// therefore read at 7.0 before the Down and at 7.5 after it, while the list is still open. Esc
// then leaves the screen, and at 8.0 both the line and the status row must have the new speed,
// with the file unchanged.
TEST_F(SetupScreensTest, ABaudChangeLeftWithEscAppliesToThePortButIsNotStored) {
    make_tables();
    const std::string stored = slurp(settings_path());
    std::string box, values, before, after;
    pc::LineFrame frame;
    app::RunResult r = run_steps({
        {6.0, {}, {kAltP}},
        {6.5,
         [&] {
             box = text_at(1, 40, 28);
             values = text_at(2, 57, 6) + "|" + text_at(3, 57, 5) + "|" + text_at(4, 57, 6) + "|" +
                      text_at(5, 57, 5) + "|" + text_at(8, 57, 10) + "|" + text_at(9, 42, 21);
         },
         downs(2)},
        {7.0, [&] { before = text_at(4, 57, 6); }, {kDown}},
        {7.5, [&] { after = text_at(4, 57, 6); }, {kEnter, kEsc}},
        {8.0,
         [&] {
             frame = line->frame();
             values += "|" + status();
         },
         {}},
    });
    EXPECT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(box, "\xD5 Terminal Setup \xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xB8");
    // The six values and their five separators take 53 + 5 = 58 characters. The status row
    // appended later is searched separately.
    EXPECT_EQ(values.substr(0, 58), "ANSI  |COM1 |9600  |EVEN |Standard  |Save Settings To Disk");
    EXPECT_EQ(before, "9600  ");
    EXPECT_EQ(after, "19200 ");
    EXPECT_EQ(frame.speed, 19200u);
    EXPECT_NE(values.find("19200 E72"), std::string::npos) << values;
    EXPECT_EQ(slurp(settings_path()), stored) << "not stored without Save Settings To Disk";
}

// The highlight stays on an item after its list closes, so three downs from Terminal Mode reach
// Parity. One up from EVEN gives ODD, which is stored as 8. Speed, port and board were not touched
// and must be stored with their old values.
TEST_F(SetupScreensTest, SaveSettingsStoresTheLineSettingsAndTheTerminal) {
    make_tables();
    app::RunResult r = run_steps({
        {6.0, {}, {kAltP}},
        {6.5, {}, {kEnter, kDown, kEnter}},  // Terminal Mode: VT-100
        {7.0, {}, downs(3, kEnter)},         // Parity
        {7.5, {}, {kUp, kEnter}},            // ODD
        {8.0, {}, {0x4F00, kEnter}},         // End: Save Settings To Disk
    });
    EXPECT_EQ(r.status, 0) << r.message;
    auto stored = testsupport::dbfread(settings_path());
    // Stops the test here if the table has no record, since the lines below index the first one.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["FNTERM"], "3");
    EXPECT_EQ(stored[0]["FNPARITY"], "8");
    EXPECT_EQ(stored[0]["FNBAUD"], "9600");
    EXPECT_EQ(stored[0]["FNPORT"], "0");
    EXPECT_EQ(stored[0]["FNBOARD"], "1");
}

// XON/XOFF is switched on directly through the library and is not part of the stored settings, so
// opening the port again would lose it. Finding the flag still set at the end shows that only the
// port chosen on leaving counts, not the COM2 picked in between.
TEST_F(SetupScreensTest, APortChangedAndChangedBackReopensNothing) {
    make_tables();
    bool flow_kept = false;
    app::RunResult r = run_steps({
        {5.5,
         [] {
             api::call("PXSXONOFFF", {runtime::Value::integer(0), runtime::Value::logical(true)});
         },
         {kAltP}},
        {6.0, {}, downs(1)},
        {6.5, {}, {kDown, kEnter}},  // COM2
        {7.0, {}, {kEnter}},         // the COM Port item again
        {7.5, {}, {kUp, kEnter, kEsc}},
        {8.5, [&] { flow_kept = port() && port()->has_flow(serial::FL_XONXOFF); }, {}},
    });
    EXPECT_EQ(r.status, 0) << r.message;
    EXPECT_TRUE(flow_kept) << "the port was closed and opened again";
}

// The new port is opened only when Esc leaves the set-up screen, so the error box comes after that
// key. A space closes the box and the set-up screen returns with COM3 still chosen, from where two
// ups in the port list lead back to COM1.
TEST_F(SetupScreensTest, APortThatWillNotOpenIsSaidAndTheScreenComesBackUntilOneDoes) {
    make_tables([](auto& f) { set(f, "FNBASEIO3", "512"); });  // no UART at 200h
    std::string box, again;
    bool reopened = false;
    app::RunResult r = run_steps({
        {6.0, {}, {kAltP}},
        {6.5, {}, downs(1)},
        {7.0, {}, {kDown, kDown, kEnter, kEsc}},  // COM3: no UART there
        {7.5, [&] { box = text_at(11, 1, 78); }, {kSpace}},
        {8.0, [&] { again = text_at(1, 40, 17); }, downs(1)},
        {8.5, {}, {kUp, kUp, kEnter, kEsc}},  // back to COM1
        {9.0,
         [&] {
             // By now this holds the title row from the step at 8.0, and the status row is added
             // behind it. The checks below take the two apart again.
             again += "|" + status();
             reopened = port() != nullptr;
         },
         {}},
    });
    EXPECT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(box,
              runtime::centre("PXCNOUARTPRESENT, Open COM Port Error, Please Choose Another ", 78));
    EXPECT_EQ(again.substr(0, 17), "\xD5 Terminal Setup ") << "the screen comes back";
    EXPECT_NE(again.find("COM1"), std::string::npos) << again;
    EXPECT_TRUE(reopened);
}

// Com Board is the seventh item and COM Port the second, hence six downs and later five ups. In
// the port list one up from COM1 wraps to the last entry, which shows how long the list has become
// without leaving the screen. The board is set back to Standard before the final Esc.
TEST_F(SetupScreensTest, ChoosingTheDigiBoardGrowsThePortListAtOnce) {
    make_tables();
    std::string last_port;
    app::RunResult r = run_steps({
        {6.0, {}, {kAltP}},
        {6.5, {}, downs(6)},                           // Com Board
        {7.0, {}, {kDown, kDown, kEnter}},             // Digi Board
        {7.5, {}, {kUp, kUp, kUp, kUp, kUp, kEnter}},  // COM Port
        {7.8, {}, {kUp}},
        {8.0, [&] { last_port = text_at(3, 57, 5); }, {kEsc}},
        {8.5, {}, downs(5)},                  // Com Board
        {9.0, {}, {kUp, kUp, kEnter, kEsc}},  // back to Standard
    });
    EXPECT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(last_port, "COM16");
}

TEST_F(SetupScreensTest, IrqAndBaseEditorStoresSixteenFieldsAndLoadsThem) {
    make_tables();
    std::vector<uint16_t> edit;
    // COM1's IRQ field: type over it with 9; leave the others.
    edit.push_back('9');
    // The blank overwrites the second position of the field. That fills it and moves the cursor on
    // without Enter, so 15 Enters are enough for the other 15 of the 16 fields.
    edit.push_back(' ');
    for (int i = 0; i < 15; ++i) edit.push_back(kEnter);
    std::string menu;
    app::RunResult r = run_steps({
        {6.0, {}, {kAltS}},
        {6.5,
         [&] { menu = text_at(3, 20, 13) + "|" + text_at(4, 21, 25) + "|" + text_at(7, 21, 25); },
         {kEnter}},
        {7.0, {}, edit},
        {7.5, {}, {kEsc}},
    });
    EXPECT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(menu, "\xD5 System Menu|Port IRQ & BASE I/O Setup|Transfer Display Type    ");
    auto stored = testsupport::dbfread(settings_path());
    EXPECT_EQ(stored[0]["FNIRQ1"], "9");
    // A base address passed over with Enter keeps its value. The table holds it in decimal: 1016
    // is 3F8h.
    EXPECT_EQ(stored[0]["FNBASEIO1"], "1016");
    // Asks the library itself, since a correct table alone would not show that the new IRQ is in
    // use.
    EXPECT_EQ(
        api::call("PXSETCOMM", {runtime::Value::integer(1), runtime::Value::integer(0)}).as_long(),
        9)
        << "loaded into the library";
}

// The two fields start with values that differ from the standard ones, so a reset shows in the
// file. The first Alt-F10 is answered with N and the table is read before the second one is
// pressed. After Y, IRQ 3 is back for COM2 and 1000 (3E8h) for COM3.
TEST_F(SetupScreensTest, AltF10WritesTheStandardAddressesBackAfterYes) {
    make_tables([](auto& f) {
        set(f, "FNIRQ2", "9");
        set(f, "FNBASEIO3", "512");
    });
    std::string shown, after_no;
    app::RunResult r = run_steps({
        {6.0, {}, {kAltF10}},
        {6.5, {}, {kN}},
        {7.0, [&] { after_no = testsupport::dbfread(settings_path())[0]["FNIRQ2"]; }, {kAltF10}},
        {7.5, {}, {kY}},
        {8.0,
         [&] { shown = text_at(6, 15, 33) + "|" + text_at(8, 16, 13) + text_at(8, 29, 2); },
         {kSpace}},
    });
    EXPECT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(after_no, "9") << "N keeps them";
    auto stored = testsupport::dbfread(settings_path());
    EXPECT_EQ(stored[0]["FNIRQ2"], "3");
    EXPECT_EQ(stored[0]["FNBASEIO3"], "1000");
    EXPECT_EQ(shown, "\xD5 New IRQs and Base IO Addresses |COM2 ->  IRQ 3 ");
}

TEST_F(SetupScreensTest, FlowMenuSwitchesRtsCtsOnThePort) {
    make_tables();
    std::string first, second;
    // Both flags start with the opposite of what is expected, so a step that never runs fails the
    // test.
    bool rtscts_on = false, rtscts_off = true;
    app::RunResult r = run_steps({
        {6.0, {}, {kAltS}},
        {6.5, {}, downs(1)},
        {7.0, [&] { first = text_at(14, 9, 20) + "|" + text_at(16, 47, 3); }, downs(1)},
        {7.5,
         [&] {
             second = text_at(16, 47, 3);
             rtscts_on = port()->has_flow(serial::FL_RTSCTS);
         },
         {kEnter}},
        {8.0, [&] { rtscts_off = port()->has_flow(serial::FL_RTSCTS); }, {kEsc, kEsc}},
    });
    EXPECT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(first, "\xD5 Flow Control Menu |Off");
    EXPECT_EQ(second, "On ");
    EXPECT_TRUE(rtscts_on);
    EXPECT_FALSE(rtscts_off);
}

// The four characters are typed over the three of ATZ, so nothing of the old string may remain in
// the table. A second run in the same test then shows that the stored string is what goes to the
// modem, ended by a carriage return.
TEST_F(SetupScreensTest, ModemStringIsStoredAndSentAtTheNextStart) {
    make_tables([](auto& f) { set(f, "FCMODEM", "ATZ"); });
    app::RunResult r = run_steps({
        {6.0, {}, {kAltS}},
        {6.5, {}, downs(2)},
        {7.0, {}, {'A', 'T', '&', 'F', 0x5300, kEnter}},
        {7.5, {}, {kEsc}},
    });
    EXPECT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(testsupport::dbfread(settings_path())[0]["FCMODEM"], "AT&F");
    // Drops what the first run sent, so that the search below looks at the second start only.
    line->take_sent();
    script({{4.0, {}, {kSpace}}, {6.0, {}, {kAltX, kY}}});
    EXPECT_EQ(app::run().status, 0);
    EXPECT_NE(line->sent().find("AT&F\r"), std::string::npos) << line->sent();
}

TEST_F(SetupScreensTest, LineModesFiftyAndBackKeepTheCursorOnScreenAndStoreTheRow) {
    make_tables();
    int rows50 = 0, rows25 = 0;
    std::string status50;
    app::RunResult r = run_steps({
        {6.0, {}, {kBackquote}},
        {6.5, {}, downs(2)},
        {7.0,
         [&] {
             // The BIOS keeps the number of the last row, one less than the count of rows: 49
             // stands for 50 lines.
             rows50 = m().memory().peek8(pc::bda::kVideoRows) + 1;
             status50 = text_at(49, 0, 16);
         },
         {kBackquote}},
        {7.5, {}, {kEnter}},
        {8.0, [&] { rows25 = m().memory().peek8(pc::bda::kVideoRows) + 1; }, {}},
    });
    EXPECT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(rows50, 50);
    EXPECT_EQ(status50, " Alt-Z FOR HELP ");
    EXPECT_EQ(rows25, 25);
    // The table also holds the last row counted from 0, so 24 means 25 lines.
    EXPECT_EQ(testsupport::dbfread(settings_path())[0]["FNMAXROW"], "24");
}

// Sixty line feeds are more than the screen has rows, so the cursor is sure to be at the bottom.
// The last row belongs to the status line, which leaves row 41 at 43 lines and row 23 at 25 lines.
// Without the move the cursor would stay below the smaller screen.
TEST_F(SetupScreensTest, FromFortyThreeLinesToTwentyFiveTheCursorRowComesUpToTheLastTerminalRow) {
    make_tables([](auto& f) { set(f, "FNMAXROW", "42"); });
    uint16_t before = 0, after = 0;
    app::RunResult r = run_steps({
        {5.0, [&] { line->send(std::string(60, '\n')); }, {}},
        {6.0, [&] { before = bios_cursor(); }, {kBackquote}},
        {6.5, {}, {kEnter}},
        {7.0, [&] { after = bios_cursor(); }, {}},
    });
    EXPECT_EQ(r.status, 0) << r.message;
    // The cursor word has the row in its high byte and the column in the low one.
    EXPECT_EQ(before >> 8, 41) << "the terminal's last row at 43 lines";
    EXPECT_EQ(after >> 8, 23);
    EXPECT_EQ(testsupport::dbfread(settings_path())[0]["FNMAXROW"], "24");
}

// Calls the menu directly, without running the program. Choices are numbered from 1 and the
// highlight ignores the old value: with 3 set, Enter alone gives 1, and two downs give 3. Esc
// leaves the old 2 in place although the highlight had moved.
TEST_F(SetupScreensTest, TransferDisplayChoiceStartsOnTheFirstAndEscKeepsIt) {
    app::AppState s;
    s.set_colours(true);
    struct Case {
        std::vector<uint16_t> keys;
        int before, after;
    } cases[] = {{{kEnter}, 3, 1}, {{kDown, kDown, kEnter}, 0, 3}, {{kDown, kEsc}, 2, 2}};
    for (const auto& c : cases) {
        s.nXferDisplay = c.before;
        type(c.keys);
        app::PXTRANSSTA(s, 12, 40);
        EXPECT_EQ(s.nXferDisplay, c.after);
    }
}

}  // namespace
