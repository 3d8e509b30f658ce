/*
 * Calls the dialogs and screen helpers one at a time against an emulated PC screen and compares
 * the characters and colour attributes they leave there. Keys are queued before a dialog is
 * called, since the call returns only when its question, menu or wait has ended. To see a dialog
 * while it is open, a test queues kPeek among the keys, and the callback bound to it copies screen
 * rows into locals that are checked afterwards. The state in s and the key, tone and menu settings
 * of the runtime are shared between a test and the code it calls.
 */
#include "app/screens.h"

#include <gtest/gtest.h>

#include "app/main_menu.h"
#include "runtime/keyboard.h"
#include "runtime/runtime_fixture.h"
#include "runtime/tone.h"

namespace {

using namespace app;
using runtime::screen;
using runtime::key::kDown;
using runtime::key::kEnter;
using runtime::key::kEsc;

constexpr uint16_t kPeek = 0x3B00;  // F1: bound by tests to look at the screen mid-dialog

class AppScreenTest : public testsupport::RuntimeTest {
  protected:
    // The base set-up comes first because screen() is used here. The colours must be chosen before
    // cStdColour is read from s.
    void SetUp() override {
        RuntimeTest::SetUp();
        s.set_colours(true);
        s.set_board_calls();
        screen().set_colour(s.cStdColour);
    }
    // The key binding and the tone hook hold lambdas that refer to locals of the finished test, so
    // both are emptied before the base class takes the rest down.
    void TearDown() override {
        runtime::set_key(kPeek, {});
        runtime::set_tone_hook({});
        RuntimeTest::TearDown();
    }
    // Runs `look` when the dialog reads kPeek.
    void peek(std::function<void()> look) { runtime::set_key(kPeek, std::move(look)); }

    AppState s;
};

TEST_F(AppScreenTest, StatusLineKinds) {
    DISPLAYBAR(s, 1);
    EXPECT_EQ(text_at(24, 0, 80), " Alt-Z FOR HELP \xB3 ANSI   \xB3   2400 N81 \xB3 COM1  \xB3 " +
                                      std::string(kStatusNotice));
    EXPECT_EQ(attr_at(24, 0), 0x5F);
    EXPECT_EQ(attr_at(24, 79), 0x5F);
    s.nTermType = 4;
    s.nBaud = 115200;
    // 99 is no parity code, so the bar shows a blank in its place: 7 data bits and 2 stop bits
    // read as " 72".
    s.nParity = 99;
    s.nWordLen = 7;
    s.nStopBits = 2;
    s.nPort = 3;
    // The last row is set both in s and in the BIOS data area, so that program and screen agree on
    // 43 rows and the bar goes to row 42.
    s.nMaxRow = 42;
    m().memory().poke8(pc::bda::kVideoRows, 42);
    DISPLAYBAR(s, 1);
    EXPECT_EQ(text_at(42, 0, 48), " Alt-Z FOR HELP \xB3 VT-52  \xB3 115200  72 \xB3 COM4  \xB3 ");
    DISPLAYBAR(s, 2);
    EXPECT_EQ(text_at(42, 0, 80), runtime::centre("ASCII File Transfer, Press ESC To Exit", 80));
    DISPLAYBAR(s, 3);
    EXPECT_EQ(text_at(42, 0, 11), " Ctrl-PgUp:");
}

TEST(AppNames, TablesOfNamesAndPaths) {
    const char* parity[][2] = {{"0", "N"},  {"8", "O"},  {"24", "E"},
                               {"40", "M"}, {"56", "S"}, {"1", ""}};
    for (auto& p : parity) EXPECT_EQ(PARITYTOTE(std::stoi(p[0])), p[1]) << p[0];
    EXPECT_EQ(TERMTOTEXT(1), "TTY   ");
    EXPECT_EQ(TERMTOTEXT(3), "VT-100");
    EXPECT_EQ(TERMTOTEXT(5), "");
    struct Split {
        const char* path;
        // The position is the length of the directory part with its last slash, counted after
        // outer blanks are dropped: "  dir/x*.c  " becomes "dir/x*.c" and gives 4. A bare name
        // gives 0.
        int pos;
    } splits[] = {{"/home/u/file.txt", 8}, {"  dir/x*.c  ", 4}, {"name.txt", 0}, {"", 0}, {"/", 1}};
    for (auto& c : splits) EXPECT_EQ(SPLITPATH(c.path), c.pos) << c.path;
}

TEST_F(AppScreenTest, BoxHasItsFrameAndTitle) {
    BOX(s, 2, 3, 6, 20, " Quit ");
    EXPECT_EQ(text_at(2, 3, 8), "\xD5 Quit \xCD");
    EXPECT_EQ(attr_at(2, 4), 0x3E) << "title in the box-title colour";
    EXPECT_EQ(attr_at(2, 3), 0x1F);
    EXPECT_EQ(text_at(2, 20, 1), "\xB8");
    EXPECT_EQ(text_at(4, 3, 3), "\xB3  ");
    EXPECT_EQ(text_at(6, 3, 2), "\xD4\xCD");
    EXPECT_EQ(text_at(6, 20, 1), "\xBE");
}

TEST_F(AppScreenTest, ErrorBoxSoundsWaitsAndRestores) {
    std::vector<int> heard;
    runtime::set_tone_hook([&](int hz, uint32_t) { heard.push_back(hz); });
    screen().fill(0, 0, 24, 79, '.', 0x07);
    std::string row11;
    peek([&] { row11 = text_at(11, 0, 80); });
    type({kPeek});  // read by the wait for a key: it runs no binding and ends the wait
    uint32_t start = runtime::bios_ticks();
    ERRORTONEO(s, "Missing /data/PXDial.dbf file...", 3, " Error ");
    EXPECT_EQ(heard, (std::vector<int>{500, 1000, 1500, 2000}));
    EXPECT_LT(runtime::bios_ticks() - start, 10u) << "a key ends the wait";
    EXPECT_EQ(text_at(11, 0, 80), std::string(80, '.'));

    start = runtime::bios_ticks();
    std::string during;
    // The hook runs while the box is up, so each tone copies the message row. No key is queued
    // this time, and the wait has to run out by itself.
    runtime::set_tone_hook([&](int, uint32_t) { during = text_at(11, 0, 80); });
    ERRORTONEO(s, "Missing /data/PXDial.dbf file...", 3, " Error ");
    // Three seconds at 18.2 ticks each make 54.6. With 4 ticks for the four tones that is 58.6,
    // give or take 1.5.
    EXPECT_NEAR(double(runtime::bios_ticks() - start), 4 + 3 * 18.2, 1.5);
    std::string boxed = "\xB3";
    boxed += runtime::centre("Missing /data/PXDial.dbf file...", 78);
    boxed += "\xB3";
    EXPECT_EQ(during, boxed);
}

TEST_F(AppScreenTest, YesOrNoQuestions) {
    struct Case {
        std::vector<uint16_t> keys;
        const char* answer;
        bool exit;
    } cases[] = {{{'y'}, "Y", true},
                 {{'n'}, "N", false},
                 {{kEsc}, "N", false},
                 {{'q', kEnter, kEsc}, "N", false},
                 {{'q', 'Y'}, "Y", true}};
    screen().fill(0, 0, 24, 79, '.', 0x07);
    for (const auto& c : cases) {
        type(c.keys);
        EXPECT_EQ(YESORNO(s, "This Will Set All Standard COM1-COM8 Base IO Addresses"), c.answer);
        // The first question used up the keys, so they are queued again for the second.
        type(c.keys);
        EXPECT_EQ(EXITTODOS(s), c.exit);
        EXPECT_EQ(text_at(10, 0, 80), std::string(80, '.')) << "rows restored";
        EXPECT_EQ(text_at(3, 0, 30), std::string(30, '.')) << "area restored";
    }
    std::string quit, sure;
    // One callback serves both questions and overwrites both strings each time, so quit has to be
    // checked before YESORNO runs.
    peek([&] {
        quit = text_at(3, 2, 24);
        sure = text_at(12, 30, 21);
    });
    type({kPeek, 'y'});
    EXITTODOS(s);
    EXPECT_EQ(quit, "\xB3 Exit TO DOS? (Y/N) N \xB3");
    type({kPeek, 'y'});
    YESORNO(s, "Question");
    EXPECT_EQ(sure, "Are You Sure? (Y/N) N");
}

TEST_F(AppScreenTest, MainMenuGivesTheExitKeyOfItsItem) {
    struct Case {
        int downs;
        bool esc;
        // Item 11 returns 0 just as Esc does. Twenty downs come round to the first item again and
        // give its code, which needs wrap switched on.
        uint16_t code;
    } cases[] = {{0, false, 0x2D00},  {1, false, 0x2E00}, {10, false, 0x2960}, {11, false, 0},
                 {19, false, 0x1700}, {3, true, 0},       {20, false, 0x2D00} /* wrap */};
    runtime::menu_settings().wrap = true;
    for (const auto& c : cases) {
        std::vector<uint16_t> keys(size_t(c.downs), kDown);
        keys.push_back(c.esc ? kEsc : kEnter);
        type(keys);
        EXPECT_EQ(MAINMENU(s), c.code) << c.downs;
    }
}

TEST_F(AppScreenTest, MainMenuShowsHelpOnTheStatusRowAndRestores) {
    runtime::menu_settings().wrap = true;
    // Row 24 is left out of the fill because the status bar drawn next belongs there, and the menu
    // must put that bar back.
    screen().fill(0, 0, 23, 79, '.', 0x07);
    DISPLAYBAR(s, 1);
    const std::string status = text_at(24, 0, 80);
    std::string help, prompt;
    uint8_t prompt_attr = 0;
    peek([&] {
        help = text_at(24, 0, 80);
        prompt = text_at(5, 1, 44);
        prompt_attr = attr_at(5, 1);
    });
    // Four downs reach the fifth item, whose prompt is on row 5. The peek happens with that item
    // highlighted, then Esc leaves without choosing.
    type({kDown, kDown, kDown, kDown, kPeek, kEsc});
    EXPECT_EQ(MAINMENU(s), 0);
    EXPECT_EQ(help, runtime::centre("Set program communications parameters", 80));
    EXPECT_EQ(prompt, " Alt-P     Communications Parameters        ");
    EXPECT_EQ(prompt_attr, 0x5F);
    EXPECT_EQ(text_at(24, 0, 80), status);
    EXPECT_EQ(text_at(0, 0, 80), std::string(80, '.'));
    EXPECT_EQ(text_at(21, 0, 46), std::string(46, '.'));
    EXPECT_EQ(runtime::menu_settings().message_row, -1);
}

}  // namespace
