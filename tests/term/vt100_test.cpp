#include "term/vt100.h"

#include <gtest/gtest.h>

#include "term_fixture.h"

namespace {

using testsupport::Cursor;
using testsupport::Emulator;
using testsupport::Receiver;
using testsupport::screen_attr;
using testsupport::screen_text;

class Vt100Test : public testsupport::ReceiverTest<Emulator::Vt100> {
  protected:
    void fill_rows(int first, int last) {
        for (int r = first; r <= last; ++r) paint(r, 0, std::string(80, char('A' + r)));
    }
};

TEST_F(Vt100Test, SelectiveErase) {
    struct Case {
        const char* bytes;
        Cursor at;
        // Per row 19-21: the columns left as they were, as [first, last]
        // blanks between; -1 for an untouched row.
        int blank_first[3];
        int blank_last[3];
    };
    const Case cases[] = {
        {"\x1b[1K", {20, 10}, {-1, 0, -1}, {-1, 10, -1}},
        {"\x1b[K", {20, 10}, {-1, 10, -1}, {-1, 79, -1}},
        {"\x1b[?0K", {20, 10}, {-1, 10, -1}, {-1, 79, -1}},
        {"\x1b[2K", {20, 10}, {-1, 0, -1}, {-1, 79, -1}},
        {"\x1b[J", {20, 10}, {-1, 10, 0}, {-1, 79, 79}},
        {"\x1b[1J", {20, 10}, {0, 0, -1}, {79, 10, -1}},
        {"\x1b[?2J", {20, 10}, {0, 0, 0}, {79, 79, 79}},
        {"\x1b[3J", {20, 10}, {-1, -1, -1}, {-1, -1, -1}},
    };
    window(0, 0, 21, 79);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        fill_rows(19, 21);
        at(c.at.row, c.at.col);
        rx().feed(c.bytes);
        EXPECT_EQ(cursor(), c.at);
        for (int i = 0; i < 3; ++i) {
            std::string expect(80, char('A' + 19 + i));
            if (c.blank_first[i] >= 0)
                for (int col = c.blank_first[i]; col <= c.blank_last[i]; ++col) expect[col] = ' ';
            EXPECT_EQ(screen_text(19 + i), expect) << "row " << 19 + i;
        }
    }
}

TEST_F(Vt100Test, ScrollingRegionFollowsTheParameters) {
    struct Case {
        const char* bytes;
        int top, bottom;
    };
    const Case cases[] = {
        {"\x1b[5;10r", 4, 9}, {"\x1b[r", 0, 23},   {"\x1b[3r", 2, 23},
        {"\x1b[;7r", 0, 6},   {"\x1b[9;9r", 0, 6},  // a one-line region is refused
        {"\x1b[12;5r", 0, 6},                       // so is an upside-down one
    };
    window(0, 0, 23, 79);
    at(7, 7);
    for (const Case& c : cases) {
        rx().feed(c.bytes);
        EXPECT_EQ(state().region_top, c.top) << testing::PrintToString(c.bytes);
        EXPECT_EQ(state().region_bottom, c.bottom) << testing::PrintToString(c.bytes);
        EXPECT_EQ(cursor(), (Cursor{7, 7}));
    }
}

TEST_F(Vt100Test, IndexAndReverseIndexScrollTheRegionAtTheWindowEdge) {
    fill_rows(0, 24);
    at(24, 3);
    rx().feed(
        "\x1b"
        "D");
    EXPECT_EQ(screen_text(0, 0, 0), "B");
    EXPECT_EQ(screen_text(23, 0, 0), "Y");
    EXPECT_EQ(screen_text(24), std::string(80, ' '));
    EXPECT_EQ(cursor(), (Cursor{24, 3}));

    fill_rows(0, 24);
    rx().feed("\x1b[5;10r");
    at(0, 3);
    rx().feed("\x1bM");
    EXPECT_EQ(screen_text(3, 0, 0), "D");
    EXPECT_EQ(screen_text(4), std::string(80, ' '));
    EXPECT_EQ(screen_text(5, 0, 0), "E");
    EXPECT_EQ(screen_text(9, 0, 0), "I");
    EXPECT_EQ(screen_text(10, 0, 0), "K");

    at(5, 3);
    rx().feed(
        "\x1b"
        "D\x1bM\x1bM");
    EXPECT_EQ(cursor(), (Cursor{4, 3}));
    rx().feed(
        "\x1b"
        "DA");
    EXPECT_EQ(screen_text(5, 3, 3), "A") << "ESC D returns to the normal state";
}

TEST_F(Vt100Test, TheRegionNeverScrollsRowsOutsideTheWindow) {
    // The status line below a 24-row window stays when the host indexes at
    // the bottom with the initial region of rows 0 to 24.
    fill_rows(0, 24);
    window(0, 0, 23, 79);
    at(23, 0);
    rx().feed(
        "\x1b"
        "D");
    EXPECT_EQ(screen_text(22, 0, 0), "X");
    EXPECT_EQ(screen_text(23), std::string(80, ' '));
    EXPECT_EQ(screen_text(24, 0, 0), "Y");
}

TEST_F(Vt100Test, NextLineAndCursorSaveRestore) {
    at(24, 30);
    rx().feed(
        "\x1b"
        "E");
    EXPECT_EQ(cursor(), (Cursor{24, 0})) << "no scroll at the bottom row";
    at(10, 30);
    rx().feed(
        "\x1b"
        "E");
    EXPECT_EQ(cursor(), (Cursor{11, 0}));
    at(3, 4);
    rx().feed(
        "\x1b"
        "7\x1b[20;60H\x1b"
        "8");
    EXPECT_EQ(cursor(), (Cursor{3, 4}));
    EXPECT_EQ(testsupport::bios_cursor(), (Cursor{3, 4}));
}

TEST_F(Vt100Test, RenditionAndBackSpace) {
    state().attribute = 0x1F;
    state().current_attribute = 0x07;
    rx().feed("\x1b[4m");
    EXPECT_EQ(state().current_attribute, 0x0F) << "colour screens brighten for underline";
    rx().feed("\x1b[0m");
    EXPECT_EQ(state().current_attribute, 0x1F) << "0 is the configured attribute";
    rx().feed("\x1b[7;5m");
    EXPECT_EQ(state().current_attribute, 0xF9);
    rx().feed("\x1b[m\x1b[31;44m");
    EXPECT_EQ(state().current_attribute, 0x1F) << "no colours on a VT-100";

    paint(2, 0, "abcdef");
    at(2, 5);
    rx().feed("\b");
    EXPECT_EQ(cursor(), (Cursor{2, 4}));
    EXPECT_EQ(screen_text(2, 0, 5), "abcdef") << "BS does not erase";
    at(2, 0);
    rx().feed("\b");
    EXPECT_EQ(cursor(), (Cursor{2, 0}));
}

TEST_F(Vt100Test, EscapeInsideASequenceStartsAnew) {
    at(0, 0);
    rx().feed("\x1b[12;\x1b[3;4H");
    EXPECT_EQ(cursor(), (Cursor{2, 3}));
    rx().feed("\x1b[?1h");
    EXPECT_EQ(state().cursor_keys, 1);
    rx().feed("\x1b[?12l");
    EXPECT_EQ(state().cursor_keys, 0) << "only ?1 is looked at";
    rx().feed("\x1b[1h");
    EXPECT_EQ(state().cursor_keys, 0);
}

}  // namespace
