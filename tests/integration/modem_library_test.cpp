// The modem library end to end: PX functions on COM1 of a running machine,
// the UART and its interrupts, the built-in modem on its wire, and real TCP
// peers on the loopback.
#include <gtest/gtest.h>

#include "api/port_table.h"
#include "api/registry.h"
#include "codes/result_codes.h"
#include "host/hayes_modem.h"
#include "serial/driver.h"
#include "support/machine_fixture.h"
#include "support/tcp_peer.h"

namespace {

using namespace std::chrono_literals;
using runtime::Value;
using testsupport::TcpListener;
using testsupport::TcpSocket;

Value I(int16_t v) {
    return Value::integer(v);
}
Value S(std::string v) {
    return Value::string(std::move(v));
}

class ModemLibraryTest : public testsupport::MachineTest {
  protected:
    void start(host::ModemOptions options = {}) {
        // Modem and machine get the same scale, so that guard time and timer ticks keep their
        // proportion.
        options.clock_scale = 10;
        modem_ = std::make_shared<host::HayesModem>(std::move(options));
        auto c = testsupport::stepped_config();
        c.stepped = false;
        c.clock_scale = options.clock_scale;
        c.com[0].line = modem_;
        boot(c);
        ASSERT_EQ(
            api::call("PXOPENCOM", {I(0), Value::long_(4096), Value::long_(4096), Value::long_(0)}),
            I(codes::PXCSUCCESSFUL));
        ASSERT_EQ(api::call("PXSETUART", {I(0), Value::long_(9600), I(0), I(8), I(1)}),
                  I(codes::PXCSUCCESSFUL));
        // No echo, and a guard time the library's 20-tick silences clear with room.
        EXPECT_EQ(api::call("PXMTXCMD", {I(0), S("ATE0S12=40")}), I(12));
        EXPECT_EQ(response(), "ATE0S12=40") << "echoed before echo went off";
        EXPECT_EQ(response(), "OK");
    }
    void TearDown() override {
        // The port is closed while the machine still exists; the check covers a test that ended
        // before one was made.
        if (machine_) api::call("PXCLOSECOM", {I(0), Value::long_(0)});
        MachineTest::TearDown();
    }

    // The next response line, as the application reads it.
    std::string response(int16_t timeout = 3, int16_t expect = codes::PXCTERMINATORREACHED) {
        // The call puts the line in this shared Value and returns only a code, so both can be
        // checked.
        auto line = std::make_shared<Value>(S(""));
        Value r = api::call("PXMGETRESP", {I(0), Value::reference(line), I(timeout)});
        EXPECT_EQ(r, I(expect)) << line->as_string();
        return line->as_string();
    }
    // What arrives on COM1 until `text` has come.
    bool receive(const std::string& text) {
        // Reads the driver directly and drains whatever is waiting, including bytes after text,
        // which a later response will not see. got lasts over the tries, so text that comes in
        // pieces is still found.
        serial::PortControlBlock* b = api::port_table().lookup(0);
        std::string got;
        return testsupport::wait_until([&] {
            for (int16_t c; (c = serial::com_get_char(*b)) >= 0;) got += char(c);
            return got.find(text) != std::string::npos;
        });
    }
    // COM1's modem status register; bit 7 is carrier detect.
    bool carrier() { return m().io().in8(0x3FE) & 0x80; }

    std::shared_ptr<host::HayesModem> modem_;
};

TEST_F(ModemLibraryTest, DialCarryDataEscapeAndHangUp) {
    start();
    TcpListener far;
    std::string number = "127.0.0.1:" + std::to_string(far.port());
    EXPECT_EQ(api::call("PXMDIAL", {I(0), S(number)}), Value::long_(int32_t(number.size() + 6)));
    TcpSocket call = far.accept_one();
    ASSERT_TRUE(call.valid());
    EXPECT_EQ(response(), "CONNECT 9600");
    EXPECT_TRUE(carrier());

    EXPECT_EQ(api::call("PXTXSTRING", {I(0), S("hello")}), Value::long_(5));
    EXPECT_TRUE(call.wait_for("hello"));
    ASSERT_TRUE(call.send_all("world\r\n"));
    EXPECT_TRUE(receive("world\r\n"));

    EXPECT_EQ(api::call("PXMESCAPE", {I(0)}), Value::long_(3));
    EXPECT_EQ(response(), "OK");
    EXPECT_EQ(api::call("PXMHOOK", {I(0), S("0")}), Value::long_(6));
    EXPECT_EQ(response(), "OK");
    EXPECT_TRUE(call.wait_for_close());
    EXPECT_FALSE(carrier());
}

TEST_F(ModemLibraryTest, FarEndClosingGivesNoCarrierAndCarrierLow) {
    start();
    TcpListener far;
    api::call("PXMDIAL", {I(0), S("127.0.0.1:" + std::to_string(far.port()))});
    TcpSocket call = far.accept_one();
    EXPECT_EQ(response(), "CONNECT 9600");
    call.reset();
    EXPECT_EQ(response(), "NO CARRIER");
    EXPECT_TRUE(testsupport::wait_until([&] { return !carrier(); }));
    // Nothing more: the next read times out with an empty line.
    EXPECT_EQ(response(1, codes::PXCTIMEDOUT), "");
}

TEST_F(ModemLibraryTest, UnreachablePortIsBusy) {
    start();
    api::call("PXMDIAL", {I(0), S("127.0.0.1:" + std::to_string(testsupport::unused_port()))});
    EXPECT_EQ(response(), "BUSY");
    EXPECT_FALSE(carrier());
}

TEST_F(ModemLibraryTest, AutoAnswerRingsAndConnectsAnIncomingCall) {
    // Port 0 lets the system choose a free one, which listen_port tells below.
    start({"127.0.0.1:0", ""});
    EXPECT_EQ(api::call("PXMAUTOANS", {I(0), S("1")}), Value::long_(8));
    EXPECT_EQ(response(), "OK");
    TcpSocket caller = TcpSocket::connect_to(modem_->listen_port());
    ASSERT_TRUE(caller.valid());
    EXPECT_EQ(response(), "RING");
    EXPECT_EQ(response(), "CONNECT 9600");
    EXPECT_TRUE(carrier());
    ASSERT_TRUE(caller.send_all("login: "));
    EXPECT_TRUE(receive("login: "));
    api::call("PXTXSTRING", {I(0), S("guest\r")});
    EXPECT_TRUE(caller.wait_for("guest\r"));
}

}  // namespace
