// The real program started on a board port that the settings name: it
// opens the port through the board's open call and talks through it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "runtime/table_test_support.h"
#include "runtime/work_areas.h"
#include "support/tmux.h"

namespace {

namespace fs = std::filesystem;

// Each case copies the two tables into a scratch directory, writes board, port and speed into the
// settings table, and runs the program in a tmux pane with PXTERM naming that directory. Text is
// then typed and looked for on the pane's screen. After a normal exit the settings table is read
// again to see that the three values are still there.
const fs::path kBuild = fs::path(CORVANA_BINARY).parent_path();

TEST(BoardInTmux, StartUpOpensTheBoardPortOfTheSettings) {
    struct Case {
        int board, port;
        const char* options;
        const char* port_name;
    };
    // The stored port counts from 0 and the shown name from 1: port 1 appears as COM2, port 9 as
    // COM10.
    for (const Case& c : {Case{2, 1, "--ast2 loopback", "COM2"},
                          Case{3, 9, "--bus mca --digi10 loopback", "COM10"}}) {
        SCOPED_TRACE(c.options);
        testsupport::ScratchDir dir;
        for (const char* table : {"PXDeFalt.dbf", "PXDial.dbf"})
            fs::copy_file(kBuild / "data" / table, dir.file(table));
        {
            // The block ends the life of the work areas before the program opens the same table.
            runtime::WorkAreas areas;
            auto& t = areas.use(1, dir.file("PXDeFalt.dbf"), "PXDeFalt");
            t.put("FNBOARD", runtime::Value::integer(int16_t(c.board)));
            t.put("FNPORT", runtime::Value::integer(int16_t(c.port)));
            t.put("FNBAUD", runtime::Value::long_(9600));
        }
        // COM1 has no cable: whatever comes back comes through the board.
        const std::string script = dir.file("session.sh");
        // The echo puts the exit status on the screen, and the sleep keeps the pane open so that
        // it can still be read.
        testsupport::spit(script, "LANG=C.UTF-8 PXTERM=" + dir.path() + " " + CORVANA_BINARY +
                                      " --com1 none " + c.options + "\necho EXIT=$?\nsleep 600\n");
        testsupport::TmuxServer tmux("corvana-board-" + std::to_string(getpid()));
        tmux.start("sh " + script);

        ASSERT_TRUE(tmux.shows("Press Any Key To Continue")) << tmux.screen();
        tmux.keys("Space");
        ASSERT_TRUE(tmux.shows("Alt-Z FOR HELP")) << tmux.screen();
        EXPECT_TRUE(tmux.shows("9600 N81")) << tmux.screen();
        EXPECT_TRUE(tmux.shows(c.port_name)) << tmux.screen();
        EXPECT_TRUE(tmux.shows("ATZ")) << "the modem string comes back through the plug";
        tmux.keys("'through the board' Enter");
        EXPECT_TRUE(tmux.shows("through the board")) << tmux.screen();

        tmux.keys("M-i");
        // The closing │ belongs to the match, so the line must end right at the frame.
        EXPECT_TRUE(tmux.shows("Corvana III Library Version 3.03  [Jan 31 1992 11:07:03]│"))
            << tmux.screen();
        tmux.keys("Space");

        tmux.keys("M-x");
        ASSERT_TRUE(tmux.shows("Exit TO DOS? (Y/N)")) << tmux.screen();
        tmux.keys("y");
        // Reading the table waits for the exit status, when the program has ended.
        ASSERT_TRUE(tmux.shows("EXIT=0")) << tmux.screen();
        auto stored = testsupport::dbfread(dir.file("PXDeFalt.dbf"));
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0]["FNBOARD"], std::to_string(c.board));
        EXPECT_EQ(stored[0]["FNPORT"], std::to_string(c.port)) << "the port was not replaced";
        EXPECT_EQ(stored[0]["FNBAUD"], "9600");
    }
}

}  // namespace
