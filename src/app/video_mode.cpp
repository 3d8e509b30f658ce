// The screen-line mode menu (backquote): 25, 43 or 50 lines.
#include <algorithm>
#include <vector>

#include "api/registry.h"
#include "app/screens.h"
#include "app/setup_screens.h"
#include "runtime/errors.h"
#include "runtime/menu.h"
#include "runtime/screen.h"
#include "runtime/work_areas.h"

namespace app {

namespace {

using runtime::Value;

// PXISEGAVGA's answers.
constexpr int kEga = 1, kVga = 2;

// Rows count from 0, so the 25-line mode has its status row at 24. The refused text may be null
// only for a mode that allowed() accepts on every adapter, as it does entry 0.
struct LineMode {
    const char* prompt;
    int font;          // PXSETFONT's set
    int max_row;       // the status row
    int cursor_style;  // while editing
    bool clamps_row;   // the terminal cursor is kept above the status row
    const char* refused;
};

constexpr LineMode kModes[] = {
    {"CGA 80x25", 2, 24, runtime::kCursorNormal, true, nullptr},
    {"EGA 80x43", 0, 42, runtime::kCursorBlock, true,
     "EGA Video Mode Is Not Support On This Adapter"},
    {"VGA 80x50", 0, 49, runtime::kCursorBlock, false,
     "VGA Video Mode Is Not Support On This Adapter"},
};

// The mode is an index into kModes, so the order of that table and the tests here must change
// together.
bool allowed(size_t mode, int adapter) {
    if (mode == 0) return true;
    if (mode == 1) return adapter == kEga || adapter == kVga;
    return adapter == kVga;
}

// The new nMaxRow must be stored before the clear, which takes its last row from it: rows 0 to 23
// in the 25-line mode, leaving row 24 to the status bar.
void set_mode(AppState& s, const LineMode& m, int& row) {
    api::call("PXSETVIDEO", {Value::integer(3)});
    api::call("PXSETFONT", {Value::integer(int16_t(m.font))});
    s.nMaxRow = m.max_row;
    PXCLEARSCR(s, 0, 0, s.nMaxRow - 1, 79, s.nNormAttr);
    // A cursor on row 40 of a 43-line screen comes back on row 23 after a change to 25 lines.
    if (m.clamps_row) row = std::min(row, s.nMaxRow - 1);
    DISPLAYBAR(s, 1);
    s.nCursorStyle = m.cursor_style;
}

}  // namespace

void VIDEOMODE(AppState& s, int top, int left, int& row) {
    runtime::Routine routine("VIDEOMODE");
    const int adapter = api::call("PXISEGAVGA").as_integer();
    BOX(s, top, left, top + 4, left + 10, " Video ");
    std::vector<runtime::MenuPrompt> prompts;
    for (int i = 0; i < 3; ++i) prompts.push_back({top + 1 + i, left + 1, kModes[i].prompt, {}});
    if (int choice = runtime::menu_to(prompts, 1)) {
        const size_t mode = size_t(choice - 1);
        if (allowed(mode, adapter))
            set_mode(s, kModes[mode], row);
        else
            ERRORTONEO(s, kModes[mode].refused, 3, " Error ");
    }
    // This part runs on every path, also when the menu gave 0 or the mode was refused; the row
    // stored is then the unchanged one.
    runtime::tables().select("PXDeFalt");
    runtime::Table& t = runtime::tables().current();
    t.go_to(1);
    t.put("FNMAXROW", Value::integer(int16_t(s.nMaxRow)));
    api::call("PXSETTERM", {Value::integer(3), Value::integer(int16_t(s.nMaxRow - 1))});
    runtime::screen().set_cursor(s.nCursorStyle);
}

}  // namespace app
