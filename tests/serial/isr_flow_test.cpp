/*
 * Tests the running driver: bytes through the interrupt service, the flow control methods and what
 * happens when a queue is full or a port shares its line. A scripted remote sends bytes, sets the
 * modem inputs and can stop reading, and the tests compare what it gets with the port's queues and
 * flags. Nothing moves until the machine is settled, so the tests settle after each step whose
 * effect they check. Most limits come from queues of 4000 bytes, which stop the remote at 2800 and
 * let it go on below 1200.
 */
#include <gtest/gtest.h>

#include <string>

#include "api/port_table.h"
#include "api/registry.h"
#include "codes/result_codes.h"
#include "driver_fixture.h"
#include "serial/isr.h"
#include "serial/uart_regs.h"

namespace {

using namespace serial;
using runtime::Value;

// With all three inputs high, no flow control method has a reason to hold the transmitter, so a
// test lowers just the one it needs.
constexpr uint8_t kAllInputs = pc::MSR_CTS | pc::MSR_DSR | pc::MSR_DCD;

class IsrFlowTest : public testsupport::DriverTest {
  protected:
    void SetUp() override {
        start();
        line(0).set_inputs(kAllInputs);
        reopen(4000, 4000);
    }
    // COM1 through the port table, so the PX functions reach it too.
    void reopen(int32_t rx, int32_t tx) {
        // SetUp comes here with the port not yet open, which a close accepts, so one helper does
        // for the first open and for later ones.
        api::call("PXCLOSECOM", {Value::integer(0), Value::long_(0)});
        ASSERT_EQ(api::call("PXOPENCOM", {Value::integer(0), Value::long_(rx), Value::long_(tx),
                                          Value::long_(0)}),
                  Value::integer(0));
        // The close ended the earlier block, so the pointer must be fetched again. Tests should
        // not keep a copy of it across a reopen.
        b = api::port_table().lookup(0);
        settle();
    }
    void TearDown() override {
        // The port is closed while the machine is still there, before the base class takes its
        // turn.
        api::call("PXCLOSECOM", {Value::integer(0), Value::long_(0)});
        DriverTest::TearDown();
    }
    void put(const std::string& s) {
        // A failed ASSERT leaves this helper but not the test that called it.
        for (char c : s) ASSERT_EQ(com_put_char(*b, uint8_t(c)), 0);
        settle();
    }
    // Takes bytes until the receive count is `count`.
    void take_down_to(uint16_t count) {
        while (b->rx_queue.count > count) {
            ASSERT_GE(com_get_char(*b), 0);
            // Settling after each take lets an XON or a raised output show up at the exact count
            // that caused it.
            settle();
        }
    }
    static int count_of(const std::string& s, char c) {
        return int(std::count(s.begin(), s.end(), c));
    }

    PortControlBlock* b = nullptr;
};

TEST_F(IsrFlowTest, BytesMoveBothWaysThroughTheInterruptService) {
    std::string all;
    // Every byte value is sent, XON, XOFF and zero among them. With flow control off they are all
    // plain data.
    for (int i = 0; i < 256; ++i) all += char(i);
    receive(0, all);
    EXPECT_EQ(drain(*b), all);
    put(all);
    EXPECT_EQ(line(0).take_sent(), all);
    EXPECT_FALSE(b->has_flags(PF_TX_ACTIVE)) << "idle once the queue is empty";
}

TEST_F(IsrFlowTest, WhatTheLineHeldBackBeforeTheOpenArrivesWhole) {
    api::call("PXCLOSECOM", {Value::integer(0), Value::long_(0)});
    std::string banner;
    for (int i = 0; i < 1000; ++i) banner += char('0' + i % 10);
    line(0).send(banner);
    EXPECT_GT(line(0).pending_input(), 900u) << "the line holds it back";
    // The interrupt that the open raises is taken only after the open is
    // done, as on the threaded machine.
    m().cpu().int_disable();
    reopen(4000, 4000);
    // Interrupts were off during the settle inside reopen too, so the bytes are taken in only from
    // here on.
    m().cpu().int_enable();
    settle();
    // The byte the UART itself held goes with its FIFOs as the open clears
    // them; what the line held back arrives whole.
    EXPECT_EQ(drain(*b), banner.substr(1));
}

TEST_F(IsrFlowTest, XoffAtTheHighMarkForEveryByteAndOneXonBelowTheLowMark) {
    flow_xon_xoff(*b, true);
    // One byte short of the high mark, 70 percent of 4000, so nothing may be sent yet.
    receive(0, std::string(2799, 'a'));
    EXPECT_EQ(line(0).take_sent(), "");
    receive(0, "a");
    EXPECT_EQ(line(0).take_sent(), "\x13") << "the 2800th byte";
    for (int i = 0; i < 5; ++i) receive(0, "b");
    EXPECT_EQ(line(0).take_sent(), std::string(5, '\x13')) << "one more per byte";
    EXPECT_TRUE(b->has_flow(FL_XOFF_SENT));

    // The mark itself is not enough: the XON goes out when the count falls below 1200, that is at
    // 1199.
    take_down_to(1200);
    EXPECT_EQ(line(0).take_sent(), "");
    take_down_to(1199);
    EXPECT_EQ(line(0).take_sent(), "\x11");
    take_down_to(0);
    EXPECT_EQ(line(0).take_sent(), "") << "exactly one XON";
}

TEST_F(IsrFlowTest, PendingXoffGoesOutBeforeQueuedData) {
    flow_xon_xoff(*b, true);
    // A remote that does not read keeps the transmitter full, so the XOFF cannot leave at once and
    // has to wait behind a flag.
    line(0).set_reading(false);
    put("ABC");  // A in the shift register, B behind it: the transmitter is busy
    receive(0, std::string(2800, 'a'));
    EXPECT_TRUE(b->has_flow(FL_XOFF_PENDING));
    line(0).set_reading(true);
    settle();
    // A and B were already in the UART, so the XOFF can overtake only C. The literal is split
    // because "\x13C" would be read as one longer hex escape.
    EXPECT_EQ(line(0).take_sent(),
              "AB\x13"
              "C");
}

TEST_F(IsrFlowTest, ReceivedXoffAndXonStopAndRestartTheTransmitter) {
    flow_xon_xoff(*b, true);
    line(0).set_reading(false);
    put("ABCDEF");
    // The XOFF comes in while A and B are in the UART and the rest is still queued, so it can stop
    // only C and what follows.
    receive(0, "\x13");
    EXPECT_TRUE(b->has_flow(FL_HELD_XOFF));
    line(0).set_reading(true);
    settle();
    EXPECT_EQ(line(0).take_sent(), "AB") << "stops after the bytes in progress";
    // A held port still accepts data. G is queued and leaves after F once the XON arrives.
    EXPECT_EQ(com_put_char(*b, 'G'), 0);
    settle();
    EXPECT_EQ(line(0).take_sent(), "");
    receive(0, "\x11");
    EXPECT_EQ(line(0).take_sent(), "CDEFG");
    // An XON with nothing to release is swallowed as well and does not reach the queue.
    receive(0, "\x11");
    EXPECT_EQ(com_rx_empty(*b), 1) << "flow characters are never stored while on";

    flow_xon_xoff(*b, false);
    receive(0, "\x11\x13");
    EXPECT_EQ(drain(*b), "\x11\x13") << "and are data while off";
}

TEST_F(IsrFlowTest, SwitchingXonXoffOffReleasesAHoldWithoutSendingXon) {
    EXPECT_EQ(flow_xon_xoff(*b, true), 0);
    receive(0, "\x13");
    put("Q");
    EXPECT_EQ(line(0).take_sent(), "");
    // The return value is the setting before the call: 0 when it was first switched on, 1 here.
    EXPECT_EQ(flow_xon_xoff(*b, false), 1);
    settle();
    // Q by itself shows that the hold is gone and that no XON was sent to the remote.
    EXPECT_EQ(line(0).take_sent(), "Q");
    EXPECT_EQ(api::call("PXSXONOFFF", {Value::integer(0), Value::logical(true)}),
              Value::logical(false));
    EXPECT_EQ(api::call("PXSXONOFFF", {Value::integer(0), Value::logical(false)}),
              Value::logical(true));
}

// flow_xon_xoff's switch, in the shape of the hardware flow switches.
void flow_xon_xoff_switch(PortControlBlock& b, bool on) {
    // Drops the earlier setting that flow_xon_xoff returns, so that this fits the same function
    // pointer type as the other switches.
    flow_xon_xoff(b, on);
}

// One output per row: switching the flow on raises it, the high mark drops it and the low mark
// raises it again.
struct MarkCase {
    const char* name;
    void (*flow)(PortControlBlock&, bool);
    uint8_t output;
};

TEST_F(IsrFlowTest, RtsAndDtrDropAtTheHighMarkAndRiseBelowTheLowMark) {
    const MarkCase cases[] = {{"RTS", flow_rts_cts, pc::MCR_RTS},
                              {"DTR", flow_dtr_dsr, pc::MCR_DTR}};
    for (const MarkCase& c : cases) {
        // Both outputs start low, so one that is high after the switch was raised by it.
        com_set_rts(*b, false);
        com_set_dtr(*b, false);
        c.flow(*b, true);
        EXPECT_TRUE(line(0).outputs() & c.output) << c.name << " raised when switched on";
        receive(0, std::string(2799, 'a'));
        EXPECT_TRUE(line(0).outputs() & c.output) << c.name;
        receive(0, "a");
        EXPECT_FALSE(line(0).outputs() & c.output) << c.name << " drops at the 2800th byte";
        take_down_to(1200);
        EXPECT_FALSE(line(0).outputs() & c.output) << c.name;
        take_down_to(1199);
        EXPECT_TRUE(line(0).outputs() & c.output) << c.name << " rises at 1199";
        // The next case counts to 2800 from an empty queue, so this one must leave nothing behind.
        take_down_to(0);
        c.flow(*b, false);
        EXPECT_TRUE(line(0).outputs() & c.output) << c.name << " is left as it is when off";
    }
    EXPECT_EQ(line(0).take_sent(), "") << "no flow characters";
}

// One input per row, with the reason flag that is set in the port while that input is low.
struct HoldCase {
    const char* name;
    void (*flow)(PortControlBlock&, bool);
    uint8_t input;
    uint16_t held;
};

TEST_F(IsrFlowTest, CtsAndDsrLowHoldTheTransmitter) {
    const HoldCase cases[] = {{"CTS", flow_rts_cts, pc::MSR_CTS, FL_HELD_CTS},
                              {"DSR", flow_dtr_dsr, pc::MSR_DSR, FL_HELD_DSR}};
    for (const HoldCase& c : cases) {
        c.flow(*b, true);
        put("12");
        EXPECT_EQ(line(0).take_sent(), "12") << c.name;
        line(0).set_inputs(uint8_t(kAllInputs & ~c.input));
        settle();
        EXPECT_TRUE(b->has_flow(c.held)) << c.name;
        // The bytes are accepted and wait in the queue. They go out when the input rises, with no
        // further call from the program.
        put("34");
        EXPECT_EQ(line(0).take_sent(), "") << c.name;
        line(0).set_inputs(kAllInputs);
        settle();
        EXPECT_EQ(line(0).take_sent(), "34") << c.name << " resumes";

        // Switched on while the line is low: held at once; off releases it.
        c.flow(*b, false);
        line(0).set_inputs(uint8_t(kAllInputs & ~c.input));
        settle();
        // No input changes after this point, so the switch itself has to look at the current level
        // to set the hold.
        c.flow(*b, true);
        EXPECT_TRUE(b->has_flow(c.held)) << c.name;
        put("56");
        EXPECT_EQ(line(0).take_sent(), "") << c.name;
        c.flow(*b, false);
        settle();
        EXPECT_EQ(line(0).take_sent(), "56") << c.name;
        line(0).set_inputs(kAllInputs);
        settle();
    }
}

TEST_F(IsrFlowTest, LowCarrierDiscardsWhatArrivesAndHoldsWhatGoesOut) {
    line(0).set_inputs(pc::MSR_CTS | pc::MSR_DSR);
    settle();
    // The carrier is already low, so switching on must mark it as lost at once, without waiting
    // for a change.
    api::call("PXSCDFLO", {Value::integer(0), Value::logical(true)});
    EXPECT_TRUE(b->has_flags(PF_CARRIER_LOST));
    receive(0, "lost");
    EXPECT_EQ(com_rx_empty(*b), 1);
    // The directions differ: received bytes are dropped for good, while bytes to send are kept and
    // leave when the carrier returns.
    put("out");
    EXPECT_EQ(line(0).take_sent(), "");

    line(0).set_inputs(kAllInputs);
    settle();
    EXPECT_FALSE(b->has_flags(PF_CARRIER_LOST));
    EXPECT_EQ(line(0).take_sent(), "out");
    receive(0, "kept");
    EXPECT_EQ(drain(*b), "kept");

    line(0).set_inputs(pc::MSR_CTS | pc::MSR_DSR);
    settle();
    EXPECT_TRUE(b->has_flow(FL_HELD_CD));
    // The carrier is still low here. Switching off must clear the lost mark by itself, or received
    // bytes would go on being dropped.
    flow_cd(*b, false);
    EXPECT_FALSE(b->has_flags(PF_CARRIER_LOST));
    receive(0, "on");
    EXPECT_EQ(drain(*b), "on");
}

TEST_F(IsrFlowTest, LostTransmitterEmptyIsCoveredByTheLineStatus) {
    // Another reader of the identification register consumes the
    // transmitter-empty indication before the interrupt is taken.
    m().cpu().int_disable();
    for (char c : std::string("xyz")) com_put_char(*b, uint8_t(c));
    // The low bits 0x02 announce an empty transmitter, and reading the register while it says so
    // clears the announcement. Bit 0 set in the next read means nothing is pending.
    EXPECT_EQ(m().io().in8(0x3FA) & 0x0F, 0x02);
    EXPECT_EQ(m().io().in8(0x3FA) & 0x01, 0x01) << "the read cleared it";
    m().cpu().int_enable();
    // The identification register no longer asks for data, so the queue moves only because the
    // service also looks at the line status.
    settle();
    EXPECT_EQ(line(0).take_sent(), "xyz");
}

TEST_F(IsrFlowTest, FullReceiveQueueBacksUpTheLineInsteadOfLosingBytes) {
    // A small queue fills long before the 1000 bytes are through, and no flow control is on to
    // stop the remote.
    reopen(100, 100);
    std::string sent;
    for (int i = 0; i < 1000; ++i) sent += char('A' + i % 26);
    receive(0, sent);
    EXPECT_EQ(b->rx_queue.count, 100);
    EXPECT_TRUE(b->has_flags(PF_RX_HELD));
    EXPECT_GT(line(0).pending_input(), 800u) << "the rest waits on the line";
    // Each take makes room and the settle after it lets more bytes in, so the held ones follow in
    // their order.
    EXPECT_EQ(drain(*b), sent);
    EXPECT_FALSE(b->has_flags(PF_RX_HELD));
}

// A run taken from the receive queue lets the remote go on exactly where
// as many single takes would, and gives the bytes in order.
TEST_F(IsrFlowTest, RunTakesReleaseFlowControlWhereSingleTakesDo) {
    struct Case {
        const char* name;
        void (*flow)(PortControlBlock&, bool);
        // Tells how a release shows itself: by an XON sent to the remote, or by the level of the
        // output.
        bool released_by_xon;
        uint8_t output;
    };
    const Case cases[] = {{"XON/XOFF", flow_xon_xoff_switch, true, 0},
                          {"RTS", flow_rts_cts, false, pc::MCR_RTS},
                          {"DTR", flow_dtr_dsr, false, pc::MCR_DTR}};
    auto released = [&](const Case& c) {
        // take_sent empties what it returns, so an XON is seen by one call only, while an output
        // can be read again and again.
        return c.released_by_xon ? line(0).take_sent() == "\x11"
                                 : bool(line(0).outputs() & c.output);
    };
    for (const Case& c : cases) {
        c.flow(*b, true);
        std::string sent;
        for (int i = 0; i < 2800; ++i) sent += char('a' + i % 23);
        receive(0, sent);
        // Discards the XOFFs sent on the way up, so that the next look finds only an XON.
        line(0).take_sent();
        EXPECT_FALSE(released(c)) << c.name << " stopped at the high mark";
        std::string got(2800, '\0');
        uint8_t* dest = reinterpret_cast<uint8_t*>(got.data());
        // 2800 - 1600 = 1200, exactly the low mark, which does not yet release the remote. The
        // single byte after it does.
        EXPECT_EQ(com_get_run(*b, dest, 1600), 1600) << c.name;
        settle();
        EXPECT_FALSE(released(c)) << c.name << " at 1200";
        EXPECT_EQ(com_get_run(*b, dest + 1600, 1), 1) << c.name;
        settle();
        EXPECT_TRUE(released(c)) << c.name << " at 1199";
        // Asks for more than is there and gets the rest: 1601 + 1199 = 2800, which just fills the
        // buffer.
        EXPECT_EQ(com_get_run(*b, dest + 1601, 4000), 1199) << c.name << " no more than there is";
        EXPECT_EQ(got, sent) << c.name;
        EXPECT_EQ(com_get_run(*b, dest, 10), 0) << c.name;
        // Leaves the queue empty, the flow off and the line's record cleared for the next case.
        c.flow(*b, false);
        settle();
        line(0).take_sent();
    }
}

TEST_F(IsrFlowTest, RunTakesFromAFullQueueLetTheHeldLineGoOn) {
    reopen(100, 100);
    std::string sent;
    for (int i = 0; i < 1000; ++i) sent += char('A' + i % 26);
    receive(0, sent);
    EXPECT_TRUE(b->has_flags(PF_RX_HELD));
    std::string got;
    uint8_t buf[64];
    // The guard ends the loop if the runs stop bringing bytes, so a stuck port fails the test and
    // does not hang it.
    for (int guard = 0; got.size() < sent.size() && guard < 1000; ++guard) {
        // A run may be shorter than the buffer, and only the returned number of bytes is valid.
        got.append(reinterpret_cast<char*>(buf), com_get_run(*b, buf, sizeof buf));
        settle();
    }
    EXPECT_EQ(got, sent);
    EXPECT_FALSE(b->has_flags(PF_RX_HELD));
}

TEST_F(IsrFlowTest, RunPutsQueueAllOrNothingAndStartTheTransmitter) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += char(i);
    EXPECT_EQ(com_put_run(*b, reinterpret_cast<const uint8_t*>(all.data()), 256), 0);
    settle();
    EXPECT_EQ(line(0).take_sent(), all) << "an idle transmitter starts";
    EXPECT_FALSE(b->has_flags(PF_TX_ACTIVE));

    line(0).set_reading(false);
    std::string block(3000, 'x');
    const auto* data = reinterpret_cast<const uint8_t*>(block.data());
    ASSERT_EQ(com_put_run(*b, data, 3000), 0);
    settle();
    // Read after settling, since the UART has taken some of the 3000 bytes out of the queue by
    // then.
    const uint16_t queued = b->tx_queue.count;
    // One byte more than fits: with 2998 queued, 1002 would go in and 1003 are asked for.
    EXPECT_EQ(com_put_run(*b, data, uint16_t(4000 - queued + 1)), codes::PXCQUEUEISFULL);
    EXPECT_EQ(b->tx_queue.count, queued) << "nothing of a refused run is queued";
    // A refused run must leave the queue usable, so a short one still fits and goes out behind the
    // block.
    ASSERT_EQ(com_put_run(*b, reinterpret_cast<const uint8_t*>("end"), 3), 0);
    line(0).set_reading(true);
    settle();
    EXPECT_EQ(line(0).take_sent(), block + "end");
}

TEST_F(IsrFlowTest, FullTransmitQueueRefusesAndLosesNothing) {
    line(0).set_reading(false);
    std::string accepted;
    // Runs until the queue refuses. The remote does not read, so the UART can take only a few
    // bytes away.
    for (int i = 0;; ++i) {
        int16_t r = com_put_char(*b, uint8_t('a' + i % 26));
        settle();
        if (r == codes::PXCQUEUEISFULL) break;
        ASSERT_EQ(r, 0);
        accepted += char('a' + i % 26);
    }
    // The UART holds some accepted bytes besides the 4000 in the queue, so the total may be
    // larger.
    EXPECT_GE(accepted.size(), 4000u);
    EXPECT_EQ(com_put_char(*b, '!'), codes::PXCQUEUEISFULL);
    line(0).set_reading(true);
    settle();
    EXPECT_EQ(line(0).take_sent(), accepted);
}

TEST_F(IsrFlowTest, PortsSharingASlotAreServedInOnePassOnIsa) {
    PortControlBlock* com2 = open(1);
    PortControlBlock* com3 = open(2);
    settle();
    m().cpu().int_disable();
    line(1).send("2");
    line(2).send("3");
    uint64_t before = m().cpu().interrupts_taken();
    m().cpu().int_enable();
    settle();
    // No second edge would come for COM3, so the one interrupt has to serve each port in the
    // slot's list.
    EXPECT_EQ(m().cpu().interrupts_taken() - before, 1u);
    EXPECT_EQ(com_get_char(*com2), '2');
    EXPECT_EQ(com_get_char(*com3), '3');
    com_close(com2, 0);
    com_close(com3, 0);
}

// Does not open COM1 in advance as the class above does, because the bus type must be set before
// the machine boots.
class McaFlowTest : public testsupport::DriverTest {};

TEST_F(McaFlowTest, MicroChannelWalkStopsAtTheFirstPortServed) {
    pc::MachineConfig c = config();
    c.bus = pc::BusType::MicroChannel;
    boot(c);
    PortControlBlock* com2 = open(1);
    PortControlBlock* com3 = open(2);
    EXPECT_TRUE(com2->has_flags(PF_MCA));
    settle();
    m().cpu().int_disable();
    line(1).send("2");
    line(2).send("3");
    uint64_t before = m().cpu().interrupts_taken();
    m().cpu().int_enable();
    settle();
    // The line is level-triggered here, so the service may stop after COM2: COM3 keeps the line up
    // and brings a second interrupt.
    EXPECT_EQ(m().cpu().interrupts_taken() - before, 2u) << "the level stays up for the second";
    EXPECT_EQ(com_get_char(*com2), '2');
    EXPECT_EQ(com_get_char(*com3), '3');
    com_close(com2, 0);
    com_close(com3, 0);
}

}  // namespace
