// The set-up screens in the real program, in a terminal.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "integration/program_pane.h"
#include "runtime/table_test_support.h"
#include "runtime/work_areas.h"
#include "support/tcp_peer.h"

namespace {

namespace fs = std::filesystem;
using testsupport::slurp;
using testsupport::spit;

class SetupTmux : public testsupport::ProgramPaneTest {
  protected:
    void start(const std::string& args, int rows = 25) {
        launch(program(args), rows);
        pass_title();
    }
    // The pane's row that holds the text, -1 if none does.
    int row_of(const std::string& text) {
        std::string screen = tmux.screen();
        int row = 0;
        for (size_t at = 0; at < screen.size(); ++row) {
            size_t end = screen.find('\n', at);
            if (end == std::string::npos) end = screen.size();
            if (screen.substr(at, end - at).find(text) != std::string::npos) return row;
            at = end + 1;
        }
        return -1;
    }
    std::string field(const std::string& name) {
        auto rows = testsupport::dbfread(dir.file("PXDeFalt.dbf"));
        return rows.empty() ? std::string() : rows[0][name];
    }
};

TEST_F(SetupTmux, SystemMenuScreensStoreWhatTheyEdit) {
    start("--com1 loopback --no-init");
    ASSERT_TRUE(press_until("M-s", "System Menu")) << tmux.screen();
    for (const char* entry : {"Port IRQ & BASE I/O Setup", "Set Flow Control Type",
                              "Modify Modem Setup String", "Transfer Display Type"})
        EXPECT_TRUE(tmux.shows(entry)) << entry;

    tmux.keys("Enter");
    ASSERT_TRUE(tmux.shows("Set IRQs and Base IO Addresses")) << tmux.screen();
    tmux.keys("9 Space PageDown");
    ASSERT_TRUE(tmux.hides("Set IRQs and Base IO Addresses")) << tmux.screen();
    EXPECT_TRUE(testsupport::wait_until([&] { return field("FNIRQ1") == "9"; }));

    tmux.keys("Down Enter");
    ASSERT_TRUE(tmux.shows("Flow Control Menu")) << tmux.screen();
    tmux.keys("Down Enter");
    EXPECT_TRUE(tmux.shows("On ")) << tmux.screen();
    tmux.keys("Escape");
    ASSERT_TRUE(tmux.hides("Flow Control Menu")) << tmux.screen();

    tmux.keys("Down Enter");
    ASSERT_TRUE(tmux.shows("Modem Setep String")) << tmux.screen();
    tmux.keys("AT\\&F1 Delete Delete Enter");
    EXPECT_TRUE(testsupport::wait_until([&] { return field("FCMODEM") == "AT&F1"; }))
        << field("FCMODEM");

    tmux.keys("Down Enter");
    ASSERT_TRUE(tmux.shows("Transfer Status")) << tmux.screen();
    EXPECT_TRUE(tmux.shows("No Status Display (On/Off)")) << tmux.screen();
    tmux.keys("Down Enter Escape");
    ASSERT_TRUE(tmux.hides("System Menu")) << tmux.screen();

    ASSERT_TRUE(press_until("M-F10", "Are You Sure? (Y/N)")) << tmux.screen();
    tmux.keys("y");
    EXPECT_TRUE(tmux.shows("New IRQs and Base IO Addresses")) << tmux.screen();
    EXPECT_TRUE(testsupport::wait_until([&] { return field("FNIRQ1") == "4"; }));
    tmux.keys("Space");
    leave();
    EXPECT_EQ(field("FCMODEM"), "AT&F1");

    // The next start sends it; cat at the far end shows it back.
    tmux.command("kill-session -t t");
    start("--com1 exec:cat");
    EXPECT_TRUE(tmux.shows("AT&F1")) << tmux.screen();
}

TEST_F(SetupTmux, FiftyLinesAndBackStoreTheLineMode) {
    start("--com1 exec:cat", 51);
    ASSERT_TRUE(press_until("'`'", "VGA 80x50")) << tmux.screen();
    tmux.keys("Down Down Enter");
    EXPECT_TRUE(testsupport::wait_until([&] { return field("FNMAXROW") == "49"; }));
    EXPECT_TRUE(testsupport::wait_until([&] { return row_of("Alt-Z FOR HELP") == 49; }))
        << "the status line is on the 50th row:\n"
        << tmux.screen();
    ASSERT_TRUE(press_until("'`'", "CGA 80x25")) << tmux.screen();
    tmux.keys("Enter");
    EXPECT_TRUE(testsupport::wait_until([&] { return field("FNMAXROW") == "24"; }));
    leave();
}

TEST_F(SetupTmux, NoLineModesOnAMonochromeAdapter) {
    start("--com1 loopback --no-init --adapter mda");
    ASSERT_TRUE(press_until("'`'", "Color Video Adapter Not Available")) << tmux.screen();
}

TEST_F(SetupTmux, ADigiBoardPortChosenAndSavedIsOpenedAgainAtTheNextStart) {
    start("--com1 loopback --no-init --digi3 loopback");
    ASSERT_TRUE(press_until("M-p", "Terminal Setup")) << tmux.screen();
    // Com Board: Digi Board; the port list has 16 ports at once.
    tmux.keys("Up Up Enter Up Enter");
    ASSERT_TRUE(tmux.shows("Digi Board")) << tmux.screen();
    tmux.keys("Up Up Up Up Up Enter Up");
    EXPECT_TRUE(tmux.shows("COM16")) << tmux.screen();
    // COM3 of the board, which --digi3 wires to a loopback plug.
    tmux.keys("Down Down Down Enter End Enter");
    ASSERT_TRUE(tmux.hides("Terminal Setup")) << tmux.screen();
    EXPECT_TRUE(tmux.shows("COM3")) << "the status line names the port:\n" << tmux.screen();
    EXPECT_TRUE(testsupport::wait_until([&] { return field("FNBOARD") == "3"; }));
    EXPECT_EQ(field("FNPORT"), "2");
    EXPECT_EQ(field("FNBAUD"), "2400");
    EXPECT_EQ(field("FNWORD"), "8");
    tmux.keys("'through the board' Enter");
    EXPECT_TRUE(tmux.shows("through the board")) << tmux.screen();
    ASSERT_TRUE(press_until("M-s", "System Menu")) << tmux.screen();
    tmux.keys("Enter");
    EXPECT_TRUE(tmux.shows("This Option Only Available On Stanadard COM1-COM8 Adapters"))
        << tmux.screen();
    tmux.keys("Space Escape");
    leave();

    tmux.command("kill-session -t t");
    start("--com1 loopback --no-init --digi3 loopback");
    EXPECT_TRUE(tmux.shows("COM3")) << tmux.screen();
    tmux.keys("'again' Enter");
    EXPECT_TRUE(tmux.shows("again")) << "the board port is open again:\n" << tmux.screen();
    leave();
}

TEST_F(SetupTmux, APortThatCannotBeOpenedIsSaidAndAnotherCanBeChosen) {
    {
        runtime::WorkAreas areas;
        areas.use(1, dir.file("PXDeFalt.dbf"), "PXDeFalt")
            .put("FNBASEIO5", runtime::Value::integer(0));
    }
    start("--com1 loopback --no-init");
    ASSERT_TRUE(press_until("M-p", "Terminal Setup")) << tmux.screen();
    // COM5 has no UART at the address the settings give it.
    tmux.keys("Down Enter Down Down Down Down Enter Escape");
    EXPECT_TRUE(tmux.shows("PXCNOUARTPRESENT, Open COM Port Error, Please Choose Another"))
        << tmux.screen();
    tmux.keys("Space");
    ASSERT_TRUE(tmux.hides("Please Choose Another")) << tmux.screen();
    // Until the main loop redraws the status line with COM5, the old one
    // still names COM1 while the set-up is away.
    ASSERT_TRUE(tmux.shows("│ COM5  │")) << tmux.screen();
    // The screen comes back at once; keys that reach it before the main loop
    // has emptied the keyboard are thrown away, so choose COM1 until it takes.
    // The set-up is closed when the status line names the port it opened
    // (while its box is redrawn, the box's title is briefly gone).
    bool closed = false;
    for (int i = 0; i < 10 && !closed; ++i) {
        tmux.keys("Down Enter Up Up Up Up Enter Escape");
        closed = testsupport::wait_until(
            [&] {
                std::string screen = tmux.screen();
                return screen.find("Terminal Setup") == std::string::npos &&
                       screen.find("│ COM1  │") != std::string::npos;
            },
            std::chrono::milliseconds(500));
    }
    ASSERT_TRUE(closed) << tmux.screen();
    EXPECT_TRUE(tmux.shows("COM1")) << tmux.screen();
    tmux.keys("'usable' Enter");
    EXPECT_TRUE(tmux.shows("usable")) << tmux.screen();
    leave();
}

// A peer on a unix socket: CTS is high while it is connected.
testsupport::TcpSocket connect_unix(const std::string& path) {
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    for (int i = 0; i < 100; ++i) {
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
            return testsupport::TcpSocket(s);
        usleep(50'000);
    }
    close(s);
    return {};
}

TEST_F(SetupTmux, RtsCtsFromTheFlowMenuHoldsOutputWhileCtsIsDown) {
    const std::string sock = dir.file("line.sock");
    start("--com1 socket:listen:" + sock + " --no-init");
    auto first = connect_unix(sock);
    ASSERT_TRUE(first.valid());
    tmux.keys("one");
    ASSERT_TRUE(first.wait_for("one"));
    // The peer goes: carrier and CTS drop.
    first.reset();
    ASSERT_TRUE(tmux.shows("NO CARRIER")) << tmux.screen();
    ASSERT_TRUE(press_until("M-s", "System Menu")) << tmux.screen();
    tmux.keys("Down Enter Down Enter");
    ASSERT_TRUE(tmux.shows("On ")) << tmux.screen();
    tmux.keys("Escape Escape");
    ASSERT_TRUE(tmux.hides("System Menu")) << tmux.screen();
    // What is typed now waits in the port until CTS comes back.
    tmux.keys("two");
    auto second = connect_unix(sock);
    ASSERT_TRUE(second.valid());
    EXPECT_TRUE(second.wait_for("two")) << "received: " << second.received();
    leave();
}

}  // namespace
