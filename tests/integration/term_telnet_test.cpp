// A telnet line against a scripted telnet peer (a loopback listener): what
// it says about the terminal (NAWS and TERMINAL-TYPE) and how it sends
// text when the peer refuses binary mode.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "api/registry.h"
#include "host/line_factory.h"
#include "pc/terminal_info.h"
#include "support/machine_fixture.h"
#include "support/tcp_peer.h"

namespace {

using runtime::Value;

const std::string IAC = "\xFF", SB = "\xFA", SE = "\xF0", WILL = "\xFB", WONT = "\xFC", DO = "\xFD",
                  DONT = "\xFE";
const std::string BINARY("\x00", 1), TTYPE = "\x18", NAWS = "\x1F";

std::string window(int rows) {
    return IAC + SB + NAWS + std::string("\x00\x50\x00", 3) + char(rows) + IAC + SE;
}

class TelnetPeerTest : public testsupport::MachineTest {
  protected:
    // Connects COM1 to the listener, opens it and takes the call.
    void connect() {
        pc::MachineConfig config;
        config.com[0].line =
            host::make_line("telnet:127.0.0.1:" + std::to_string(listener_.port()), {});
        peer_ = listener_.accept_one();
        ASSERT_TRUE(peer_.valid());
        boot(config);
        ASSERT_EQ(api::call("PXOPENCOM", {Value::integer(0), Value::long_(4000), Value::long_(4000),
                                          Value::long_(0)}),
                  Value::integer(0));
    }
    void TearDown() override {
        if (machine_) api::call("PXCLOSECOM", {Value::integer(0), Value::long_(0)});
        MachineTest::TearDown();
    }
    void send(const std::string& text) {
        api::call("PXTXSTRING", {Value::integer(0), Value::string(text)});
    }
    // The peer has received `want`, among what came before it.
    bool peer_gets(const std::string& want) { return peer_.wait_for(want); }

    testsupport::TcpListener listener_;
    testsupport::TcpSocket peer_;
};

TEST_F(TelnetPeerTest, TextModeSendsCrLfAsItIsAndALoneCrWithNul) {
    connect();
    // The peer refuses binary mode both ways.
    ASSERT_TRUE(peer_.send_all(IAC + DONT + BINARY + IAC + WONT + BINARY));
    ASSERT_TRUE(peer_gets(IAC + DO + "\x01"));
    send("[");
    ASSERT_TRUE(peer_gets("["));
    // A CR at the end of what goes out in one piece, then its LF.
    send("ls\r");
    send("\n");
    send("a\rb\r");
    send("x]");
    EXPECT_TRUE(peer_gets("]"));
    const std::string& got = peer_.received();
    EXPECT_EQ(got.substr(got.find('[')), std::string("[ls\r\na\r\0b\r\0x]", 13));
}

TEST_F(TelnetPeerTest, TellsTheWindowAndTheTypeWhenAsked) {
    pc::terminal_notice().set_rows(24);
    pc::terminal_notice().set_type("vt100");
    connect();
    ASSERT_TRUE(
        peer_.send_all(IAC + DO + NAWS + IAC + DO + TTYPE + IAC + SB + TTYPE + "\x01" + IAC + SE));
    EXPECT_TRUE(peer_gets(IAC + WILL + NAWS + window(24)))
        << testing::PrintToString(peer_.received());
    EXPECT_TRUE(peer_gets(IAC + WILL + TTYPE + IAC + SB + TTYPE + std::string("\x00", 1) + "vt100" +
                          IAC + SE))
        << testing::PrintToString(peer_.received());
    // The 50-line screen sets the last row to 48.
    api::call("PXSETTERM", {Value::integer(3), Value::integer(48)});
    EXPECT_TRUE(peer_gets(window(49))) << testing::PrintToString(peer_.received());
}

TEST_F(TelnetPeerTest, AnswersTheTypeOnceTheTerminalHasSaidIt) {
    pc::terminal_notice().expect_type();
    connect();
    ASSERT_TRUE(peer_.send_all(IAC + DO + TTYPE + IAC + SB + TTYPE + "\x01" + IAC + SE));
    ASSERT_TRUE(peer_gets(IAC + WILL + TTYPE));
    pc::terminal_notice().set_type("vt52");
    EXPECT_TRUE(peer_gets(IAC + SB + TTYPE + std::string("\x00", 1) + "vt52" + IAC + SE))
        << testing::PrintToString(peer_.received());
}

}  // namespace
