#include "host/display.h"

#include <gtest/gtest.h>

#include <set>

#include "host/cp437.h"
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
    for (const Case& c : cases) EXPECT_EQ(host::cp437_to_unicode(c.byte), c.glyph) << int(c.byte);
}

TEST(Cp437Test, EveryGlyphMapsBackToItsByte) {
    std::set<char32_t> seen;
    for (int b = 1; b < 256; ++b) {
        char32_t g = host::cp437_to_unicode(uint8_t(b));
        EXPECT_TRUE(seen.insert(g).second) << "byte " << b << " repeats a glyph";
        EXPECT_EQ(host::unicode_to_cp437(g), uint8_t(b)) << b;
    }
    EXPECT_FALSE(host::unicode_to_cp437(U'€'));
}

TEST(CellStyleTest, ColourAndMonochromeAttributes) {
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
    void int10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        pc::Regs r;
        r.ax = ax;
        r.bx = bx;
        r.cx = cx;
        r.dx = dx;
        m().cpu().int86(0x10, r);
    }
};

TEST_F(ScreenChangesTest, OnlyWhatChangedIsRedrawn) {
    host::ScreenImage first = snap();
    EXPECT_EQ(first.cells.size(), 80u * 25);
    EXPECT_TRUE(host::compare(nullptr, first).full);

    host::ScreenImage same = snap();
    EXPECT_TRUE(host::compare(&first, same).empty());

    m().memory().poke16(0xB8000 + (3 * 80 + 7) * 2, 0x1E41);
    m().memory().poke8(0xB8000 + (24 * 80 + 79) * 2 + 1, 0x70);  // attribute only
    host::ScreenImage cells = snap();
    auto ch = host::compare(&same, cells);
    EXPECT_FALSE(ch.full);
    EXPECT_FALSE(ch.cursor);
    EXPECT_EQ(ch.cells, (std::vector<int>{3 * 80 + 7, 24 * 80 + 79}));

    int10(0x0200, 0, 0, 0x0510);
    host::ScreenImage moved = snap();
    ch = host::compare(&cells, moved);
    EXPECT_TRUE(ch.cursor);
    EXPECT_TRUE(ch.cells.empty());

    int10(0x0100, 0, 0x2000);
    host::ScreenImage hidden = snap();
    EXPECT_TRUE(host::compare(&moved, hidden).cursor);

    int10(0x1112);
    host::ScreenImage tall = snap();
    EXPECT_EQ(tall.cells.size(), 80u * 50);
    EXPECT_TRUE(host::compare(&hidden, tall).full);

    int10(0x0007);
    host::ScreenImage mono = snap();
    EXPECT_TRUE(host::compare(&tall, mono).full);
    EXPECT_EQ(mono.view.segment, 0xB000);
}

}  // namespace
