// The whole program in a tmux pane of the test's own, with the shipped
// tables in a scratch home, run by a shell script that reports the
// program's exit status and keeps the pane open after it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "runtime/table_test_support.h"
#include "support/tmux.h"

namespace testsupport {

class ProgramPaneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!have_tmux()) GTEST_SKIP() << "no tmux";
        const std::filesystem::path data =
            std::filesystem::path(CORVANA_BINARY).parent_path() / "data";
        for (const char* table : {"PXDeFalt.dbf", "PXDial.dbf"})
            std::filesystem::copy_file(data / table, dir.file(table));
    }

    // The shell's words that run the program with `args`, at home in dir.
    std::string program(const std::string& args) const {
        return "LANG=C.UTF-8 PXTERM=" + dir.path() + " " + CORVANA_BINARY + " " + args;
    }
    // Runs `command_line` in a `cols` x `rows` pane; "EXIT=<status>" shows
    // once it has ended.
    void launch(const std::string& command_line, int rows = 25, int cols = 80) {
        const std::string script = dir.file("session.sh");
        spit(script, command_line + "\necho EXIT=$?\nsleep 600\n");
        tmux.start("sh " + script, cols, rows);
    }
    // Past the title screen to the terminal.
    void pass_title() {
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
    // Alt-X and yes: the program ends with status 0.
    void leave() {
        ASSERT_TRUE(press_until("M-x", "Exit TO DOS? (Y/N)")) << tmux.screen();
        tmux.keys("y");
        EXPECT_TRUE(tmux.shows("EXIT=0")) << tmux.screen();
    }

    ScratchDir dir;
    TmuxServer tmux{"corvana-pane-" + std::to_string(getpid())};
};

}  // namespace testsupport
