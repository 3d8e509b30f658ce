/*
 * Drives the text screen and reads the results back from the machine's video memory and BIOS data
 * area, so the expected values are the cells and cursor words the adapter would show. Colour
 * strings and the padding helpers are plain functions and need no machine. The other tests run on
 * the fixture, which boots one and resets the colours first. Some of them poke the video mode or
 * row count in the BIOS data area, and the next screen call has to follow the change.
 */
#include "runtime/screen.h"

#include <gtest/gtest.h>

#include "pc/bda.h"
#include "runtime/colour.h"
#include "runtime/runtime_fixture.h"

namespace {

using runtime::parse_colours;
using runtime::screen;

TEST(Colours, StringsGiveTheirAttributePairs) {
    // An attribute is background times 16 plus foreground, with + adding 8 and * adding 80h. So
    // w+/b is 1 * 16 + 7 + 8 = 1Fh. A plus after the background still brightens the foreground, as
    // n/w+ gives 78h. A pair left out falls back to 07h standard, 70h enhanced and a border of 0.
    struct Case {
        const char* spec;
        int standard, enhanced, border;
    } cases[] = {
        {"w+/b,w+/rb+,n", 0x1F, 0x5F, 0x00},
        {"gr+/b,gr+/rb+,n", 0x1E, 0x5E, 0x00},
        {"gr+/bg+,w+/b,n", 0x3E, 0x1F, 0x00},
        {"w+/b,w+/bg+,n", 0x1F, 0x3F, 0x00},
        {"w+/n,n/w+,n", 0x0F, 0x78, 0x00},
        {"n/w,w/n,n", 0x70, 0x07, 0x00},
        {"7/0", 0x07, 0x70, 0x00},
        {"W*/B", 0x97, 0x70, 0x00},
        {"i,u", 0x70, 0x01, 0x00},
        {"x/b", 0x11, 0x70, 0x00},
        {",r/gr", 0x07, 0x64, 0x00},
        {"n+/w,,b/b", 0x78, 0x70, 0x11},
    };
    for (const auto& c : cases) {
        auto set = parse_colours(c.spec);
        ASSERT_TRUE(set.has_value()) << c.spec;
        EXPECT_EQ(set->standard, c.standard) << c.spec;
        EXPECT_EQ(set->enhanced, c.enhanced) << c.spec;
        EXPECT_EQ(set->border, c.border) << c.spec;
    }
    // One bad part spoils the whole string: in the last one the valid first pair is not returned
    // either.
    for (const char* bad : {"q/b", "w/b/r", "16/0", "w+/b,zz"})
        EXPECT_FALSE(parse_colours(bad).has_value()) << bad;
}

class RuntimeScreenTest : public testsupport::RuntimeTest {};

TEST_F(RuntimeScreenTest, OutputGoesToTheVideoSegmentOfTheMode) {
    screen().put(1, 2, "AB", 0x1F);
    // A row takes 160 bytes, two for each of 80 cells. The low byte is the character and the high
    // byte the attribute, so A in 1Fh reads as 1F41h.
    EXPECT_EQ(m().memory().peek16(0xB8000 + 1 * 160 + 2 * 2), 0x1F41);
    // Mode 7 is the monochrome text mode, whose cells start at B0000h. The poke alone must
    // redirect the next put.
    m().memory().poke8(pc::bda::kVideoMode, 7);
    screen().put(0, 0, "C", 0x07);
    EXPECT_EQ(m().memory().peek16(0xB0000), 0x0743);
}

TEST_F(RuntimeScreenTest, OutputRunsOnAcrossRowsAndStopsAtTheLastCell) {
    // A marker in the first byte after the 25 rows, which a put that runs too far would overwrite.
    m().memory().poke8(0xB8000 + 25 * 160, 0xEE);
    screen().put(10, 75, "12345678", 0x07);
    EXPECT_EQ(text_at(10, 75, 5), "12345");
    EXPECT_EQ(text_at(11, 0, 3), "678");
    screen().put(24, 78, "xyz", 0x07);
    EXPECT_EQ(text_at(24, 78, 2), "xy");
    EXPECT_EQ(m().memory().peek8(0xB8000 + 25 * 160), 0xEE) << "nothing past the screen";
    // A start outside the screen drops the whole text. It is not clipped to the part that would
    // fit, nor moved to the next row.
    screen().put(-1, 0, "no", 0x07);
    screen().put(0, 80, "no", 0x07);
    EXPECT_EQ(text_at(0, 0, 2), "  ");
    // The BIOS byte holds the number of the last row, so 49 means 50 rows.
    m().memory().poke8(pc::bda::kVideoRows, 49);
    EXPECT_EQ(screen().rows(), 50);
    screen().put(49, 0, "z", 0x07);
    EXPECT_EQ(text_at(49, 0, 1), "z");
}

TEST_F(RuntimeScreenTest, SavedRectanglesComeBackExactly) {
    screen().fill(0, 0, 24, 79, '.', 0x07);
    screen().put(5, 10, "keep", 0x4E);
    auto image = screen().save(4, 8, 6, 20);
    // Both corners belong to the box, and its inside is blanked, so the saved image must cover the
    // same rectangle to undo it.
    screen().box(4, 8, 6, 20, runtime::kFrameDoubleSingle, 0x1F);
    EXPECT_EQ(text_at(4, 8, 3), "\xD5\xCD\xCD");
    EXPECT_EQ(text_at(4, 20, 1), "\xB8");
    EXPECT_EQ(text_at(5, 8, 3), "\xB3  ");
    EXPECT_EQ(text_at(5, 20, 1), "\xB3");
    EXPECT_EQ(text_at(6, 8, 2), "\xD4\xCD");
    EXPECT_EQ(text_at(6, 20, 1), "\xBE");
    EXPECT_EQ(attr_at(5, 12), 0x1F);
    EXPECT_EQ(text_at(7, 8, 1), ".") << "the box stays inside its corners";
    screen().restore(image);
    EXPECT_EQ(text_at(5, 10, 4), "keep");
    EXPECT_EQ(attr_at(5, 10), 0x4E);
    EXPECT_EQ(text_at(4, 8, 13), std::string(13, '.'));
}

TEST_F(RuntimeScreenTest, SayUsesTheColoursAndMovesTheCursor) {
    ASSERT_TRUE(screen().set_colour("w+/b,w+/rb+,n"));
    screen().say(3, 4, "Hello");
    EXPECT_EQ(attr_at(3, 4), 0x1F);
    EXPECT_EQ(screen().row(), 3);
    EXPECT_EQ(screen().col(), 9);
    // The BIOS keeps the row in the high byte and the column in the low one. Five characters from
    // column 4 leave the cursor at column 9.
    EXPECT_EQ(bios_cursor(), 0x0309);
    screen().say_enhanced(0, 0, "x");
    EXPECT_EQ(attr_at(0, 0), 0x5F);
    EXPECT_FALSE(screen().set_colour("bad/colour"));
    // A rejected string leaves the colours set before it in force.
    EXPECT_EQ(screen().colour_spec(), "w+/b,w+/rb+,n");
}

TEST_F(RuntimeScreenTest, CursorStylesSetTheScanLinesOfTheAdapter) {
    struct Case {
        int style;
        uint16_t colour, mono;
    } cases[] = {{runtime::kCursorNone, 0x2000, 0x2000},
                 {runtime::kCursorNormal, 0x0607, 0x0B0C},
                 {runtime::kCursorInsert, 0x0407, 0x070C},
                 {runtime::kCursorBlock, 0x0007, 0x000C},
                 {runtime::kCursorUpperHalf, 0x0003, 0x0006}};
    // set_cursor returns the style it replaces, so each round expects the style of the round
    // before.
    int before = screen().cursor();
    for (const auto& c : cases) {
        EXPECT_EQ(screen().set_cursor(c.style), before);
        // The high byte is the first scan line and the low byte the last, and 2000h hides the
        // cursor.
        EXPECT_EQ(m().memory().peek16(pc::bda::kCursorShape), c.colour) << c.style;
        before = c.style;
    }
    m().memory().poke8(pc::bda::kVideoMode, 7);
    for (const auto& c : cases) {
        screen().set_cursor(c.style);
        EXPECT_EQ(m().memory().peek16(pc::bda::kCursorShape), c.mono) << c.style;
    }
    screen().set_cursor(runtime::kCursorNormal);
}

TEST(TextLayout, PaddingAndCentring) {
    EXPECT_EQ(runtime::pad_right("abc", 5), "abc  ");
    EXPECT_EQ(runtime::pad_right("abcdef", 3), "abc");
    // Five blanks are left over: two go to the left and the odd one to the right.
    EXPECT_EQ(runtime::centre("ab", 7), "  ab   ");
    EXPECT_EQ(runtime::centre("toolong", 4), "tool");
}

}  // namespace
