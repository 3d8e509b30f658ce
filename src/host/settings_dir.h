// Where the program keeps its settings on this host when PXTERM names no
// directory: a directory of the user's own, $XDG_CONFIG_HOME/corvana or else
// ~/.config/corvana, which the first run makes and fills with the shipped
// defaults. A table that is there already is never written over.
#pragma once

#include <string>
#include <vector>

namespace host {

// The files a settings directory holds, as shipped.
inline const std::vector<std::string>& shipped_files() {
    static const std::vector<std::string> files = {"PXDeFalt.dbf", "PXDial.dbf", "PXModem.txt"};
    return files;
}

// The user's settings directory; empty when neither XDG_CONFIG_HOME nor HOME
// names a place for it.
std::string user_settings_dir();

// The directory of the shipped defaults, found from where the program is:
// the installed layout (BINDIR/../share/corvana) or the build tree
// (BUILD/data); empty when there is none.
std::string shipped_defaults_dir();

// Makes `dir` (with its parents) and copies in each shipped file it lacks.
// Returns the names copied. Throws std::runtime_error with a one-line
// message when the directory cannot be made or a copy cannot be written;
// a failed copy leaves nothing under its name.
std::vector<std::string> seed_settings_dir(const std::string& dir, const std::string& shipped);

}  // namespace host
