// Direct text-mode screen output on display page 0.
//
// Characters go straight into video memory; the BIOS video service is used
// for the cursor, for scrolling and clearing rectangles, for mode and font
// changes, for adapter detection and for the bell. Coordinates are 0-based
// (row, column) on the 80-column screen.
#pragma once

#include <cstdint>

#include "pc/memory.h"

namespace term {

constexpr int kColumns = 80;
constexpr int kRowBytes = kColumns * 2;
constexpr uint8_t kDefaultAttribute = 0x07;

// scr_adapter_type results.
constexpr int16_t ADAPTER_OTHER = 0;
constexpr int16_t ADAPTER_EGA = 1;
constexpr int16_t ADAPTER_VGA = 2;

int16_t scr_get_col();
int16_t scr_get_row();
void scr_set_cursor(int16_t row, int16_t col);
// 0 hides the cursor; anything else shows the normal underline cursor.
void scr_cursor_visible(int16_t flag);

// Stores one cell and puts the BIOS cursor just after it.
void scr_put_cell(int16_t row, int16_t col, uint8_t ch, uint8_t attr);
// Stores the text into consecutive cells from (row, col); returns how many
// were stored. Cells past the end of the screen are not written.
int16_t scr_put_string(int16_t row, int16_t col, const char* text, uint8_t attr);
// Stores one cell and leaves the cursor alone; a cell off the screen is
// not written.
void scr_store_cell(int16_t row, int16_t col, uint8_t ch, uint8_t attr);

pc::FarPtr scr_cell_address(int16_t row, int16_t col);
// B000h in BIOS mode 7, otherwise B800h; remembered for later direct writes.
uint16_t scr_video_segment();
// Rows the current mode shows (25 to 50), from the BIOS data area.
int16_t scr_rows();

// The screen as direct writes find it, looked up once for a run of them.
struct ScreenRef {
    pc::Memory& mem;
    uint16_t segment;
    int16_t rows;

    // For cells that the caller keeps on the screen.
    [[gnu::always_inline]] void store(int16_t row, int16_t col, uint8_t ch, uint8_t attr) const {
        mem.poke16(pc::FarPtr{segment, uint16_t(row * kRowBytes + col * 2)}.linear(),
                   uint16_t(ch | (attr << 8)));
    }
};
ScreenRef scr_screen();

// Bit 0 of direction clear scrolls up, set scrolls down; 0 lines clears the
// rectangle. The rectangle is cut to the screen.
constexpr uint16_t SCROLL_UP = 0;
constexpr uint16_t SCROLL_DOWN = 1;
void scr_scroll(uint16_t direction, int16_t top, int16_t left, int16_t bottom, int16_t right,
                int16_t lines, uint8_t attr);
// Clears the cursor's row from the cursor column to last_col.
void scr_clear_to_col(uint8_t attr, int16_t last_col);

// Relative moves: each returns the new row (up, down) or column (left,
// right), and moves only when the whole move stays on the screen.
int16_t scr_cursor_up(int16_t n);
int16_t scr_cursor_down(int16_t n);
int16_t scr_cursor_left(int16_t n);
int16_t scr_cursor_right(int16_t n);

int16_t scr_last_row();
int16_t scr_adapter_type();
// Sets the mode unless its low byte is FFh; returns the mode before.
uint16_t scr_set_mode(uint16_t mode);
// 0: the 8x8 set (43 or 50 rows), 1: 8x14, anything else: 8x16.
bool scr_set_font(int16_t n);
void scr_beep();

}  // namespace term
