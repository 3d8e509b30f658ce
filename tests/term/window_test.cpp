/*
 * Exercises the window layer beneath the emulators: single bytes shown as on a teletype, and the
 * operations that insert or delete characters and lines. Bytes go straight to term_display_byte,
 * so no sequence is parsed and an ESC simply shows nothing. Unlike the VT100 receiver, this layer
 * wraps as soon as the last column is written, and scrolls at once if that was the last row.
 * Nothing outside the window may change; the tests paint markers around it to prove that.
 */
#include "term/window.h"

#include <gtest/gtest.h>

#include "term_fixture.h"

namespace {

using testsupport::Cursor;
using testsupport::screen_attr;
using testsupport::screen_text;

class WindowTest : public testsupport::TermTest {
  protected:
    void show(std::string_view bytes) {
        // The cast keeps bytes from 0x80 up from turning negative where char is signed.
        for (char c : bytes) term::term_display_byte(uint8_t(c), state());
    }
};

TEST_F(WindowTest, TeletypeBytesMoveTheCursorAsTheyShould) {
    struct Case {
        const char* name;
        Cursor start;
        std::string bytes;
        Cursor end;
        std::string row_text;  // the start row from column 0 on
    };
    // Tabs go to the next multiple of 8, so 0 gives 8 and 8 gives 16, while 75 would give 80 and
    // stops at 79. BS differs from the emulators' own: it blanks the cell it lands on. The NUL
    // case passes its length of 5, since the string would otherwise be empty.
    const Case cases[] = {
        {"printable", {0, 0}, "AB", {0, 2}, "AB  "},
        {"CR to left column", {2, 0}, "abc\r", {2, 0}, "abc "},
        {"LF keeps the column", {3, 0}, "ab\n", {4, 2}, "ab  "},
        {"TAB to next multiple of 8", {4, 0}, "\t", {4, 8}, "    "},
        {"TAB from a tab stop", {4, 8}, "\t", {4, 16}, "    "},
        {"TAB past right column stops there", {4, 75}, "\t", {4, 79}, "    "},
        {"BS erases the cell it moves to", {5, 0}, "ab\b", {5, 1}, "a   "},
        {"BS at left column blanks in place", {6, 0}, "\b", {6, 0}, "    "},
        {"wrap at right column", {7, 79}, "xy", {8, 1}, "    "},
        {"NUL SO ESC VT show nothing",
         {9, 3},
         std::string("\0\x0e\x1b\x0b\x01", 5),
         {9, 3},
         "    "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives the BS case on row 6 something to erase; without the X its blank row would prove
        // nothing.
        paint(6, 0, "X");
        at(c.start.row, c.start.col);
        show(c.bytes);
        EXPECT_EQ(cursor(), c.end);
        EXPECT_EQ(testsupport::bios_cursor(), c.end);
        EXPECT_EQ(screen_text(c.start.row, 0, 3), c.row_text);
    }
    // The loop compares only columns 0 to 3 of the start row, so the two wrapped characters are
    // checked here.
    EXPECT_EQ(screen_text(7, 79, 79), "x");
    EXPECT_EQ(screen_text(8, 0, 0), "y");
}

TEST_F(WindowTest, LastCellOfTheBottomRowScrollsTheWindow) {
    paint(0, 0, "top line");
    at(24, 79);
    show("Z");
    // Z was written on row 24 and is already on row 23, because filling the last cell scrolls
    // without waiting for another character. The line feed after it, again on the last row, moves
    // Z up once more.
    EXPECT_EQ(screen_text(23, 79, 79), "Z");
    EXPECT_EQ(screen_text(24), std::string(80, ' '));
    EXPECT_EQ(screen_text(0, 0, 7), "        ");
    EXPECT_EQ(cursor(), (Cursor{24, 0}));
    show("\n");
    EXPECT_EQ(screen_text(22, 79, 79), "Z");
    EXPECT_EQ(cursor(), (Cursor{24, 0}));
}

TEST_F(WindowTest, ScrollingAndClearingStayInsideASmallWindow) {
    paint(4, 0, std::string(80, '#'));
    paint(5, 0, std::string(80, '#'));
    paint(5, 10, "first");
    // Five columns by three rows hold 15 cells, so the 15th letter, o, fills the window and
    // triggers the scroll, and p is written after it.
    window(5, 10, 7, 14);
    at(5, 10);
    state().current_attribute = 0x1E;
    show("abcdefghijklmnop");
    // Three rows of five, then the window scrolls once and 'p' starts the last row.
    EXPECT_EQ(screen_text(5, 10, 14), "fghij");
    EXPECT_EQ(screen_text(6, 10, 14), "klmno");
    EXPECT_EQ(screen_text(7, 10, 14), "p    ");
    EXPECT_EQ(screen_attr(7, 12), 0x1E) << "the scroll fills with the current attribute";
    EXPECT_EQ(screen_text(5, 0, 9), std::string(10, '#'));
    EXPECT_EQ(screen_text(5, 15, 79), std::string(65, '#'));
    EXPECT_EQ(screen_text(4), std::string(80, '#'));
    // A form feed clears only the window and homes to its corner, (5, 10).
    show("\f");
    EXPECT_EQ(screen_text(5, 10, 14), "     ");
    EXPECT_EQ(screen_text(5, 9, 9), "#");
    EXPECT_EQ(cursor(), (Cursor{5, 10}));
}

TEST_F(WindowTest, CurrentAttributeIsTakenFromTheConfiguredOneOnFirstUse) {
    state().attribute = 0x1F;
    // -1 marks a current attribute not yet chosen; the first byte shown replaces it with the
    // configured one.
    ASSERT_EQ(state().current_attribute, -1);
    at(0, 0);
    show("a");
    EXPECT_EQ(state().current_attribute, 0x1F);
    EXPECT_EQ(screen_attr(0, 0), 0x1F);
}

TEST_F(WindowTest, ACursorOrWindowOffTheScreenIsBroughtBack) {
    // Everything here lies beyond the 25 by 80 screen. Showing a byte first pulls the window in to
    // row 24 and column 79 and the cursor with it, so the Q lands on the last cell.
    window(0, 0, 60, 200);
    state().row = 40;
    state().col = 150;
    show("Q");
    EXPECT_EQ(state().bottom, 24);
    EXPECT_EQ(state().right, 79);
    EXPECT_EQ(screen_text(24, 79, 79), " ") << "written at (24,79) then scrolled";
    EXPECT_EQ(screen_text(23, 79, 79), "Q");
}

TEST_F(WindowTest, CharacterEditingMovesCellsWithinTheRowSpan) {
    struct Case {
        const char* name;
        // Both operations have the same signature, so one table can drive them through a pointer.
        void (*op)(term::TermState&, int16_t);
        int col;
        int16_t n;
        std::string expect;  // columns 0-11 of row 3; window columns 2-9
    };
    // Inserting 2 at column 4 moves cdef right and pushes gh out at column 9; deleting 2 drops cd
    // and fills from the right edge. A count past the edge blanks the rest of the span, and zero
    // or negative counts leave it alone. The ## on both sides lies outside the window.
    const Case cases[] = {
        {"insert 2", term::term_insert_chars, 4, 2, "##ab  cdef##"},
        {"insert past the edge", term::term_insert_chars, 4, 50, "##ab      ##"},
        {"delete 2", term::term_delete_chars, 4, 2, "##abefgh  ##"},
        {"delete past the edge", term::term_delete_chars, 4, 50, "##ab      ##"},
        {"delete 0 does nothing", term::term_delete_chars, 4, 0, "##abcdefgh##"},
        {"insert -3 does nothing", term::term_insert_chars, 4, -3, "##abcdefgh##"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window(0, 2, 24, 9);
        state().attribute = 0x4F;
        state().current_attribute = 0x07;
        paint(3, 0, "##abcdefgh##");
        at(3, c.col);
        c.op(state(), c.n);
        EXPECT_EQ(screen_text(3, 0, int(c.expect.size()) - 1), c.expect);
        EXPECT_EQ(cursor(), (Cursor{3, c.col}));
        EXPECT_EQ(testsupport::bios_cursor(), (Cursor{3, c.col}));
    }
    // Blanks carry the configured attribute.
    window(0, 2, 24, 9);
    paint(3, 0, "##abcdefgh##");
    at(3, 4);
    // Column 4 is the new blank with 0x4F, and column 5 holds the shifted c, still with 0x07.
    term::term_insert_chars(state(), 1);
    EXPECT_EQ(screen_attr(3, 4), 0x4F);
    EXPECT_EQ(screen_attr(3, 5), 0x07);
}

TEST_F(WindowTest, LineEditingScrollsFromTheCursorRowToTheWindowBottom) {
    auto fill = [&] {
        // Each row is filled with its own digit across 12 columns, wider than the window's columns
        // 2 to 9, so the edges reveal any change outside it.
        for (int r = 0; r < 8; ++r) paint(r, 0, std::string(12, char('0' + r)));
    };
    window(1, 2, 6, 9);
    state().attribute = 0x2A;
    fill();
    at(3, 5);
    // Rows 5 and 6 move up to 3 and 4 and leave two blank rows at the bottom. The whole window
    // width moves, although the cursor is on column 5.
    term::term_delete_lines(state(), 2);
    EXPECT_EQ(screen_text(2, 0, 11), "222222222222");
    EXPECT_EQ(screen_text(3, 0, 11), "335555555533");
    EXPECT_EQ(screen_text(4, 0, 11), "446666666644");
    EXPECT_EQ(screen_text(5, 0, 11), "55        55");
    EXPECT_EQ(screen_text(6, 0, 11), "66        66");
    EXPECT_EQ(screen_text(7, 0, 11), "777777777777");
    EXPECT_EQ(screen_attr(6, 2), 0x2A);

    fill();
    at(5, 5);
    // Only rows 5 and 6 are left below the cursor's top edge, so a count of 9 blanks these two and
    // goes no further.
    term::term_insert_lines(state(), 9);
    EXPECT_EQ(screen_text(4, 0, 11), "444444444444");
    EXPECT_EQ(screen_text(5, 0, 11), "55        55");
    EXPECT_EQ(screen_text(6, 0, 11), "66        66");
    EXPECT_EQ(screen_text(7, 0, 11), "777777777777");
}

}  // namespace
