// The macro editor, the file viewer, the DOS gateway and the error handler in
// the real program, in a terminal, with a real program at the far end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/app_fixture.h"
#include "integration/program_pane.h"
#include "runtime/table_test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::slurp;
using testsupport::spit;

// Types at the program in a tmux pane and checks the screen, the files it writes and the bytes
// that reach the far end. Three tests go through start, which launches the program with the given
// line on COM1 and passes the title, and finish with leave, which wants exit status 0. The last
// test launches the program itself with a settings table that lacks a field, and waits for exit
// status 1 instead of a title.
class MacrosViewerTmux : public testsupport::ProgramPaneTest {
  protected:
    // The program on COM1 = `line`.
    void start(const std::string& line, const std::string& env = {}) {
        // The cd lets a test type a bare file name such as notes.txt. env stands on the same line
        // as the program: in "unset COMSPEC; SHELL=/bin/sh" the first part is a command of its
        // own, and the second becomes an assignment for the program alone.
        launch("cd " + dir.path() + "\n" + env + " " +
               program("--no-init --com1 " + testsupport::shell_quoted(line) + " 2>" +
                       dir.file("err")));
        pass_title();
    }
};

TEST_F(MacrosViewerTmux, AltMStoresAMacroAndAlt1SendsItThroughTheLine) {
    const std::string out = dir.file("far-end");
    // Raw mode passes carriage returns through; a pseudo-terminal's usual settings would turn them
    // into newlines before cat saw them.
    start("exec:stty raw -echo; exec cat > " + out);
    ASSERT_TRUE(press_until("M-m", "Keyboard Macros")) << tmux.screen();
    tmux.keys("Enter 'guest^Msecret^M' PageDown");
    ASSERT_TRUE(tmux.hides("Keyboard Macros")) << tmux.screen();
    auto stored = testsupport::dbfread(dir.file("PXDeFalt.dbf"));
    ASSERT_EQ(stored.size(), 1u);
    // Stored as typed, ^M being two characters, 15 in all; what goes out below is 13 bytes, each
    // ^M having become one carriage return.
    EXPECT_EQ(stored[0]["FNALT1"], "guest^Msecret^M");
    tmux.keys("M-1");
    EXPECT_TRUE(testsupport::wait_until([&] { return slurp(out) == "guest\rsecret\r"; }))
        << "the far end got: " << slurp(out);
    leave();
}

TEST_F(MacrosViewerTmux, AltVShowsAFileAndPagesThroughIt) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "row number " + std::to_string(i) + "\n";
    spit(dir.file("notes.txt"), text);
    start("loopback");
    ASSERT_TRUE(press_until("M-v", "Enter File Name")) << tmux.screen();
    tmux.keys("notes.txt Enter");
    ASSERT_TRUE(tmux.shows(" notes.txt ")) << tmux.screen();
    EXPECT_TRUE(tmux.shows("row number 0 ")) << tmux.screen();
    EXPECT_TRUE(tmux.shows("PgDn: Next page")) << tmux.screen();
    tmux.keys("PageDown");
    EXPECT_TRUE(tmux.shows("row number 22")) << tmux.screen();
    EXPECT_TRUE(tmux.hides("row number 0 ")) << tmux.screen();
    tmux.keys("Escape");
    EXPECT_TRUE(tmux.hides(" notes.txt ")) << tmux.screen();
    leave();
}

TEST_F(MacrosViewerTmux, AltF4RunsTheUsersShellAndTheProgramComesBackWithItsLine) {
    start("exec:stty raw -echo; exec cat", "unset COMSPEC; SHELL=/bin/sh");
    tmux.keys("'before' Enter");
    ASSERT_TRUE(tmux.shows("before")) << tmux.screen();
    ASSERT_TRUE(press_until("M-F4", "Enter 'EXIT' to return to Corvana III")) << tmux.screen();
    EXPECT_TRUE(tmux.hides("Alt-Z FOR HELP")) << "the pane is the shell's now";
    tmux.keys("'echo shell-pid=$$' Enter");
    EXPECT_TRUE(tmux.shows("shell-pid=")) << tmux.screen();
    tmux.keys("exit Enter");
    ASSERT_TRUE(tmux.shows("Alt-Z FOR HELP")) << tmux.screen();
    EXPECT_TRUE(tmux.shows("before")) << "the terminal's screen is back";
    tmux.keys("'after' Enter");
    EXPECT_TRUE(tmux.shows("after")) << "the line works again:\n" << tmux.screen();
    leave();
}

TEST_F(MacrosViewerTmux, ARuntimeErrorShowsTheBoxesAndLeavesItsReportInTheTerminal) {
    // A settings table without one of its macro fields.
    auto fields = testsupport::default_settings();
    fields.erase(std::remove_if(fields.begin(), fields.end(),
                                [](auto& f) { return f.first.name == "FNALT3"; }),
                 fields.end());
    runtime::DbfDefinition d;
    d.rows.emplace_back();
    for (auto& [f, v] : fields) {
        d.fields.push_back(f);
        d.rows[0].push_back(v);
    }
    fs::remove(dir.file("PXDeFalt.dbf"));
    runtime::dbf_create(dir.file("PXDeFalt.dbf"), d);
    // Standard error is not sent to a file as in start, so it shows in the pane too.
    launch(program("--com1 loopback"));
    EXPECT_TRUE(tmux.shows("Critical Error")) << tmux.screen();
    EXPECT_TRUE(tmux.shows("An ERROR has occured, Closeing all COM ports...")) << tmux.screen();
    EXPECT_TRUE(tmux.shows("An ERROR has occured, Deleting all timers...")) << tmux.screen();
    // The script prints this after the program has ended, so the screen read next is what remains
    // in the terminal.
    ASSERT_TRUE(tmux.shows("EXIT=1")) << tmux.screen();
    std::string screen = tmux.screen();
    EXPECT_NE(screen.find("Error DBF/"), std::string::npos) << screen;
    EXPECT_NE(screen.find("FNALT3"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Called from MAIN("), std::string::npos) << screen;
}

}  // namespace
