#include "runtime/selector.h"

#include <algorithm>

#include "runtime/keyboard.h"
#include "runtime/screen.h"

namespace runtime {

int select_in_place(int row, int col, const std::vector<std::string>& values, int initial) {
    if (values.empty()) return 0;
    const int n = int(values.size());
    size_t width = 0;
    for (const std::string& v : values) width = std::max(width, v.size());
    Screen& scr = screen();
    auto show = [&](int i, uint8_t attr) {
        scr.put(row, col, pad_right(values[size_t(i - 1)], width), attr);
    };
    const int start = initial >= 1 && initial <= n ? initial : 1;
    int current = start;
    for (;;) {
        show(current, scr.colours().enhanced);
        scr.set_pos(row, col);
        switch (key_wait_bound()) {
            case key::kUp:
                current = current > 1 ? current - 1 : n;
                break;
            case key::kDown:
                current = current < n ? current + 1 : 1;
                break;
            case key::kEnter:
                show(current, scr.colours().standard);
                return current;
            case key::kEsc:
                show(start, scr.colours().standard);
                return 0;
            default:
                break;
        }
    }
}

}  // namespace runtime
