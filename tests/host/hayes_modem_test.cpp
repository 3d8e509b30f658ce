/*
 * Drives the modem from both sides: as the UART that types commands and reads answers, and as the
 * TCP peer that takes or makes the calls. The modem runs in a machine on a real clock sped up 50
 * times, because sockets do not follow stepped time. Modem threads and the test meet in the wire
 * end, whose strings and control bits are touched only under the machine's device lock. A test
 * calls start first, sets the modem up with AT commands, and then waits for text to appear on one
 * side or the other.
 */
#include "host/hayes_modem.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "host/line_error.h"
#include "host/line_factory.h"
#include "support/machine_fixture.h"
#include "support/tcp_peer.h"

namespace {

using namespace std::chrono_literals;
using testsupport::TcpListener;
using testsupport::TcpSocket;

// The UART's side of the wire, as the modem sees it. Every call into it
// comes with the device lock held, and so does every look at it.
class WireEnd : public pc::LinePort {
  public:
    // Takes everything offered, so the modem is never held back here, and keeps it until a test
    // calls forget.
    size_t wire_receive(const uint8_t* data, size_t n) override {
        received.append(reinterpret_cast<const char*>(data), n);
        return n;
    }
    void wire_break() override {}
    void wire_modem_inputs(uint8_t bits) override { msr = bits; }
    // Hands over at most max bytes from the front and leaves the rest for the next call.
    size_t wire_take(uint8_t* out, size_t max) override {
        size_t n = std::min(max, sending.size());
        std::copy_n(sending.begin(), n, out);
        sending.erase(0, n);
        return n;
    }
    uint8_t wire_outputs() const override { return mcr; }
    pc::LineFrame wire_frame() const override {
        pc::LineFrame f;
        // A divisor of 12 is 115200 / 12 = 9600 baud. This is the speed the modem reports in its
        // CONNECT lines, so the tests look for CONNECT 9600.
        f.speed = 9600;
        f.divisor = 12;
        return f;
    }
    bool wire_breaking() const override { return false; }

    std::string received;
    std::string sending;
    uint8_t msr = 0;
    // DTR is up from the start, as it would be with a terminal program running; dropping it can
    // hang up a call.
    uint8_t mcr = pc::MCR_DTR | pc::MCR_RTS;
};

// Joins the modem to the machine's wire at boot, as a UART would.
class Cable : public pc::Device {
  public:
    // Holds references only, so the modem and the wire end have to outlive the machine that owns
    // this device.
    Cable(host::HayesModem& modem, WireEnd& end) : modem_(modem), end_(end) {}
    void boot(pc::Machine& m) override {
        std::lock_guard lock(m.io().device_mutex());
        modem_.attach({&end_, &m.loop(), &m.io().device_mutex()});
    }
    // The loop and the mutex come from the machine, so the modem lets go of them when the machine
    // shuts down.
    void shutdown() override { modem_.attach({}); }

  private:
    host::HayesModem& modem_;
    WireEnd& end_;
};

constexpr double kScale = 50;  // a modem second is 20 ms

class HayesModemTest : public testsupport::MachineTest {
  protected:
    void start(host::ModemOptions options = {}) {
        options.clock_scale = kScale;
        // The modem has to exist before boot, because before_boot passes it to the cable. Modem
        // and machine get the same scale so that their seconds agree.
        modem_ = std::make_unique<host::HayesModem>(std::move(options));
        auto c = testsupport::stepped_config();
        // The far ends are real sockets, which need real time to pass.
        c.stepped = false;
        c.clock_scale = kScale;
        boot(c);
    }
    void before_boot(pc::Machine& m) override {
        m.add_device(std::make_shared<Cable>(*modem_, end_));
    }
    void TearDown() override {
        // The machine goes first, since the cable inside it still refers to the modem.
        MachineTest::TearDown();
        modem_.reset();
    }

    // The return type is plain auto, so results come back as copies and stay valid after the lock
    // is released.
    template <typename F>
    auto locked(F f) {
        std::lock_guard lock(m().io().device_mutex());
        return f();
    }
    void type(const std::string& text) {
        locked([&] {
            end_.sending += text;
            // The modem takes text from the wire when it is told there is some, so this call must
            // follow the append, under the same lock.
            modem_->tx_ready();
        });
    }
    // Searches all text since the last forget, not just new arrivals. Where the same answer may
    // have come before, call forget first. The limit is in real time, not modem time.
    bool heard(const std::string& text, std::chrono::milliseconds limit = 10s) {
        return testsupport::wait_until(
            [&] { return locked([&] { return end_.received.find(text) != std::string::npos; }); },
            limit);
    }
    std::string received() {
        return locked([&] { return end_.received; });
    }
    void forget() {
        locked([&] { end_.received.clear(); });
    }
    bool carrier() {
        return locked([&] { return (end_.msr & pc::MSR_DCD) != 0; });
    }
    void set_dtr(bool on) {
        locked([&] {
            // The bits are stored before the modem is told, so that it sees the same state whether
            // it uses the argument or asks the wire.
            end_.mcr = on ? (end_.mcr | pc::MCR_DTR) : (end_.mcr & ~pc::MCR_DTR);
            modem_->outputs_changed(end_.mcr);
        });
    }
    // The line stays quiet for the guard time (S12, 1 s in modem time).
    static void silence() {
        // 1500 / 50 is 30 ms of real time, or 1.5 modem seconds, which leaves half a second over
        // the guard time.
        std::this_thread::sleep_for(std::chrono::milliseconds(int(1500 / kScale)));
    }
    // Command: its answer arrives and the record is cleared.
    void command(const std::string& line, const std::string& answer) {
        // Clears older text so that an earlier OK cannot pass for this answer. A failing ASSERT
        // leaves only this helper, and the test itself goes on.
        forget();
        type(line + "\r");
        ASSERT_TRUE(heard(answer)) << line << " got " << received();
    }
    TcpSocket dial_and_accept(TcpListener& far) {
        forget();
        type("ATDT127.0.0.1:" + std::to_string(far.port()) + "\r");
        TcpSocket s = far.accept_one();
        // ASSERT cannot be used in a function that returns a value, so a failure is recorded and
        // the socket is returned anyway.
        EXPECT_TRUE(heard("\r\nCONNECT 9600\r\n")) << received();
        return s;
    }

    std::unique_ptr<host::HayesModem> modem_;
    WireEnd end_;
};

TEST_F(HayesModemTest, DialsATcpEndpointCarriesDataEscapesAndHangsUp) {
    start();
    TcpListener far;
    // Turns the echo off so that typed text does not mix with the modem's answers.
    command("ATE0", "OK");
    EXPECT_FALSE(carrier());
    TcpSocket call = dial_and_accept(far);
    ASSERT_TRUE(call.valid());
    EXPECT_TRUE(carrier());

    // Byte 0xFF passes through a plain TCP call unchanged; only telnet calls double it.
    type("hello\xff there");
    ASSERT_TRUE(call.wait_for("hello\xff there"));
    ASSERT_TRUE(call.send_all("welcome\r\n"));
    ASSERT_TRUE(heard("welcome\r\n"));

    // The escape counts only with quiet before and after it. This pause is the one before, and the
    // wait for OK covers the one after.
    silence();
    forget();
    type("+++");
    ASSERT_TRUE(heard("\r\nOK\r\n"));
    EXPECT_TRUE(carrier()) << "the call stays up in command state";
    EXPECT_TRUE(call.wait_for("+++")) << "the escape characters are data too";

    // While in command state, the far end's data waits for ATO.
    ASSERT_TRUE(call.send_all("held"));
    command("AT", "OK");
    command("ATO", "CONNECT 9600");
    // The text sent during command state was kept and comes out after the return to the call.
    ASSERT_TRUE(heard("held"));

    silence();
    type("+++");
    ASSERT_TRUE(heard("OK"));
    command("ATH0", "\r\nOK\r\n");
    EXPECT_FALSE(carrier());
    EXPECT_TRUE(call.wait_for_close());
}

TEST_F(HayesModemTest, EscapeNeedsTheGuardTimesAndTheEscapeCharacter) {
    start();
    TcpListener far;
    // S2 sets the escape character by its code; 45 is the minus sign.
    command("ATE0S2=45", "OK");
    TcpSocket call = dial_and_accept(far);
    // No silence before, data right after, or the wrong character: all data.
    type("x---");
    ASSERT_TRUE(call.wait_for("x---"));
    silence();
    type("---y");
    ASSERT_TRUE(call.wait_for("x------y"));
    silence();
    type("+++");
    ASSERT_TRUE(call.wait_for("x------y+++"));
    // This pause does two jobs: it gives a wrong OK for the plus signs time to appear, and it is
    // the quiet needed before the minus signs.
    silence();
    EXPECT_EQ(received().find("OK"), std::string::npos) << received();
    type("---");
    ASSERT_TRUE(heard("\r\nOK\r\n"));
}

TEST_F(HayesModemTest, FarEndHangingUpGivesNoCarrierAndDropsCarrier) {
    start();
    TcpListener far;
    command("ATE0", "OK");
    {
        // The socket closes at the end of this block, which is the far end hanging up. The data
        // sent just before must still come out ahead of NO CARRIER.
        TcpSocket call = dial_and_accept(far);
        ASSERT_TRUE(call.send_all("bye"));
    }
    ASSERT_TRUE(heard("bye\r\nNO CARRIER\r\n")) << received();
    // Polled, because the carrier bit may change a moment after the message arrives.
    ASSERT_TRUE(testsupport::wait_until([&] { return !carrier(); }));
    command("AT", "OK");
    // &C0: carrier is on whatever the call does.
    command("AT&C0", "OK");
    EXPECT_TRUE(carrier());
}

TEST_F(HayesModemTest, DialOutcomes) {
    TcpListener far;
    std::string book = ::testing::TempDir() + "modem_book.txt";
    {
        std::ofstream f(book);
        // The book has one number and address per line, with comments after a hash. The number is
        // written with a dash here and dialled with spaces below, so punctuation does not count in
        // the match.
        f << "# test numbers\n555-1234 127.0.0.1:" << far.port() << "\n";
        // Nothing listens on this port, so the connection is refused at once, which the modem
        // reports as BUSY.
        f << "666 127.0.0.1:" << testsupport::unused_port() << "\n";
    }
    start({"", book});
    command("ATE0", "OK");

    // Refused: BUSY; numeric at V0.
    command("ATDT127.0.0.1:" + std::to_string(testsupport::unused_port()), "\r\nBUSY\r\n");
    command("ATDT666", "BUSY");
    // V0 takes effect within the same command line, so this very call already gives its result as
    // a digit.
    command("ATV0DT666", "7\r");
    command("ATV1", "OK");
    // X0 tells no BUSY.
    command("ATX0DT666", "NO CARRIER");
    command("ATX4", "OK");

    // A number from the address book.
    forget();
    type("ATDT 555 1234\r");
    TcpSocket call = far.accept_one();
    ASSERT_TRUE(call.valid());
    ASSERT_TRUE(heard("CONNECT 9600"));
    call.reset();
    ASSERT_TRUE(heard("NO CARRIER"));

    // Unknown number: NO CARRIER once S7 has passed.
    command("ATS7=3", "OK");
    auto before = std::chrono::steady_clock::now();
    command("ATDT 999", "NO CARRIER");
    auto took = std::chrono::steady_clock::now() - before;
    // Three modem seconds are 60 ms of real time. Only the lower bound is checked, because a
    // loaded host can make the wait longer but not shorter.
    EXPECT_GE(took, std::chrono::milliseconds(int(3000 / kScale)));

    // Any key while dialling ends the call attempt.
    command("ATS7=200", "OK");
    forget();
    type("ATDT 999\r");
    // S7 is 200 modem seconds, or 4 s of real time, so after 5 ms the attempt is still going and
    // no answer has come yet.
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(received(), "");
    type("x");
    ASSERT_TRUE(heard("NO CARRIER"));
}

TEST_F(HayesModemTest, NoAnswerWithinS7) {
    start();
    // A listener whose backlog is full completes no more handshakes.
    TcpListener far;
    // The sockets are kept in the vector so that they stay open, and the listener accepts none of
    // them. Closing them would make room for the modem's call.
    std::vector<TcpSocket> fill;
    for (int i = 0; i < 16; ++i) fill.push_back(TcpSocket::connect_to(far.port(), false));
    // Two modem seconds are 40 ms of real time, well within the limit of 5 s below.
    command("ATE0S7=2", "OK");
    forget();
    type("ATDT127.0.0.1:" + std::to_string(far.port()) + "\r");
    ASSERT_TRUE(heard("\r\nNO ANSWER\r\n", 5s)) << received();
}

TEST_F(HayesModemTest, DtrDropHangsUpUnderAmpersandD2Only) {
    start();
    TcpListener far;
    command("ATE0&D0", "OK");
    TcpSocket call = dial_and_accept(far);
    set_dtr(false);
    // 20 ms is a full modem second, time enough for a hang-up to show if the drop were acted on.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(carrier()) << "&D0 ignores DTR";
    // DTR has to be up again before &D2 is set, so that the later drop is a change from on to off.
    set_dtr(true);
    silence();
    type("+++");
    ASSERT_TRUE(heard("OK"));
    // One line sets the new DTR rule and goes back to the call, so the drop that follows happens
    // with data flowing.
    command("AT&D2O", "CONNECT");
    forget();
    set_dtr(false);
    ASSERT_TRUE(heard("NO CARRIER"));
    EXPECT_FALSE(carrier());
    EXPECT_TRUE(call.wait_for_close());
}

TEST_F(HayesModemTest, TelnetCallsNegotiateAndEscapeIac) {
    start();
    TcpListener far;
    command("ATE0", "OK");
    forget();
    type("ATDTtelnet:127.0.0.1:" + std::to_string(far.port()) + "\r");
    TcpSocket call = far.accept_one();
    ASSERT_TRUE(heard("CONNECT 9600"));
    // IAC WILL BINARY first.
    ASSERT_TRUE(call.wait_for("\xff\xfb\x00"));
    // Clears the opening negotiation so that the next wait looks only at the data.
    call.forget();
    type("a\xffz");
    ASSERT_TRUE(call.wait_for("a\xff\xffz"));
    // From the far end: IAC IAC is one FF; a negotiation is answered, not shown.
    ASSERT_TRUE(call.send_all(std::string("b\xff\xff", 3) + "\xff\xfd\x01" + "c"));
    // The literal is split because c is a hex digit. The doubled FF has become one and the three
    // negotiation bytes between it and the c are gone.
    ASSERT_TRUE(
        heard("b\xff"
              "c"));
    // The far end's DO for option 1 is refused, so it learns that the modem will not echo.
    EXPECT_TRUE(call.wait_for("\xff\xfc\x01")) << "WONT ECHO";
}

TEST_F(HayesModemTest, IncomingCallsRingAndAreAnsweredAfterS0Rings) {
    start({"127.0.0.1:0", ""});
    // Listening on port 0 lets the system choose a free port, which has to be read back before
    // anyone can call.
    ASSERT_NE(modem_->listen_port(), 0);
    command("ATE0S0=2", "OK");
    TcpSocket caller = TcpSocket::connect_to(modem_->listen_port());
    // The whole sequence is matched in one piece, so exactly two rings have to come directly
    // before the connect.
    ASSERT_TRUE(heard("\r\nRING\r\n\r\nRING\r\n\r\nCONNECT 9600\r\n")) << received();
    EXPECT_TRUE(carrier());
    ASSERT_TRUE(caller.send_all("hi"));
    ASSERT_TRUE(heard("hi"));
    type("there");
    ASSERT_TRUE(caller.wait_for("there"));

    // A second caller finds the line busy.
    TcpSocket second = TcpSocket::connect_to(modem_->listen_port());
    // The connection is taken and closed at once, without disturbing the call in progress.
    EXPECT_TRUE(second.wait_for_close());
}

TEST_F(HayesModemTest, WithS0ZeroOnlyAtaAnswers) {
    start({"127.0.0.1:0", ""});
    command("ATE0", "OK");
    command("ATA", "NO CARRIER");  // nobody is calling
    TcpSocket caller = TcpSocket::connect_to(modem_->listen_port());
    ASSERT_TRUE(heard("RING"));
    // S1 counts the rings of the present call and is shown as three digits. The question has to
    // come before the second ring to give 001.
    command("ATS1?", "001");
    command("ATA", "CONNECT 9600");
    caller.reset();
    ASSERT_TRUE(heard("NO CARRIER"));

    // Unanswered, the caller is refused after the last ring.
    forget();
    TcpSocket ignored = TcpSocket::connect_to(modem_->listen_port());
    EXPECT_TRUE(ignored.wait_for_close(5s));
    std::string heard_now = received();
    size_t rings = 0;
    // Stepping one character past each match keeps the same RING from being found twice.
    for (size_t at = 0; (at = heard_now.find("RING", at)) != std::string::npos; ++at) ++rings;
    EXPECT_EQ(rings, size_t(host::HayesModem::kMaxRings));
    EXPECT_FALSE(carrier());
}

TEST(HayesModemOptions, TheLineFactoryMakesTheModemAndReportsABadListenAddress) {
    host::LineOptions options;
    options.modem_listen = "127.0.0.1:0";
    auto line = host::make_line("modem", options);
    auto* modem = dynamic_cast<host::HayesModem*>(line.get());
    // The factory returns the general line type; the cast shows that the word modem really made
    // this class.
    ASSERT_NE(modem, nullptr);
    EXPECT_NE(modem->listen_port(), 0);
    // A name that does not resolve, a port that is not a number and an address this host does not
    // have. Each must throw while the line is being made, so that a bad setting is reported at
    // startup and not at the first call.
    for (const char* bad : {"no.such.host.invalid:1", "127.0.0.1:notaport", "192.0.2.1:2323"}) {
        options.modem_listen = bad;
        EXPECT_THROW(host::make_line("modem", options), host::LineError) << bad;
    }
}

}  // namespace
