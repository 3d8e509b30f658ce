/*
 * Takes the program from the DOS screen to the main loop and back. MAIN saves the screen, picks
 * the colours, opens and checks the two tables, copies the stored settings into the session's
 * state, and only then sets the video mode, draws the title and sets up the port. The steps share
 * that state, so their order matters: each reads what an earlier one stored. A normal end goes
 * through leave(), while a missing table ends the run by throwing EndProgram.
 */
#include "app/start_up.h"

#include <utility>

#include "api/registry.h"
#include "api/terminal_notices.h"
#include "app/file_dir.h"
#include "app/main_loop.h"
#include "app/port_setup.h"
#include "app/run_options.h"
#include "app/screens.h"
#include "app/settings_check.h"
#include "app/title_screens.h"
#include "app/transfer.h"
#include "runtime/environment.h"
#include "runtime/errors.h"
#include "runtime/keyboard.h"
#include "runtime/menu.h"
#include "runtime/screen.h"
#include "runtime/work_areas.h"

namespace app {

using runtime::Value;

namespace {

constexpr const char* kDirectoryFile = "PXDial.dbf";
constexpr const char* kSettingsFile = "PXDeFalt.dbf";

// The fields the program reads and writes; a table without one of them is
// not one of ours.
constexpr std::pair<const char*, char> kDirectoryFields[] = {
    {"FCTAG", 'C'},    {"FCNAME", 'C'}, {"FCPHONE", 'C'}, {"FNBAUD", 'N'},
    {"FNPARITY", 'N'}, {"FNWORD", 'N'}, {"FNSTOP", 'N'},  {"FCMACROS", 'C'}};
constexpr std::pair<const char*, char> kSettingsFields[] = {
    {"FNTERM", 'N'}, {"FNBOARD", 'N'},  {"FCMODEM", 'C'}, {"FNMAXROW", 'N'}, {"FNPORT", 'N'},
    {"FNBAUD", 'N'}, {"FNPARITY", 'N'}, {"FNWORD", 'N'},  {"FNSTOP", 'N'}};

void require_fields(runtime::Table& t, const std::pair<const char*, char>* first,
                    const std::pair<const char*, char>* last) {
    for (auto* f = first; f != last; ++f) t.require_field(f->first, f->second);
}

void check_settings(runtime::Table& t) {
    require_fields(t, std::begin(kSettingsFields), std::end(kSettingsFields));
    // The numbered fields are checked by built names: FNALT0 to FNALT9, then FNIRQ1 to FNIRQ8 and
    // FNBASEIO1 to FNBASEIO8.
    for (int i = 0; i <= 9; ++i) t.require_field("FNALT" + std::to_string(i), 'C');
    for (int i = 1; i <= 8; ++i) {
        t.require_field("FNIRQ" + std::to_string(i), 'N');
        t.require_field("FNBASEIO" + std::to_string(i), 'N');
    }
    // load_settings reads record 1 without a test of its own, so an empty table has to be refused
    // here.
    if (t.reccount() == 0)
        runtime::raise(runtime::RuntimeError("DBF", runtime::ErrorKind::Corruption,
                                             "The settings table has no record", "USE",
                                             t.file().path()));
}

void end_if_missing(Session& session, const std::string& dir, const char* file) {
    if (runtime::file_exists(dir + file)) return;
    std::string message = "Missing " + dir + file + " file...";
    ERRORTONEO(session.state, message, 3, " Error ");
    // The throw passes over leave(), so the DOS screen is put back here; session.dos_screen must
    // therefore be saved before this is called.
    runtime::screen().restore(session.dos_screen);
    throw EndProgram{1, message, {}};
}

void open_tables(const std::string& dir) {
    runtime::WorkAreas& areas = runtime::tables();
    check_settings(areas.use(1, dir + kSettingsFile, "PXDeFalt"));
    runtime::Table& directory = areas.use(2, dir + kDirectoryFile, "PXDial");
    require_fields(directory, std::begin(kDirectoryFields), std::end(kDirectoryFields));
    areas.select(1);
}

void load_settings(AppState& s) {
    runtime::Table& t = runtime::tables().alias("PXDeFalt");
    t.go_to(1);
    s.nTermType = t.get_number("FNTERM");
    s.nPort = t.get_number("FNPORT");
    s.nBaud = t.get_number("FNBAUD");
    s.nParity = t.get_number("FNPARITY");
    s.nWordLen = t.get_number("FNWORD");
    s.nStopBits = t.get_number("FNSTOP");
    s.nMaxRow = t.get_number("FNMAXROW");
    s.nBoard = t.get_number("FNBOARD");
}

Value exit_key_table() {
    runtime::Array keys;
    for (uint16_t k : kExitKeys) keys.push_back(Value::long_(k));
    return Value::array(std::move(keys));
}

void set_term(int item, int value) {
    api::call("PXSETTERM", {Value::integer(int16_t(item)), Value::integer(int16_t(value))});
}

int set_video(int mode) {
    return api::call("PXSETVIDEO", {Value::integer(int16_t(mode))}).as_integer();
}

void set_font(int set) {
    api::call("PXSETFONT", {Value::integer(int16_t(set))});
}

// The video mode and character set for the line mode of the settings.
void set_up_video(Session& session, bool colour) {
    AppState& s = session.state;
    if (colour) {
        session.old_mode = set_video(3);
        // nMaxRow is the number of the bottom row, counted from 0: 24 stands for 25 lines, 42 for
        // 43 and 49 for 50.
        if (s.nMaxRow == 24) {
            set_font(2);
            s.nCursorStyle = runtime::kCursorNormal;
        } else if (s.nMaxRow == 42 || s.nMaxRow == 49) {
            set_font(0);
            s.nCursorStyle = runtime::kCursorBlock;
        }
    } else {
        session.old_mode = set_video(7);
        // The monochrome mode has 25 lines whatever the table holds. MAIN has already sent option
        // 3 from the stored row, 48 for a stored 49, so it is sent again as 23.
        s.nMaxRow = 24;
        set_term(3, 23);
    }
}

void leave(Session& session) {
    AppState& s = session.state;
    // The close text takes nPort and nComOption from the state as it is now, so neither may be
    // reset before this.
    s.evaluate(s.cCloseCall);
    s.lPortOpen = false;
    runtime::tables().close_all();
    // The old mode returns before the image does, because the image was taken in that mode.
    set_video(session.old_mode);
    runtime::screen().restore(session.dos_screen);
}

}  // namespace

std::string data_directory(const std::string& settings_dir) {
    // PXTERM wins whenever it is set, even if it holds only blanks. A blank result stays empty and
    // gets no separator, which leaves the file names relative to the current directory; " data "
    // becomes "data" plus the separator.
    std::string dir = runtime::env_is_set("PXTERM") ? runtime::env_get("PXTERM") : settings_dir;
    size_t b = dir.find_first_not_of(' ');
    dir = b == std::string::npos ? std::string() : dir.substr(b, dir.find_last_not_of(' ') - b + 1);
    if (!dir.empty() && dir.back() != runtime::kPathSeparator) dir += runtime::kPathSeparator;
    return dir;
}

void save_terminal_image(Session& session) {
    session.terminal_image = runtime::screen().save(0, 0, 23, 79);
}

void close_port(Session& session) {
    AppState& s = session.state;
    if (!s.lPortOpen) return;
    // Cleared before the call, so that a close that throws is not tried again by a second
    // close_port.
    s.lPortOpen = false;
    try {
        s.evaluate(s.cCloseCall);
    } catch (const std::exception&) {
        // Already on the way out: the failure that brought us here is the one to report.
    }
}

void MAIN(Session& session) {
    runtime::Routine routine("MAIN");
    AppState& s = session.state;
    runtime::Screen& scr = runtime::screen();

    s = AppState{};
    runtime::menu_settings().wrap = true;
    // Kept as a named local so that it lives until MAIN ends; a temporary would be gone after this
    // statement.
    const FileDirectoryKey file_directory_key(s);
    // Taken before anything is drawn, since both end_if_missing and leave() put this image back.
    session.dos_screen = scr.save(0, 0, 24, 79);

    // Text memory at segment B000 belongs to a monochrome adapter. The colours are settled before
    // the tables are looked for, because the error boxes already need them.
    const bool colour = scr.video_segment() != 0xB000;
    s.set_colours(colour);
    scr.set_colour(s.cStdColour);
    if (colour) {
        set_term(2, s.nNormAttr);
        set_transfer_colours(s);
    }

    const std::string dir = data_directory(session.options.settings_dir);
    end_if_missing(session, dir, kDirectoryFile);
    end_if_missing(session, dir, kSettingsFile);
    open_tables(dir);
    load_settings(s);
    if (std::string notice = use_defaults_for_bad_settings(s); !notice.empty())
        ERRORTONEO(s, notice, 3, " Settings ");
    // Picks the call texts by nBoard, so it has to follow both the loading and the range check.
    s.set_board_calls();
    apply_run_options(s, session.options);

    api::call("PXTERMEXIT", {exit_key_table()});
    // The last row above the status row: 23 when nMaxRow is 24.
    set_term(3, s.nMaxRow - 1);
    set_up_video(session, colour);

    scr.set_colour(s.cStdColour);
    PXCLEARSCR(s, 0, 0, s.nMaxRow, 79, s.nNormAttr);
    OPENSCREEN(s);
    DISPLAYBAR(s, 1);
    save_terminal_image(session);
    SETCOMTABL();
    SETUPPORT(s, !session.options.no_init);
    apply_run_flow(s, session.options);
    apply_run_transfers(session.options);

    api::set_carrier_notice([&s](bool lost) { CARRIERBAR(s, lost); });
    session.row = session.col = 0;
    main_loop(session);
    // The notice holds a reference to the state and draws on the screen, so it is taken off before
    // leave() closes the port and restores the DOS screen.
    api::set_carrier_notice({});
    leave(session);
}

}  // namespace app
