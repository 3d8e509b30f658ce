// The terminal test program under tmux, on exec: with a real shell: what the
// shell prints shows, keys typed in tmux reach the shell as each emulator
// sends them, a screen drawn with ANSI colours and cursor addressing looks
// right, and Alt-X ends the loop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/machine_fixture.h"
#include "support/tmux.h"

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class TermTmuxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testsupport::have_tmux()) GTEST_SKIP() << "tmux is not installed";
        base_ = "corvana-term-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    // Starts term_demo on a shell whose tty behaves as a login's would, on a
    // tmux server of its own.
    void start(const std::string& emulator) {
        tmux_.reset();
        tmux_.emplace(base_ + "-" + emulator);
        const std::string shell = "exec:stty sane; PS1='demo$ ' TERM=ansi exec /bin/sh -i";
        const std::string demo = std::string(CORVANA_TERM_DEMO) + " --com1 " +
                                 testsupport::shell_quoted(shell) + " --emulator " + emulator;
        tmux_->start("env TERM=xterm-256color LANG=C.UTF-8 " + demo +
                     "; echo \"term_demo ended with $?\"; sleep 60");
        // The first prompt comes before COM1 is open; Enter asks for another.
        ASSERT_TRUE(wait_for("term_demo: ")) << screen();
        keys("Enter");
        ASSERT_TRUE(wait_for("demo$")) << screen();
    }
    void keys(const std::string& args) { tmux_->keys(args); }
    std::string screen(bool escapes = false) { return tmux_->screen(escapes); }
    bool wait_for(const std::string& text) { return tmux_->shows(text); }
    int count_lines(const std::string& line) {
        int n = 0;
        for (const std::string& l : lines_of(screen()))
            if (l == line) ++n;
        return n;
    }

    std::string base_;
    std::optional<testsupport::TmuxServer> tmux_;
};

TEST_F(TermTmuxTest, ShellOutputShowsAndAltXEndsTheLoop) {
    start("tty");
    keys("'echo hel''lo' Enter");
    ASSERT_TRUE(testsupport::wait_until([&] { return count_lines("hello") == 1; })) << screen();
    std::vector<std::string> rows = lines_of(screen());
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_NE(rows[24].find("term_demo: tty on COM1"), std::string::npos)
        << "the status line stays";
    keys("M-x");
    EXPECT_TRUE(wait_for("term_demo ended with 0")) << screen();
}

TEST_F(TermTmuxTest, AnsiColoursAndCursorAddressingLookRight) {
    start("ansi");
    keys(testsupport::shell_quoted(
             "printf '\\033[2J\\033[5;10H\\033[1;31;44mRED\\033[0m\\033[7;20Hplain\\n'") +
         " Enter");
    // "plain" shows first in the echo of the command line itself, which the
    // clear of the screen then takes away: wait for the printed rows.
    const std::string printed_plain = std::string(19, ' ') + "plain";
    ASSERT_TRUE(testsupport::wait_until([&] {
        std::vector<std::string> r = lines_of(screen());
        return r.size() >= 7 && r[6].substr(0, 24) == printed_plain;
    })) << screen();
    std::vector<std::string> rows = lines_of(screen());
    EXPECT_EQ(rows[4], std::string(9, ' ') + "RED");

    // The colours: the escapes before RED set a foreground and a background
    // that the plain text does not have.
    std::vector<std::string> coloured = lines_of(screen(true));
    const std::string& red_row = coloured[4];
    size_t red = red_row.find("RED");
    ASSERT_NE(red, std::string::npos) << red_row;
    size_t sgr = red_row.rfind("\x1b[", red);
    ASSERT_NE(sgr, std::string::npos);
    std::string before_red = red_row.substr(0, red);
    EXPECT_TRUE(before_red.find("38;") != std::string::npos ||
                before_red.find("[9") != std::string::npos)
        << testing::PrintToString(before_red);
    EXPECT_NE(before_red.find("48;"), std::string::npos) << testing::PrintToString(before_red);
    const std::string& plain_row = coloured[6];
    std::string before_plain = plain_row.substr(0, plain_row.find("plain"));
    EXPECT_EQ(before_plain.find("48;5;19"), std::string::npos)
        << "plain text is not on the blue of RED: " << testing::PrintToString(before_plain);
    keys("M-x");
    EXPECT_TRUE(wait_for("term_demo ended with 0")) << screen();
}

TEST_F(TermTmuxTest, EachEmulatorSendsItsKeySequences) {
    struct Case {
        const char* emulator;
        const char* key;
        const char* shown;  // as cat -v prints what arrived
    };
    const Case cases[] = {
        {"ansi", "Up", "^[[A"},
        {"vt100", "F1", "^[OP"},
        {"vt52", "Up", "^[OA"},
        {"tty", "Up", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.emulator);
        start(c.emulator);
        keys("'cat -v' Enter");
        keys(std::string(c.key) + " x Enter");
        const std::string line = std::string(c.shown) + "x";
        // The tty's echo shows the line once and cat -v once more.
        EXPECT_TRUE(testsupport::wait_until([&] { return count_lines(line) == 2; })) << screen();
        keys("C-d M-x");
        EXPECT_TRUE(wait_for("term_demo ended with 0")) << screen();
    }
}

}  // namespace
