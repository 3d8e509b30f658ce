// A line that ends shows it: when the program on exec: exits or the tcp:
// host closes, the status line says NO CARRIER in place of the program's
// notice while the terminal runs.
#include <gtest/gtest.h>

#include <string>

#include "integration/term_program.h"
#include "support/tcp_peer.h"

namespace {

// The status line is the 25th row, index 24. A screen with fewer rows gives an empty string, in
// which no search finds anything, so the polling callers simply try again.
std::string status_line(const testsupport::ProgramTerminal& program) {
    std::vector<std::string> rows = testsupport::lines_of(program.tmux().screen());
    return rows.size() > 24 ? rows[24] : "";
}

TEST(TermCarrier, AnExitedProgramShowsNoCarrier) {
    if (!testsupport::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    // The shell blocks in read until Enter arrives, which keeps the line up for the first check;
    // after that it echoes and exits, ending the line.
    testsupport::ProgramTerminal program("carrier-exec", testsupport::kTermAnsi,
                                         "exec:stty sane; read line; echo bye");
    ASSERT_TRUE(program.enter()) << program.tmux().screen();
    EXPECT_EQ(status_line(program).find("NO CARRIER"), std::string::npos);
    program.tmux().keys("Enter");
    EXPECT_TRUE(testsupport::wait_until([&] {
        return status_line(program).find("NO CARRIER") != std::string::npos;
    })) << program.tmux().screen();
    EXPECT_NE(status_line(program).find("Alt-Z FOR HELP"), std::string::npos)
        << "the rest of the status line stays";
    // The last output before the exit must still reach the screen, not be lost with the carrier.
    EXPECT_TRUE(program.tmux().shows("bye"));
}

TEST(TermCarrier, AClosedHostShowsNoCarrier) {
    if (!testsupport::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    // The listener has to exist before the program starts, because its port number goes into the
    // program's command line.
    testsupport::TcpListener listener;
    testsupport::ProgramTerminal program("carrier-tcp", testsupport::kTermAnsi,
                                         "tcp:127.0.0.1:" + std::to_string(listener.port()));
    testsupport::TcpSocket host = listener.accept_one();
    ASSERT_TRUE(host.valid());
    ASSERT_TRUE(program.enter()) << program.tmux().screen();
    // Seeing this text on the screen proves that the connection works before it is closed, so the
    // notice found below comes from the closing.
    ASSERT_TRUE(host.send_all("hello from the host"));
    ASSERT_TRUE(program.tmux().shows("hello from the host"));
    host.reset();
    EXPECT_TRUE(testsupport::wait_until([&] {
        return status_line(program).find("NO CARRIER") != std::string::npos;
    })) << program.tmux().screen();
}

}  // namespace
