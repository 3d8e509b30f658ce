/*
 * Feeds byte strings to the VT100 receiver and compares the screen cells, the cursor and the
 * terminal state with what each sequence should leave. Parameters count from 1 while rows and
 * columns here count from 0, so a sequence for row 5 is checked at row 4. Two areas interact
 * throughout: the window, which bounds output, and the scrolling region inside it, which decides
 * what moves when the cursor reaches a margin. Parser state and a pending wrap at the last column
 * carry over from one feed to the next, so the order of feeds matters.
 */
#include "term/vt100.h"

#include <gtest/gtest.h>

#include <string_view>

#include "term_fixture.h"

namespace {

using testsupport::Cursor;
using testsupport::Emulator;
using testsupport::Receiver;
using testsupport::screen_attr;
using testsupport::screen_text;

class Vt100Test : public testsupport::ReceiverTest<Emulator::Vt100> {
  protected:
    // Row r gets 80 copies of the letter 'A' + r, with both ends included, so row 0 is A and row
    // 24 is Y. A single cell then tells which row's content ended up there after a scroll.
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
        // Both ends are blanked, the cursor's own cell included: with the cursor on column 10, ESC
        // [ 1 K clears columns 0 to 10 and ESC [ K clears 10 to 79.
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
    // Row 21 is the window's last row, so rows 19 to 21 show the row above the cursor, its own row
    // and all that lies below it.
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
    // The order matters for the last two cases: a refused region leaves the previous one in force,
    // so both still see rows 0 to 6 from the case before them. A missing first parameter means the
    // window's top, and a missing second one its bottom row, 23.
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
        // Setting a region does not home the cursor while origin mode is off.
        EXPECT_EQ(cursor(), (Cursor{7, 7}));
    }
}

TEST_F(Vt100Test, IndexAndReverseIndexScrollTheRegionAtTheWindowEdge) {
    fill_rows(0, 24);
    at(24, 3);
    // The literal is split because D is a hex digit: written in one piece, \x1bD would be read as
    // a single oversized escape.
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

    // Starting at row 5, one index and two reverse indexes pass rows 6 and 5 and stop at 4, the
    // region's top, without needing a scroll.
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
    // X was on row 23 and has moved up one row, while Y on row 24 stays in place.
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
    // The address between save and restore moves to (19, 59), so ending at (3, 4) proves that the
    // restore worked.
    at(3, 4);
    rx().feed(
        "\x1b"
        "7\x1b[20;60H\x1b"
        "8");
    EXPECT_EQ(cursor(), (Cursor{3, 4}));
    EXPECT_EQ(testsupport::bios_cursor(), (Cursor{3, 4}));
}

TEST_F(Vt100Test, RenditionAndBackSpace) {
    // The two attributes differ on purpose: underline adds the bright bit to the current one, 0x07
    // to 0x0F, while a reset goes back to the configured 0x1F.
    state().attribute = 0x1F;
    state().current_attribute = 0x07;
    rx().feed("\x1b[4m");
    EXPECT_EQ(state().current_attribute, 0x0F) << "colour screens brighten for underline";
    rx().feed("\x1b[0m");
    EXPECT_EQ(state().current_attribute, 0x1F) << "0 is the configured attribute";
    // From 0x1F, swapping the two three-bit colours and keeping the bright bit gives 0x79, and the
    // blink bit 0x80 makes it 0xF9.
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
    // The second ESC drops the unfinished 12; so that only 3;4 counts, which is row 2, column 3
    // from zero. Had the 12 been kept, the cursor would land elsewhere.
    rx().feed("\x1b[12;\x1b[3;4H");
    EXPECT_EQ(cursor(), (Cursor{2, 3}));
    rx().feed("\x1b[?1h");
    EXPECT_EQ(state().cursor_keys, 1);
    rx().feed("\x1b[?12l");
    EXPECT_EQ(state().cursor_keys, 0) << "only ?1 is looked at";
    // Without the question mark the same number is another mode, so cursor_keys stays at the 0
    // left by the step before.
    rx().feed("\x1b[1h");
    EXPECT_EQ(state().cursor_keys, 0);
}

TEST_F(Vt100Test, TheLastColumnHoldsTheCursorUntilTheNextCharacter) {
    struct Case {
        const char* name;
        // A string_view with an explicit length is needed because one case holds a NUL byte, where
        // a plain C string would end.
        std::string_view bytes;  // sent with the cursor on row 5, column 78
        Cursor end;
        // Where the c at the end of `bytes` landed.
        Cursor last;
    };
    // A character written to column 79 leaves the cursor there with a wrap pending. In abc the a
    // lands on 78 and the b on 79, and only the c wraps, to (6, 0). Padding and rendition changes
    // keep the wrap pending, while anything that moves the cursor cancels it, so the c then lands
    // wherever that move led.
    const Case cases[] = {
        {"stays on the last column", "ac", {5, 79}, {5, 79}},
        {"the next character wraps first", "abc", {6, 1}, {6, 0}},
        {"padding keeps the wrap",
         std::string_view("ab\0\x0f\x07"
                          "c",
                          6),
         {6, 1},
         {6, 0}},
        {"rendition keeps the wrap", "ab\x1b[1mc", {6, 1}, {6, 0}},
        {"CR ends it", "ab\rc", {5, 1}, {5, 0}},
        {"LF ends it", "ab\nc", {6, 79}, {6, 79}},
        {"a cursor move ends it", "ab\x1b[Dc", {5, 79}, {5, 78}},
        {"BS ends it", "ab\bc", {5, 79}, {5, 78}},
        {"an address ends it", "ab\x1b[6;80Hc", {5, 79}, {5, 79}},
        {"autowrap off overwrites", "\x1b[?7labc\x1b[?7h", {5, 79}, {5, 79}},
    };
    window(0, 0, 23, 79);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fill_rows(0, 23);
        // Resets what the previous case left behind: its bold rendition, and a wrap still pending
        // at column 79, which an address cancels.
        rx().feed("\x1b[m\x1b[H");
        at(5, 78);
        rx().feed(c.bytes);
        EXPECT_EQ(cursor(), c.end);
        EXPECT_EQ(testsupport::bios_cursor(), c.end);
        EXPECT_EQ(screen_text(c.last.row, c.last.col, c.last.col), "c");
        EXPECT_EQ(screen_text(0, 0, 0), "A") << "nothing scrolled";
    }
}

TEST_F(Vt100Test, TheBottomRightCellDoesNotScroll) {
    // What every full-screen program does last when it draws a frame.
    fill_rows(0, 24);
    window(0, 0, 23, 79);
    at(23, 79);
    rx().feed("*");
    EXPECT_EQ(screen_text(0, 0, 0), "A");
    EXPECT_EQ(screen_text(23, 79, 79), "*");
    EXPECT_EQ(cursor(), (Cursor{23, 79}));
    // The wrap left pending by the star is carried out now: rows 0 to 23 move up by one and the
    // plus opens the new last row.
    rx().feed("+");
    EXPECT_EQ(screen_text(0, 0, 0), "B") << "the next character scrolls";
    EXPECT_EQ(screen_text(23), "+" + std::string(79, ' '));
}

TEST_F(Vt100Test, LineFeedsScrollTheRegionAtItsMargins) {
    struct Case {
        const char* name;
        const char* bytes;
        Cursor from, end;
        // First letter of rows 3, 4, 9, 10 and 23 afterwards.
        const char* rows;
    };
    // The region is rows 4 to 9 of a window of rows 0 to 23; fill_rows
    // gives row r the letter A + r.
    const Case cases[] = {
        {"LF at the bottom margin", "\n", {9, 7}, {9, 7}, "DF KX"},
        {"IND at the bottom margin",
         "\x1b"
         "D",
         {9, 7},
         {9, 7},
         "DF KX"},
        {"VT at the bottom margin", "\v", {9, 7}, {9, 7}, "DF KX"},
        {"wrap at the bottom margin", "abc", {9, 78}, {9, 1}, "DFcKX"},
        {"RI at the top margin", "\x1bM", {4, 7}, {4, 7}, "D IKX"},
        {"LF inside the region", "\n", {6, 7}, {7, 7}, "DEJKX"},
        {"LF below the region", "\n", {15, 7}, {16, 7}, "DEJKX"},
        {"LF on the window's last row", "\n", {23, 7}, {23, 7}, "EFKL "},
    };
    window(0, 0, 23, 79);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fill_rows(0, 23);
        // Set again for each case, after the fill and before the cursor is placed.
        rx().feed("\x1b[5;10r");
        at(c.from.row, c.from.col);
        rx().feed(c.bytes);
        EXPECT_EQ(cursor(), c.end);
        std::string firsts;
        for (int row : {3, 4, 9, 10, 23}) firsts += screen_text(row, 0, 0);
        EXPECT_EQ(firsts, c.rows) << "blank rows show as spaces";
    }
}

TEST_F(Vt100Test, ControlBytesInsideSequencesActAtOnce) {
    // vttest's lines: each letter lands two columns after the last.
    const char* lines[] = {
        "A\x1b[2\bCB\x1b[2\bCC",
        "A \x1b[\r2CB\x1b[\r4CC",
        "A \x1b[1\vAB \x1b[1\vAC",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(testing::PrintToString(line));
        rx().feed("\x1b[2J");
        at(3, 0);
        rx().feed(line);
        EXPECT_EQ(screen_text(3, 0, 4), "A B C");
    }
}

TEST_F(Vt100Test, IntermediatesWaitForTheirFinalByte) {
    at(2, 0);
    // The byte after each parenthesis belongs to the sequence and must not be printed, so only the
    // final x reaches the screen.
    rx().feed("\x1b(B\x1b)0\x1b(0x");
    EXPECT_EQ(screen_text(2, 0, 1), "x ") << "character sets show nothing";

    window(1, 2, 20, 70);
    // ESC # 8 fills columns 2 to 70, which is 69 cells per row, ignores the region just set,
    // resets it to the window's rows 1 to 20 and homes the cursor.
    rx().feed("\x1b[3;8r\x1b#8");
    EXPECT_EQ(screen_text(1, 2, 70), std::string(69, 'E'));
    EXPECT_EQ(screen_text(20, 2, 70), std::string(69, 'E'));
    EXPECT_EQ(screen_text(21, 2, 2), " ") << "only the window";
    EXPECT_EQ(screen_text(1, 1, 1), " ");
    EXPECT_EQ(cursor(), (Cursor{1, 2}));
    EXPECT_EQ(state().region_top, 1);
    EXPECT_EQ(state().region_bottom, 20);
}

TEST_F(Vt100Test, OriginModeAddressesTheRegion) {
    window(0, 0, 23, 79);
    rx().feed("\x1b[3;21r");
    at(10, 10);
    rx().feed("\x1b[?6h");
    EXPECT_EQ(cursor(), (Cursor{2, 0})) << "setting it homes to the region";
    struct Case {
        const char* bytes;
        Cursor end;
    };
    const Case cases[] = {
        {"\x1b[19;1H", {20, 0}}, {"\x1b[40;90H", {20, 79}}, {"\x1b[H", {2, 0}},
        {"\x1b[30B", {20, 0}},   {"\x1b[30A", {2, 0}},      {"\x1b[5;5f", {6, 4}},
    };
    for (const Case& c : cases) {
        rx().feed(c.bytes);
        EXPECT_EQ(cursor(), c.end) << testing::PrintToString(c.bytes);
    }
    rx().feed("\x1b[?6l");
    EXPECT_EQ(cursor(), (Cursor{0, 0}));
    rx().feed("\x1b[19;1H");
    EXPECT_EQ(cursor(), (Cursor{18, 0}));
}

TEST_F(Vt100Test, ZeroCountsMoveOnePlaceAndTheColumnModeClears) {
    at(5, 5);
    // A count of 0 is taken as 1, for all four directions.
    rx().feed("\x1b[0C\x1b[0B");
    EXPECT_EQ(cursor(), (Cursor{6, 6}));
    rx().feed("\x1b[0D\x1b[0A");
    EXPECT_EQ(cursor(), (Cursor{5, 5}));

    fill_rows(0, 24);
    // The 80/132 column switch counts here for its side effects: it clears the rows outside the
    // region too and drops the region set just before.
    rx().feed("\x1b[5;10r\x1b[?3h");
    EXPECT_EQ(screen_text(0), std::string(80, ' '));
    EXPECT_EQ(screen_text(24), std::string(80, ' '));
    EXPECT_EQ(cursor(), (Cursor{0, 0}));
    EXPECT_EQ(state().region_bottom, 24) << "the region is reset";
}

}  // namespace
