/*
 * Sets line speed, framing, break and flow control on port 0, then checks the UART registers and
 * the simulated line. The fixture opens the port through the API, and `b` is the control block
 * that direct serial calls and register reads share. Tests that send call settle() before looking
 * at the line. The speed table is checked on its own, without a machine.
 */
#include "serial/line_settings.h"

#include <gtest/gtest.h>

#include "api/port_table.h"
#include "api/registry.h"
#include "codes/result_codes.h"
#include "driver_fixture.h"
#include "serial/uart_regs.h"

namespace {

using namespace serial;
using pc::IoAccess;
using runtime::Value;

class LineSettingsTest : public testsupport::DriverTest {
  protected:
    void SetUp() override {
        start();
        open_com1(4000);
    }
    // Also called in mid-test for another transmit queue size, so it closes the port SetUp opened
    // and looks `b` up again.
    void open_com1(int32_t tx) {
        api::call("PXCLOSECOM", {Value::integer(0), Value::long_(0)});
        ASSERT_EQ(api::call("PXOPENCOM", {Value::integer(0), Value::long_(4000), Value::long_(tx),
                                          Value::long_(0)}),
                  Value::integer(0));
        b = api::port_table().lookup(0);
    }
    void TearDown() override {
        api::call("PXCLOSECOM", {Value::integer(0), Value::long_(0)});
        DriverTest::TearDown();
    }
    // Speed travels as a long because 115200 does not fit in 16 bits.
    Value setuart(int32_t speed, int parity, int data, int stop) {
        return api::call("PXSETUART",
                         {Value::integer(0), Value::long_(speed), Value::integer(int16_t(parity)),
                          Value::integer(int16_t(data)), Value::integer(int16_t(stop))});
    }
    // With bit 7 of LCR set, offsets 0 and 1 are the divisor's low and high bytes: 17h and 04h
    // give 1047. LCR must be put back, or those offsets would not return to data and interrupt
    // enable.
    uint16_t divisor() {
        uint8_t lcr = reg(*b, uart::LCR);
        m().io().out8(0x3FB, lcr | 0x80);
        uint16_t d = uint16_t(reg(*b, 0) | reg(*b, 1) << 8);
        m().io().out8(0x3FB, lcr);
        return d;
    }

    PortControlBlock* b = nullptr;
};

TEST_F(LineSettingsTest, SetUartWritesDivisorAndLineControl) {
    struct Case {
        int32_t speed;
        int parity, data, stop;
        uint16_t divisor;
        uint8_t lcr;
    };
    // LCR is parity, plus 4 for two stop bits, plus data bits less 5: 0x18 with 7 bits and 1 stop
    // gives 0x1A.
    const Case cases[] = {
        {9600, 0x00, 8, 1, 12, 0x03},  {2400, 0x18, 7, 1, 48, 0x1A}, {110, 0x08, 5, 2, 1047, 0x0C},
        {115200, 0x28, 6, 1, 1, 0x29}, {134, 0x00, 7, 1, 857, 0x02}, {50, 0x38, 8, 2, 2304, 0x3F},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(setuart(c.speed, c.parity, c.data, c.stop), Value::integer(0)) << c.speed;
        EXPECT_EQ(divisor(), c.divisor) << c.speed;
        EXPECT_EQ(reg(*b, uart::LCR), c.lcr) << c.speed;
        EXPECT_EQ(com_get_speed(*b), uint32_t(c.speed));
        EXPECT_EQ(com_get_parity(*b), c.parity);
        EXPECT_EQ(com_get_data_bits(*b), c.data);
    }
    EXPECT_EQ(line(0).frame().speed, 50u) << "the wire follows";
}

TEST_F(LineSettingsTest, SpeedNotInTheTableLeavesTheDivisorAndAppliesTheRest) {
    setuart(9600, 0, 8, 1);
    // The call still returns 0: divisor 12 stays from 9600, while 0x18 + 4 + 2 gives LCR 0x1E.
    // Only com_set_speed reports the bad speed.
    EXPECT_EQ(setuart(14400, 0x18, 7, 2), Value::integer(0));
    EXPECT_EQ(divisor(), 12);
    EXPECT_EQ(reg(*b, uart::LCR), 0x1E);
    EXPECT_EQ(com_set_speed(*b, 14400), codes::PXCINVALIDPARAMETER);

    // 0x9E is 0x1E with the divisor latch opened; the high byte is still 0 from divisor 12.
    m().io().out8(0x3FB, 0x9E);
    m().io().out8(0x3F8, 5);  // a divisor no speed has
    m().io().out8(0x3FB, 0x1E);
    EXPECT_EQ(com_get_speed(*b), 0u);
}

TEST_F(LineSettingsTest, DivisorIsWrittenInOneSectionWithInterruptsOff) {
    m().io().set_trace(true);
    com_set_speed(*b, 1200);
    auto t = m().io().take_trace();
    // The last four accesses open the latch, write 96 (115200 / 1200) low byte first, and close
    // it. A receive interrupt in between would read the divisor as data.
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t[1], (IoAccess{IoAccess::Dir::Out, 0x3FB, 0x83}));
    EXPECT_EQ(t[2], (IoAccess{IoAccess::Dir::Out, 0x3F8, 96}));
    EXPECT_EQ(t[3], (IoAccess{IoAccess::Dir::Out, 0x3F9, 0}));
    EXPECT_EQ(t[4], (IoAccess{IoAccess::Dir::Out, 0x3FB, 0x03}));
}

TEST_F(LineSettingsTest, StrayParityValueTouchesOnlyTheParityField) {
    com_set_line(*b, 9600, 0xFF, 8, 1);
    // FFh is cut to 38h, and 8 data bits add 3. Uncut, it would also set break and the divisor
    // latch.
    EXPECT_EQ(reg(*b, uart::LCR), 0x3B);
    receive(0, "ok");
    EXPECT_EQ(drain(*b), "ok") << "the receive buffer is still the receive buffer";
}

TEST_F(LineSettingsTest, BreakOnThenOffGivesTheOldStateAndPutsLineControlBack) {
    uint8_t lcr = reg(*b, uart::LCR);
    // The call returns the state before it, so switching on gives false and switching off gives
    // true.
    EXPECT_EQ(api::call("PXTXBREAK", {Value::integer(0), Value::logical(true)}),
              Value::logical(false));
    EXPECT_TRUE(line(0).breaking());
    EXPECT_EQ(api::call("PXTXBREAK", {Value::integer(0), Value::logical(false)}),
              Value::logical(true));
    EXPECT_FALSE(line(0).breaking());
    EXPECT_EQ(reg(*b, uart::LCR), lcr);
}

TEST_F(LineSettingsTest, TxStringCountsWhatWasHandedOver) {
    auto txstring = [](const char* s) {
        return api::call("PXTXSTRING", {Value::integer(0), Value::string(s)});
    };
    EXPECT_EQ(txstring("ATZ"), Value::long_(3));
    EXPECT_EQ(txstring(""), Value::long_(0));
    settle();
    EXPECT_EQ(line(0).take_sent(), "ATZ");

    // Held by CTS, a queue of three takes three; the fourth is refused and
    // counted, the rest is not tried.
    open_com1(3);
    line(0).set_inputs(0);
    flow_rts_cts(*b, true);
    EXPECT_EQ(txstring("abcdef"), Value::long_(4));
    EXPECT_EQ(b->tx_queue.count, 3);
    EXPECT_EQ(api::call("PXTXCHAR", {Value::integer(0), Value::integer('x')}),
              Value::integer(codes::PXCQUEUEISFULL));
    // Raising CTS releases the three queued bytes; neither the refused 'd' nor 'x' follows them.
    line(0).set_inputs(pc::MSR_CTS);
    settle();
    EXPECT_EQ(line(0).take_sent(), "abc");
    // Only the low byte of 1C8h is sent.
    EXPECT_EQ(api::call("PXTXCHAR", {Value::integer(0), Value::integer(0x1C8)}), Value::integer(0));
    settle();
    EXPECT_EQ(line(0).take_sent(), "\xC8");
}

TEST_F(LineSettingsTest, FlushEmptiesTheQueueAndTheReceiveFifo) {
    receive(0, "queued");
    // Interrupts stay off so that these bytes wait in the UART and not in the queue. Had the flush
    // left them there, they would arrive after int_enable() and PXRXEMPTY would be false.
    m().cpu().int_disable();
    line(0).send("in the fifo");
    EXPECT_EQ(api::call("PXRXEMPTY", {Value::integer(0)}), Value::logical(false));
    EXPECT_EQ(api::call("PXFLUSHRX", {Value::integer(0)}), Value());
    m().cpu().int_enable();
    settle();
    EXPECT_EQ(api::call("PXRXEMPTY", {Value::integer(0)}), Value::logical(true));
    receive(0, "new");
    EXPECT_EQ(drain(*b), "new");
}

TEST(SpeedTable, DivisorsAreTheNearestOf115200) {
    for (uint32_t speed : {50u, 75u, 110u, 150u, 300u, 600u, 1200u, 1800u, 2000u, 2400u, 3600u,
                           4800u, 7200u, 9600u, 19200u, 38400u, 57600u, 115200u}) {
        auto row = speed_by_rate(speed);
        ASSERT_TRUE(row) << speed;
        // Adding half the speed rounds to nearest: 115255 / 110 gives 1047.
        EXPECT_EQ(row->divisor, (115200 + speed / 2) / speed) << speed;
        EXPECT_EQ(speed_by_divisor(row->divisor)->speed, speed);
    }
    // Kept out of the loop because that rounding would give 860.
    EXPECT_EQ(speed_by_rate(134)->divisor, 857);
    EXPECT_FALSE(speed_by_rate(14400));
}

}  // namespace
