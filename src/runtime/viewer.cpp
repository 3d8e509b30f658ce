/*
 * Splits a text into rows of plain characters once, then redraws a rectangle of the screen from
 * them after each key that moves the window. viewer_lines has already turned tabs into blanks, so
 * ViewWindow can treat a string index as a screen column. view_text owns the lines and ViewWindow
 * keeps only a reference, so the lines must outlive the window.
 */
#include "runtime/viewer.h"

#include <algorithm>

#include "runtime/keyboard.h"
#include "runtime/screen.h"

namespace runtime {

namespace {

constexpr int kTabWidth = 8;
constexpr int kSideStep = 8;

// Where the window stands in the text, and the moves the keys make.
class ViewWindow {
  public:
    ViewWindow(const std::vector<std::string>& lines, int rows, int cols)
        : lines_(lines), rows_(rows), cols_(cols) {
        size_t widest = 0;
        for (const std::string& l : lines_) widest = std::max(widest, l.size());
        // The highest first row that still fills the window: 30 lines in 20 rows give 10. A text
        // shorter than the window gives 0 and cannot scroll.
        last_first_ = std::max(0, int(lines_.size()) - rows_);
        last_offset_ = std::max(0, int(widest) - cols_);
    }

    // False for a key the viewer does not move on.
    bool move(uint16_t k) {
        switch (k) {
            case key::kUp:
                first_ -= 1;
                break;
            case key::kDown:
                first_ += 1;
                break;
            case key::kPgUp:
                first_ -= rows_;
                break;
            case key::kPgDn:
                first_ += rows_;
                break;
            case key::kCtrlPgUp:
            case key::kHome:
                first_ = 0;
                break;
            case key::kCtrlPgDn:
            case key::kEnd:
                first_ = last_first_;
                break;
            case key::kLeft:
                offset_ -= kSideStep;
                break;
            case key::kRight:
                offset_ += kSideStep;
                break;
            default:
                return false;
        }
        // Moves may overshoot and are pulled back here: with 20 rows and a limit of 10, PgDn from
        // 5 makes 25, then 10.
        first_ = std::clamp(first_, 0, last_first_);
        offset_ = std::clamp(offset_, 0, last_offset_);
        return true;
    }

    std::string row_text(int row) const {
        size_t line = size_t(first_ + row);
        // Rows below the text and lines that end left of the offset become empty, and the padding
        // then covers what the last draw left there.
        std::string_view text = line < lines_.size() ? std::string_view(lines_[line]) : "";
        text = size_t(offset_) < text.size() ? text.substr(size_t(offset_)) : "";
        return pad_right(text, size_t(cols_));
    }

  private:
    const std::vector<std::string>& lines_;
    const int rows_, cols_;
    int first_ = 0, offset_ = 0;
    int last_first_ = 0, last_offset_ = 0;
};

}  // namespace

std::vector<std::string> viewer_lines(std::string_view text) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // Steps over the LF of a pair, which would otherwise end a second, empty line.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            lines.emplace_back();
        } else if (c == '\t') {
            // After 3 characters 5 blanks follow; after exactly 8, a full 8.
            lines.back().append(size_t(kTabWidth - int(lines.back().size()) % kTabWidth), ' ');
        } else {
            lines.back() += c;
        }
    }
    // A last line end closes the last line; it does not start an empty one.
    if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
    return lines;
}

void view_text(int top, int left, int bottom, int right, std::string_view text) {
    const std::vector<std::string> lines = viewer_lines(text);
    ViewWindow window(lines, bottom - top + 1, right - left + 1);
    Screen& scr = screen();
    const int cursor = scr.set_cursor(kCursorNone);
    for (;;) {
        for (int r = top; r <= bottom; ++r)
            scr.put(r, left, window.row_text(r - top), scr.colours().standard);
        uint16_t k;
        // Keys that move() refuses are dropped without a redraw.
        do k = key_wait_bound();
        while (k != key::kEsc && !window.move(k));
        if (k == key::kEsc) break;
    }
    scr.set_cursor(cursor);
}

}  // namespace runtime
