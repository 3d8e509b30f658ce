// The macro editor, the file viewer, the DOS gateway and the error handler in
// the real program, in a terminal, with a real program at the far end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/app_fixture.h"
#include "runtime/table_test_support.h"
#include "support/tmux.h"

namespace {

namespace fs = std::filesystem;
using testsupport::slurp;
using testsupport::spit;

const fs::path kBuild = fs::path(CORVANA_BINARY).parent_path();

class MacrosViewerTmux : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testsupport::have_tmux()) GTEST_SKIP() << "no tmux";
        for (const char* table : {"PXDeFalt.dbf", "PXDial.dbf"})
            fs::copy_file(kBuild / "data" / table, dir.file(table));
    }

    // The program on COM1 = `line`, in a pane whose shell reports its exit.
    void start(const std::string& line, const std::string& env = {}) {
        const std::string script = dir.file("session.sh");
        spit(script, "cd " + dir.path() + "\n" + env + " LANG=C.UTF-8 PXTERM=" + dir.path() + " " +
                         CORVANA_BINARY + " --no-init --com1 " + testsupport::shell_quoted(line) +
                         " 2>" + dir.file("err") + "\necho EXIT=$?\nsleep 600\n");
        tmux.start("sh " + script);
        ASSERT_TRUE(tmux.shows("Press Any Key To Continue")) << tmux.screen();
        tmux.keys("Space");
        ASSERT_TRUE(tmux.shows("Alt-Z FOR HELP")) << tmux.screen();
    }
    // Keys typed while the program still sets up are thrown away when the
    // terminal starts: press until the screen answers.
    bool press_until(const std::string& keys, const std::string& text) {
        for (int i = 0; i < 20; ++i) {
            tmux.keys(keys);
            if (tmux.shows(text, std::chrono::milliseconds(500))) return true;
        }
        return false;
    }
    void leave() {
        ASSERT_TRUE(press_until("M-x", "Exit TO DOS? (Y/N)")) << tmux.screen();
        tmux.keys("y");
        EXPECT_TRUE(tmux.shows("EXIT=0")) << tmux.screen();
    }

    testsupport::ScratchDir dir;
    testsupport::TmuxServer tmux{"corvana-macros-" + std::to_string(getpid())};
};

TEST_F(MacrosViewerTmux, AltMStoresAMacroAndAlt1SendsItThroughTheLine) {
    const std::string out = dir.file("far-end");
    start("exec:stty raw -echo; exec cat > " + out);
    ASSERT_TRUE(press_until("M-m", "Keyboard Macros")) << tmux.screen();
    tmux.keys("Enter 'guest^Msecret^M' PageDown");
    ASSERT_TRUE(tmux.hides("Keyboard Macros")) << tmux.screen();
    auto stored = testsupport::dbfread(dir.file("PXDeFalt.dbf"));
    ASSERT_EQ(stored.size(), 1u);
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
    const std::string script = dir.file("session.sh");
    spit(script, "LANG=C.UTF-8 PXTERM=" + dir.path() + " " + CORVANA_BINARY +
                     " --com1 loopback\necho EXIT=$?\nsleep 600\n");
    tmux.start("sh " + script);
    EXPECT_TRUE(tmux.shows("Critical Error")) << tmux.screen();
    EXPECT_TRUE(tmux.shows("An ERROR has occured, Closeing all COM ports...")) << tmux.screen();
    EXPECT_TRUE(tmux.shows("An ERROR has occured, Deleting all timers...")) << tmux.screen();
    ASSERT_TRUE(tmux.shows("EXIT=1")) << tmux.screen();
    std::string screen = tmux.screen();
    EXPECT_NE(screen.find("Error DBF/"), std::string::npos) << screen;
    EXPECT_NE(screen.find("FNALT3"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Called from MAIN("), std::string::npos) << screen;
}

}  // namespace
