/*
 * Checks the screen primitives both by name through api::call and by direct calls of the term
 * functions, against return values, video memory and the cursor the BIOS reports. Each test begins
 * in text mode 3 on a blank screen. Those that need another adapter boot again with start(), which
 * replaces the machine, so nothing read before it carries over.
 */
#include "term/screen.h"

#include <gtest/gtest.h>

#include "api/registry.h"
#include "pc/bda.h"
#include "term_fixture.h"

namespace {

using runtime::Value;
using testsupport::Cursor;
using testsupport::screen_text;

class ScreenPrimitivesTest : public testsupport::TermTest {
  protected:
    pc::MachineConfig with_adapter(pc::Adapter a) {
        pc::MachineConfig c = testsupport::stepped_config();
        c.adapter = a;
        return c;
    }
    // Start and end scan lines of the cursor as the BIOS reports them.
    std::pair<int, int> cursor_shape() {
        // Interrupt 10h with AH=03h returns the start line in CH and the end line in CL.
        pc::Regs r;
        r.set_ah(0x03);
        m().cpu().int86(0x10, r);
        return {r.ch(), r.cl()};
    }
};

TEST_F(ScreenPrimitivesTest, BuildAttributeDoesNotMask) {
    struct Case {
        int16_t fg, bg, attr;
    };
    // The result is fg + 16*bg with nothing cut off: 15 + 16 = 31, background 8 reaches the blink
    // bit (0x87), and 1 + 256 = 257 no longer fits a byte.
    for (Case c : {Case{15, 1, 31}, {14, 4, 78}, {7, 0, 7}, {7, 8, 0x87}, {1, 16, 257}}) {
        EXPECT_EQ(api::call("PXBLDATRIB", {Value::integer(c.fg), Value::integer(c.bg)}),
                  Value::integer(c.attr))
            << c.fg << "/" << c.bg;
    }
}

TEST_F(ScreenPrimitivesTest, SetVideoReportsTheModeAndSetsOnlyWhenAsked) {
    // 255 only asks for the mode. Any call reports the mode from before it, so setting 7 still
    // returns 3 and the next query gives 7.
    EXPECT_EQ(api::call("PXSETVIDEO", {Value::integer(255)}), Value::integer(3));
    EXPECT_EQ(m().memory().peek8(pc::bda::kVideoMode), 3);
    EXPECT_EQ(api::call("PXSETVIDEO", {Value::integer(7)}), Value::integer(3));
    EXPECT_EQ(api::call("PXSETVIDEO", {Value::integer(255)}), Value::integer(7));
}

TEST_F(ScreenPrimitivesTest, PutStringFillsConsecutiveCellsAndPlacesTheCursor) {
    // An empty string writes no cell but still moves the cursor.
    EXPECT_EQ(api::call("PXPUTSTR", {Value::integer(4), Value::integer(6), Value::string(""),
                                     Value::integer(0x1F)}),
              Value::integer(0));
    EXPECT_EQ(testsupport::bios_cursor(), (Cursor{4, 6}));

    // Columns 75 to 79 take five characters and the other three go on in row 11; the result counts
    // all eight.
    EXPECT_EQ(api::call("PXPUTSTR", {Value::integer(10), Value::integer(75),
                                     Value::string("ABCDEFGH"), Value::integer(0x1F)}),
              Value::integer(8));
    EXPECT_EQ(screen_text(10, 75, 79), "ABCDE");
    EXPECT_EQ(screen_text(11, 0, 2), "FGH");
    EXPECT_EQ(testsupport::screen_attr(11, 2), 0x1F);

    // Row 10, not 11: the cursor is left where the string starts.
    EXPECT_EQ(api::call("PXGETROW"), Value::integer(10));
    api::call("PXSCURPOS", {Value::integer(12), Value::integer(34)});
    EXPECT_EQ(api::call("PXGETROW"), Value::integer(12));
    EXPECT_EQ(api::call("PXGETCOL"), Value::integer(34));
}

TEST_F(ScreenPrimitivesTest, DirectWritesStopAtTheLastCellOfTheScreen) {
    // The first word after 25 rows of 160 bytes. Its marker would change if a write ran off the
    // end of the screen.
    uint32_t past = pc::FarPtr{0xB800, 25 * 160}.linear();
    m().memory().poke16(past, 0x5A5A);
    EXPECT_EQ(term::scr_put_string(24, 78, "xyz12", 0x07), 2);
    EXPECT_EQ(screen_text(24, 78, 79), "xy");
    EXPECT_EQ(m().memory().peek16(past), 0x5A5A);
    term::scr_put_cell(30, 0, 'q', 0x07);
    // Unchecked, row -1 and column 79 would land on the word just before video memory, which the
    // last check reads.
    term::scr_put_cell(-1, 79, 'q', 0x07);
    EXPECT_EQ(term::scr_put_string(-3, 0, "abc", 0x07), 0);
    EXPECT_EQ(m().memory().peek16(past), 0x5A5A);
    EXPECT_EQ(m().memory().peek16(pc::FarPtr{0xB800, 0}.linear() - 2), 0);
}

TEST_F(ScreenPrimitivesTest, ClearToColumnClearsFromTheCursorOnly) {
    term::scr_put_string(7, 0, "0123456789", 0x07);
    term::scr_set_cursor(7, 3);
    // The end column is included: columns 3 to 6 are blanked and the cursor stays at 3.
    term::scr_clear_to_col(0x4F, 6);
    EXPECT_EQ(screen_text(7, 0, 9), "012    789");
    EXPECT_EQ(testsupport::screen_attr(7, 3), 0x4F);
    EXPECT_EQ(testsupport::bios_cursor(), (Cursor{7, 3}));
}

TEST_F(ScreenPrimitivesTest, RelativeMovesHappenWholeOrNotAtAll) {
    struct Case {
        int16_t (*move)(int16_t);
        Cursor start;
        int16_t n;
        int16_t result;
        Cursor end;
    };
    // A move returns the row or column it ends on. Right 2 from column 78 would need column 80, so
    // it stays and returns 78.
    const Case cases[] = {
        {term::scr_cursor_right, {3, 78}, 2, 78, {3, 78}},
        {term::scr_cursor_right, {3, 78}, 1, 79, {3, 79}},
        {term::scr_cursor_left, {3, 2}, 3, 2, {3, 2}},
        {term::scr_cursor_left, {3, 2}, 2, 0, {3, 0}},
        {term::scr_cursor_up, {1, 5}, 2, 1, {1, 5}},
        {term::scr_cursor_up, {4, 5}, 4, 0, {0, 5}},
        {term::scr_cursor_down, {23, 5}, 2, 23, {23, 5}},
        {term::scr_cursor_down, {23, 5}, 1, 24, {24, 5}},
    };
    for (const Case& c : cases) {
        term::scr_set_cursor(int16_t(c.start.row), int16_t(c.start.col));
        EXPECT_EQ(c.move(c.n), c.result);
        EXPECT_EQ(testsupport::bios_cursor(), c.end);
    }
}

TEST_F(ScreenPrimitivesTest, AdapterKindAndLastRow) {
    struct Case {
        pc::Adapter adapter;
        int16_t kind;
        int16_t last_row;
        int16_t last_row_8x8;
    };
    // With 8-line characters, VGA's 400 scan lines give 50 rows and EGA's 350 give 43; CGA stays
    // at 25. The last row is one less.
    for (Case c : {Case{pc::Adapter::Vga, 2, 24, 49},
                   {pc::Adapter::Ega, 1, 24, 42},
                   {pc::Adapter::Cga, 0, 24, 24}}) {
        start(with_adapter(c.adapter));
        EXPECT_EQ(api::call("PXISEGAVGA"), Value::integer(c.kind));
        EXPECT_EQ(term::scr_last_row(), c.last_row);
        EXPECT_EQ(api::call("PXSETFONT", {Value::integer(0)}), Value::logical(true));
        EXPECT_EQ(term::scr_last_row(), c.last_row_8x8);
        api::call("PXSETFONT", {Value::integer(2)});
    }
}

TEST_F(ScreenPrimitivesTest, MonochromeWritesGoToB000AndUseItsCursorShape) {
    start(with_adapter(pc::Adapter::Mda));
    // Asserted, since the checks below mean nothing outside the monochrome mode.
    ASSERT_EQ(m().memory().peek8(pc::bda::kVideoMode), 7);
    EXPECT_EQ(term::scr_video_segment(), 0xB000);
    term::scr_put_cell(0, 1, 'M', 0x07);
    // A cell is two bytes with the character first, so column 1 starts at offset 2.
    EXPECT_EQ(m().memory().peek8(pc::FarPtr{0xB000, 2}.linear()), 'M');
    term::scr_cursor_visible(0);
    // Bit 5 of the start line (0x20) hides the cursor.
    EXPECT_EQ(cursor_shape(), (std::pair{0x20, 0x0F}));
    term::scr_cursor_visible(1);
    EXPECT_EQ(cursor_shape(), (std::pair{0x0B, 0x0C}));
}

TEST_F(ScreenPrimitivesTest, ColourCursorShape) {
    term::scr_cursor_visible(1);
    EXPECT_EQ(cursor_shape(), (std::pair{0x06, 0x07}));
}

}  // namespace
