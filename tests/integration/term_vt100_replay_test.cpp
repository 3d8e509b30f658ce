// Recordings of real VT-100 programs, made with TERM=vt100 on an 80x24
// pseudo-terminal (tools/pty_record.py): vim editing and scrolling a file,
// and top refreshing. Replayed through exec: into the program under the
// VT-100 emulation, every row of the terminal shows the text that the same
// bytes show in a tmux pane of 80x24.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "integration/term_program.h"

namespace {

using testsupport::ProgramTerminal;

const std::string kData = std::string(CORVANA_SOURCE_DIR) + "/tests/data/vt100/";

std::string show(const std::vector<std::string>& rows) {
    std::string out;
    for (size_t i = 0; i < rows.size(); ++i) out += std::to_string(i) + "|" + rows[i] + "\n";
    return out;
}

class Vt100ReplayTest : public ::testing::TestWithParam<const char*> {};

// Each recording is a directory of steps, one file for what the program
// wrote after each key it was given; the far end shows the next step for
// each key it gets, so both terminals are compared after every step.
TEST_P(Vt100ReplayTest, ShowsWhatATmuxPaneShowsAfterEveryStep) {
    if (!testsupport::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    const std::string steps = kData + GetParam();
    const std::string name = std::string("replay-") + GetParam();
    const std::string replay =
        "for f in " + steps + "/*.rec; do head -c 1 >/dev/null; cat \"$f\"; done; exec sleep 600";
    const size_t count = std::distance(std::filesystem::directory_iterator(steps),
                                       std::filesystem::directory_iterator());

    testsupport::TmuxServer reference("corvana-" + name + "-ref-" + std::to_string(getpid()));
    reference.start("stty raw -echo; " + replay, 80, 24);
    ProgramTerminal program(name, testsupport::kTermVt100, "exec:" + replay);
    ASSERT_TRUE(program.enter()) << program.tmux().screen();

    for (size_t step = 0; step < count; ++step) {
        reference.keys("x");
        program.tmux().keys("x");
        std::vector<std::string> ours, theirs;
        bool same = testsupport::wait_until(
            [&] {
                theirs = testsupport::lines_of(reference.screen());
                theirs.resize(24);
                ours = program.terminal_rows();
                return ours == theirs;
            },
            std::chrono::seconds(10));
        ASSERT_TRUE(same) << "step " << step << ", ours:\n"
                          << show(ours) << "tmux:\n"
                          << show(theirs);
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, Vt100ReplayTest, ::testing::Values("vim", "top"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
