/*
 * Walks the directory from the top and dials each tagged entry through AUTODIAL, starting again at
 * the top after the last one. The loop ends on a connection, on an abort during a call, on Esc
 * between entries, or after a pass that met no tag. Its return code tells the caller whether to
 * leave the directory.
 */
#include "app/dial_tagged.h"

#include "app/autodial.h"
#include "app/dial_browser.h"
#include "app/screens.h"
#include "runtime/errors.h"
#include "runtime/keyboard.h"
#include "runtime/screen.h"

namespace app {

namespace {

void no_tagged_entries(const AppState& s, int row, int col) {
    runtime::Screen& scr = runtime::screen();
    scr.set_cursor(runtime::kCursorNone);
    scr.put(row, col, "No Tagged Entries Found", scr.colours().standard);
    ERRORTONE();
    runtime::key_wait_seconds(2);
    scr.put(row, col, std::string(70, ' '), scr.colours().standard);
    scr.set_cursor(s.nCursorStyle);
}

// The dial area stands over the legend until the series ends.
void end_series(AppState& s) {
    if (s.dial_area) runtime::screen().restore(*s.dial_area);
    s.dial_area.reset();
}

}  // namespace

int TAGDIALER(AppState& s, int top, int left, runtime::TableBrowser& browser) {
    runtime::Routine routine("TAGDIALER");
    runtime::Table& t = browser.table();
    // Counts the tagged entries of the current pass only; it goes back to 0 at each return to the
    // top, so one tagged entry is dialled again on every round.
    int found = 0;
    browser.go_top();
    runtime::stabilize(browser);
    for (;;) {
        if (browser.hit_bottom()) {
            browser.go_top();
            runtime::stabilize(browser);
            if (found == 0) {
                // The legend is put back before the notice is written, so that the restore cannot
                // wipe the notice out.
                end_series(s);
                no_tagged_entries(s, top + 6, left + 1);
                return kNoTaggedEntries;
            }
            found = 0;
        }
        if (runtime::trim(t.get_text("FCTAG")) != "") {
            ++found;
            s.cLastPhone = runtime::trim(t.get_text("FCPHONE"));
            s.cLastName = runtime::trim(t.get_text("FCNAME"));
            use_entry_line(s, t);
            const int result = AUTODIAL(s, {top, left, t.get_text("FCNAME"), t.get_text("FCPHONE"),
                                            false, DialMode::Tagged});
            // Results other than an abort or a connection fall through to the next entry.
            if (result == kDialAborted) return kStayInDirectory;
            if (result == kDialConnected) {
                // The saved screen is dropped without being restored, since the directory is being
                // left.
                s.dial_area.reset();
                return kLeaveDirectory;
            }
        }
        browser.refresh_current();
        browser.down();
        if (PXSTABILIZ(browser) == key::kEsc) {
            s.dial_area.reset();
            return kLeaveDirectory;
        }
    }
}

}  // namespace app
