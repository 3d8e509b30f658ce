// Text-mode screens for the application: positioned output in the current
// colours, boxes, clearing and saving of rectangles, all stored straight into
// video memory (B000h when the BIOS mode byte is 7, B800h otherwise), and
// the cursor, placed and shaped through the BIOS video service.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/colour.h"
#include "runtime/text.h"

namespace runtime {

// Cursor styles: none, underline, lower half, full block, upper half.
enum CursorStyle : int {
    kCursorNone = 0,
    kCursorNormal = 1,
    kCursorInsert = 2,
    kCursorBlock = 3,
    kCursorUpperHalf = 4,
};

// A saved rectangle: its corners and cells, row by row.
struct ScreenImage {
    int top = 0, left = 0, bottom = -1, right = -1;
    std::vector<uint16_t> cells;
};

// Frame characters, clockwise from the top-left corner: corner, top, corner,
// right side, corner, bottom, corner, left side.
constexpr std::string_view kFrameDouble = "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA";
constexpr std::string_view kFrameSingle = "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3";
// Double lines across, single lines down.
constexpr std::string_view kFrameDoubleSingle = "\xD5\xCD\xB8\xB3\xBE\xCD\xD4\xB3";

class Screen {
  public:
    static constexpr int kColumns = 80;

    uint16_t video_segment() const;
    // Rows the current mode shows (25, 43 or 50).
    int rows() const;

    // Stores the text into consecutive cells from (row, col) with one
    // attribute, up to the last cell of the screen; the cursor is not moved.
    void put(int row, int col, std::string_view text, uint8_t attr);
    void fill(int top, int left, int bottom, int right, char ch, uint8_t attr);
    uint16_t cell(int row, int col) const;

    ScreenImage save(int top, int left, int bottom, int right) const;
    void restore(const ScreenImage& image);

    // A frame of eight characters, the inside filled with blanks when fill
    // is true; all in the attribute.
    void box(int top, int left, int bottom, int right, std::string_view frame, uint8_t attr,
             bool fill = true);

    // Colours: false (and no change) for a string that cannot be read.
    bool set_colour(std::string_view spec);
    const std::string& colour_spec() const { return spec_; }
    const ColourSet& colours() const { return colours_; }

    // Output at a position in the standard (or enhanced) colour; the cursor
    // ends after the text.
    void say(int row, int col, std::string_view text);
    void say_enhanced(int row, int col, std::string_view text);
    // Blanks in the standard colour.
    void clear(int top, int left, int bottom, int right);

    // The runtime's cursor, kept in step with the BIOS cursor.
    int row() const { return row_; }
    int col() const { return col_; }
    void set_pos(int row, int col);
    // Sets the cursor shape; returns the style before.
    int set_cursor(int style);
    int cursor() const { return cursor_; }

  private:
    bool inside(int row, int col) const;

    ColourSet colours_;
    std::string spec_ = "W/N,N/W,N,N,N/W";
    int row_ = 0, col_ = 0;
    int cursor_ = kCursorNormal;
};

// The program's screen.
Screen& screen();

}  // namespace runtime
