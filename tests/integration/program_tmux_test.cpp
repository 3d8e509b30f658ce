// The real program in a terminal: tmux runs it, types at it and reads its
// screen, and the shell around it checks that the terminal is given back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "runtime/table_test_support.h"
#include "runtime/work_areas.h"
#include "support/machine_fixture.h"
#include "support/tmux.h"

namespace {

namespace fs = std::filesystem;

// Takes the program through one session in a tmux pane: settings changed beforehand, title,
// terminal, menu and exit. The script around it saves the terminal's settings before and after and
// prints EXIT and DONE, so the test knows when the files can be read. The tables must be in place
// and changed before tmux starts, as the program works on them in the scratch directory named by
// PXTERM. kBuild holds the binary and, under data, the tables to copy.
const fs::path kBuild = fs::path(CORVANA_BINARY).parent_path();

TEST(ProgramInTmux, LoopbackEchoMenuAndExitGiveTheTerminalBack) {
    testsupport::ScratchDir dir;
    for (const char* table : {"PXDeFalt.dbf", "PXDial.dbf"})
        fs::copy_file(kBuild / "data" / table, dir.file(table));
    {
        // COM5 has no UART at its stored address, so the program looks for
        // another port and stores what it found.
        runtime::WorkAreas areas;
        auto& t = areas.use(1, dir.file("PXDeFalt.dbf"), "PXDeFalt");
        // Ports count from 0, so 4 is COM5; the 0 expected later is COM1, where --com1 puts the
        // loopback.
        t.put("FNPORT", runtime::Value::integer(4));
        t.put("FNBASEIO5", runtime::Value::integer(0));
        // Differs from the 2400 expected later, so that the check shows a value the program stored
        // itself.
        t.put("FNBAUD", runtime::Value::long_(9600));
    }
    const std::string script = dir.file("session.sh");
    // stty -g prints all settings as one line, which can be compared as text.
    testsupport::spit(script, "stty -g > " + dir.file("before") + "\n" +
                                  "LANG=C.UTF-8 PXTERM=" + dir.path() + " " + CORVANA_BINARY +
                                  " --com1 loopback\n" + "echo EXIT=$?\n" + "stty -g > " +
                                  dir.file("after") + "\n" + "echo DONE\n" + "sleep 600\n");
    testsupport::TmuxServer tmux("corvana-test-" + std::to_string(getpid()));
    tmux.start("sh " + script);

    ASSERT_TRUE(tmux.shows("Press Any Key To Continue")) << tmux.screen();
    tmux.keys("Space");
    ASSERT_TRUE(tmux.shows("Alt-Z FOR HELP")) << tmux.screen();
    EXPECT_TRUE(tmux.shows("2400 N81")) << tmux.screen();
    EXPECT_TRUE(tmux.shows("ATZ")) << "the modem string comes back through the plug";

    auto stored = testsupport::dbfread(dir.file("PXDeFalt.dbf"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["FNPORT"], "0");
    EXPECT_EQ(stored[0]["FNBAUD"], "2400");

    tmux.keys("'hello, loop' Enter");
    EXPECT_TRUE(tmux.shows("hello, loop")) << tmux.screen();

    tmux.keys("M-z");
    ASSERT_TRUE(tmux.shows("Main Menu")) << tmux.screen();
    EXPECT_TRUE(tmux.shows("Exit Corvana III to Dos")) << tmux.screen();
    tmux.keys("Escape");
    EXPECT_TRUE(tmux.hides("Main Menu")) << tmux.screen();
    EXPECT_TRUE(tmux.shows("hello, loop")) << "the terminal is back as it was";

    tmux.keys("M-x");
    ASSERT_TRUE(tmux.shows("Exit TO DOS? (Y/N)")) << tmux.screen();
    tmux.keys("y");
    // DONE comes after the second stty, so the after file is complete when it is read below.
    ASSERT_TRUE(tmux.shows("DONE")) << tmux.screen();
    std::string screen = tmux.screen();
    EXPECT_NE(screen.find("EXIT=0"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Alt-Z FOR HELP"), std::string::npos) << "the program's screen is gone";
    EXPECT_EQ(testsupport::slurp(dir.file("after")), testsupport::slurp(dir.file("before")))
        << "the terminal's settings are as they were";
}

}  // namespace
