/*
 * Works out which part of the PC's screen a terminal can show. fit_screen() chooses the view,
 * starting from the previous one if the PC screen's size is unchanged; place() maps PC cells
 * through it, and notice() describes it in text with rows and columns counted from 1.
 */
#include "host/screen_fit.h"

#include <algorithm>

namespace host {

namespace {

// The first of `shown` places out of `total` that keeps `at` in sight,
// staying at `was` while it does.
int follow(int was, int shown, int total, int at) {
    int first = was;
    if (at >= 0 && at < total) {
        if (at < first) first = at;
        // With 22 places shown from 0 and `at` at 30, first becomes 9, which makes 30 the last
        // place in sight.
        if (at >= first + shown) first = at - shown + 1;
    }
    // A view that has grown may start too far along: 20 out of 80 with 70 shown is pulled back to
    // 10.
    return std::clamp(first, 0, std::max(0, total - shown));
}

std::string span(int first, int count) {
    if (count == 1) return std::to_string(first + 1);
    return std::to_string(first + 1) + "-" + std::to_string(first + count);
}

}  // namespace

std::optional<std::pair<int, int>> ScreenFit::place(int row, int col) const {
    int c = col - left;
    if (row < 0 || row >= pc_rows || c < 0 || c >= cols) return std::nullopt;
    // The PC's last row has its own terminal row in a cut view, so it is settled before the body
    // is considered.
    if (status_row >= 0 && row == pc_rows - 1) return std::pair{status_row, c};
    int r = row - top;
    if (r < 0 || r >= body_rows) return std::nullopt;
    return std::pair{r, c};
}

std::string ScreenFit::notice() const {
    if (notice_row < 0) return {};
    std::string rows = body_rows > 0 ? span(top, body_rows) + "," : "";
    std::string text = " Window " + std::to_string(term_cols) + "x" + std::to_string(term_rows) +
                       " < screen " + std::to_string(pc_cols) + "x" + std::to_string(pc_rows) +
                       ": rows " + rows + std::to_string(pc_rows) + ", cols " + span(left, cols);
    text.resize(size_t(std::max(0, term_cols)), ' ');
    return text;
}

ScreenFit fit_screen(int term_rows, int term_cols, const pc::VideoView& v,
                     const ScreenFit* before) {
    ScreenFit f;
    f.pc_rows = v.rows;
    f.pc_cols = v.cols;
    f.term_rows = term_rows;
    f.term_cols = term_cols;
    if (term_rows >= v.rows && term_cols >= v.cols) {
        f.body_rows = v.rows;
        f.cols = v.cols;
        return f;
    }
    bool same = before && before->pc_rows == v.rows && before->pc_cols == v.cols;
    f.cols = std::min(v.cols, std::max(term_cols, 0));
    // A hidden cursor is no place to follow.
    const bool shown = !v.cursor_hidden();
    f.left = follow(same ? before->left : 0, f.cols, v.cols, shown ? v.cursor_col : -1);
    if (term_rows >= 3) {
        // One row is kept for the notice and one for the status: 10 terminal rows give 8 body
        // rows, the notice on row 8 and the status on row 9.
        f.body_rows = std::min(v.rows - 1, term_rows - 2);
        f.notice_row = f.body_rows;
        f.status_row = f.body_rows + 1;
    } else {
        f.body_rows = 0;
        f.notice_row = term_rows == 2 ? 0 : -1;
        f.status_row = term_rows - 1;
    }
    // A cursor on the PC's last row is already in sight on the status row, so the body stays where
    // it was.
    int cursor_row = shown && v.cursor_row < v.rows - 1 ? v.cursor_row : -1;
    f.top = follow(same ? before->top : 0, f.body_rows, v.rows - 1, cursor_row);
    return f;
}

}  // namespace host
