// The file directory: a file specification asked for in a box of its own,
// then the matching files in a pick list whose choice goes to cFileName.
// Alt-F opens it from the terminal and from inside any field editor or
// menu; a field over cFileName then shows the choice.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/state.h"
#include "runtime/field_editor.h"
#include "runtime/file_search.h"

namespace app {

// The host path of a name typed in the program: relative to the current
// directory unless it starts with "/", and every backslash a "/", so that
// "DATA\*.BIN" names the files of the host directory DATA.
std::string host_path(std::string_view name);

// The width of cFileName's field.
constexpr size_t kFileNameWidth = 46;

// The field over cFileName, of the screens that ask for a file: Alt-F's
// choice shows in it.
runtime::EditField file_name_field(AppState& s, int row, int col);

// One line of the directory pick list: the name padded to 13 (a longer
// name cut to 11 and "~"), the size right-aligned in 10 and padded to 12,
// the date as mm/dd/yy padded to 10 and the time as hh:mm:ss.
std::string directory_line(const runtime::FileEntry& file);

// Asks for a specification ("*.*" when blank) and lists its files, or
// tells that there are none. Esc leaves without either. Inside its own
// edit Alt-F does nothing more.
void PXFILEDIR(AppState& s);

// The pick list of `files` (found for `spec`, in name order) in a box from
// (top, left), 11 rows by 45 columns. A choice puts the directory part of
// `spec` (up to its last separator) and the chosen name in cFileName; Esc
// changes nothing.
void DISPLAYADI(AppState& s, int top, int left, const std::vector<runtime::FileEntry>& files,
                const std::string& spec);

// Binds Alt-F to the file directory for every field editor and menu while
// it lives.
class FileDirectoryKey {
  public:
    explicit FileDirectoryKey(AppState& s);
    ~FileDirectoryKey();
    FileDirectoryKey(const FileDirectoryKey&) = delete;
    FileDirectoryKey& operator=(const FileDirectoryKey&) = delete;
};

}  // namespace app
