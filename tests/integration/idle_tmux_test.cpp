// The real program at rest: with nothing arriving and no key pressed, a
// screen that waits for a key wakes none of the program's threads.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "integration/program_pane.h"

namespace {

using testsupport::slurp;

class IdleTmux : public testsupport::ProgramPaneTest {
  protected:
    // The program: the one child of the pane's shell.
    pid_t program_pid() {
        std::istringstream shell(tmux.command("list-panes -t t -F '#{pane_pid}'"));
        pid_t sh = 0;
        shell >> sh;
        std::istringstream children(
            slurp("/proc/" + std::to_string(sh) + "/task/" + std::to_string(sh) + "/children"));
        pid_t child = 0;
        children >> child;
        return child;
    }
    // Context switches of every thread of the process so far.
    static long switches(pid_t pid) {
        long total = 0;
        for (const auto& task :
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
            std::istringstream status(slurp(task.path().string() + "/status"));
            for (std::string line; std::getline(status, line);) {
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                    line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                    total += std::stol(line.substr(line.find(':') + 1));
            }
        }
        return total;
    }
};

TEST_F(IdleTmux, TheMainMenuWaitsWithoutWakingAndStillAnswersAtOnce) {
    launch(program("--com1 'exec:sleep 600'"));
    pass_title();
    ASSERT_TRUE(press_until("M-z", "Main Menu")) << tmux.screen();
    const pid_t pid = program_pid();
    ASSERT_GT(pid, 0);
#ifndef CORVANA_SANITIZED
    // The key's release and the screen's drawing are over well before this.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long before = switches(pid);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // The clock alone would wake two threads 18 times in this second.
    EXPECT_LT(switches(pid) - before, 4) << "threads woke while the menu waited";
#endif
    tmux.keys("Escape");
    EXPECT_TRUE(tmux.hides("Main Menu")) << tmux.screen();
    leave();
}

}  // namespace
