// The console on a real terminal: the demo program under tmux.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ConsoleUnderTmux : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
        char tmpl[] = "/tmp/corvana-console-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        socket_ = "corvana-console-" + std::to_string(getpid());
        setenv("LANG", "C.UTF-8", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        std::ofstream(dir_ / "tmux.conf") << "set -g default-terminal tmux-256color\n"
                                          << "set -g escape-time 0\n";
    }
    void TearDown() override {
        if (!socket_.empty()) tmux("kill-server 2>/dev/null");
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    std::string tmux(const std::string& args) {
        return run("tmux -u -L " + socket_ + " -f " + (dir_ / "tmux.conf").string() + " " + args);
    }
    // Runs the demo in a pane, noting the terminal's modes before and after.
    void start_demo() {
        std::string d = dir_.string();
        std::string script = "stty -g > " + d + "/before; " + CONSOLE_DEMO + " " + d +
                             "/pid; echo rc=\\$? > " + d + "/rc; stty -g > " + d +
                             "/after; echo SHELL-BACK; sleep 120";
        tmux("new-session -d -x 100 -y 30 -s t \"sh -c '" + script + "'\"");
    }
    std::string screen(bool escapes = false) {
        return tmux(std::string("capture-pane -p ") + (escapes ? "-e " : "") + "-t t");
    }
    bool wait_for(const std::string& text) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    void key(const std::string& name, const std::string& code) {
        tmux("send-keys -t t " + name);
        EXPECT_TRUE(wait_for("Key: " + code)) << name << "\n" << screen();
    }
    // The pane's terminal is as the shell had it before the demo.
    void expect_terminal_restored() {
        ASSERT_TRUE(wait_for("SHELL-BACK")) << screen();
        EXPECT_EQ(slurp(dir_ / "before"), slurp(dir_ / "after"));
        EXPECT_EQ(tmux("display -p -t t '#{alternate_on} #{cursor_flag} #{keypad_flag} "
                       "#{keypad_cursor_flag}'"),
                  "0 1 0 0\n");
        EXPECT_EQ(screen().find("Corvana console demo"), std::string::npos)
            << "the program's screen is gone";
    }

    fs::path dir_;
    std::string socket_;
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
    EXPECT_TRUE(wait_for("Last: 3062 1C0D 0E08")) << screen();

    tmux("send-keys -t t M-x");
    expect_terminal_restored();
    EXPECT_EQ(slurp(dir_ / "rc"), "rc=0\n");
    EXPECT_NE(screen().find("console demo: done"), std::string::npos);
}

TEST_F(ConsoleUnderTmux, RestoresTheTerminalWhenTerminated) {
    start_demo();
    ASSERT_TRUE(wait_for("Alt-X ends")) << screen();
    std::string pid_text;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((pid_text = slurp(dir_ / "pid")).empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int pid = std::atoi(pid_text.c_str());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    expect_terminal_restored();
    EXPECT_EQ(slurp(dir_ / "rc"), "rc=143\n");
}

}  // namespace
