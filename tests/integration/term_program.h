// The whole program under tmux for the terminal tests: its own tables with
// the terminal type the test names and no modem set-up string (the far end
// sees only what the test types), COM1 on the line it names, and the title
// screen passed, so that the terminal is what the pane shows.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/table_test_support.h"
#include "runtime/work_areas.h"
#include "support/tmux.h"

namespace testsupport {

// Terminal types as the settings table stores them.
constexpr int kTermTty = 1, kTermAnsi = 2, kTermVt100 = 3, kTermVt52 = 4;

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class ProgramTerminal {
  public:
    // `name` keeps the tmux server apart from other tests'; the pane has
    // `pane_rows` rows.
    ProgramTerminal(const std::string& name, int term_type, const std::string& com1,
                    int pane_rows = 25)
        : tmux_("corvana-" + name + "-" + std::to_string(getpid())) {
        namespace fs = std::filesystem;
        const fs::path build = fs::path(CORVANA_BINARY).parent_path();
        for (const char* table : {"PXDeFalt.dbf", "PXDial.dbf"})
            fs::copy_file(build / "data" / table, dir_.file(table));
        {
            runtime::WorkAreas areas;
            runtime::Table& t = areas.use(1, dir_.file("PXDeFalt.dbf"), "PXDeFalt");
            t.put("FNTERM", runtime::Value::integer(int16_t(term_type)));
            t.put("FCMODEM", runtime::Value::string(""));
        }
        tmux_.start("env LANG=C.UTF-8 PXTERM=" + dir_.path() + " " + CORVANA_BINARY + " --com1 " +
                        shell_quoted(com1) + "; sleep 600",
                    80, pane_rows);
    }

    // Passes the title screen; false if the terminal did not come.
    bool enter() {
        if (!tmux_.shows("Press Any Key To Continue")) return false;
        tmux_.keys("Space");
        return tmux_.shows("Alt-Z FOR HELP");
    }

    const TmuxServer& tmux() const { return tmux_; }
    const ScratchDir& dir() const { return dir_; }
    // The terminal's rows, without the status line.
    std::vector<std::string> terminal_rows(int rows = 24) const {
        std::vector<std::string> all = lines_of(tmux_.screen());
        all.resize(size_t(rows + 1));
        all.pop_back();
        return all;
    }

  private:
    ScratchDir dir_;
    TmuxServer tmux_;
};

}  // namespace testsupport
