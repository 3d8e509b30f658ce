/*
 * Checks the PC video BIOS by raising INT 10h with chosen registers on an emulated machine, then
 * reading back the returned registers, the BIOS data area, video memory and the view reported by
 * the video object. Tests that run through a table of adapters or scrolls boot a machine for a
 * case and shut it down before booting the next. The last group boots in SetUp and polls the
 * descriptor of a change signal, which has to be emptied with take() before a new change can be
 * told from an old one.
 */
#include "pc/video.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <functional>

#include "pc/bda.h"
#include "support/machine_fixture.h"

namespace {

using pc::Adapter;
using pc::Regs;

class VideoTest : public testsupport::MachineTest {
  protected:
    // The adapter is part of the configuration, so it has to be chosen before boot. Tests that try
    // several adapters call m().shutdown() between boots.
    void boot_with(Adapter a) {
        auto c = testsupport::stepped_config();
        c.adapter = a;
        boot(c);
    }
    // The same Regs carries the request in and the answer out, so a register the service leaves
    // alone comes back with the value passed here. AH picks the service and AL its argument: 0E41h
    // is teletype output of 41h, 'A'.
    Regs int10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        Regs r;
        r.ax = ax;
        r.bx = bx;
        r.cx = cx;
        r.dx = dx;
        m().cpu().int86(0x10, r);
        return r;
    }
    uint8_t bda8(uint32_t a) { return m().memory().peek8(a); }
    // Cells are two bytes, character low and attribute high, in rows of 80. Row 24, column 79 is
    // (24 * 80 + 79) * 2 = F9Eh, so linear B8F9Eh in the default segment. Monochrome tests must
    // pass B000h.
    uint16_t cell(int row, int col, uint16_t seg = 0xB800) {
        return m().memory().peek16((uint32_t(seg) << 4) + uint32_t(row * 80 + col) * 2);
    }
    // Writes to colour text memory directly, whatever mode is set and without moving the cursor.
    void put(int row, int col, uint16_t v) {
        m().memory().poke16(0xB8000 + uint32_t(row * 80 + col) * 2, v);
    }
    // Labels each row with its own letter in attribute 1Eh.
    void label_rows(int rows) {
        // The letters repeat only after 26 rows, so on a 25-row screen (A to Y) a moved row can be
        // traced to where it came from.
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < 80; ++c) put(r, c, uint16_t(0x1E00 | ('A' + r % 26)));
    }
};

TEST_F(VideoTest, StartUpModeFollowsTheAdapter) {
    struct Case {
        Adapter adapter;
        uint8_t mode;
        uint16_t segment;
        // Holds the number of the last row, not the count: 24 means 25 rows.
        uint8_t rows_byte;  // 0040:0084, kept only by EGA and VGA
        uint8_t char_height;
        uint16_t equipment_video;
    } cases[] = {
        {Adapter::Vga, 3, 0xB800, 24, 16, 0x20},
        {Adapter::Ega, 3, 0xB800, 24, 14, 0x20},
        {Adapter::Cga, 3, 0xB800, 0, 0, 0x20},
        {Adapter::Mda, 7, 0xB000, 0, 0, 0x30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.adapter));
        boot_with(c.adapter);
        // Service 0Fh answers with the mode in AL, the columns in AH and the shown page in BH.
        Regs r = int10(0x0F00);
        EXPECT_EQ(r.al(), c.mode);
        EXPECT_EQ(r.ah(), 80);
        EXPECT_EQ(r.bh(), 0);
        EXPECT_EQ(bda8(pc::bda::kVideoMode), c.mode);
        EXPECT_EQ(m().memory().peek16(pc::bda::kVideoPageSize), 0x1000);
        EXPECT_EQ(bda8(pc::bda::kVideoRows), c.rows_byte);
        EXPECT_EQ(bda8(pc::bda::kCharHeight), c.char_height);
        EXPECT_EQ(m().memory().peek16(pc::bda::kEquipment) & 0x30, c.equipment_video);
        EXPECT_EQ(m().video().view().segment, c.segment);
        // The last cell of the page stands for the whole clear. It is read through the case's own
        // segment because the monochrome screen lies at B000h.
        EXPECT_EQ(cell(24, 79, c.segment), 0x0720) << "screen cleared to grey blanks";
        m().shutdown();
    }
}

// A refused mode leaves the one the adapter started in: 7 on a CGA gives 3, 3 on an MDA gives 7,
// 13h on a VGA gives 3. Mode 2 on the CGA and 7 on the VGA and EGA differ from the start-up mode,
// so they prove that an accepted request takes effect.
TEST_F(VideoTest, SetModeAcceptsOnlyWhatTheAdapterCanShow) {
    struct Case {
        Adapter adapter;
        uint8_t asked;
        uint8_t result;
    } cases[] = {
        {Adapter::Vga, 7, 7}, {Adapter::Vga, 3, 3},    {Adapter::Ega, 7, 7}, {Adapter::Cga, 7, 3},
        {Adapter::Mda, 3, 7}, {Adapter::Vga, 0x13, 3}, {Adapter::Cga, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.adapter) << " mode " << int(c.asked));
        boot_with(c.adapter);
        int10(c.asked);
        EXPECT_EQ(int10(0x0F00).al(), c.result);
        m().shutdown();
    }
}

TEST_F(VideoTest, MonochromeModeUsesB000AndItsCursorShape) {
    boot_with(Adapter::Vga);
    // Marks the colour screen before leaving it, so that the check after the return to mode 3 sees
    // a real clear and not the blanks left by boot.
    put(0, 0, 0x1F41);
    int10(0x0007);
    auto v = m().video().view();
    EXPECT_TRUE(v.mono);
    EXPECT_EQ(v.segment, 0xB000);
    EXPECT_EQ(int10(0x0300).cx, 0x0B0C);
    EXPECT_EQ(cell(0, 0, 0xB000), 0x0720);
    int10(0x0003);
    EXPECT_EQ(int10(0x0300).cx, 0x0607);
    EXPECT_EQ(cell(0, 0), 0x0720) << "a mode set clears the screen";
    put(0, 0, 0x1F41);
    // 83h is mode 3 with bit 7 set, so the cell written just before has to survive.
    int10(0x0083);
    EXPECT_EQ(cell(0, 0), 0x1F41) << "bit 7 keeps video memory";
}

TEST_F(VideoTest, CursorPositionAndShape) {
    boot_with(Adapter::Vga);
    // BH is the page, DH the row and DL the column: 0A05h is row 10, column 5.
    int10(0x0200, 0x0000, 0, 0x0A05);
    int10(0x0200, 0x0100, 0, 0x0102);  // page 1 is remembered, not shown
    // Bit 5 of the start line, 2000h in CX, hides the cursor. The shape is still stored and read
    // back as given.
    int10(0x0100, 0, 0x2000 | 0x0F);
    Regs r = int10(0x0300, 0x0000);
    EXPECT_EQ(r.dx, 0x0A05);
    EXPECT_EQ(r.cx, 0x200F);
    EXPECT_EQ(int10(0x0300, 0x0100).dx, 0x0102);
    // The view follows page 0, so page 1's position of row 1, column 2 must not show up here.
    auto v = m().video().view();
    EXPECT_EQ(v.cursor_row, 10);
    EXPECT_EQ(v.cursor_col, 5);
    EXPECT_TRUE(v.cursor_hidden());
    int10(0x0100, 0, 0x0607);
    EXPECT_FALSE(m().video().view().cursor_hidden());
    EXPECT_EQ(m().memory().peek16(pc::bda::kCursorShape), 0x0607);
}

// The row counts are whole character heights in the adapter's scan lines. A VGA has 400: 400 / 8 =
// 50, 400 / 14 = 28 with a remainder, 400 / 16 = 25. An EGA has 350: 350 / 8 = 43 with a
// remainder, 350 / 14 = 25.
TEST_F(VideoTest, FontsSetTheRowsEachAdapterCanShow) {
    struct Case {
        Adapter adapter;
        uint16_t ax;
        int rows;
        uint16_t height;
    } cases[] = {
        {Adapter::Vga, 0x1112, 50, 8},  {Adapter::Vga, 0x1111, 28, 14},
        {Adapter::Vga, 0x1114, 25, 16}, {Adapter::Ega, 0x1112, 43, 8},
        {Adapter::Ega, 0x1111, 25, 14}, {Adapter::Ega, 0x1114, 25, 14},  // no 8x16 set
        {Adapter::Vga, 0x1102, 25, 16},  // loads without refitting the rows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.adapter) << " ax " << std::hex << c.ax);
        boot_with(c.adapter);
        int10(c.ax, 0x0000);
        // Service 1130h only reports: CX is the character height and DL the last row number, hence
        // the + 1 in the comparison.
        Regs r = int10(0x1130, 0x0000, 0, 0);
        EXPECT_EQ(r.dl() + 1, c.rows);
        EXPECT_EQ(r.cx, c.height);
        EXPECT_EQ(bda8(pc::bda::kVideoRows) + 1, c.rows);
        EXPECT_EQ(m().video().view().rows, c.rows);
        int10(0x0003);
        EXPECT_EQ(m().video().view().rows, 25) << "a mode set returns to 25 rows";
        m().shutdown();
    }
}

TEST_F(VideoTest, AdapterDetectionServicesAnswerOnlyWhereTheyExist) {
    struct Case {
        Adapter adapter;
        uint8_t al_1a;  // after AX=1A00h
        uint8_t bl_1a;
        uint8_t bl_12;  // after AH=12h BL=10h
        bool fonts;     // service 11h present
    } cases[] = {
        {Adapter::Vga, 0x1A, 0x08, 0x03, true},
        {Adapter::Ega, 0x00, 0x55, 0x03, true},
        {Adapter::Cga, 0x00, 0x55, 0x10, false},
        {Adapter::Mda, 0x00, 0x55, 0x10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.adapter));
        boot_with(c.adapter);
        // BL goes in as 55h, so an adapter without this service is recognised by getting 55h back
        // and AL still 0.
        Regs r = int10(0x1A00, 0x0055);
        EXPECT_EQ(r.al(), c.al_1a);
        EXPECT_EQ(r.bl(), c.bl_1a);
        // BL = 10h is both the question and the sign of no answer: if it comes back unchanged, the
        // service is absent.
        r = int10(0x1200, 0x0010);
        EXPECT_EQ(r.bl(), c.bl_12);
        // CX is loaded with a value that is no character height, so any change to it shows that
        // service 11h answered.
        r = int10(0x1130, 0x0000, 0xABCD, 0xEEEE);
        EXPECT_EQ(r.cx != 0xABCD, c.fonts);
        // Where service 11h is absent, the font request must also leave the screen at 25 rows.
        int10(0x1112, 0x0000);
        EXPECT_EQ(m().video().view().rows, c.fonts ? (c.adapter == Adapter::Vga ? 50 : 43) : 25);
        m().shutdown();
    }
}

// AH = 06h scrolls up and 07h down by AL lines, with 0 clearing the whole rectangle. With 0601h on
// rows 1 to 4, column 10 goes from ABCDEF to ACDE.F: C, D and E move up, row 4 is blanked, and A
// and F lie outside. With 0702h only B and C still fit, in rows 3 and 4.
TEST_F(VideoTest, ScrollMovesTheRectangleAndFillsVacatedLines) {
    struct Case {
        uint16_t ax;  // function and lines
        int top, left, bottom, right;
        // Expected letter in rows 0..5 of column 10 ('.' for a blank in attribute 70h).
        const char* column10;
        // Column 0 is outside the rectangles that start at column 5, so its B must stay. In the
        // whole-row cases it moves or is blanked with the rest.
        char column0_row1;
    } cases[] = {
        {0x0601, 1, 5, 4, 20, "ACDE.F", 'B'},
        {0x0702, 1, 5, 4, 20, "A..BCF", 'B'},
        {0x0600, 1, 5, 4, 20, "A....F", 'B'},
        {0x0609, 1, 5, 4, 20, "A....F", 'B'},  // more lines than the height clears
        {0x0601, 0, 0, 5, 79, "BCDEF.", 'C'},
        // Whole rows: the kept ones move as a block.
        {0x0702, 1, 0, 4, 79, "A..BCF", ' '},
        {0x0609, 1, 0, 4, 79, "A....F", ' '},
        {0x0602, 0, 0, 24, 79, "CDEFGH", 'D'},
        {0x0703, 2, 0, 24, 79, "AB...C", 'B'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.ax);
        boot_with(Adapter::Vga);
        label_rows(25);
        // BH is the attribute for vacated lines, CX the top left corner and DX the bottom right,
        // with the row in the high byte.
        int10(c.ax, 0x7000, uint16_t(c.top << 8 | c.left), uint16_t(c.bottom << 8 | c.right));
        for (int row = 0; row < 6; ++row) {
            uint16_t v = cell(row, 10);
            if (c.column10[row] == '.')
                EXPECT_EQ(v, 0x7020) << "row " << row;
            else
                EXPECT_EQ(v, 0x1E00 | c.column10[row]) << "row " << row;
        }
        EXPECT_EQ(cell(1, 0) & 0xFF, c.column0_row1);
        m().shutdown();
    }
}

TEST_F(VideoTest, ScrollKeepsInsideTheScreenWhateverTheCorners) {
    boot_with(Adapter::Vga);
    auto& mem = m().memory();
    // The first byte past 25 rows of 160 bytes, B8FA0h. The pattern put there reveals a fill that
    // runs over the end of the screen.
    uint32_t after = 0xB8000 + 25 * 160;
    mem.fill(after, 0x5A, 160);
    // The bottom right corner is given as row 255, column 255 and has to be cut to 24 and 79.
    int10(0x0600, 0x4F00, 0x0000, 0xFFFF);
    EXPECT_EQ(cell(24, 79), 0x4F20);
    for (uint32_t a = after; a < after + 160; ++a) ASSERT_EQ(mem.peek8(a), 0x5A);
    // Top is row 24 and bottom row 5. Had anything been blanked, attribute 1Fh would replace the
    // 4Fh left by the clear above.
    int10(0x0701, 0x1F00, 0x1810, 0x0520);  // top below bottom: nothing
    EXPECT_EQ(cell(24, 16), 0x4F20);
}

TEST_F(VideoTest, TeletypeWritesWrapsScrollsAndRings) {
    boot_with(Adapter::Vga);
    // An attribute other than the usual 07h, so that keeping it can be told from writing the
    // default.
    put(0, 0, 0x1E00);
    int10(0x0E41);
    EXPECT_EQ(cell(0, 0), 0x1E41) << "text modes keep the attribute";
    // Carriage return goes to column 0 and line feed down one row, so the two together end at row
    // 1, column 0.
    int10(0x0E0D);
    int10(0x0E0A);
    EXPECT_EQ(int10(0x0300).dx, 0x0100);
    // 184Fh is row 24, column 79. Writing there wraps past the last cell, so the screen scrolls
    // and the cursor ends at row 24, column 0.
    int10(0x0200, 0, 0, 0x184F);
    put(24, 79, 0x3000);
    int10(0x0E5A);
    EXPECT_EQ(cell(23, 79), 0x305A) << "the last cell scrolled up";
    EXPECT_EQ(cell(24, 0), 0x0720);
    EXPECT_EQ(int10(0x0300).dx, 0x1800);
    int10(0x0E08);
    EXPECT_EQ(int10(0x0300).dx, 0x1800) << "backspace stops at the left edge";
    uint64_t bells = m().video().bells();
    // The bell is only counted: it prints nothing and leaves the cursor where it was.
    int10(0x0E07);
    EXPECT_EQ(m().video().bells(), bells + 1);
    EXPECT_EQ(int10(0x0300).dx, 0x1800);
}

class ScreenSignalTest : public VideoTest {
  protected:
    void SetUp() override { boot(); }
    pc::ChangeSignal& signal() { return m().memory().screen_signal(); }
    // The zero timeout makes poll report the present state at once, so a missing signal gives
    // false and does not hang the test.
    bool readable() {
        pollfd p{signal().fd(), POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    }
};

// The cases pin the watched range to B0000h up to BFFFFh: the dword at BFFFCh raises the signal
// and the byte at C0000h does not. The fill of 8000h words from A0000h ends at AFFFFh, just below
// it. move() takes the destination first, so copying out of video memory is only a read. The cases
// share one machine and run in order.
TEST_F(ScreenSignalTest, EveryWayTheScreenChangesRaisesItAndNothingElseDoes) {
    pc::Memory& mem = m().memory();
    struct Case {
        const char* what;
        std::function<void()> act;
        bool raises;
    } cases[] = {
        {"colour cell", [&] { mem.poke16(0xB8000 + 2 * 81, 0x1E41); }, true},
        {"attribute byte", [&] { mem.poke8(0xB8F9F, 0x70); }, true},
        {"monochrome cell", [&] { mem.poke16(0xB0000, 0x0741); }, true},
        {"last video dword", [&] { mem.poke32(0xBFFFC, 1); }, true},
        {"scroll copy", [&] { mem.move(0xB8000, 0xB80A0, 160); }, true},
        {"row fill", [&] { mem.fill16(0xB8000, 0x0720, 80); }, true},
        {"copy from video to elsewhere", [&] { mem.move(0x20000, 0xB8000, 160); }, false},
        {"BIOS data", [&] { mem.poke16(pc::bda::kTicks, 5); }, false},
        {"below video memory", [&] { mem.fill16(0xA0000, 0, 0x8000); }, false},
        {"above video memory", [&] { mem.poke8(0xC0000, 1); }, false},
        {"cursor position", [&] { int10(0x0200, 0, 0, 0x0510); }, true},
        {"cursor position of a page not shown", [&] { int10(0x0200, 0x0100, 0, 0x0510); }, false},
        {"cursor shape", [&] { int10(0x0100, 0, 0x2000); }, true},
        {"bell", [&] { m().video().ring_bell(); }, true},
        {"50 lines", [&] { int10(0x1112); }, true},
        {"mode", [&] { int10(0x0003); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what boot or the previous case left behind, so that a readable descriptor
        // afterwards can only come from this case's action.
        signal().take();
        ASSERT_FALSE(readable());
        c.act();
        EXPECT_EQ(readable(), c.raises);
        EXPECT_EQ(signal().take(), c.raises);
        EXPECT_FALSE(readable()) << "taken";
    }
}

TEST_F(ScreenSignalTest, AStreamOfChangesWakesOnceUntilTaken) {
    signal().take();
    for (int i = 0; i < 1000; ++i) m().memory().poke16(0xB8000 + uint32_t(i) * 2, 0x0741);
    uint64_t count = 0;
    // The descriptor is read as an 8-byte counter. A count of 1 after 1000 writes shows that
    // changes made while one is pending do not add to it.
    ASSERT_EQ(read(signal().fd(), &count, sizeof count), ssize_t(sizeof count));
    EXPECT_EQ(count, 1u);
    EXPECT_TRUE(signal().take()) << "the flag still says so after the descriptor was read";
    EXPECT_FALSE(signal().take());
}

}  // namespace
