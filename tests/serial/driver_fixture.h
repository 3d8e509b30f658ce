// A stepped machine whose eight COM ports each have a scripted line, for
// the driver's tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "serial/com_open.h"
#include "serial/driver.h"
#include "support/machine_fixture.h"
#include "support/scripted_line.h"

namespace testsupport {

class DriverTest : public MachineTest {
  protected:
    DriverTest() {
        for (auto& l : lines_) l = std::make_shared<ScriptedLine>();
    }

    pc::MachineConfig config() {
        pc::MachineConfig c = stepped_config();
        for (size_t i = 0; i < lines_.size(); ++i) c.com[i].line = lines_[i];
        // Wire COM3 and COM4 as the driver's default table expects them.
        c.com[2].base = 0x3220;
        c.com[3].base = 0x3228;
        c.com[2].irq = c.com[3].irq = 3;
        return c;
    }
    void start() { boot(config()); }

    ScriptedLine& line(int port) { return *lines_[size_t(port)]; }

    serial::PortControlBlock* open(uint16_t port, uint16_t options = 0, uint32_t rx = 4000,
                                   uint32_t tx = 4000) {
        int16_t status = 1;
        serial::PortControlBlock* b = serial::com_open(port, rx, tx, options, &status);
        EXPECT_NE(b, nullptr) << "status " << status;
        EXPECT_EQ(status, 0);
        return b;
    }

    // Lets the machine take what is pending.
    void settle() { m().advance_ns(0); }

    // Bytes from the remote, taken in by the interrupt service.
    void receive(int port, const std::string& bytes) {
        line(port).send(bytes);
        settle();
    }

    // Everything in the receive queue.
    std::string drain(serial::PortControlBlock& b) {
        std::string s;
        for (int16_t c; (c = serial::com_get_char(b)) >= 0;) {
            s += char(c);
            settle();
        }
        return s;
    }

    uint8_t reg(const serial::PortControlBlock& b, uint16_t r) {
        return m().io().in8(uint16_t(b.io_base + r));
    }

    std::array<std::shared_ptr<ScriptedLine>, 8> lines_;
};

}  // namespace testsupport
