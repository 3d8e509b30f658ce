// What a program at the far end of exec: learns about the terminal: TERM
// names the emulation, and its window is 80 columns by the terminal's rows,
// following the last-row setting while it runs; and what it writes first.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "api/registry.h"
#include "host/exec_line.h"
#include "integration/term_program.h"
#include "pc/terminal_info.h"
#include "serial/driver.h"
#include "support/machine_fixture.h"

namespace {

using runtime::Value;

TEST(TermFarEnd, TermAndWindowSizeMatchTheEmulation) {
    if (!testsupport::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    struct Case {
        int term_type;
        const char* term;
    };
    const Case cases[] = {{testsupport::kTermVt100, "vt100"}, {testsupport::kTermTty, "dumb"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        testsupport::ProgramTerminal program(
            std::string("far-end-") + c.term, c.term_type,
            "exec:stty sane; while read line; do echo \"far end: $TERM, $(stty size)\"; done");
        ASSERT_TRUE(program.enter()) << program.tmux().screen();
        // A key typed while the terminal is still starting is thrown away:
        // press until the far end answers.
        const std::string answer = std::string("far end: ") + c.term + ", 24 80";
        EXPECT_TRUE(testsupport::wait_until([&] {
            program.tmux().keys("Enter");
            return program.tmux().shows(answer, std::chrono::milliseconds(500));
        })) << program.tmux().screen();
    }
}

TEST(TermFarEnd, TheWindowFollowsTheFiftyLineMode) {
    if (!testsupport::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    testsupport::ProgramTerminal program(
        "far-end-50", testsupport::kTermVt100,
        "exec:stty sane; while read line; do echo \"far end: $TERM, $(stty size)\"; done", 51);
    ASSERT_TRUE(program.enter()) << program.tmux().screen();
    program.tmux().keys("Enter");
    ASSERT_TRUE(program.tmux().shows("far end: vt100, 24 80")) << program.tmux().screen();
    // Keys typed before the terminal runs again are thrown away: press
    // until the screen answers.
    auto press_until = [&](const char* key, const char* text) {
        return testsupport::wait_until([&] {
            program.tmux().keys(key);
            return program.tmux().shows(text, std::chrono::milliseconds(500));
        });
    };
    ASSERT_TRUE(press_until("'`'", "VGA 80x50")) << program.tmux().screen();
    program.tmux().keys("Down Down Enter");
    EXPECT_TRUE(press_until("Enter", "far end: vt100, 49 80")) << program.tmux().screen();
}

// A program that writes at once, long before the terminal opens the port:
// its first bytes wait on the host side and all of them reach the screen.
TEST(TermFarEnd, ProgramsFirstBytesReachTheScreen) {
    if (!testsupport::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    testsupport::ProgramTerminal program("far-end-first", testsupport::kTermVt100,
                                         "exec:printf ABCDEFGH; cat");
    ASSERT_TRUE(program.enter()) << program.tmux().screen();
    EXPECT_TRUE(program.tmux().shows("ABCDEFGH")) << program.tmux().screen();
}

// The 50-line screen sets the terminal's last row to 48; so does this test.
class FarEndWindowTest : public testsupport::MachineTest {};

TEST_F(FarEndWindowTest, FollowsTheLastRowWhileTheProgramRuns) {
    pc::terminal_notice().set_rows(24);
    pc::MachineConfig config;
    config.com[0].line = std::make_shared<host::ExecLine>(
        "trap 'echo resized' WINCH; while head -c 1 >/dev/null; do stty size; done");
    boot(config);
    ASSERT_EQ(api::call("PXOPENCOM", {Value::integer(0), Value::long_(4000), Value::long_(4000),
                                      Value::long_(0)}),
              Value::integer(0));
    std::string got;
    auto ask = [&](const std::string& want) {
        got.clear();
        api::call("PXTXSTRING", {Value::integer(0), Value::string("\r")});
        return testsupport::wait_until([&] {
            serial::PortControlBlock* port = api::port_table().lookup(0);
            for (int16_t c; (c = serial::com_get_char(*port)) >= 0;) got += char(c);
            return got.find(want) != std::string::npos;
        });
    };
    EXPECT_TRUE(ask("24 80")) << got;
    api::call("PXSETTERM", {Value::integer(3), Value::integer(48)});
    EXPECT_TRUE(ask("49 80")) << got;
    EXPECT_NE(got.find("resized"), std::string::npos) << "the program was told: " << got;
    api::call("PXCLOSECOM", {Value::integer(0), Value::long_(0)});
}

}  // namespace
