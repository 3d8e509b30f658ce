// vttest at the far end of exec: under the VT-100 emulation, 80x24: the
// screens of its first menu (cursor movements) and those of its second
// (screen features) for wrap-around and the scrolling regions draw as vttest
// says they should. tests/data/vttest holds each screen as it should look
// (the same as a tmux pane shows, except the autowrap screen, which tmux
// draws with broken lines); the 132-column passes and the screens between
// are stepped through without comparing, as the terminal has 80 columns.
//
// vttest throws away keys typed ahead, so each key waits until vttest has
// written its next screen and waits in a read of its terminal again; /proc
// tells (its count of writes and the call it blocks in).
//
// CORVANA_VTTEST_RECORD=1 writes the screens into tests/data/vttest instead
// of comparing them, for review when vttest changes.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "integration/term_program.h"

namespace {

using testsupport::ProgramTerminal;

const std::string kExpected = std::string(CORVANA_SOURCE_DIR) + "/tests/data/vttest/";

std::string show(const std::vector<std::string>& rows) {
    std::string out;
    for (const std::string& row : rows) out += row + "\n";
    return out;
}

bool have_vttest() {
    return !testsupport::run_command("command -v vttest").empty();
}

std::vector<pid_t> children(pid_t pid) {
    std::vector<pid_t> out;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::istringstream in(testsupport::slurp(task.path().string() + "/children"));
        for (pid_t child; in >> child;) out.push_back(child);
    }
    return out;
}

// How many writes the process has made.
long writes(pid_t pid) {
    std::string io = testsupport::slurp("/proc/" + std::to_string(pid) + "/io");
    size_t at = io.find("syscw: ");
    return at == std::string::npos ? -1 : std::stol(io.substr(at + 7));
}

// The process is blocked in a read of its standard input.
bool reading_input(pid_t pid) {
    return testsupport::slurp("/proc/" + std::to_string(pid) + "/syscall").rfind("0 0x0 ", 0) == 0;
}

class VttestTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testsupport::have_tmux() || !have_vttest()) GTEST_SKIP() << "needs tmux and vttest";
        // A login would leave the far end's tty as stty sane does; vttest
        // starts on the first line typed, once the terminal runs.
        program_.emplace("vttest", testsupport::kTermVt100,
                         "exec:stty sane; read line; TERM=vt100 exec vttest");
        ASSERT_TRUE(program_->enter()) << program_->tmux().screen();
        program_->tmux().keys("Enter");
        ASSERT_TRUE(program_->tmux().shows("Enter choice number")) << program_->tmux().screen();
        // tmux's pane runs the program, whose line runs vttest.
        pid_t pane = std::stoi(program_->tmux().command("list-panes -t t -F '#{pane_pid}'"));
        std::vector<pid_t> program = children(pane);
        ASSERT_EQ(program.size(), 1u);
        std::vector<pid_t> far_end = children(program[0]);
        ASSERT_EQ(far_end.size(), 1u);
        vttest_ = far_end[0];
    }

    // vttest has written since the last keys and waits for more.
    bool waiting() {
        return testsupport::wait_until(
            [&] { return writes(vttest_) > writes_ && reading_input(vttest_); });
    }
    void keys(const std::string& keys) {
        ASSERT_TRUE(waiting()) << program_->tmux().screen();
        writes_ = writes(vttest_);
        program_->tmux().keys(keys);
    }

    // Compares the screen with its file, or writes the file; null: no file.
    void check(const char* name) {
        if (name == nullptr) return;
        const std::string file = kExpected + name + ".txt";
        if (std::getenv("CORVANA_VTTEST_RECORD")) {
            // vttest is done; the terminal is once its screen holds still.
            ASSERT_TRUE(waiting());
            std::string last;
            for (int same = 0; same < 50;) {
                std::string now = show(program_->terminal_rows());
                same = now == last ? same + 1 : 0;
                last = now;
            }
            testsupport::spit(file, last);
            return;
        }
        const std::string expected = testsupport::slurp(file);
        ASSERT_FALSE(expected.empty()) << file;
        std::string ours;
        bool same = testsupport::wait_until(
            [&] { return (ours = show(program_->terminal_rows())) == expected; },
            std::chrono::seconds(10));
        EXPECT_TRUE(same) << name << ", ours:\n" << ours << "expected:\n" << expected;
    }

    // Chooses a menu entry and steps through its screens.
    void run(const std::string& menu_choice, const std::vector<const char*>& screens) {
        keys(menu_choice + " Enter");
        for (const char* screen : screens) {
            check(screen);
            keys("Enter");
        }
    }

    std::optional<ProgramTerminal> program_;
    pid_t vttest_ = -1;
    long writes_ = -1;
};

TEST_F(VttestTest, CursorMovementScreens) {
    run("1", {"border-80", nullptr, "autowrap-80", nullptr, "controls-inside-sequences",
              "leading-zeros"});
    EXPECT_TRUE(program_->tmux().shows("Enter choice number")) << program_->tmux().screen();
}

TEST_F(VttestTest, WrapAroundAndScrollingRegionScreens) {
    // Between wrap-around and the scrolling: tab stops and the 132- and
    // 80-column screens on light and dark backgrounds.
    run("2",
        {"wrap-around", nullptr, nullptr, nullptr, nullptr, nullptr, "soft-scroll-region-12-13",
         "soft-scroll-region-1-24", "jump-scroll-region-12-13", "jump-scroll-region-1-24"});
}

}  // namespace
