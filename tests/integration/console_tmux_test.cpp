// The real program on the user's terminal at its limits: a paste far larger
// than the keyboard holds, a window smaller than the screen, and a terminal
// whose input ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>

#include "integration/program_pane.h"
#include "runtime/table_test_support.h"
#include "support/machine_fixture.h"
#include "support/tmux.h"

namespace {

namespace fs = std::filesystem;
using testsupport::slurp;
using testsupport::spit;

// Sanitizer builds move keys several times more slowly.
#ifdef CORVANA_SANITIZED
constexpr auto kPasteLimit = std::chrono::minutes(8);
#else
constexpr auto kPasteLimit = std::chrono::minutes(2);
#endif

class ConsoleTmux : public testsupport::ProgramPaneTest {
  protected:
    // Runs the program in a cols x rows pane; `input` is put before it as
    // its standard input.
    void start(const std::string& args, int cols = 80, int rows = 25,
               const std::string& input = "") {
        launch(input + program(args), rows, cols);
    }
    // The pane's rows.
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        std::string screen = tmux.screen();
        for (size_t at = 0; at < screen.size();) {
            size_t end = screen.find('\n', at);
            if (end == std::string::npos) end = screen.size();
            out.push_back(screen.substr(at, end - at));
            at = end + 1;
        }
        return out;
    }
    bool row_shows(int row, const std::string& text) {
        return testsupport::wait_until([&] {
            auto r = rows();
            return row < int(r.size()) && r[size_t(row)].find(text) != std::string::npos;
        });
    }
};

TEST_F(ConsoleTmux, AMebibytePasteReachesARawReaderAtTheFarEndWhole) {
    // Printable text in lines ended by CR, as a paste brings them, without
    // the backquote that is one of the terminal's own keys.
    std::mt19937 random(7);
    std::string text;
    while (text.size() < (1u << 20)) {
        int length = int(random() % 100);
        for (int i = 0; i < length; ++i) {
            char c = char(0x20 + random() % 0x5F);
            if (c != '`') text += c;
        }
        text += '\r';
    }
    text.resize(1u << 20);
    spit(dir.file("paste"), text);
    const std::string received = dir.file("received");
    start("--no-init --com1 'exec:stty raw -echo; exec cat > " + received + "'");
    pass_title();
    // The first key that arrives shows that the terminal listens.
    for (int i = 0; i < 20 && !(fs::exists(received) && fs::file_size(received) > 0); ++i) {
        tmux.keys("'#'");
        testsupport::wait_until([&] { return fs::exists(received) && fs::file_size(received) > 0; },
                                std::chrono::milliseconds(500));
    }
    ASSERT_TRUE(fs::exists(received) && fs::file_size(received) > 0);
    usleep(500'000);
    const size_t probes = fs::file_size(received);
    tmux.command("load-buffer " + dir.file("paste"));
    auto t0 = std::chrono::steady_clock::now();
    tmux.command("paste-buffer -r -t t");
    EXPECT_TRUE(testsupport::wait_until(
        [&] { return fs::file_size(received) >= probes + text.size(); }, kPasteLimit));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("1 MiB paste reached the far end in %.2f s\n", seconds);
    std::string got = slurp(received);
    ASSERT_EQ(got.size(), probes + text.size());
    EXPECT_EQ(got.substr(0, probes), std::string(probes, '#'));
    size_t differs = got.substr(probes).compare(text) == 0 ? text.size() : 0;
    while (differs < text.size() && got[probes + differs] == text[differs]) ++differs;
    EXPECT_EQ(differs, text.size()) << "the paste arrived changed from here on";
}

TEST_F(ConsoleTmux, TheEndOfStandardInputEndsTheProgramAsAHangUp) {
    const std::string before = slurp(dir.file("PXDeFalt.dbf"));
    // A keyboard that gives one key and then goes away.
    start("--no-init --com1 loopback", 80, 25,
          "(sleep 1; printf ' '; while [ ! -e " + dir.file("gone") + " ]; do sleep 0.05; done) | ");
    ASSERT_TRUE(tmux.shows("Alt-Z FOR HELP")) << tmux.screen();
    spit(dir.file("gone"), "");
    ASSERT_TRUE(tmux.shows("EXIT=129")) << "ended by SIGHUP:\n" << tmux.screen();
    EXPECT_EQ(tmux.screen().find("Alt-Z FOR HELP"), std::string::npos)
        << "the screen is given back";
    EXPECT_EQ(slurp(dir.file("PXDeFalt.dbf")), before) << "the settings are as they were";
    // The tables were closed: the next run opens them.
    tmux.command("kill-session -t t");
    start("--no-init --com1 loopback");
    pass_title();
    EXPECT_EQ(tmux.screen().find("in use"), std::string::npos) << tmux.screen();
}

TEST_F(ConsoleTmux, ASmallWindowKeepsTheStatusLineAndGrowingShowsEverything) {
    start("--no-init --com1 loopback", 60, 20);
    // The title screen's prompt is below what fits; the notice is not.
    ASSERT_TRUE(tmux.shows("Window 60x20 < screen 80x25")) << tmux.screen();
    ASSERT_TRUE(press_until("Space", "Alt-Z FOR HELP")) << tmux.screen();
    ASSERT_TRUE(row_shows(19, "Alt-Z FOR HELP")) << "the status line on the last row:\n"
                                                 << tmux.screen();
    EXPECT_TRUE(row_shows(18, "Window 60x20 < screen 80x25: rows 1-18,25, cols 1-60"))
        << tmux.screen();
    ASSERT_TRUE(press_until("'hello, small' Enter", "hello, small")) << tmux.screen();

    tmux.command("resize-window -t t -x 80 -y 25");
    EXPECT_TRUE(row_shows(24, "Corvana III  Terminal")) << "the whole status line:\n"
                                                        << tmux.screen();
    EXPECT_TRUE(tmux.hides("Window 60x20")) << tmux.screen();
    EXPECT_TRUE(row_shows(0, "hello, small")) << tmux.screen();

    // 50 lines in a 25-row window, then a window that holds them.
    ASSERT_TRUE(press_until("'`'", "VGA 80x50")) << tmux.screen();
    tmux.keys("Down Down Enter");
    EXPECT_TRUE(row_shows(24, "Alt-Z FOR HELP")) << tmux.screen();
    EXPECT_TRUE(row_shows(23, "Window 80x25 < screen 80x50")) << tmux.screen();
    tmux.command("resize-window -t t -x 80 -y 50");
    EXPECT_TRUE(row_shows(49, "Alt-Z FOR HELP")) << tmux.screen();
    EXPECT_TRUE(tmux.hides("Window 80x25")) << tmux.screen();
}

}  // namespace
