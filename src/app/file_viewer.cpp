/*
 * Asks for a file name and shows the file's text in a full-width box. VIEWFILE repeats ask_name
 * until a file is found or the name is left blank, checks the size, reads the file and passes it
 * to show. The name travels in cFileName, which Alt-F can also fill during the edit.
 */
#include "app/file_viewer.h"

#include "app/file_dir.h"
#include "app/screens.h"
#include "runtime/environment.h"
#include "runtime/errors.h"
#include "runtime/field_editor.h"
#include "runtime/memory_manager.h"
#include "runtime/screen.h"
#include "runtime/viewer.h"

namespace app {

namespace {

// The name field under its box; false when the user gave no name.
bool ask_name(AppState& s, int top, int left) {
    runtime::Screen& scr = runtime::screen();
    s.cFileName = std::string(46, ' ');
    BOX(s, top, left, top + 3, left + 67, " View File ");
    if (auto emphasis = runtime::parse_colours(s.cEmphColour))
        scr.put(top + 3, left + 49, " Alt-F Directory ", emphasis->standard);
    scr.say(top + 1, left + 1, "Enter File Name : ");
    std::vector<runtime::EditField> fields{file_name_field(s, top + 1, left + 19)};
    const int cursor = scr.set_cursor(s.nCursorStyle);
    // How the edit ended is not looked at; only a blank name tells the caller to stop.
    runtime::edit_fields(fields);
    scr.set_cursor(cursor);
    // A name chosen with Alt-F can be shorter than the field, so it is padded back to the full 46.
    s.cFileName = runtime::pad_right(s.cFileName, 46);
    return !runtime::trim(s.cFileName).empty();
}

void show(const AppState& s, const std::string& name, const std::string& text) {
    std::string title = " " + name + " ";
    // An 80-column box has 78 columns between its corners.
    if (title.size() > 78) title = title.substr(0, 78);
    BOX(s, 0, 0, 23, 79, title);
    DISPLAYBAR(s, 3);
    runtime::view_text(1, 1, 22, 78, text);
}

}  // namespace

void VIEWFILE(AppState& s, int top, int left) {
    runtime::Routine routine("VIEWFILE");
    while (ask_name(s, top, left)) {
        const std::string name = host_path(runtime::trim(s.cFileName));
        if (!runtime::file_exists(name)) {
            ERRORTONEO(s, s.cFileName + " Not Found", 3, " Error ");
            // Only a missing file leads to a new question; every other outcome leaves the viewer.
            continue;
        }
        const uint32_t size = runtime::file_size(name);
        // Tested before reading, so that an oversized file is never loaded. Exactly 64000 bytes
        // still pass, if the heap has that much room.
        if (size > kViewLimit || size > runtime::heap().available()) {
            ERRORTONEO(s, s.cFileName + " Is To Large To Fit In Memory", 3, " Error ");
            return;
        }
        // A file that exists but cannot be read is said so, rather than
        // shown as if it were empty.
        std::optional<std::string> text = runtime::file_contents(name);
        // The length is tested again after reading, since the file may have grown since its size
        // was taken.
        if (!text)
            ERRORTONEO(s, s.cFileName + " Cannot Be Read", 3, " Error ");
        else if (text->size() > kViewLimit)
            ERRORTONEO(s, s.cFileName + " Is To Large To Fit In Memory", 3, " Error ");
        else
            show(s, name, *text);
        return;
    }
}

}  // namespace app
