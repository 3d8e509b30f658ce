// The console on a real terminal: the demo program under tmux.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "support/tmux.h"

namespace {

namespace fs = std::filesystem;

// Runs the demo in a tmux pane and reads the outcome from the pane's screen and from small files
// in a scratch directory. The shell script around the demo saves the terminal modes, runs it, then
// saves its exit status and the modes again, so those files are read only after SHELL-BACK shows.
// One test ends the demo with Alt-X, the other with a signal to the process id it wrote. A file
// that cannot be opened reads as an empty string, which the wait for that id relies on.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ConsoleUnderTmux : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testsupport::have_tmux()) GTEST_SKIP() << "no tmux";
        char tmpl[] = "/tmp/corvana-console-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("LANG", "C.UTF-8", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // its path is handed to the server.
        std::ofstream(dir_ / "tmux.conf") << "set -g default-terminal tmux-256color\n"
                                          << "set -g escape-time 0\n";
        tmux_.emplace("corvana-console-" + std::to_string(getpid()), (dir_ / "tmux.conf").string());
    }
    // Runs after a skipped SetUp too, with tmux_ unset and dir_ empty; hence the check before
    // removing.
    void TearDown() override {
        tmux_.reset();
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    std::string tmux(const std::string& args) { return tmux_->command(args); }
    // Runs the demo in a pane, noting the terminal's modes before and after.
    void start_demo() {
        std::string d = dir_.string();
        // The semicolons let the later steps run even when the demo fails, and rc must be taken
        // directly after it, before another command replaces $?.
        std::string script = "stty -g > " + d + "/before; " + CONSOLE_DEMO + " " + d +
                             "/pid; echo rc=$? > " + d + "/rc; stty -g > " + d +
                             "/after; echo SHELL-BACK; sleep 120";
        tmux_->start("sh -c " + testsupport::shell_quoted(script), 100, 30);
    }
    std::string screen(bool escapes = false) { return tmux_->screen(escapes); }
    bool wait_for(const std::string& text) { return tmux_->shows(text); }
    // The code is scan code then character, so "a" is 1E61 and "A" is 1E41. Waiting for it keeps
    // keys in step; the same code twice running would match the text already shown.
    void key(const std::string& name, const std::string& code) {
        tmux_->keys(name);
        EXPECT_TRUE(wait_for("Key: " + code)) << name << "\n" << screen();
    }
    // The pane's terminal is as the shell had it before the demo.
    void expect_terminal_restored() {
        ASSERT_TRUE(wait_for("SHELL-BACK")) << screen();
        EXPECT_EQ(slurp(dir_ / "before"), slurp(dir_ / "after"));
        // Main screen in use, cursor visible, both keypad modes off.
        EXPECT_EQ(tmux("display -p -t t '#{alternate_on} #{cursor_flag} #{keypad_flag} "
                       "#{keypad_cursor_flag}'"),
                  "0 1 0 0\n");
        EXPECT_EQ(screen().find("Corvana console demo"), std::string::npos)
            << "the program's screen is gone";
    }

    fs::path dir_;
    std::optional<testsupport::TmuxServer> tmux_;
};

TEST_F(ConsoleUnderTmux, ShowsTheScreenEchoesKeysAndRestoresTheTerminalOnAltX) {
    start_demo();
    ASSERT_TRUE(wait_for("Alt-X ends")) << screen();
    std::string s = screen();
    EXPECT_NE(s.find(" Corvana console demo"), std::string::npos);
    EXPECT_NE(s.find("╔════════════════════╗"), std::string::npos) << s;
    EXPECT_NE(s.find("║ ░▒▓█ box █▓▒░      ║"), std::string::npos) << s;
    EXPECT_NE(s.find("╚════════════════════╝"), std::string::npos) << s;
    std::string colours = screen(true);
    EXPECT_NE(colours.find("38;5;227"), std::string::npos) << "yellow title";
    EXPECT_NE(colours.find("48;5;19"), std::string::npos) << "on blue";

    key("a", "1E61");
    key("A", "1E41");
    key("Up", "48E0");
    key("C-Right", "74E0");
    key("F1", "3B00");
    key("S-F5", "5800");
    key("PageDown", "51E0");
    key("Escape", "011B");
    key("M-1", "7800");
    key("KP1", "4F31");
    key("BSpace", "0E08");
    key("Enter", "1C0D");

    // Follows the terminal's size: clipped when small, whole again when large.
    tmux("resize-window -t t -x 40 -y 10");
    EXPECT_EQ(tmux("display -p -t t '#{pane_width}x#{pane_height}'"), "40x10\n");
    key("b", "3062");
    tmux("resize-window -t t -x 100 -y 30");
    // Newest first: b, then Enter and BSpace from before the resizing.
    EXPECT_TRUE(wait_for("Last: 3062 1C0D 0E08")) << screen();

    tmux_->keys("M-x");
    expect_terminal_restored();
    EXPECT_EQ(slurp(dir_ / "rc"), "rc=0\n");
    EXPECT_NE(screen().find("console demo: done"), std::string::npos);
}

TEST_F(ConsoleUnderTmux, RestoresTheTerminalWhenTerminated) {
    start_demo();
    ASSERT_TRUE(wait_for("Alt-X ends")) << screen();
    std::string pid_text;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The demo writes its id after drawing, so the text can show while the file is still absent or
    // empty.
    while ((pid_text = slurp(dir_ / "pid")).empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int pid = std::atoi(pid_text.c_str());
    // An empty text gives 0, and kill with 0 would signal the test's own process group.
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    expect_terminal_restored();
    // 143 is 128 + 15, the shell's status for SIGTERM.
    EXPECT_EQ(slurp(dir_ / "rc"), "rc=143\n");
}

}  // namespace
