/*
 * Feeds byte strings to the ANSI receiver and compares the cursor, the current attribute and the
 * cells of the screen with what they should become. The parameter parser is tested by direct
 * calls, without a machine. The other tests set window, cursor and attribute through the fixture
 * before feeding. Cases of one table share a machine, so each sets the state it starts from.
 */
#include "term/ansi.h"

#include <gtest/gtest.h>

#include "term/params.h"
#include "term_fixture.h"

namespace {

using testsupport::Cursor;
using testsupport::Emulator;
using testsupport::Receiver;
using testsupport::screen_attr;
using testsupport::screen_text;

using AnsiTest = testsupport::ReceiverTest<Emulator::Ansi>;

TEST(AnsiParams, NextParamReadsFieldsInTurn) {
    struct Case {
        const char* text;
        std::vector<int16_t> values;
    };
    // A missing field reads as 0, a number ends at the first character that does not belong to it,
    // and values are held to the int16_t range: 99999 becomes 32767. A trailing semicolon adds no
    // field.
    const Case cases[] = {
        {"", {}},
        {"5", {5}},
        {"10;20", {10, 20}},
        {";7", {0, 7}},
        {" +3;-4", {3, -4}},
        {"1;", {1}},
        {"?25", {0}},
        {"99999;-99999", {32767, -32768}},
        {"12x;3", {12, 3}},
    };
    for (const Case& c : cases) {
        std::vector<int16_t> got;
        const char* p = c.text;
        // A value that no case expects, so a call that stores nothing can be told from one that
        // stores 0.
        int16_t v = -100;
        if (*p == '\0') {
            EXPECT_EQ(term::ansi_next_param(p, &v), nullptr);
            EXPECT_EQ(v, -100) << "nothing stored";
            EXPECT_EQ(term::ansi_next_param(nullptr, &v), nullptr);
        }
        while (p && *p) {
            p = term::ansi_next_param(p, &v);
            got.push_back(v);
        }
        EXPECT_EQ(got, c.values) << c.text;
    }
}

TEST_F(AnsiTest, CursorSequencesStayInTheWindow) {
    struct Case {
        const char* name;
        Cursor start;
        const char* bytes;
        Cursor end;
    };
    // Positions count from 1 at the window's corner, here (2,5): 10;20 gives row 2+9 = 11 and
    // column 5+19 = 24. For moves, a missing count is 1 but an explicit 0 stays 0.
    const Case cases[] = {
        {"position", {0, 0}, "\x1b[10;20H", {11, 24}},
        {"position f", {0, 0}, "\x1b[3;4f", {4, 8}},
        {"home", {7, 7}, "\x1b[H", {2, 5}},
        {"zeros count as one", {7, 7}, "\x1b[0;0H", {2, 5}},
        {"row only", {7, 7}, "\x1b[4H", {5, 5}},
        {"beyond the window", {7, 7}, "\x1b[999;999H", {20, 70}},
        {"negative position", {7, 7}, "\x1b[-4;-9H", {2, 5}},
        {"up clamps at top", {4, 9}, "\x1b[5A", {2, 9}},
        {"up", {9, 9}, "\x1b[5A", {4, 9}},
        {"up 0 moves nothing", {9, 9}, "\x1b[0A", {9, 9}},
        {"up default 1", {9, 9}, "\x1b[A", {8, 9}},
        {"negative up moves nothing", {9, 9}, "\x1b[-5A", {9, 9}},
        {"down clamps", {18, 9}, "\x1b[9B", {20, 9}},
        {"right", {9, 9}, "\x1b[3C", {9, 12}},
        {"right clamps", {9, 60}, "\x1b[32767C", {9, 70}},
        {"left clamps", {9, 9}, "\x1b[9D", {9, 5}},
        {"save, move, restore", {6, 8}, "\x1b[s\x1b[12;30H\x1b[u", {6, 8}},
        {"report request does nothing", {6, 8}, "\x1b[6n", {6, 8}},
    };
    at(0, 0);
    rx().feed("\x1b[10;20H");
    EXPECT_EQ(cursor(), (Cursor{9, 19})) << "window at the origin";
    window(2, 5, 20, 70);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        at(c.start.row, c.start.col);
        rx().feed(c.bytes);
        EXPECT_EQ(cursor(), c.end);
        // The terminal state and the BIOS each hold a cursor, and the two must agree after every
        // sequence.
        EXPECT_EQ(testsupport::bios_cursor(), c.end);
    }
}

TEST_F(AnsiTest, GraphicRenditionChangesTheCurrentAttribute) {
    struct Case {
        uint8_t before;
        const char* bytes;
        uint8_t after;
    };
    // Colours change three bits and leave bright (0x08) and blink (0x80) alone: 1;33;44 on 0x07
    // gives 0x1E, and 7 then swaps colours 6 and 1 while bright stays, giving 0x69.
    const Case cases[] = {
        {0x07, "\x1b[1;33;44m", 0x1E}, {0x1E, "\x1b[7m", 0x69},  {0x69, "\x1b[m", 0x07},
        {0x1F, "\x1b[31m", 0x1C},      {0x9F, "\x1b[42m", 0xAF}, {0x07, "\x1b[5m", 0x87},
        {0x4F, "\x1b[0m", 0x07},       {0x4F, "\x1b[8m", 0x00},  {0x4F, "\x1b[4;38;99m", 0x4F},
    };
    // Differs from 0x07, so the cases show that a reset goes to 0x07 and not to this attribute.
    state().attribute = 0x1F;
    for (const Case& c : cases) {
        state().current_attribute = c.before;
        rx().feed(c.bytes);
        EXPECT_EQ(state().current_attribute, c.after) << testing::PrintToString(c.bytes);
    }
    at(0, 0);
    rx().feed("\x1b[0;1;32mok");
    EXPECT_EQ(screen_attr(0, 0), 0x0A);
}

TEST_F(AnsiTest, EraseSequences) {
    // Painted over all 80 columns, wider than the window, so an erase that runs past its edges
    // shows.
    paint(2, 0, std::string(80, '#'));
    paint(3, 0, std::string(80, '#'));
    window(2, 5, 20, 70);
    state().current_attribute = 0x17;
    at(3, 40);
    rx().feed("\x1b[K");
    EXPECT_EQ(screen_text(3, 0, 39), std::string(40, '#'));
    // From the cursor to the window's right edge inclusive: 70-40+1 = 31 cells.
    EXPECT_EQ(screen_text(3, 40, 70), std::string(31, ' '));
    EXPECT_EQ(screen_text(3, 71, 79), std::string(9, '#'));
    EXPECT_EQ(screen_attr(3, 40), 0x17);
    EXPECT_EQ(cursor(), (Cursor{3, 40}));
    // All three forms clear alike: even a plain J blanks row 2, though that lies above the cursor
    // at (9,9), and the cursor goes to the window's corner.
    for (const char* clear : {"\x1b[2J", "\x1b[J", "\x1b[1J"}) {
        paint(2, 0, std::string(80, '#'));
        at(9, 9);
        rx().feed(clear);
        EXPECT_EQ(screen_text(2, 5, 70), std::string(66, ' '));
        EXPECT_EQ(screen_text(2, 0, 4), "#####");
        EXPECT_EQ(cursor(), (Cursor{2, 5}));
    }
}

TEST_F(AnsiTest, EditingSequencesUseTheCount) {
    paint(5, 0, "abcdefgh");
    at(5, 2);
    rx().feed("\x1b[3@");
    EXPECT_EQ(screen_text(5, 0, 10), "ab   cdefgh");
    // The insert left the cursor at column 2, so the delete takes two of the three new blanks.
    rx().feed("\x1b[2P");
    EXPECT_EQ(screen_text(5, 0, 10), "ab cdefgh  ");
    paint(6, 0, "six");
    paint(7, 0, "seven");
    at(6, 0);
    rx().feed("\x1b[M");
    EXPECT_EQ(screen_text(6, 0, 4), "seven");
    rx().feed("\x1b[2L");
    EXPECT_EQ(screen_text(8, 0, 4), "seven");
    EXPECT_EQ(screen_text(6, 0, 4), "     ");
}

TEST_F(AnsiTest, MalformedInputIsConsumedQuietly) {
    at(0, 0);
    rx().feed("\x1bxA");
    EXPECT_EQ(screen_text(0, 0, 2), "A  ") << "the byte after a lone ESC is dropped";
    at(1, 40);
    // An overlong sequence keeps its first 49 bytes and still ends.
    rx().feed("\x1b[" + std::string(200, '1') + "Dok");
    // The huge count stops at column 0, so "ok" lands there and not at column 40.
    EXPECT_EQ(screen_text(1, 0, 2), "ok ");
    at(2, 7);
    // The literal is split because a hex escape takes in every hex digit after it, and 5 is one.
    // Row 12 is index 11; the second field does not start with a number, so the column is the
    // first.
    rx().feed(
        "\x1b[12;\x1b"
        "5H");
    EXPECT_EQ(cursor(), (Cursor{11, 0})) << "ESC inside a sequence is part of its text";
}

}  // namespace
