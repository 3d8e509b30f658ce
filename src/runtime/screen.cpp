#include "runtime/screen.h"

#include <algorithm>

#include "pc/bda.h"
#include "pc/machine.h"

namespace runtime {

namespace {

constexpr uint8_t kMonoMode = 7;

pc::Memory& memory() {
    return pc::machine().memory();
}

}  // namespace

uint16_t Screen::video_segment() const {
    return memory().peek8(pc::bda::kVideoMode) == kMonoMode ? 0xB000 : 0xB800;
}

int Screen::rows() const {
    int last = memory().peek8(pc::bda::kVideoRows);
    return last >= 24 && last <= 49 ? last + 1 : 25;
}

bool Screen::inside(int row, int col) const {
    return row >= 0 && col >= 0 && col < kColumns && row < rows();
}

void Screen::put(int row, int col, std::string_view text, uint8_t attr) {
    if (!inside(row, col)) return;
    uint32_t base = uint32_t(video_segment()) << 4;
    size_t first = size_t(row) * kColumns + size_t(col);
    size_t count = std::min(text.size(), size_t(rows()) * kColumns - first);
    for (size_t i = 0; i < count; ++i)
        memory().poke16(base + uint32_t((first + i) * 2), uint16_t(uint8_t(text[i]) | (attr << 8)));
}

void Screen::fill(int top, int left, int bottom, int right, char ch, uint8_t attr) {
    left = std::max(left, 0);
    right = std::min(right, kColumns - 1);
    if (right < left) return;
    std::string line(size_t(right - left + 1), ch);
    for (int r = std::max(top, 0); r <= bottom && r < rows(); ++r) put(r, left, line, attr);
}

uint16_t Screen::cell(int row, int col) const {
    if (!inside(row, col)) return 0;
    uint32_t base = uint32_t(video_segment()) << 4;
    return memory().peek16(base + uint32_t((row * kColumns + col) * 2));
}

ScreenImage Screen::save(int top, int left, int bottom, int right) const {
    ScreenImage img{top, left, bottom, right, {}};
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) img.cells.push_back(cell(r, c));
    return img;
}

void Screen::restore(const ScreenImage& img) {
    uint32_t base = uint32_t(video_segment()) << 4;
    size_t i = 0;
    for (int r = img.top; r <= img.bottom; ++r)
        for (int c = img.left; c <= img.right; ++c, ++i)
            if (inside(r, c) && i < img.cells.size())
                memory().poke16(base + uint32_t((r * kColumns + c) * 2), img.cells[i]);
}

void Screen::box(int top, int left, int bottom, int right, std::string_view frame, uint8_t attr,
                 bool fill_inside) {
    if (frame.size() < 8 || bottom <= top || right <= left) return;
    const int width = right - left - 1;
    put(top, left, std::string(1, frame[0]) + std::string(size_t(width), frame[1]) + frame[2],
        attr);
    put(bottom, left, std::string(1, frame[6]) + std::string(size_t(width), frame[5]) + frame[4],
        attr);
    for (int r = top + 1; r < bottom; ++r) {
        put(r, left, std::string_view(&frame[7], 1), attr);
        put(r, right, std::string_view(&frame[3], 1), attr);
    }
    if (fill_inside) fill(top + 1, left + 1, bottom - 1, right - 1, ' ', attr);
}

bool Screen::set_colour(std::string_view spec) {
    auto parsed = parse_colours(spec, colours_);
    if (!parsed) return false;
    colours_ = *parsed;
    spec_ = std::string(spec);
    return true;
}

void Screen::say(int row, int col, std::string_view text) {
    put(row, col, text, colours_.standard);
    set_pos(row, col + int(text.size()));
}

void Screen::say_enhanced(int row, int col, std::string_view text) {
    put(row, col, text, colours_.enhanced);
    set_pos(row, col + int(text.size()));
}

void Screen::clear(int top, int left, int bottom, int right) {
    fill(top, left, bottom, right, ' ', colours_.standard);
}

void Screen::set_pos(int row, int col) {
    row_ = row;
    col_ = col;
    pc::Regs r;
    r.ax = 0x0200;
    r.bx = 0;  // page 0
    r.dx = uint16_t((uint8_t(row) << 8) | uint8_t(col));
    pc::machine().cpu().int86(0x10, r);
}

int Screen::set_cursor(int style) {
    // Start and end scan lines (CH, CL of service 01h) in the BIOS's units:
    // an 8-line colour cell, a 14-line monochrome one. Bit 5 hides the cursor.
    struct Shape {
        uint16_t colour, mono;
    };
    static constexpr Shape kShapes[] = {
        {0x2000, 0x2000},  // none
        {0x0607, 0x0B0C},  // underline
        {0x0407, 0x070C},  // lower half
        {0x0007, 0x000C},  // full block
        {0x0003, 0x0006},  // upper half
    };
    if (style < kCursorNone || style > kCursorUpperHalf) style = kCursorNone;
    int before = cursor_;
    cursor_ = style;
    const Shape& shape = kShapes[style];
    pc::Regs r;
    r.ax = 0x0100;
    r.cx = memory().peek8(pc::bda::kVideoMode) == kMonoMode ? shape.mono : shape.colour;
    pc::machine().cpu().int86(0x10, r);
    return before;
}

Screen& screen() {
    static Screen s;
    return s;
}

}  // namespace runtime
