/*
 * Shows a table as a scrolling grid and redraws it in small steps. Movement methods only change
 * the current record or column and the top-left corner of the window, and mark what became stale;
 * nothing is drawn until stabilize_step() runs. It draws the frame first, then one stale row per
 * call, and finally places the cursor. The table's own position is shared: drawing a row moves it,
 * and it is put back on the current record afterwards.
 */
#include "runtime/browser.h"

#include <algorithm>

#include "runtime/keyboard.h"
#include "runtime/screen.h"

namespace runtime {

namespace {

// Writes the text into the line from x on, cut at the line's end.
void place(std::string& line, size_t x, std::string_view text) {
    // Past the end, line.size() - x would wrap around and replace() would throw. Both lengths are
    // cut alike below, so the line never changes its length.
    if (x >= line.size()) return;
    line.replace(x, std::min(text.size(), line.size() - x), text.substr(0, line.size() - x));
}

}  // namespace

TableBrowser::TableBrowser(Table& table, BrowseLayout layout, std::vector<BrowseColumn> columns)
    : table_(table), layout_(std::move(layout)), columns_(std::move(columns)) {
    if (auto c = parse_colours(layout_.colours, screen().colours())) {
        standard_ = c->standard;
        enhanced_ = c->enhanced;
    }
    // Heading, heading line and footing line take three of the rows from top to bottom: 2 to 22
    // leaves 18 for records, on rows 4 to 21.
    rows_ = std::max(0, layout_.bottom - layout_.top - 2);
    row_valid_.assign(size_t(rows_), false);
    // Record numbers start at 1, and 0 stands for an empty table. The clamp brings a table
    // standing past its last record back onto it.
    current_ =
        table_.reccount() > 0 ? std::clamp<uint32_t>(table_.recno(), 1, table_.reccount()) : 0;
    top_record_ = current_ > 0 ? current_ : 1;
    return_to_current();
}

void TableBrowser::moved(uint32_t record) {
    hit_top_ = hit_bottom_ = false;
    // Called once before and once after the change, so that both the row losing the highlight and
    // the row gaining it are redrawn.
    refresh_current();
    current_ = record;
    scroll_to_show_current();
    refresh_current();
    return_to_current();
}

void TableBrowser::scroll_to_show_current() {
    uint32_t top = top_record_;
    if (current_ < top) top = current_;
    // Scrolls just far enough: with 18 rows and top 1, moving to record 19 makes the top 19 - 18 +
    // 1 = 2.
    if (rows_ > 0 && current_ >= top + uint32_t(rows_)) top = current_ - uint32_t(rows_) + 1;
    if (top != top_record_) {
        top_record_ = top;
        refresh_all();
    }
}

void TableBrowser::down() {
    if (current_ == 0 || current_ >= table_.reccount()) {
        hit_top_ = false;
        hit_bottom_ = true;
        return;
    }
    moved(current_ + 1);
}

void TableBrowser::up() {
    if (current_ <= 1) {
        hit_bottom_ = false;
        hit_top_ = true;
        return;
    }
    moved(current_ - 1);
}

void TableBrowser::page_down() {
    const uint32_t count = table_.reccount();
    if (current_ == 0 || current_ >= count) {
        hit_top_ = false;
        hit_bottom_ = true;
        return;
    }
    // The rows keep their place on the screen while the page turns; the
    // last page is always a full one.
    const uint32_t page = uint32_t(rows_);
    const uint32_t last_top = count > page ? count - page + 1 : 1;
    // With 100 records and 18 rows, last_top is 83. From top 1 and record 5 the page turns to top
    // 19 and record 23, still the fifth row. The top is set before moved(), which then finds the
    // record in view and does not scroll again.
    const uint32_t top = std::min(top_record_ + page, last_top);
    if (top != top_record_) {
        top_record_ = top;
        refresh_all();
    }
    moved(std::min(current_ + page, count));
}

void TableBrowser::page_up() {
    if (current_ <= 1) {
        hit_bottom_ = false;
        hit_top_ = true;
        return;
    }
    const uint32_t page = uint32_t(rows_);
    // Compared before subtracting because the numbers are unsigned and would wrap below zero.
    const uint32_t top = top_record_ > page ? top_record_ - page : 1;
    if (top != top_record_) {
        top_record_ = top;
        refresh_all();
    }
    moved(current_ > page ? current_ - page : 1);
}

void TableBrowser::go_top() {
    if (table_.reccount() == 0) return;
    if (top_record_ != 1) {
        top_record_ = 1;
        refresh_all();
    }
    moved(1);
}

void TableBrowser::go_bottom() {
    const uint32_t count = table_.reccount();
    if (count == 0) return;
    const uint32_t last_top = count > uint32_t(rows_) ? count - uint32_t(rows_) + 1 : 1;
    if (top_record_ != last_top) {
        top_record_ = last_top;
        refresh_all();
    }
    moved(count);
}

// Counts the columns that fit whole, with separators only between them: widths 30, 30, 30 and a
// separator of 3 in 80 columns use 30, then 63, and 96 is too much, so 2. The first column counts
// even when it is too wide, which lets the loop in keep_current_column_shown() end.
int TableBrowser::visible_from(int first) const {
    const int width = layout_.right - layout_.left + 1;
    const int sep = int(layout_.column_separator.size());
    int used = 0, n = 0;
    for (int i = first; i < int(columns_.size()); ++i) {
        int need = (n > 0 ? sep : 0) + columns_[size_t(i)].width;
        if (n > 0 && used + need > width) break;
        used += need;
        ++n;
    }
    return n;
}

int TableBrowser::column_x(int index) const {
    int x = layout_.left;
    for (int i = first_col_; i < index; ++i)
        x += columns_[size_t(i)].width + int(layout_.column_separator.size());
    return x;
}

void TableBrowser::keep_current_column_shown() {
    int first = first_col_;
    if (current_col_ < first) first = current_col_;
    while (current_col_ >= first + visible_from(first)) ++first;
    if (first != first_col_) {
        first_col_ = first;
        refresh_all();
    }
}

void TableBrowser::set_column(int n) {
    // Numbers are 1-based here and 0-based in current_col_. Ignoring those out of range is what
    // stops left() and right() at the edges.
    if (n < 1 || n > int(columns_.size())) return;
    refresh_current();
    current_col_ = n - 1;
    keep_current_column_shown();
}

void TableBrowser::right() {
    set_column(column() + 1);
}

void TableBrowser::left() {
    set_column(column() - 1);
}

void TableBrowser::home() {
    set_column(first_col_ + 1);
}

void TableBrowser::pan_left() {
    if (first_col_ == 0) return;
    --first_col_;
    // The window moves and not the cell, so the current column is pulled back in if it dropped off
    // the right side.
    current_col_ = std::min(current_col_, first_col_ + visible_from(first_col_) - 1);
    refresh_all();
}

void TableBrowser::pan_right() {
    if (first_col_ + visible_from(first_col_) >= int(columns_.size())) return;
    ++first_col_;
    current_col_ = std::max(current_col_, first_col_);
    refresh_all();
}

void TableBrowser::pan_home() {
    set_column(1);
}

void TableBrowser::pan_end() {
    set_column(int(columns_.size()));
}

void TableBrowser::refresh_current() {
    stable_ = false;
    // The record may be outside the window, for instance when a page turn has already changed the
    // top, and then it has no row to mark.
    if (current_ >= top_record_ && current_ < top_record_ + uint32_t(rows_))
        row_valid_[size_t(current_ - top_record_)] = false;
}

void TableBrowser::refresh_all() {
    stable_ = false;
    frame_valid_ = false;
    std::fill(row_valid_.begin(), row_valid_.end(), false);
}

int TableBrowser::cell_row() const {
    return layout_.top + 2 + int(current_ >= top_record_ ? current_ - top_record_ : 0);
}

int TableBrowser::cell_col() const {
    return column_x(current_col_);
}

void TableBrowser::return_to_current() {
    if (current_ > 0 && table_.recno() != current_) table_.go_to(current_);
}

void TableBrowser::draw_frame() {
    const size_t width = size_t(layout_.right - layout_.left + 1);
    std::string heading(width, ' ');
    std::string heading_line(width, layout_.heading_separator[0]);
    std::string footing_line(width, layout_.footing_separator[0]);
    const int last = first_col_ + visible_from(first_col_) - 1;
    for (int i = first_col_; i <= last; ++i) {
        const BrowseColumn& c = columns_[size_t(i)];
        const size_t x = size_t(column_x(i) - layout_.left);
        place(heading, x, pad_right(c.heading, size_t(c.width)));
        if (i == last) continue;
        const size_t sep = x + size_t(c.width);
        place(heading, sep, layout_.column_separator);
        place(heading_line, sep, layout_.heading_separator);
        place(footing_line, sep, layout_.footing_separator);
    }
    Screen& scr = screen();
    scr.put(layout_.top, layout_.left, heading, standard_);
    scr.put(layout_.top + 1, layout_.left, heading_line, standard_);
    scr.put(layout_.bottom, layout_.left, footing_line, standard_);
}

void TableBrowser::draw_row(int row) {
    const uint32_t record = top_record_ + uint32_t(row);
    const bool has_record = current_ > 0 && record <= table_.reccount();
    // cell() takes no record number, so the table has to stand on this row's record before the
    // cells are read. Rows past the last record are drawn blank, which wipes older text.
    if (has_record) table_.go_to(record);
    const size_t width = size_t(layout_.right - layout_.left + 1);
    std::string line(width, ' ');
    std::string current_cell;
    const int last = first_col_ + visible_from(first_col_) - 1;
    for (int i = first_col_; i <= last; ++i) {
        const BrowseColumn& c = columns_[size_t(i)];
        const size_t x = size_t(column_x(i) - layout_.left);
        const std::string text = pad_right(has_record ? c.cell() : std::string(), size_t(c.width));
        place(line, x, text);
        if (has_record && record == current_ && i == current_col_) current_cell = text;
        if (i != last) place(line, x + size_t(c.width), layout_.column_separator);
    }
    Screen& scr = screen();
    const int y = layout_.top + 2 + row;
    scr.put(y, layout_.left, line, standard_);
    // The highlighted cell goes over the finished line, cut at the window's right edge.
    if (!current_cell.empty()) {
        const size_t x = size_t(cell_col() - layout_.left);
        scr.put(y, cell_col(), current_cell.substr(0, width - std::min(x, width)), enhanced_);
    }
    return_to_current();
}

bool TableBrowser::stabilize_step() {
    if (stable_) return true;
    if (!frame_valid_) {
        draw_frame();
        frame_valid_ = true;
        return false;
    }
    for (int r = 0; r < rows_; ++r) {
        if (row_valid_[size_t(r)]) continue;
        draw_row(r);
        row_valid_[size_t(r)] = true;
        return false;
    }
    screen().set_pos(cell_row(), cell_col());
    stable_ = true;
    return true;
}

bool stabilize(TableBrowser& browser) {
    // A waiting key interrupts the redraw between steps. Rows already drawn stay valid, so the
    // next call goes on with the remaining ones.
    while (!browser.stabilize_step())
        if (key_waiting()) return false;
    return true;
}

}  // namespace runtime
