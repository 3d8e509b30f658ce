// The standard ports' address and line tables, and the open's refusals that
// come before any UART is touched.
#include <gtest/gtest.h>

#include "api/registry.h"
#include "codes/result_codes.h"
#include "pc/bda.h"
#include "serial/com_open.h"
#include "serial/driver.h"
#include "support/machine_fixture.h"

namespace {

using runtime::Value;

// A machine without COM1's UART, so opening port 0 can fail for want of hardware.
class PortDefaultsTest : public testsupport::MachineTest {
  protected:
    void SetUp() override {
        pc::MachineConfig c = testsupport::stepped_config();
        c.com[0].fitted = false;
        boot(c);
    }
    // The first argument picks the table, 0 for addresses and 1 for interrupt lines; the second is
    // the port. A third stores a new value and returns the old one.
    Value setcomm(std::vector<Value> args) { return api::call("PXSETCOMM", std::move(args)); }
};

TEST_F(PortDefaultsTest, SetCommReadsAndWritesTheTwoTables) {
    EXPECT_EQ(setcomm({Value::integer(0), Value::integer(2)}), Value::long_(0x3220));
    EXPECT_EQ(setcomm({Value::integer(0), Value::integer(2)}), Value::long_(0x3220));
    EXPECT_EQ(setcomm({Value::integer(1), Value::integer(0), Value::integer(5)}), Value::long_(4));
    EXPECT_EQ(setcomm({Value::integer(1), Value::integer(0)}), Value::long_(5));
    // A base above 7FFFh comes back zero-extended.
    EXPECT_EQ(setcomm({Value::integer(0), Value::integer(7), Value::long_(0x1C8F8)}),
              Value::long_(0x5228));
    // Only the low 16 bits of 1C8F8h were stored.
    EXPECT_EQ(setcomm({Value::integer(0), Value::integer(7)}), Value::long_(0xC8F8));
    // Four arguments only read.
    EXPECT_EQ(
        setcomm({Value::integer(0), Value::integer(1), Value::long_(0x100), Value::integer(0)}),
        Value::long_(0x2F8));
    EXPECT_EQ(setcomm({Value::integer(0), Value::integer(1)}), Value::long_(0x2F8));

    // An unknown table, or a port outside 0 to 7, gives an empty Value.
    EXPECT_EQ(setcomm({Value::integer(2), Value::integer(0), Value::integer(1)}), Value());
    EXPECT_EQ(setcomm({Value::integer(0), Value::integer(8), Value::integer(1)}), Value());
    EXPECT_EQ(setcomm({Value::integer(1), Value::integer(-1), Value::integer(1)}), Value());
    // The interrupt table holds just the one change made above, port 0's 5.
    for (uint16_t i = 0; i < 8; ++i) {
        EXPECT_EQ(*serial::com_table_get(serial::ComTable::Irq, i), i == 0 ? 5 : 3);
    }
}

TEST_F(PortDefaultsTest, NoLineSpecifiedFailsBeforeTheUartIsProbed) {
    setcomm({Value::integer(1), Value::integer(3), Value::integer(0)});
    // Tracing starts after the table write, so an empty trace means the open itself did no port
    // access.
    m().io().set_trace(true);
    EXPECT_EQ(api::call("PXOPENCOM", {Value::integer(3), Value::long_(4000), Value::long_(4000),
                                      Value::long_(0)}),
              Value::integer(codes::PXCNOINTSPECIFIED));
    EXPECT_TRUE(m().io().take_trace().empty());
    EXPECT_EQ(api::port_table().lookup(3), nullptr);
}

TEST_F(PortDefaultsTest, OpenRefusesBadPortsAndAbsentUarts) {
    // Taken before the refused opens, to show below that they keep no memory.
    uint32_t in_use = runtime::heap().in_use();
    int16_t status = 0;
    // Ports run from 0 to 7, so 8 is the first bad one, and OPT_BIOS does not get round the check.
    EXPECT_EQ(serial::com_open(8, 4000, 4000, 0, &status), nullptr);
    EXPECT_EQ(status, codes::PXCINVALIDPORT);
    EXPECT_EQ(serial::com_open(8, 4000, 4000, serial::OPT_BIOS, &status), nullptr);
    EXPECT_EQ(status, codes::PXCINVALIDPORT);

    // COM1 is not fitted on this machine: its address reads FFh.
    EXPECT_EQ(api::call("PXUARTPRES", {Value::long_(0x3F8)}), Value::logical(false));
    EXPECT_EQ(api::call("PXUARTPRES", {Value::long_(0x2F8)}), Value::logical(true));
    EXPECT_EQ(serial::com_open(0, 4000, 4000, 0, &status), nullptr);
    EXPECT_EQ(status, codes::PXCNOUARTPRESENT);
    EXPECT_EQ(runtime::heap().in_use(), in_use);
    // Vector 0Ch belongs to IRQ 4, COM1's usual line; the failed open must leave the default
    // handler there.
    EXPECT_EQ(m().cpu().vector(0x0C), pc::rom::kDefaultHandler);
}

TEST_F(PortDefaultsTest, BiosOpenWithoutMemoryFails) {
    // A budget equal to what is in use leaves nothing to allocate. Port 0 has no UART here either,
    // yet the BIOS open reports the lack of memory.
    runtime::heap().set_budget(runtime::heap().in_use());
    int16_t status = 0;
    EXPECT_EQ(serial::com_open(0, 4000, 4000, serial::OPT_BIOS, &status), nullptr);
    EXPECT_EQ(status, codes::PXCNOMEMORY);
}

}  // namespace
