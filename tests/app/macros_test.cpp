// Macros as the line receives them, typed with Alt-0 ... Alt-9 in the terminal.
#include "app/macros.h"

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "runtime/table_test_support.h"

namespace {

// Checks how a macro's text becomes the bytes on the line, first through macro_bytes alone and
// then from the settings table through the running program. Trailing blanks are dropped while
// leading and inner ones stay, and a caret with a capital M turns into a carriage return. Other
// carets pass unchanged, so ^^M gives one caret and a return. The program tests discard the bytes
// sent so far before pressing a macro key, so what they compare comes from the macros.
TEST(MacroBytes, TrailingBlanksGoAndCaretCapitalMIsACarriageReturn) {
    struct Case {
        const char* field;
        const char* bytes;
    } cases[] = {
        {"ATDT5550100^M      ", "ATDT5550100\r"},
        {"guest^Msecret^M", "guest\rsecret\r"},
        {"a^mb", "a^mb"},
        {"^^M", "^\r"},
        {"ends in a caret^", "ends in a caret^"},
        {"  inner  blanks stay  ", "  inner  blanks stay"},
        {"          ", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(app::macro_bytes(c.field), c.bytes) << c.field;
}

class MacroKeysTest : public testsupport::AppTest {};

TEST_F(MacroKeysTest, AltDigitSendsThatMacroOfTheSettingsTable) {
    make_tables([](auto& f) {
        set(f, "FNALT1", "ATDT5550100^M");
        set(f, "FNALT0", "zero^m");
    });
    // Alt-1 to Alt-9 have the codes 0x7800 to 0x8000, and Alt-0 follows them at 0x8100.
    constexpr uint16_t kSpace = 0x3920, kAlt1 = 0x7800, kAlt0 = 0x8100, kAlt2 = 0x7900,
                       kAltX = 0x2D00, kY = 0x1559;
    // The main loop empties the keyboard before each return to the
    // terminal, so each key is pressed on its own.
    std::string sent;
    script({{4.0, {}, {kSpace}},
            {6.0, [&] { line->take_sent(); }, {kAlt1}},
            {6.5, {}, {kAlt2}},
            {7.0, {}, {kAlt0}},
            {7.5, [&] { sent = line->take_sent(); }, {kAltX, kY}}});
    app::RunResult r = app::run();
    EXPECT_EQ(r.status, 0) << r.message;
    // The return after the number comes from ^M, while the small ^m of macro 0 goes out as two
    // characters.
    EXPECT_EQ(sent, "ATDT5550100\rzero^m") << "the empty macro 2 sends nothing";
}

TEST_F(MacroKeysTest, TheEditorStoresTheTenMacrosAndAltDigitSendsWhatItStored) {
    // Macro 3 starts with text so that typing over it can be told from replacing it: "new" covers
    // "old" and leaves " three".
    make_tables([](auto& f) { set(f, "FNALT3", "old three"); });
    constexpr uint16_t kSpace = 0x3920, kAltM = 0x3200, kAlt1 = 0x7800, kAltX = 0x2D00, kY = 0x1559,
                       kEnter = 0x1C0D, kPgDn = 0x5100;
    std::vector<uint16_t> typing = {kEnter};  // macro 0 as it is
    for (char c : std::string("guest^Msecret^M")) typing.push_back(uint16_t(uint8_t(c)));
    typing.push_back(kEnter);  // on to macro 2
    typing.push_back(kEnter);
    for (char c : std::string("new")) typing.push_back(uint16_t(uint8_t(c)));
    // PgDn ends the edit from the middle of the fields, so macros 4 to 9 need no Enter.
    typing.push_back(kPgDn);  // macro 3 changed, the edit ends
    std::string box, info, sent;
    script({{4.0, {}, {kSpace}},
            {6.0, {}, {kAltM}},
            {6.5,
             [&] {
                 // Rows 5 to 14 hold the ten macros, and the first and last label are sampled. The
                 // title part is 60 columns, so the labels begin at offset 60.
                 box = text_at(4, 5, 60) + "|" + text_at(5, 6, 6) + "|" + text_at(14, 6, 6);
                 info = text_at(18, 6, 51) + "|" + text_at(19, 6, 56) + "|" + text_at(20, 6, 9);
             },
             typing},
            {7.5, [&] { line->take_sent(); }, {kAlt1}},
            {8.0, [&] { sent = line->take_sent(); }, {kAltX, kY}}});
    app::RunResult r = app::run();
    EXPECT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(box.substr(0, 18), "\xD5 Keyboard Macros ");
    EXPECT_EQ(box.substr(60), "|Alt-0 |Alt-9 ");
    EXPECT_EQ(info,
              "To add a Carriage Return <CR> to the Keyboard Macro|"
              "insert a ^M, (carret and a uppercase M) with your macro.|Example: ");
    // Read after the program has ended. The table keeps ^M as typed; the conversion happens when
    // the macro is sent.
    auto stored = testsupport::dbfread(settings_path());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["FNALT1"], "guest^Msecret^M");
    EXPECT_EQ(stored[0]["FNALT3"], "new three") << "typed over in place";
    EXPECT_EQ(stored[0]["FNALT0"], "");
    EXPECT_EQ(sent, "guest\rsecret\r");
}

}  // namespace
