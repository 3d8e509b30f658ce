/*
 * Checks the steps that turn the PC's text screen into what a terminal can show. Bytes become
 * Unicode glyphs, attributes become styles and cursor scan lines become a shape; these are plain
 * conversions tried through tables. Snapshots of a booted machine are compared in sequence, which
 * decides between a full redraw, single cells and the cursor alone. The last group fits a PC
 * screen into a smaller terminal, where each fit may depend on the previous one, so the order of
 * those calls matters.
 */
#include "host/display.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <utility>

#include "host/cp437.h"
#include "host/screen_fit.h"
#include "support/machine_fixture.h"

namespace {

using host::CellStyle;
using host::CursorLook;

TEST(Cp437Test, LineDrawingShadesAndBlocks) {
    struct Case {
        uint8_t byte;
        char32_t glyph;
    } cases[] = {
        {0xC9, U'╔'}, {0xCD, U'═'}, {0xBB, U'╗'}, {0xBA, U'║'}, {0xC8, U'╚'}, {0xBC, U'╝'},
        {0xDA, U'┌'}, {0xC4, U'─'}, {0xBF, U'┐'}, {0xB3, U'│'}, {0xC0, U'└'}, {0xD9, U'┘'},
        {0xC3, U'├'}, {0xB4, U'┤'}, {0xC2, U'┬'}, {0xC1, U'┴'}, {0xC5, U'┼'}, {0xCE, U'╬'},
        {0xC6, U'╞'}, {0xB5, U'╡'}, {0xD1, U'╤'}, {0xD8, U'╪'}, {0xB0, U'░'}, {0xB1, U'▒'},
        {0xB2, U'▓'}, {0xDB, U'█'}, {0xDC, U'▄'}, {0xDD, U'▌'}, {0xDE, U'▐'}, {0xDF, U'▀'},
        {0xFE, U'■'}, {0x01, U'☺'}, {0x10, U'►'}, {0x7F, U'⌂'}, {0x82, U'é'}, {0xE1, U'ß'},
        {0x00, U' '}, {0x41, U'A'},
    };
    // The byte is printed as a number, since a uint8_t would otherwise go out as a raw character.
    for (const Case& c : cases) EXPECT_EQ(host::cp437_to_unicode(c.byte), c.glyph) << int(c.byte);
}

TEST(Cp437Test, EveryGlyphMapsBackToItsByte) {
    std::set<char32_t> seen;
    // Byte 0 is left out because it shows as a space, like 0x20, and one glyph can map back to
    // only one byte. The counter is an int because a uint8_t would wrap at 255 and never reach the
    // limit.
    for (int b = 1; b < 256; ++b) {
        char32_t g = host::cp437_to_unicode(uint8_t(b));
        EXPECT_TRUE(seen.insert(g).second) << "byte " << b << " repeats a glyph";
        EXPECT_EQ(host::unicode_to_cp437(g), uint8_t(b)) << b;
    }
    // The euro sign is not in code page 437, so there is no byte to give.
    EXPECT_FALSE(host::unicode_to_cp437(U'€'));
}

TEST(CellStyleTest, ColourAndMonochromeAttributes) {
    // Style fields run foreground, background, blink, underline, reverse, hidden. In colour the
    // high nibble is the background, and its top bit means blink if blinking is enabled: 0x9E is
    // then 14 on 1 blinking, otherwise 14 on 9. In monochrome most colours collapse to normal or
    // bright, with 0x01 underlined, 0x70 reversed and 0x00 hidden.
    struct Case {
        uint8_t attr;
        bool mono, blink_enabled;
        CellStyle style;
    } cases[] = {
        {0x07, false, true, {7, 0}},
        {0x1F, false, true, {15, 1}},
        {0x4E, false, true, {14, 4}},
        {0x9E, false, true, {14, 1, true}},
        {0x9E, false, false, {14, 9}},
        {0x07, true, true, {7, 0}},
        {0x0F, true, true, {15, 0}},
        {0x01, true, true, {7, 0, false, true}},
        {0x09, true, true, {15, 0, false, true}},
        {0x70, true, true, {7, 0, false, false, true}},
        {0x00, true, true, {7, 0, false, false, false, true}},
        {0x87, true, true, {7, 0, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.attr) << " mono " << c.mono);
        CellStyle s = host::cell_style(c.attr, c.mono, c.blink_enabled);
        EXPECT_EQ(s.fg, c.style.fg);
        EXPECT_EQ(s.bg, c.style.bg);
        EXPECT_EQ(s.blink, c.style.blink);
        EXPECT_EQ(s.underline, c.style.underline);
        EXPECT_EQ(s.reverse, c.style.reverse);
        EXPECT_EQ(s.hidden, c.style.hidden);
    }
}

TEST(CursorLookTest, ShapesFromTheScanLines) {
    struct Case {
        bool mono;
        uint8_t start, end;
        int row;
        CursorLook look;
    } cases[] = {
        {false, 0x06, 0x07, 0, CursorLook::Underline}, {false, 0x00, 0x07, 0, CursorLook::Block},
        {false, 0x04, 0x07, 0, CursorLook::Block},     {false, 0x20, 0x0F, 0, CursorLook::Hidden},
        {false, 0x07, 0x01, 0, CursorLook::Hidden},    {true, 0x0B, 0x0C, 0, CursorLook::Underline},
        {true, 0x00, 0x0D, 0, CursorLook::Block},      {false, 0x06, 0x07, 25, CursorLook::Hidden},
    };
    for (const Case& c : cases) {
        pc::VideoView v;
        v.mono = c.mono;
        v.cursor_start = c.start;
        v.cursor_end = c.end;
        v.cursor_row = c.row;
        EXPECT_EQ(host::cursor_look(v), c.look) << int(c.start) << "/" << int(c.end);
    }
}

class ScreenChangesTest : public testsupport::MachineTest {
  protected:
    void SetUp() override { boot(); }
    host::ScreenImage snap() { return host::ScreenImage::capture(m()); }
    // Calls the video BIOS as a program would, so the snapshots pick up changes made by the
    // machine itself. Registers that are not given are zero, which selects page 0.
    void int10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        pc::Regs r;
        r.ax = ax;
        r.bx = bx;
        r.cx = cx;
        r.dx = dx;
        m().cpu().int86(0x10, r);
    }
};

// Each snapshot is compared with the one just before it, so a step reports only its own change. A
// new step in the middle has to keep this chain.
TEST_F(ScreenChangesTest, OnlyWhatChangedIsRedrawn) {
    host::ScreenImage first = snap();
    EXPECT_EQ(first.cells.size(), 80u * 25);
    // With no earlier picture there is nothing to compare, so everything has to be drawn.
    EXPECT_TRUE(host::compare(nullptr, first).full);

    host::ScreenImage same = snap();
    EXPECT_TRUE(host::compare(&first, same).empty());

    // A cell takes two bytes, character first and attribute second. Cell 3 * 80 + 7 = 247 starts
    // at offset 494, and the word 0x1E41 puts an A there in attribute 0x1E.
    m().memory().poke16(0xB8000 + (3 * 80 + 7) * 2, 0x1E41);
    m().memory().poke8(0xB8000 + (24 * 80 + 79) * 2 + 1, 0x70);  // attribute only
    host::ScreenImage cells = snap();
    auto ch = host::compare(&same, cells);
    EXPECT_FALSE(ch.full);
    EXPECT_FALSE(ch.cursor);
    EXPECT_EQ(ch.cells, (std::vector<int>{3 * 80 + 7, 24 * 80 + 79}));

    // Function 2 moves the cursor to the row in DH and the column in DL, here row 5, column 16. No
    // cell is reported, so a moving cursor costs no redrawing of text.
    int10(0x0200, 0, 0, 0x0510);
    host::ScreenImage moved = snap();
    ch = host::compare(&cells, moved);
    EXPECT_TRUE(ch.cursor);
    EXPECT_TRUE(ch.cells.empty());

    // Function 1 sets the cursor's scan lines from CX. The start value 0x20 hides it, which counts
    // as a cursor change although its position is the same.
    int10(0x0100, 0, 0x2000);
    host::ScreenImage hidden = snap();
    EXPECT_TRUE(host::compare(&moved, hidden).cursor);

    // Loads the 8 by 8 font, which doubles the screen to 50 rows. The old and new pictures no
    // longer match cell for cell, so a full redraw is due.
    int10(0x1112);
    host::ScreenImage tall = snap();
    EXPECT_EQ(tall.cells.size(), 80u * 50);
    EXPECT_TRUE(host::compare(&hidden, tall).full);

    // Mode 7 is monochrome text with its memory at segment B000, so the size, the segment and the
    // meaning of the attributes all differ from the picture before.
    int10(0x0007);
    host::ScreenImage mono = snap();
    EXPECT_TRUE(host::compare(&tall, mono).full);
    EXPECT_EQ(mono.view.segment, 0xB000);
}

// The columns keep their default, and a start value of 0x20 hides the cursor as the BIOS does. The
// fit depends only on the geometry and the cursor, so no machine is needed.
pc::VideoView view_of(int rows, int row, int col, bool hidden = false) {
    pc::VideoView v;
    v.rows = rows;
    v.cursor_row = row;
    v.cursor_col = col;
    if (hidden) v.cursor_start = 0x20;
    return v;
}

using Place = std::optional<std::pair<int, int>>;

TEST(ScreenFitTest, ATerminalThatHoldsTheScreenShowsEveryCellInPlace) {
    for (auto [rows, cols] : {std::pair{25, 80}, {30, 100}}) {
        host::ScreenFit f = host::fit_screen(rows, cols, view_of(25, 24, 79), nullptr);
        EXPECT_TRUE(f.whole());
        EXPECT_EQ(f.notice(), "");
        EXPECT_EQ(f.place(24, 79), Place({24, 79}));
        EXPECT_EQ(f.place(0, 0), Place({0, 0}));
    }
}

TEST(ScreenFitTest, ASmallerTerminalKeepsTheStatusLineUnderANotice) {
    // The PC's last row is always kept, with the notice above it. In the first case 18 body rows,
    // the notice and the status line fill all 20. In the 60x30 case only the columns are short, so
    // all 24 body rows fit. With two terminal rows there is no body, and with one the notice goes
    // too, shown by row -1.
    struct Case {
        int term_rows, term_cols, pc_rows;
        int body_rows, notice_row, status_row, cols;
        const char* notice;
    } cases[] = {
        {20, 60, 25, 18, 18, 19, 60, " Window 60x20 < screen 80x25: rows 1-18,25, cols 1-60"},
        {25, 80, 50, 23, 23, 24, 80, " Window 80x25 < screen 80x50: rows 1-23,50, cols 1-80"},
        {25, 40, 25, 23, 23, 24, 40, " Window 40x25 < screen 80x25: rows 1-23,25, cols 1-40"},
        {30, 60, 25, 24, 24, 25, 60, " Window 60x30 < screen 80x25: rows 1-24,25, cols 1-60"},
        {2, 80, 25, 0, 0, 1, 80, " Window 80x2 < screen 80x25: rows 25, cols 1-80"},
        {1, 80, 25, 0, -1, 0, 80, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.term_cols << "x" << c.term_rows);
        host::ScreenFit f =
            host::fit_screen(c.term_rows, c.term_cols, view_of(c.pc_rows, 0, 0), nullptr);
        EXPECT_FALSE(f.whole());
        EXPECT_EQ(f.body_rows, c.body_rows);
        EXPECT_EQ(f.notice_row, c.notice_row);
        EXPECT_EQ(f.status_row, c.status_row);
        EXPECT_EQ(f.cols, c.cols);
        std::string notice = c.notice;
        // A notice fills the full terminal width, so it leaves no remains of an earlier line. The
        // empty one is not padded.
        if (!notice.empty()) notice.resize(size_t(c.term_cols), ' ');
        EXPECT_EQ(f.notice(), notice);
        EXPECT_EQ(f.place(c.pc_rows - 1, 0), Place({c.status_row, 0})) << "the status line";
        // This is the first PC row after the body. It is cut off and has no place, unless the
        // whole body fits; then it is the status line itself, as in the 60x30 case.
        EXPECT_EQ(f.place(c.body_rows, 0),
                  c.body_rows < c.pc_rows - 1 ? Place() : Place({c.status_row, 0}));
        EXPECT_EQ(f.place(0, c.cols), Place()) << "past the right edge";
        for (int r = 0; r < c.body_rows; ++r) EXPECT_EQ(f.place(r, 0), Place({r, 0}));
    }
}

TEST(ScreenFitTest, TheViewFollowsAShownCursorAndStaysWhileItIsInSight) {
    host::ScreenFit first = host::fit_screen(20, 60, view_of(25, 0, 0), nullptr);
    // The body shows 18 rows and 60 columns. To bring row 20 and column 70 into sight the view
    // moves just far enough: top is 20 - 17 = 3 and left is 70 - 59 = 11, which puts the cursor in
    // the bottom right corner of the body.
    host::ScreenFit moved = host::fit_screen(20, 60, view_of(25, 20, 70), &first);
    EXPECT_EQ(moved.top, 3);
    EXPECT_EQ(moved.left, 11);
    EXPECT_EQ(moved.place(20, 70), Place({17, 59}));
    EXPECT_EQ(moved.place(24, 11), Place({19, 0})) << "the status line moves with the columns";
    EXPECT_EQ(moved.notice().substr(0, 54),
              " Window 60x20 < screen 80x25: rows 4-21,25, cols 12-71");

    // The view shows rows 3 to 20 and columns 11 to 70, so this cursor is in sight and nothing
    // moves. Passing the earlier fit is what keeps the view still; without it each call would
    // begin at the top left.
    host::ScreenFit inside = host::fit_screen(20, 60, view_of(25, 10, 40), &moved);
    EXPECT_EQ(inside.top, 3);
    EXPECT_EQ(inside.left, 11);
    // Above and to the left of the view the move is again the smallest one, so the cursor ends up
    // in the top left corner.
    host::ScreenFit back = host::fit_screen(20, 60, view_of(25, 1, 2), &inside);
    EXPECT_EQ(back.top, 1);
    EXPECT_EQ(back.left, 2);

    host::ScreenFit status = host::fit_screen(20, 60, view_of(25, 24, 5), &inside);
    EXPECT_EQ(status.top, 3) << "a cursor on the status line moves no rows";
    host::ScreenFit hidden = host::fit_screen(20, 60, view_of(25, 20, 70, true), &first);
    EXPECT_EQ(hidden.top, 0) << "a hidden cursor is not followed";
    EXPECT_EQ(hidden.left, 0);
    // Row 10 would be in sight of the old view, so top would still be 3 if that view were carried
    // over. The change from 25 to 50 rows discards it.
    host::ScreenFit taller = host::fit_screen(20, 60, view_of(50, 10, 0), &moved);
    EXPECT_EQ(taller.top, 0) << "a new geometry starts afresh";
}

}  // namespace
