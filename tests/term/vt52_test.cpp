/*
 * Drives the VT52 receiver with its two-byte sequences and the four-byte cursor address, and
 * checks the cursor, the erased cells and the cursor-key mode. Movement, addresses and erases are
 * held to the window, and an address counts from the window's top left corner. Erased and
 * scrolled-in cells take the configured attribute, not the current one, so those tests set the
 * attributes before feeding any bytes.
 */
#include "term/vt52.h"

#include <gtest/gtest.h>

#include "term_fixture.h"

namespace {

using testsupport::Cursor;
using testsupport::Emulator;
using testsupport::Receiver;
using testsupport::screen_attr;
using testsupport::screen_text;

using Vt52Test = testsupport::ReceiverTest<Emulator::Vt52>;

TEST_F(Vt52Test, CursorSequences) {
    struct Case {
        const char* name;
        Cursor start;
        std::string bytes;
        Cursor end;
    };
    // An address byte is the offset plus 0x20: 0x25 and 0x2a give row 5, column 10. Values past
    // the window stop at its far edge, and 0x1f, one below the base, goes to the far edge as well,
    // not to 0. Finals A to D stand in a separate literal because they are hex digits and would be
    // drawn into the \x1b escape.
    const Case cases[] = {
        {"address", {0, 0}, "\x1bY\x25\x2a", {5, 10}},
        {"address past the far edges", {0, 0}, "\x1bY\x7e\x7e", {24, 79}},
        {"address below the window", {0, 0}, "\x1bY\x1f\x20", {24, 0}},
        {"home", {9, 9}, "\x1bH", {0, 0}},
        {"up",
         {9, 9},
         "\x1b"
         "A",
         {8, 9}},
        {"up clamps",
         {0, 9},
         "\x1b"
         "A",
         {0, 9}},
        {"down clamps",
         {24, 9},
         "\x1b"
         "B",
         {24, 9}},
        {"right clamps",
         {9, 79},
         "\x1b"
         "C",
         {9, 79}},
        {"left",
         {9, 9},
         "\x1b"
         "D",
         {9, 8}},
        {"reverse line feed", {5, 9}, "\x1bI", {4, 9}},
        {"ESC abandons an address", {3, 3}, "\x1bY\x25\x1bY\x21\x22", {1, 2}},
        {"BS moves without erasing", {9, 9}, "\b", {9, 8}},
        {"unknown final does nothing", {9, 9}, "\x1bq", {9, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        at(c.start.row, c.start.col);
        rx().feed(c.bytes);
        EXPECT_EQ(cursor(), c.end);
        // The BIOS cursor must agree as well, so a move that changes only the terminal's own
        // position fails.
        EXPECT_EQ(testsupport::bios_cursor(), c.end);
    }
}

TEST_F(Vt52Test, AddressingIsRelativeToTheWindow) {
    window(4, 10, 12, 50);
    at(4, 10);
    // Offsets 2 and 3 from the corner (4, 10) give (6, 13).
    rx().feed("\x1bY\x22\x23");
    EXPECT_EQ(cursor(), (Cursor{6, 13}));
    rx().feed("\x1bY\x1f\x1f");
    EXPECT_EQ(cursor(), (Cursor{12, 50})) << "before the window's edges is past them";
    rx().feed("\x1bH");
    EXPECT_EQ(cursor(), (Cursor{4, 10}));
}

TEST_F(Vt52Test, ErasesUseTheConfiguredAttribute) {
    for (int r = 2; r <= 5; ++r) paint(r, 0, std::string(80, '#'));
    state().attribute = 0x1F;
    // Differs from the configured 0x1F, so the attribute check below can tell which of the two the
    // erase used.
    state().current_attribute = 0x4E;
    window(0, 0, 4, 79);
    // The erase runs from column 20 of this row through the whole of row 4, the window's last, and
    // leaves the cells before the cursor alone.
    at(3, 20);
    rx().feed("\x1bJ");
    EXPECT_EQ(screen_text(2), std::string(80, '#'));
    EXPECT_EQ(screen_text(3, 0, 19), std::string(20, '#'));
    EXPECT_EQ(screen_text(3, 20, 79), std::string(60, ' '));
    EXPECT_EQ(screen_text(4), std::string(80, ' '));
    EXPECT_EQ(screen_text(5), std::string(80, '#')) << "below the window";
    EXPECT_EQ(screen_attr(4, 0), 0x1F);
    EXPECT_EQ(cursor(), (Cursor{3, 20}));

    paint(2, 0, "0123456789");
    at(2, 4);
    rx().feed("\x1bK");
    EXPECT_EQ(screen_text(2, 0, 9), "0123      ");
}

TEST_F(Vt52Test, ReverseLineFeedAtTheTopScrollsTheWindowDown) {
    paint(0, 0, "first");
    paint(1, 0, "second");
    state().attribute = 0x70;
    // On the top row there is no row above to move to, so the content shifts down by one and the
    // cursor stays where it is.
    at(0, 2);
    rx().feed("\x1bI");
    EXPECT_EQ(screen_text(0, 0, 5), "      ");
    EXPECT_EQ(screen_attr(0, 0), 0x70);
    EXPECT_EQ(screen_text(1, 0, 4), "first");
    EXPECT_EQ(screen_text(2, 0, 5), "second");
    EXPECT_EQ(cursor(), (Cursor{0, 2}));
}

TEST_F(Vt52Test, KeypadModeSequencesSetTheCursorKeyMode) {
    // These two set the same cursor_keys field that ESC [ ? 1 h and l control on the VT100.
    rx().feed("\x1b=");
    EXPECT_EQ(state().cursor_keys, 1);
    rx().feed("\x1b>");
    EXPECT_EQ(state().cursor_keys, 0);
}

}  // namespace
