// Modem commands on a BIOS-mode port, whose interrupt 14h here is a modem
// that notes the tick at which each byte reaches it and answers from a
// script of bytes that become ready at given ticks.
#include "modem/modem_commands.h"

#include <gtest/gtest.h>

#include <deque>

#include "api/registry.h"
#include "codes/result_codes.h"
#include "pc/bda.h"
#include "serial/com_open.h"
#include "support/machine_fixture.h"

namespace {

using runtime::Value;

Value I(int16_t v) {
    return Value::integer(v);
}
Value S(std::string v) {
    return Value::string(std::move(v));
}

// The tests and the simulated modem meet in two queues: serve() appends each byte the engine sends
// to `sent` with its tick, and takes bytes for the engine from the front of `incoming`. Tests fill
// `incoming` through answer() before a call and look at `sent` after it.
class ModemCommandsTest : public testsupport::MachineTest {
  protected:
    void SetUp() override {
        boot();
        // Installed after boot() and before the port is opened, so that the opening in BIOS mode
        // already talks to this handler.
        m().place_service(0x14, m().rom_allocate(), [this](pc::Regs& r) { serve(r); });
        ASSERT_EQ(api::call("PXOPENCOM", {I(0), Value::long_(4096), Value::long_(4096),
                                          Value::long_(serial::OPT_BIOS)}),
                  I(codes::PXCSUCCESSFUL));
        // Whatever the opening may have sent is dropped, so the tests see only the bytes of their
        // own commands.
        sent.clear();
    }
    void TearDown() override {
        // The port is closed while the machine and this handler are still there.
        api::call("PXCLOSECOM", {I(0), Value::long_(0)});
        MachineTest::TearDown();
    }

    uint32_t ticks() { return m().memory().peek32(pc::bda::kTicks); }
    // Only the front byte is looked at, so a byte with a late tick also holds back those queued
    // behind it.
    bool ready() { return !incoming.empty() && incoming.front().at_tick <= ticks(); }

    void serve(pc::Regs& r) {
        switch (r.ah()) {
            case 0x01:
                sent.push_back({char(r.al()), ticks()});
                // In the BIOS status these bits say that the transmitter is empty; with bit 7
                // clear, the byte counts as sent.
                r.set_ah(0x60);
                break;
            case 0x02:
                // The byte is read before it is popped. When nothing is ready AL is 0 and the
                // queue stays as it is.
                r.set_al(ready() ? uint8_t(incoming.front().byte) : 0);
                if (ready()) incoming.pop_front();
                r.set_ah(0x60);
                break;
            case 0x03:
                // Bit 0 reports received data, so the status is 0x61 when a byte can be read and
                // 0x60 when none can.
                r.set_ah(uint8_t(0x60 | (ready() ? 1 : 0)));
                break;
            default:
                break;
        }
    }
    // The default tick of 0 makes the bytes ready at once, as the tick counter cannot be below it.
    void answer(const std::string& text, uint32_t at_tick = 0) {
        for (char c : text) incoming.push_back({c, at_tick});
    }
    std::string sent_text() const {
        std::string s;
        for (auto& e : sent) s += e.byte;
        return s;
    }
    // Reads a response as the application does, with the line by reference.
    std::pair<Value, std::string> get_response(int16_t timeout) {
        // The starting text makes it visible whether the call wrote to the line: a time-out leaves
        // it empty, not "untouched".
        auto line = std::make_shared<Value>(S("untouched"));
        Value r = api::call("PXMGETRESP", {I(0), Value::reference(line), I(timeout)});
        return {r, line->as_string()};
    }

    struct Sent {
        char byte;
        uint32_t tick;
    };
    std::vector<Sent> sent;
    struct Incoming {
        char byte;
        uint32_t at_tick;
    };
    std::deque<Incoming> incoming;
};

TEST_F(ModemCommandsTest, DialPacesEachByteByATickAndTheTerminatorByEighteen) {
    m().advance_ns(m().clock().tick_ns() / 2);  // start within a tick
    uint32_t start = ticks();
    // Twelve bytes go out, "ATDT5551234" and the CR, and the result is one more than that.
    EXPECT_EQ(api::call("PXMDIAL", {I(0), S("5551234")}), Value::long_(13));
    uint32_t end = ticks();
    ASSERT_EQ(sent_text(), "ATDT5551234\r");
    EXPECT_EQ(sent[0].tick, start);
    for (size_t i = 1; i < sent.size(); ++i) EXPECT_EQ(sent[i].tick, sent[i - 1].tick + 1) << i;
    // Taken together, the first byte goes at `start`, the CR 11 ticks later, and the call returns
    // 18 ticks after that, at start + 29.
    EXPECT_EQ(end, sent.back().tick + 18);
}

TEST_F(ModemCommandsTest, CommandsAndTheirCounts) {
    struct Case {
        const char* function;
        const char* argument;
        const char* bytes;
        // One more than the bytes sent, CR included: "ATH0\r" is 5 bytes and gives 6, and a lone
        // CR gives 2.
        int32_t count;
    };
    const Case cases[] = {
        {"PXMHOOK", "0", "ATH0\r", 6}, {"PXMAUTOANS", "1", "ATS0=1\r", 8},
        {"PXMTXCMD", "", "\r", 2},     {"PXMTXCMD", "ATZ", "ATZ\r", 5},
        {"PXMDIAL", "", "ATDT\r", 6},
    };
    for (const Case& c : cases) {
        sent.clear();
        Value r = api::call(c.function, {I(0), S(c.argument)});
        EXPECT_EQ(r.as_long(), c.count) << c.function << " " << c.argument;
        // PXMTXCMD returns an Integer and the others a Long, so the kind is checked apart from the
        // number.
        EXPECT_EQ(r.kind(),
                  std::string(c.function) == "PXMTXCMD" ? Value::Kind::Integer : Value::Kind::Long);
        EXPECT_EQ(sent_text(), c.bytes) << c.function;
    }
}

TEST_F(ModemCommandsTest, ArgumentsTooLongForTheCommandBufferAreRefusedUnsent) {
    struct Case {
        const char* function;
        size_t fits;  // the longest argument: prefix + argument + NUL fill the 62 bytes
    };
    // For PXMDIAL, 4 bytes of "ATDT", 57 of argument and the NUL make 62; "ATS0=" leaves 56 and
    // "ATH" leaves 58. The CR is not part of that sum, so 62 bytes are sent and the result is 63.
    for (Case c : {Case{"PXMDIAL", 57}, {"PXMAUTOANS", 56}, {"PXMHOOK", 58}}) {
        sent.clear();
        std::string arg(c.fits, '9');
        EXPECT_EQ(api::call(c.function, {I(0), S(arg)}), Value::long_(61 + 2)) << c.function;
        EXPECT_EQ(sent.size(), 61u + 1) << c.function;
        sent.clear();
        // One digit more no longer fits, and the command is refused as a whole, not cut short.
        EXPECT_EQ(api::call(c.function, {I(0), S(arg + "9")}),
                  Value::long_(codes::PXCINVALIDPARAMETER));
        EXPECT_TRUE(sent.empty()) << c.function;
    }
}

TEST_F(ModemCommandsTest, EscapeIsSilentAroundThreeBackToBackPluses) {
    m().advance_ns(m().clock().tick_ns() / 3);
    uint32_t start = ticks();
    EXPECT_EQ(api::call("PXMESCAPE", {I(0)}), Value::long_(3));
    uint32_t end = ticks();
    ASSERT_EQ(sent_text(), "+++");
    // Ticks never run backwards within the call, so equal first and last ticks cover the middle
    // plus as well.
    EXPECT_EQ(sent[0].tick, sent[2].tick) << "no pause between them";
    // The call starts a third of the way into a tick, hence a range and not one number. At about
    // 18.2 ticks a second, the silence lasts just over a second.
    EXPECT_GE(sent[0].tick - start, 19u);
    EXPECT_LE(sent[0].tick - start, 20u);
    EXPECT_EQ(end - sent[2].tick, 20u);
    // The pacing is back: a command after it still waits a tick a byte.
    sent.clear();
    api::call("PXMTXCMD", {I(0), S("AT")});
    EXPECT_EQ(sent[1].tick, sent[0].tick + 1);
}

TEST_F(ModemCommandsTest, ResponseLineThenTimeOutAfterOneToTwoSeconds) {
    answer("\r\nOK\r\n");
    // The leading CR and LF are skipped, "OK" is collected, and the CR after it ends the line,
    // leaving one LF in the queue.
    auto [r, line] = get_response(1);
    EXPECT_EQ(r, I(codes::PXCTERMINATORREACHED));
    EXPECT_EQ(line, "OK");
    // The LF left over is dropped as a leading control byte.
    m().advance_ns(m().clock().tick_ns() / 2);
    int64_t start = m().loop().now_ns();
    std::tie(r, line) = get_response(1);
    double waited = double(m().loop().now_ns() - start) / 1e9;
    EXPECT_EQ(r, I(codes::PXCTIMEDOUT));
    EXPECT_EQ(line, "");
    // The limits are in the machine's time, as read from its loop. The argument of 1 gives a wait
    // of at least a second.
    EXPECT_GE(waited, 1.0);
    EXPECT_LE(waited, 2.1);
    // The leftover LF was read and thrown away during the wait; it did not count as an empty line.
    EXPECT_TRUE(incoming.empty());
}

TEST_F(ModemCommandsTest, ResponseBytesAfterTheFirstPrintableAreKept) {
    // The first three bytes are control characters and are dropped. The space is the first
    // printable one, and from there on the tab and the 0x07 are kept too.
    answer("\x01\x1b\t CONNECT\t2400\x07\rnext\n");
    auto [r, line] = get_response(5);
    EXPECT_EQ(r, I(codes::PXCTERMINATORREACHED));
    EXPECT_EQ(line, " CONNECT\t2400\x07");
    std::tie(r, line) = get_response(5);
    // This line ends in LF without a CR, so either of them works as the terminator.
    EXPECT_EQ(line, "next");
}

TEST_F(ModemCommandsTest, TimeOutZeroWaitsAsLongAsItTakes) {
    uint32_t late = 20 * 60 * 18;  // twenty minutes
    answer("RING\r", late);
    auto [r, line] = get_response(0);
    EXPECT_EQ(r, I(codes::PXCTERMINATORREACHED));
    EXPECT_EQ(line, "RING");
    // The byte is not ready before tick 21600, so the call must have waited that long.
    EXPECT_GE(ticks(), late);
}

TEST_F(ModemCommandsTest, ResponseStopsAtTheMaximumLength) {
    std::string long_line(3000, 'x');
    // A repeating alphabet shows a lost or shifted byte, which a run of one letter would hide.
    for (size_t i = 0; i < long_line.size(); ++i) long_line[i] = char('A' + i % 26);
    answer("\r\n" + long_line);
    auto [r, line] = get_response(1);
    EXPECT_EQ(r, I(codes::PXCMAXLENGTHREACHED));
    EXPECT_EQ(line, long_line.substr(0, 2048));
    // The skipped CR and LF do not count towards the 2048, and the remaining 952 bytes stay in the
    // queue for a later call.
    EXPECT_EQ(incoming.size(), 3000u - 2048);
}

TEST_F(ModemCommandsTest, PortsThatAreNotOpenGiveNilAndSendNothing) {
    // Port 1 is a plausible number that was not opened; -1 and 40 test numbers outside the usual
    // range.
    for (int16_t port : {int16_t(1), int16_t(-1), int16_t(40)}) {
        for (const char* f : {"PXMDIAL", "PXMHOOK", "PXMAUTOANS", "PXMTXCMD", "PXMESCAPE"})
            EXPECT_EQ(api::call(f, {I(port), S("0")}), Value()) << f;
        auto line = std::make_shared<Value>(S("kept"));
        EXPECT_EQ(api::call("PXMGETRESP", {I(port), Value::reference(line), I(1)}), Value());
        // Unlike a time-out, which empties the line, a port that is not open leaves the caller's
        // text alone.
        EXPECT_EQ(line->as_string(), "kept");
    }
    EXPECT_TRUE(sent.empty());
}

}  // namespace
