/*
 * Lets the user find a file by specification and puts the chosen name in cFileName. PXFILEDIR asks
 * for the specification, searches, and hands the matches to DISPLAYADI, which formats each one
 * with directory_line and shows a pick list. A field made by file_name_field reads cFileName
 * through a closure, so a choice made while it is being edited reaches it. FileDirectoryKey ties
 * all this to Alt-F.
 */
#include "app/file_dir.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/screens.h"
#include "runtime/errors.h"
#include "runtime/keyboard.h"
#include "runtime/pick_list.h"
#include "runtime/screen.h"

namespace app {

using runtime::screen;

namespace {

constexpr size_t kSpecWidth = 40;
// The width between the sides of the 45-column box, and also the length of a directory_line: 13 +
// 10 + 2 + 8 + 2 + 8.
constexpr size_t kListWidth = 43;
constexpr size_t kNameWidth = 12;
// The top bit of a text attribute, which makes the character blink.
constexpr uint8_t kBlink = 0x80;
constexpr char kJunctionLeft = char(198);
constexpr char kJunctionRight = char(181);

// Alt-F inside the directory's own specification field finds it running.
bool g_directory_open = false;

}  // namespace

std::string host_path(std::string_view name) {
    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Both closures hold `s` by reference, so the state must outlive the field.
runtime::EditField file_name_field(AppState& s, int row, int col) {
    runtime::EditField f;
    f.row = row;
    f.col = col;
    f.width = int(kFileNameWidth);
    f.read = [&s] { return runtime::Value::string(s.cFileName); };
    f.write = [&s](const runtime::Value& v) { s.cFileName = v.as_string(); };
    return f;
}

std::string directory_line(const runtime::FileEntry& file) {
    // Twelve characters fit whole; "longfilename.txt" has 16 and becomes "longfilenam~".
    const std::string name =
        file.name.size() > kNameWidth ? file.name.substr(0, kNameWidth - 1) + "~" : file.name;
    char text[64];
    // Date and time are packed as DOS does it: years since 1980 above bit 9, and seconds in units
    // of two. A year count of 45 prints as 25, and a time of 0x6C30 as 13:33:32.
    std::snprintf(text, sizeof text, "%-13s%10lu  %02u/%02u/%02u  %02u:%02u:%02u", name.c_str(),
                  static_cast<unsigned long>(file.size), unsigned(file.date >> 5 & 0x0F),
                  unsigned(file.date & 0x1F), unsigned((1980 + (file.date >> 9)) % 100),
                  unsigned(file.time >> 11), unsigned(file.time >> 5 & 0x3F),
                  unsigned(file.time & 0x1F) * 2);
    return text;
}

void PXFILEDIR(AppState& s) {
    if (g_directory_open) return;
    runtime::Routine routine("PXFILEDIR");
    g_directory_open = true;
    // Clears the flag on every way out, an exception included. It stays set while the pick list is
    // up, so Alt-F does nothing there either.
    struct Closing {
        ~Closing() { g_directory_open = false; }
    } closing;

    runtime::Screen& scr = screen();
    auto saved = scr.save(4, 2, 6, 69);
    BOX(s, 4, 2, 6, 69, " Enter File Specs or <CR> for *.* ");
    const std::string_view prompt = "Please Enter File Spec : ";
    scr.say(5, 3, prompt);
    auto spec =
        std::make_shared<runtime::Value>(runtime::Value::string(std::string(kSpecWidth, ' ')));
    std::vector<runtime::EditField> fields{runtime::edit_variable(5, 3 + int(prompt.size()), spec)};
    scr.set_cursor(s.nCursorStyle);
    const bool escaped = runtime::edit_fields(fields) == runtime::EditEnd::Escaped;
    std::string text;
    std::vector<runtime::FileEntry> files;
    if (!escaped) {
        text = runtime::trim(spec->as_string());
        if (text.empty()) text = "*.*";
        files = runtime::find_files(host_path(text));
    }
    // The prompt's box comes down before the list or the error message goes up.
    scr.restore(saved);
    if (!escaped) {
        if (!files.empty())
            DISPLAYADI(s, 8, 20, files, text);
        else
            ERRORTONEO(s, "No Files Found For File Specification Entered", 3, " Error ");
    }
    scr.set_cursor(s.nCursorStyle);
}

void DISPLAYADI(AppState& s, int top, int left, const std::vector<runtime::FileEntry>& files,
                const std::string& spec) {
    runtime::Routine routine("DISPLAYADI");
    const int bottom = top + 10, right = left + 44;
    runtime::Screen& scr = screen();
    auto saved = scr.save(top, left, bottom, right);
    // A long specification would run the title past the frame, where the
    // saved area does not reach.
    const std::string title = " Directory: " + spec + " ";
    BOX(s, top, left, bottom, right, title.substr(0, size_t(right - left - 1)));
    const uint8_t frame = scr.colours().standard;
    scr.put(bottom - 2, left, std::string(1, kJunctionLeft), frame);
    scr.put(bottom - 2, left + 1, std::string(kListWidth, s.cRuleChar), frame);
    scr.put(bottom - 2, right, std::string(1, kJunctionRight), frame);
    scr.put(bottom - 1, left + 1, runtime::centre(" Processing ", kListWidth),
            uint8_t(s.nStatAttr | kBlink));

    // Kept in the order of `files`, because the number picked from the lines also indexes the
    // files.
    std::vector<std::string> lines;
    lines.reserve(files.size());
    for (const runtime::FileEntry& f : files) lines.push_back(directory_line(f));

    scr.put(bottom - 1, left + 1, runtime::centre(" ESC to EXit  or  ENTER to Choose ", kListWidth),
            standard_attr(s.cTitleColour));
    scr.set_colour(s.cStdColour);
    scr.set_cursor(runtime::kCursorNone);
    // The list has the seven rows above the rule; the rule is at bottom - 2 and the key legend at
    // bottom - 1.
    const int choice = runtime::pick_list(top + 1, left + 1, bottom - 3, right - 1, lines);
    // The choice counts from 1, and 0 means none. The name comes from the file entry, not from the
    // line, where it may be cut. With "DATA\*.BIN" and MAP.BIN chosen, cFileName becomes
    // "DATA\MAP.BIN".
    if (choice > 0)
        s.cFileName = spec.substr(0, size_t(SPLITPATH(spec))) + files[size_t(choice - 1)].name;
    scr.restore(saved);
}

FileDirectoryKey::FileDirectoryKey(AppState& s) {
    runtime::set_key(runtime::key::kAltF, [&s] { PXFILEDIR(s); });
}

// Leaves Alt-F with no handler; a binding made before this one is not brought back.
FileDirectoryKey::~FileDirectoryKey() {
    runtime::set_key(runtime::key::kAltF, {});
}

}  // namespace app
