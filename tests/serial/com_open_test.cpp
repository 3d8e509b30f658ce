/*
 * Opens and closes COM ports on a simulated PC and checks what the driver takes and gives back:
 * interrupt vector, mask bit, slot, heap and UART registers. The tests boot a machine, open ports
 * through the fixture or a direct call, and then read the results from the control block, the slot
 * table, the vectors and the I/O ports. Where an open must be refused, the point is what it leaves
 * untouched. Traces of port accesses show which registers were used and in what order, so tracing
 * is switched on just before the step of interest.
 */
#include <gtest/gtest.h>

#include "api/registry.h"
#include "codes/result_codes.h"
#include "driver_fixture.h"
#include "pc/bda.h"
#include "serial/irq_slots.h"
#include "serial/uart_regs.h"

namespace {

using namespace serial;
using pc::IoAccess;
using runtime::Value;

class ComOpenTest : public testsupport::DriverTest {
  protected:
    bool masked(int line) { return m().io().in8(line < 8 ? 0x21 : 0xA1) & (1u << (line % 8)); }
    // Reads count as well as writes, so a false result means the port was not even looked at.
    static bool touches(const std::vector<IoAccess>& trace, uint16_t port) {
        for (const IoAccess& a : trace)
            if (a.port == port) return true;
        return false;
    }
    // A byte each way gets through the port.
    void expect_working(int port, PortControlBlock& b) {
        // Throws away what the remote has collected so far, so that the last check sees this
        // call's byte alone.
        line(port).take_sent();
        receive(port, "r");
        EXPECT_EQ(com_get_char(b), 'r') << "COM" << port + 1;
        EXPECT_EQ(com_put_char(b, 't'), 0);
        settle();
        EXPECT_EQ(line(port).take_sent(), "t") << "COM" << port + 1;
    }
};

TEST_F(ComOpenTest, TwoPortsOnOneLineShareASlotAndCloseInEitherOrder) {
    // COM2 heads the slot's list with COM3 behind it, so one pass removes the head first and the
    // other removes the tail first.
    for (bool com2_first : {true, false}) {
        start();
        ASSERT_TRUE(masked(3));
        PortControlBlock* com2 = open(1);
        pc::FarPtr stub = irq_slot(com2->slot).stub;
        EXPECT_EQ(m().cpu().vector(0x0B), stub);
        EXPECT_FALSE(masked(3));

        m().io().set_trace(true);
        PortControlBlock* com3 = open(2);
        EXPECT_FALSE(touches(m().io().take_trace(), 0x21)) << "the second open leaves the mask";
        EXPECT_EQ(com3->slot, com2->slot);
        EXPECT_EQ(irq_slot(com2->slot).count, 2);
        EXPECT_EQ(com2->next, com3);
        expect_working(1, *com2);
        expect_working(2, *com3);

        PortControlBlock* first = com2_first ? com2 : com3;
        PortControlBlock* second = com2_first ? com3 : com2;
        // Ports count from 0 here: 2 is COM3 and 1 is COM2.
        int second_port = com2_first ? 2 : 1;
        // The port that stays open still needs the vector and the open mask bit, so the first
        // close must give back neither.
        com_close(first, 0);
        EXPECT_EQ(m().cpu().vector(0x0B), stub);
        EXPECT_FALSE(masked(3));
        EXPECT_EQ(irq_slot(second->slot).head, second);
        EXPECT_EQ(second->next, nullptr);
        expect_working(second_port, *second);

        // Copied out now, because the block is not to be read once its port is closed.
        int slot = second->slot;
        com_close(second, 0);
        EXPECT_EQ(m().cpu().vector(0x0B), pc::rom::kDefaultHandler);
        EXPECT_TRUE(masked(3)) << "masked before the first open, masked again";
        EXPECT_EQ(irq_slot(slot).irq, 0);
        EXPECT_EQ(irq_slot(slot).head, nullptr);
        m().shutdown();
    }
}

TEST_F(ComOpenTest, DefaultLinesGiveCom1AndCom3TwoSlots) {
    start();
    PortControlBlock* com1 = open(0);
    PortControlBlock* com3 = open(2);
    EXPECT_NE(com1->slot, com3->slot);
    EXPECT_EQ(com1->irq, 4);
    EXPECT_EQ(com3->irq, 3);
    EXPECT_EQ(com3->io_base, 0x3220);
    expect_working(0, *com1);
    expect_working(2, *com3);
    com_close(com1, 0);
    com_close(com3, 0);
}

TEST_F(ComOpenTest, LineThatWasOpenBeforeStaysOpen) {
    start();
    m().io().out8(0x21, uint8_t(m().io().in8(0x21) & ~0x10));
    com_close(open(0), 0);
    EXPECT_FALSE(masked(4));
}

TEST_F(ComOpenTest, LineTenUsesVector72MaskA1AndAcknowledgesBothControllers) {
    pc::MachineConfig c = config();
    c.com[0].irq = 10;
    boot(c);
    api::call("PXSETCOMM", {Value::integer(1), Value::integer(0), Value::integer(10)});
    uint8_t master = m().io().in8(0x21);
    PortControlBlock* b = open(0);
    EXPECT_EQ(m().cpu().vector(0x72), irq_slot(b->slot).stub);
    EXPECT_FALSE(masked(10));
    EXPECT_EQ(m().io().in8(0x21), master) << "the cascade line is not touched";
    EXPECT_EQ(irq_slot(b->slot).flags, SF_SLAVE_EOI);

    m().io().set_trace(true);
    receive(0, "z");
    std::vector<IoAccess> eois;
    // Serving the byte also touches UART registers, so only writes to the two controllers' command
    // ports are kept.
    for (const IoAccess& a : m().io().take_trace())
        if (a.dir == IoAccess::Dir::Out && (a.port == 0x20 || a.port == 0xA0)) eois.push_back(a);
    ASSERT_EQ(eois.size(), 2u);
    // The second controller is acknowledged before the first, and the order in the trace is part
    // of the check.
    EXPECT_EQ(eois[0], (IoAccess{IoAccess::Dir::Out, 0xA0, 0x20}));
    EXPECT_EQ(eois[1], (IoAccess{IoAccess::Dir::Out, 0x20, 0x20}));
    EXPECT_EQ(com_get_char(*b), 'z');

    com_close(b, 0);
    EXPECT_EQ(m().cpu().vector(0x72), pc::rom::kDefaultHandler);
    EXPECT_TRUE(masked(10));
}

TEST_F(ComOpenTest, NewLineRefusedWhileAllTenSlotsServeOthers) {
    start();
    // Only the address is used: a head that is not null marks a slot as taken.
    int dummy_head;
    for (int k = 0; k < kIrqSlots; ++k) {
        irq_slot(k).irq = uint16_t(k == 1 ? 15 : k + 5);
        irq_slot(k).head = &dummy_head;
    }
    uint32_t in_use = runtime::heap().in_use();
    m().io().set_trace(true);
    int16_t status = 0;
    EXPECT_EQ(com_open(0, 4000, 4000, 0, &status), nullptr);
    EXPECT_EQ(status, codes::PXCNOINTAVAILABLE);
    auto trace = m().io().take_trace();
    ASSERT_EQ(trace.size(), 1u) << "only the probe";
    // COM1's base 0x3F8 plus 2, the interrupt identification register. The refusal comes before
    // any UART register is written.
    EXPECT_EQ(trace[0].port, 0x3FA);
    EXPECT_EQ(m().cpu().vector(0x0C), pc::rom::kDefaultHandler);
    EXPECT_EQ(runtime::heap().in_use(), in_use);
    // Takes the address of the local out of the slots before the local goes away.
    for (int k = 0; k < kIrqSlots; ++k) irq_slot_release(irq_slot(k));
}

TEST_F(ComOpenTest, FailedAllocationChangesNothing) {
    start();
    // The budgets make the open fail at different stages. With 4100 bytes there is room for one
    // queue of 4000 but not for two.
    for (uint32_t budget : {0u, 100u, 4100u}) {
        uint32_t in_use = runtime::heap().in_use();
        // The budget limits the total in use, so the room to spare is added to what is already
        // taken.
        runtime::heap().set_budget(in_use + budget);
        m().io().set_trace(true);
        int16_t status = 0;
        EXPECT_EQ(com_open(0, 4000, 4000, 0, &status), nullptr);
        EXPECT_EQ(status, codes::PXCNOMEMORY);
        // The open may read registers to probe for the UART, but a write would already have
        // changed the port.
        for (const IoAccess& a : m().io().take_trace()) EXPECT_EQ(a.dir, IoAccess::Dir::In);
        EXPECT_EQ(runtime::heap().in_use(), in_use);
        EXPECT_EQ(m().cpu().vector(0x0C), pc::rom::kDefaultHandler);
        EXPECT_EQ(irq_slot_choose(4), 0);
        EXPECT_EQ(irq_slot(0).head, nullptr);
    }
}

TEST_F(ComOpenTest, EmptyQueuesAreRefused) {
    start();
    int16_t status = 0;
    // The receive size is zero here and the transmit size below, so each is checked by itself.
    EXPECT_EQ(com_open(0, 0, 4000, 0, &status), nullptr);
    EXPECT_EQ(status, codes::PXCINVALIDPARAMETER);
    EXPECT_EQ(com_open(0, 4000, 65536, 0, &status), nullptr) << "65536 is 0 in 16 bits";
    EXPECT_EQ(status, codes::PXCINVALIDPARAMETER);
    EXPECT_EQ(irq_slot(0).head, nullptr);
}

TEST_F(ComOpenTest, OpenFillsTheBlockAndRaisesDtrAndRtsUnlessKept) {
    start();
    PortControlBlock* b = open(0);
    EXPECT_EQ(b->port, 0);
    EXPECT_EQ(b->io_base, 0x3F8);
    // The marks follow from the queue size: 2800 is 70 percent of 4000 and 1200 is 30 percent.
    EXPECT_EQ(b->rx_high_mark, 2800);
    EXPECT_EQ(b->rx_low_mark, 1200);
    EXPECT_EQ(b->xon_char, 0x11);
    EXPECT_EQ(b->xoff_char, 0x13);
    EXPECT_EQ(b->flags, 0);
    EXPECT_EQ(reg(*b, uart::MCR), 0x0B) << "OUT2, DTR and RTS";
    // All four UART sources are on: received data, transmitter empty, line status and modem
    // status.
    EXPECT_EQ(reg(*b, uart::IER), 0x0F);
    EXPECT_EQ(line(0).outputs() & (pc::MCR_DTR | pc::MCR_RTS), pc::MCR_DTR | pc::MCR_RTS);
    com_close(b, 0);

    // The close before this put DTR back to low, and keeping it leaves bit 0 clear: 0x08 + 0x02 =
    // 0x0A.
    b = open(0, OPT_KEEP_DTR);
    EXPECT_EQ(reg(*b, uart::MCR), 0x0A);
    // The setters return the state before the call: DTR was low, then high, and RTS was high from
    // the open.
    EXPECT_EQ(com_set_dtr(*b, true), 0);
    EXPECT_EQ(com_set_dtr(*b, true), 1);
    EXPECT_EQ(com_set_rts(*b, false), 1);
    EXPECT_EQ(line(0).outputs() & (pc::MCR_DTR | pc::MCR_RTS), pc::MCR_DTR);
    com_close(b, 0);
    b = open(0, OPT_KEEP_RTS);
    EXPECT_EQ(reg(*b, uart::MCR), 0x09);
    com_close(b, 0);
}

TEST_F(ComOpenTest, CloseRestoresTheUartUnlessToldNotTo) {
    start();
    PortControlBlock* b = open(0);
    com_set_line(*b, 9600, 0x18, 7, 2);
    com_close(b, CLOSE_NO_RESTORE);
    EXPECT_TRUE(line(0).outputs() & pc::MCR_DTR) << "the connection stays up";
    EXPECT_EQ(line(0).frame().speed, 9600u);
    // The speed and the outputs may stay, but nobody serves the port any more, so its interrupt
    // enable register must be zero.
    EXPECT_EQ(m().io().in8(0x3F9), 0) << "interrupts off all the same";

    // Opened again with DTR and RTS high: CLOSE_DTR_OFF drops DTR as the
    // saved registers go back, and leaves RTS.
    b = open(0);
    // 300 differs from the 9600 that the previous close left behind, so the check below can tell
    // that the speed was put back.
    com_set_line(*b, 300, 0, 8, 1);
    com_close(b, CLOSE_DTR_OFF);
    EXPECT_EQ(line(0).outputs() & (pc::MCR_DTR | pc::MCR_RTS), pc::MCR_RTS);
    EXPECT_EQ(line(0).frame().speed, 9600u);
    EXPECT_EQ(m().io().in8(0x3FC), 0x0A);

    b = open(0);
    // The port was opened with RTS high and DTR low. RTS_OFF clears bit 1 and DTR_ON sets bit 0,
    // which leaves 0x08 + 0x01 = 0x09.
    com_close(b, CLOSE_DTR_OFF | CLOSE_RTS_OFF | CLOSE_DTR_ON);
    EXPECT_EQ(m().io().in8(0x3FC), 0x09) << "ON wins over OFF";
}

TEST_F(ComOpenTest, PxOpenAndCloseGoThroughThePortTable) {
    start();
    auto open_args = [](int port) {
        return std::vector<Value>{Value::integer(int16_t(port)), Value::long_(4000),
                                  Value::long_(4000), Value::long_(0)};
    };
    EXPECT_EQ(api::call("PXOPENCOM", open_args(0)), Value::integer(0));
    // A second open gives an empty value, not a result code, and so differs from both success and
    // a bad port number.
    EXPECT_EQ(api::call("PXOPENCOM", open_args(0)), Value()) << "already open";
    // Eight ports are numbered 0 to 7, so 8 is the first number out of range.
    EXPECT_EQ(api::call("PXOPENCOM", open_args(8)), Value::integer(codes::PXCINVALIDPORT));
    EXPECT_EQ(api::call("PXCLOSECOM", {Value::integer(0), Value::long_(0)}), Value());
    EXPECT_EQ(api::port_table().lookup(0), nullptr);
    // Closing a port that is not open gives the same empty value as a real close, so callers may
    // close twice.
    EXPECT_EQ(api::call("PXCLOSECOM", {Value::integer(0), Value::long_(0)}), Value());
    EXPECT_EQ(m().cpu().vector(0x0C), pc::rom::kDefaultHandler);
}

}  // namespace
