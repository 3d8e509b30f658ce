#include "runtime/pick_list.h"

#include <algorithm>
#include <cctype>

#include "runtime/keyboard.h"
#include "runtime/screen.h"

namespace runtime {

namespace {

// The current line and the first line in view, both 0-based.
class PickWindow {
  public:
    PickWindow(int count, int height, int initial)
        : count_(count), height_(height), current_(initial) {
        scroll_into_view();
    }

    int current() const { return current_; }
    int first() const { return first_; }

    void go(int line) {
        current_ = std::clamp(line, 0, count_ - 1);
        scroll_into_view();
    }
    // A page moves the window along with the current line.
    void page(int lines) {
        first_ = std::clamp(first_ + lines, 0, std::max(0, count_ - height_));
        go(current_ + lines);
    }

  private:
    void scroll_into_view() {
        if (current_ < first_) first_ = current_;
        if (current_ >= first_ + height_) first_ = current_ - height_ + 1;
    }

    int count_;
    int height_;
    int current_;
    int first_ = 0;
};

bool starts_with(const std::string& line, uint8_t ch) {
    return !line.empty() && std::toupper((unsigned char)line[0]) == std::toupper(ch);
}

// The next line after `from` that begins with the character, wrapping
// round; `from` itself when there is none.
int next_starting_with(const std::vector<std::string>& lines, int from, uint8_t ch) {
    const int n = int(lines.size());
    for (int step = 1; step <= n; ++step) {
        int i = (from + step) % n;
        if (starts_with(lines[size_t(i)], ch)) return i;
    }
    return from;
}

}  // namespace

int pick_list(int top, int left, int bottom, int right, const std::vector<std::string>& lines,
              int initial) {
    if (lines.empty() || bottom < top || right < left) return 0;
    const int n = int(lines.size());
    const int height = bottom - top + 1;
    const size_t width = size_t(right - left + 1);
    Screen& scr = screen();
    PickWindow window(n, height, initial >= 1 && initial <= n ? initial - 1 : 0);
    auto draw = [&] {
        for (int r = 0; r < height; ++r) {
            const int i = window.first() + r;
            const uint8_t attr =
                i == window.current() ? scr.colours().enhanced : scr.colours().standard;
            scr.put(top + r, left,
                    i < n ? pad_right(lines[size_t(i)], width) : std::string(width, ' '), attr);
        }
        scr.set_pos(top + window.current() - window.first(), left);
    };
    for (;;) {
        draw();
        const uint16_t k = key_wait_bound();
        switch (k) {
            case key::kUp:
                window.go(window.current() - 1);
                break;
            case key::kDown:
                window.go(window.current() + 1);
                break;
            case key::kPgUp:
                window.page(-height);
                break;
            case key::kPgDn:
                window.page(height);
                break;
            case key::kHome:
            case key::kCtrlPgUp:
                window.go(0);
                break;
            case key::kEnd:
            case key::kCtrlPgDn:
                window.go(n - 1);
                break;
            case key::kEnter:
                return window.current() + 1;
            case key::kEsc:
                return 0;
            default:
                if (uint8_t ch = key::character(k); std::isgraph(ch))
                    window.go(next_starting_with(lines, window.current(), ch));
                break;
        }
    }
}

}  // namespace runtime
