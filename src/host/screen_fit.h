// Where the PC's screen goes on a user's terminal of a given size.
//
// A terminal that holds the whole screen shows every cell where the PC has
// it. A smaller one stays usable: its last row shows the PC's last row (the
// program's status line), the row above it a one-line notice of what is cut,
// and the rows above that as many of the PC's other rows as fit; rows and
// columns that do not fit are left out so that the cursor stays in sight,
// and the view moves only when a shown cursor would leave it.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "pc/video.h"

namespace host {

struct ScreenFit {
    int pc_rows = 25, pc_cols = 80;
    int term_rows = 25, term_cols = 80;
    int top = 0;          // the first PC row of the body
    int body_rows = 25;   // PC rows from `top` on, on terminal rows 0 and down
    int left = 0;         // the first PC column shown
    int cols = 80;        // PC columns shown from `left` on
    int notice_row = -1;  // the terminal row of the notice; -1 when all fits
    int status_row = -1;  // the terminal row of the PC's last row; -1 when in the body

    bool whole() const { return notice_row < 0 && status_row < 0 && cols == pc_cols; }
    // The terminal row and column of a PC cell; nothing when it is cut.
    std::optional<std::pair<int, int>> place(int row, int col) const;
    // The notice, as wide as the terminal.
    std::string notice() const;

    friend bool operator==(const ScreenFit&, const ScreenFit&) = default;
};

// `before` is the fit last drawn, whose view is kept while the cursor is in
// it; null for none.
ScreenFit fit_screen(int term_rows, int term_cols, const pc::VideoView& v, const ScreenFit* before);

}  // namespace host
