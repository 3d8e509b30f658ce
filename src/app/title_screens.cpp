/*
 * Draws the start-up title from letter patterns held as text, then the disclaimer page, and on
 * request a box of version information. Patterns go through draw(), which turns each character
 * into a block character and writes the row with a given attribute. OPENSCREEN works with the
 * screen's current colours and with nMaxRow, nNormAttr and nCursorStyle, so the video set-up must
 * come before it. It leaves the screen cleared, whereas VERSIONDIS puts back what it covered.
 */
#include "app/title_screens.h"

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "api/registry.h"
#include "app/screens.h"
#include "pc/machine.h"
#include "runtime/errors.h"
#include "runtime/keyboard.h"
#include "runtime/screen.h"
#include "runtime/version.h"

namespace app {

using runtime::screen;

namespace {

// Artwork is drawn in ASCII here and shown in block characters:
// '#' full block, '^' upper half, '_' lower half, '1' '2' '3' light,
// medium and dark shade.
char block(char c) {
    // The codes are those of the PC's code page 437. A character without a case of its own becomes
    // a blank, so a mistyped one leaves a hole in the picture.
    switch (c) {
        case '#':
            return char(0xDB);
        case '^':
            return char(0xDF);
        case '_':
            return char(0xDC);
        case '1':
            return char(0xB0);
        case '2':
            return char(0xB1);
        case '3':
            return char(0xB2);
        default:
            return ' ';
    }
}

// Every letter has this many rows, since draw_title goes through all the letters of a word row by
// row.
constexpr int kLetterRows = 9;
using Letter = std::array<std::string_view, kLetterRows>;

constexpr Letter kC = {" ##### ", "##   ##", "##     ", "##     ", "##     ",
                       "##     ", "##     ", "##   ##", " ##### "};
constexpr Letter kO = {" ##### ", "##   ##", "##   ##", "##   ##", "##   ##",
                       "##   ##", "##   ##", "##   ##", " ##### "};
constexpr Letter kR = {"###### ", "##   ##", "##   ##", "##   ##", "###### ",
                       "## ##  ", "##  ## ", "##   ##", "##   ##"};
constexpr Letter kV = {"##   ##", "##   ##", "##   ##", "##   ##", "##   ##",
                       " ## ## ", " ## ## ", "  ###  ", "   #   "};
constexpr Letter kA = {"  ###  ", " ## ## ", "##   ##", "##   ##", "#######",
                       "##   ##", "##   ##", "##   ##", "##   ##"};
constexpr Letter kN = {"##   ##", "###  ##", "###  ##", "## # ##", "## # ##",
                       "## # ##", "##  ###", "##  ###", "##   ##"};
constexpr Letter kI = {"######", "  ##  ", "  ##  ", "  ##  ", "  ##  ",
                       "  ##  ", "  ##  ", "  ##  ", "######"};

constexpr std::array<std::string_view, 9> kEmblem = {
    "  112233####332211  ", " 123##^^^^^^^^##321 ", "123#^  _####_  ^#321",
    "23#^  ##^  ^##  ^#32", "3##  ##  ##  ##  ##3", "23#_  ##_  _##  _#32",
    "123#_  ^####^  _#321", " 123##________##321 ", "  112233####332211  "};

constexpr std::array<std::string_view, 8> kDisclaimer = {
    "This program is provided as it is, without warranty of any kind, either",
    "expressed or implied, including the implied warranties of merchantability",
    "and fitness for a particular purpose. The whole risk as to the results",
    "and the performance of the program is with you. In no event shall the",
    "authors be liable for any damages, including lost data or lost profits,",
    "arising out of the use of or the inability to use this program.",
    "Corvana III shows what the Brightlane Communications Library can do; you",
    "may copy and share it freely, but you may not sell it.",
};

constexpr bool fits_disclaimer() {
    // Checked while compiling, because OPENSCREEN pads each line to 73 columns from column 7,
    // which ends exactly in column 79; a longer line would not be shown whole.
    for (std::string_view line : kDisclaimer)
        if (line.size() > 73) return false;
    return true;
}
static_assert(fits_disclaimer(), "disclaimer lines are shown in 73 columns");

void draw(int row, int col, std::string_view art, uint8_t attr) {
    // The pattern is a view of constant text, so the characters are exchanged in a copy.
    std::string cells(art);
    for (char& c : cells) c = block(c);
    screen().put(row, col, cells, attr);
}

void draw_title(uint8_t attr) {
    const Letter* word[] = {&kC, &kO, &kR, &kV, &kA, &kN, &kA};
    for (int r = 0; r < kLetterRows; ++r) {
        // Letters are seven wide and start eight apart, which leaves one blank column between
        // them. Seven letters from column 2 start at 2, 10 and so on to 50, and end in column 56.
        int col = 2;
        for (const Letter* l : word) {
            draw(1 + r, col, (*l)[size_t(r)], attr);
            col += 8;
        }
        // The three numerals start in columns 18, 26 and 34 and fill rows 11 to 19, under the name
        // in rows 1 to 9.
        for (int i = 0; i < 3; ++i) draw(11 + r, 18 + i * 8, kI[size_t(r)], attr);
    }
    // The emblem is 20 columns wide and ends in column 76, beside the numerals.
    for (size_t r = 0; r < kEmblem.size(); ++r) draw(11 + int(r), 57, kEmblem[r], attr);
}

// What the machine's DOS says it is: "DOS 5.00".
std::string dos_name() {
    pc::Regs r;
    // Function 30h of interrupt 21h returns the major version in AL and the minor in AH. The minor
    // takes two digits, so 3 and 30 give "DOS 3.30". Even two values of 255 need only 11
    // characters and the closing null, which fits the buffer.
    r.ax = 0x3000;
    pc::machine().cpu().int86(0x21, r);
    char name[16];
    std::snprintf(name, sizeof name, "DOS %u.%02u", unsigned(r.al()), unsigned(r.ah()));
    return name;
}

}  // namespace

void OPENSCREEN(const AppState& s) {
    runtime::Routine routine("OPENSCREEN");
    runtime::Screen& scr = screen();
    scr.set_cursor(runtime::kCursorNone);
    draw_title(scr.colours().standard);
    runtime::key_wait_seconds(1);
    // Rows 4 to 8 from column 58 are free: the name ends in column 56 and the emblem starts in row
    // 11.
    BOX(s, 4, 58, 8, 77, "");
    scr.say(5, 60, "Brightlane");
    scr.say(6, 60, "(TM)");
    scr.say(7, 60, "Terminal Program");
    runtime::key_wait_seconds(2);

    PXCLEARSCR(s, 0, 0, s.nMaxRow, 79, s.nNormAttr);
    scr.set_cursor(runtime::kCursorNone);
    scr.say(3, 0, runtime::centre("C O R V A N A   III", 80));
    scr.say(5, 0, runtime::centre("Version 3.01", 80));
    scr.say(7, 0, runtime::centre("Brightlane Communications Library Demo", 80));
    scr.say(9, 0, runtime::centre("DISCLAIMER", 80));
    for (size_t i = 0; i < kDisclaimer.size(); ++i)
        scr.say(11 + int(i), 7, runtime::pad_right(kDisclaimer[i], 73));
    scr.say(20, 0, runtime::centre("Press Any Key To Continue", 80));
    runtime::key_wait_seconds(10);
    PXCLEARSCR(s, 0, 0, s.nMaxRow, 79, s.nNormAttr);
    // The style that set_up_video chose for the line mode replaces the hidden cursor.
    scr.set_cursor(s.nCursorStyle);
}

void VERSIONDIS(const AppState& s, int top, int left) {
    runtime::Routine routine("VERSIONDIS");
    runtime::Screen& scr = screen();
    // Covers the same rectangle as the box below, so restoring it removes the frame too.
    auto saved = scr.save(top, left, top + 5, left + 57);
    BOX(s, top, left, top + 5, left + 57, " Program Information ");
    // Each line is cut to the inside of the box, so that the frame stays.
    const std::string lines[] = {dos_name(), runtime::kVersionText, kProgramVersion,
                                 api::call("PXASYNCVER", {runtime::Value::integer(1)}).as_string()};
    // The box is 58 columns wide with its frame, which leaves 56 inside; the four lines fill the
    // rows between the top and bottom edges.
    for (int i = 0; i < 4; ++i) scr.say(top + 1 + i, left + 1, runtime::pad_right(lines[i], 56));
    // The style in use before is kept and put back, as the box can be opened over a screen with a
    // cursor of its own.
    int before = scr.set_cursor(runtime::kCursorNone);
    runtime::key_wait();
    scr.set_cursor(before);
    scr.restore(saved);
}

}  // namespace app
