// The table browser: the records of an open table as rows on the screen,
// one column per field shown, with headings over them, a current row and a
// current column.
//
// Movements change the current record (and the table's record pointer with
// it) at once; what they change on the screen is drawn by stabilisation,
// one step at a time, so that a caller can stop between steps when a key
// comes and move on before the screen has caught up.
//
// The window holds a heading row, the heading separator, the data rows and
// the footing separator, in that order from its top row. Columns stand
// apart by the column separator; the heading and footing separators are a
// line of their first character with the rest of the separator under each
// column separator.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "runtime/work_areas.h"

namespace runtime {

struct BrowseColumn {
    std::string heading;
    int width = 0;
    // The cell of the record the table stands on.
    std::function<std::string()> cell;
};

struct BrowseLayout {
    int top = 0, left = 0, bottom = 0, right = 0;
    std::string column_separator;
    std::string heading_separator;
    std::string footing_separator;
    // Cells in the standard colour, the current cell in the enhanced one.
    std::string colours;
};

class TableBrowser {
  public:
    TableBrowser(Table& table, BrowseLayout layout, std::vector<BrowseColumn> columns);

    Table& table() { return table_; }

    void down();
    void up();
    void page_down();
    void page_up();
    void go_top();
    void go_bottom();
    // Moving past either end leaves the current record and sets these until
    // the next movement.
    bool hit_top() const { return hit_top_; }
    bool hit_bottom() const { return hit_bottom_; }

    void right();
    void left();
    // The leftmost column on the screen becomes current.
    void home();
    // Shifts the columns on the screen by one; the current column stays
    // unless it would leave the screen.
    void pan_left();
    void pan_right();
    // The first or the last column becomes current and is shown.
    void pan_home();
    void pan_end();
    // 1-based, in the order of the columns given.
    int column() const { return current_col_ + 1; }
    void set_column(int n);

    // Draws the current row again at the next stabilisation, or everything.
    void refresh_current();
    void refresh_all();

    // One step of drawing what changed; true once everything is drawn.
    bool stabilize_step();
    bool stable() const { return stable_; }

    // Screen position of the current cell.
    int cell_row() const;
    int cell_col() const;
    int data_rows() const { return rows_; }

  private:
    void moved(uint32_t record);
    void scroll_to_show_current();
    void keep_current_column_shown();
    // Columns that fit on the screen from the given first one.
    int visible_from(int first) const;
    int column_x(int index) const;
    void draw_frame();
    void draw_row(int row);
    void return_to_current();

    Table& table_;
    BrowseLayout layout_;
    std::vector<BrowseColumn> columns_;
    uint8_t standard_ = 0x07;
    uint8_t enhanced_ = 0x70;
    int rows_ = 0;

    uint32_t current_ = 1;  // record number; 0 in a table without records
    uint32_t top_record_ = 1;
    int current_col_ = 0;
    int first_col_ = 0;
    bool hit_top_ = false;
    bool hit_bottom_ = false;

    bool frame_valid_ = false;
    std::vector<bool> row_valid_;
    bool stable_ = false;
};

// Stabilises step by step until the browser is complete or a key waits
// (the key stays in the keyboard); true when it became complete.
bool stabilize(TableBrowser& browser);

}  // namespace runtime
