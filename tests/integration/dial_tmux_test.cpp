// The dialing directory of the real program under tmux, with the built-in
// modem calling loopback listeners that the tests start: entries revised on
// the screen reach PXDial.dbf, calls connect and carry the attached macros,
// refused calls are redialled, tagged entries rotate, the line keys act.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "runtime/table_test_support.h"
#include "runtime/work_areas.h"
#include "support/machine_fixture.h"
#include "support/tcp_peer.h"
#include "support/tmux.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::TcpListener;
using testsupport::TcpSocket;

const fs::path kBuild = fs::path(CORVANA_BINARY).parent_path();

std::string address(uint16_t port) {
    return "127.0.0.1:" + std::to_string(port);
}

class DialTmuxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testsupport::have_tmux()) GTEST_SKIP() << "tmux is not installed";
        for (const char* table : {"PXDeFalt.dbf", "PXDial.dbf"})
            fs::copy_file(kBuild / "data" / table, dir.file(table));
        runtime::WorkAreas areas;
        auto& settings = areas.use(1, dir.file("PXDeFalt.dbf"), "PXDeFalt");
        settings.put("FNALT1", runtime::Value::string("hello^M"));
        settings.put("FNALT3", runtime::Value::string("world^M"));
    }

    // Directory entries as the tests want them before the program starts.
    void set_phone(uint32_t record, const std::string& phone, const std::string& macros = "") {
        runtime::WorkAreas areas;
        auto& t = areas.use(1, dir.file("PXDial.dbf"), "PXDial");
        t.go_to(record);
        t.put("FCPHONE", runtime::Value::string(phone));
        t.put("FCMACROS", runtime::Value::string(macros));
    }

    // Starts the program and goes past its title screens to the terminal,
    // which runs once `ready` shows (the modem's answer to the set-up
    // string, by default).
    void start(const std::string& options, const std::string& ready = "OK") {
        tmux.emplace("corvana-dial-" + std::to_string(getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        tmux->start("LANG=C.UTF-8 PXTERM=" + dir.path() + " " + CORVANA_BINARY + " " + options +
                    "; sleep 600");
        ASSERT_TRUE(tmux->shows("Press Any Key To Continue")) << tmux->screen();
        keys("Space");
        ASSERT_TRUE(tmux->shows("Alt-Z FOR HELP")) << tmux->screen();
        if (!ready.empty()) {
            ASSERT_TRUE(tmux->shows(ready)) << tmux->screen();
        }
    }
    void keys(const std::string& k) { tmux->keys(k); }
    bool shows(const std::string& text) { return tmux->shows(text); }
    bool hides(const std::string& text) { return tmux->hides(text); }
    std::string screen() { return tmux->screen(); }
    // Alt-X, again while an action still runs and the terminal is not
    // back to take it.
    void leave() {
        for (int tries = 0; tries < 5; ++tries) {
            keys("M-x");
            if (tmux->shows("Exit TO DOS? (Y/N)", 1s)) break;
        }
        ASSERT_TRUE(shows("Exit TO DOS? (Y/N)")) << screen();
        keys("y");
        EXPECT_TRUE(hides("Alt-Z FOR HELP")) << screen();
    }

    testsupport::ScratchDir dir;
    std::optional<testsupport::TmuxServer> tmux;
};

TEST_F(DialTmuxTest, RevisedEntriesAreStoredDialledAndHungUp) {
    TcpListener far;
    start("--clock-scale 6");

    keys("M-r");
    EXPECT_TRUE(shows("No Previous Number To Dial")) << screen();
    EXPECT_TRUE(hides("No Previous Number To Dial")) << screen();

    // "R" on the first entry's number, then macro Alt-1 attached with "S".
    keys("M-d");
    ASSERT_TRUE(shows("Dialing Directory")) << screen();
    keys("Right Right r C-y " + address(far.port()) + " Enter");
    ASSERT_TRUE(shows(address(far.port()))) << screen();
    keys("s");
    ASSERT_TRUE(shows("Attach Macro Dial")) << screen();
    keys("Down Enter Escape");
    ASSERT_TRUE(hides("Attach Macro Dial")) << screen();
    auto rows = testsupport::dbfread(dir.file("PXDial.dbf"));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0]["FCPHONE"], address(far.port()));
    EXPECT_EQ(rows[0]["FCMACROS"], "1");

    keys("d");
    TcpSocket call = far.accept_one();
    ASSERT_TRUE(call.valid()) << screen();
    EXPECT_TRUE(shows("Connected")) << screen();
    EXPECT_TRUE(call.wait_for("\rhello\r")) << "the pause's CR, then macro 1";
    ASSERT_TRUE(hides("Dialing Directory")) << "a connection leaves the directory";
    keys("M-h");
    EXPECT_TRUE(shows("DISCONNECTING")) << screen();
    EXPECT_TRUE(call.wait_for_close()) << "Alt-H hangs up";
    ASSERT_TRUE(hides("DISCONNECTING")) << screen();

    // Alt-R redials the last number, without macros.
    keys("M-r");
    TcpSocket again = far.accept_one();
    ASSERT_TRUE(again.valid()) << screen();
    EXPECT_TRUE(shows("Re-Dial")) << screen();
    ASSERT_TRUE(hides("Re-Dial")) << screen();
    again.send_all("from far\r\n");
    EXPECT_TRUE(shows("from far")) << screen();
    EXPECT_FALSE(again.wait_for("hello", 300ms));
    EXPECT_EQ(again.received(), "\r") << "no macros after Alt-R";
    keys("M-h");
    EXPECT_TRUE(again.wait_for_close());
    ASSERT_TRUE(hides("DISCONNECTING")) << screen();

    // "M" dials a typed number; Alt-E shows what is typed.
    keys("M-d m " + address(far.port()) + " Enter");
    TcpSocket typed = far.accept_one();
    ASSERT_TRUE(typed.valid()) << screen();
    ASSERT_TRUE(hides("Dialing Directory")) << screen();
    keys("abc");
    EXPECT_TRUE(typed.wait_for("abc"));
    EXPECT_EQ(typed.received(), "\rabc") << "no macros after a typed number";
    EXPECT_EQ(screen().find("abc"), std::string::npos) << "no local echo yet";
    keys("M-e");
    EXPECT_TRUE(shows("ECHO ON")) << screen();
    ASSERT_TRUE(hides("ECHO ON")) << screen();
    keys("xyz");
    EXPECT_TRUE(typed.wait_for("xyz"));
    EXPECT_TRUE(shows("xyz")) << screen();
    keys("M-h");
    EXPECT_TRUE(typed.wait_for_close());
    ASSERT_TRUE(hides("DISCONNECTING")) << screen();
    leave();
}

TEST_F(DialTmuxTest, RefusedCallsAreRedialledAndTaggedEntriesRotate) {
    TcpListener far;
    const uint16_t refused = testsupport::unused_port(), also_refused = testsupport::unused_port();
    set_phone(2, address(refused));
    set_phone(3, address(also_refused));
    set_phone(4, address(far.port()), "3");
    start("--clock-scale 6");

    // A refused port is busy; the number is dialled again after the pause.
    keys("M-d Down d");
    EXPECT_TRUE(shows("BUSY")) << screen();
    const std::string first = screen();
    EXPECT_TRUE(shows("Pass :   2")) << screen();
    const std::string second = screen();
    auto at = [](const std::string& s, const std::string& label) {
        size_t p = s.find(label);
        return p == std::string::npos ? std::string() : s.substr(p + label.size(), 10);
    };
    EXPECT_NE(at(first, "Time Start Of This Call :"), at(second, "Time Start Of This Call :"))
        << first << second;
    EXPECT_NE(at(first, "Time Left :"), at(second, "Time Left :"));
    keys("Escape");
    EXPECT_TRUE(shows("Redial Aborted")) << screen();
    ASSERT_TRUE(shows("Scroll Up")) << "back in the directory";

    keys("Enter");
    EXPECT_TRUE(shows("No Tagged Entries Found")) << screen();
    ASSERT_TRUE(hides("No Tagged Entries Found")) << screen();

    // Entries 2 to 4 tagged: the two refused ones are called in turn, then
    // the third connects and gets its macro.
    keys("Down Space Space Space Enter");
    EXPECT_TRUE(shows("Dialing : Vertrauen BBS")) << screen();
    TcpSocket call = far.accept_one(30s);
    ASSERT_TRUE(call.valid()) << screen();
    EXPECT_TRUE(call.wait_for("\rworld\r")) << call.received();
    ASSERT_TRUE(hides("Dialing Directory")) << screen();
    keys("M-h");
    EXPECT_TRUE(call.wait_for_close());
    ASSERT_TRUE(hides("DISCONNECTING")) << screen();
    leave();
}

TEST_F(DialTmuxTest, AutoAnswerTakesACallAndHangUpDropsADirectLine) {
    const uint16_t incoming = testsupport::unused_port();
    start("--clock-scale 4 --modem-listen " + address(incoming));
    keys("M-y");
    EXPECT_TRUE(shows("AUTO ANSWER ON")) << screen();
    ASSERT_TRUE(hides("AUTO ANSWER ON")) << screen();
    TcpSocket caller = TcpSocket::connect_to(incoming);
    ASSERT_TRUE(caller.valid());
    EXPECT_TRUE(shows("CONNECT")) << screen();
    caller.send_all("caller here\r\n");
    EXPECT_TRUE(shows("caller here")) << screen();
    leave();

    // On a direct line Alt-H ends the connection, and the line connects
    // anew when DTR comes back.
    TcpListener host;
    start("--clock-scale 4 --com1 tcp:" + address(host.port()), "");
    TcpSocket first = host.accept_one();
    ASSERT_TRUE(first.valid());
    first.send_all("first session\r\n");
    ASSERT_TRUE(shows("first session")) << screen();
    keys("M-h");
    EXPECT_TRUE(first.wait_for_close()) << "DTR dropped";
    TcpSocket second = host.accept_one();
    ASSERT_TRUE(second.valid()) << "DTR raised again";
    second.send_all("second session\r\n");
    EXPECT_TRUE(shows("second session")) << screen();
    ASSERT_TRUE(hides("DISCONNECTING")) << screen();
    leave();
}

}  // namespace
