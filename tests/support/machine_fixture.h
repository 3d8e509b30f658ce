// A booted virtual PC for one test, stepped unless the test asks otherwise.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "api/port_table.h"
#include "pc/machine.h"
#include "runtime/memory_manager.h"

namespace testsupport {

inline pc::MachineConfig stepped_config() {
    pc::MachineConfig c;
    c.stepped = true;
    return c;
}

class MachineTest : public ::testing::Test {
  protected:
    void boot(pc::MachineConfig config = stepped_config()) {
        runtime::heap().set_budget(config.memory_budget);
        api::port_table().clear();
        machine_ = std::make_unique<pc::Machine>(config);
        before_boot(*machine_);
        machine_->boot();
    }
    // Lets a fixture add devices before the machine boots.
    virtual void before_boot(pc::Machine&) {}
    void TearDown() override {
        if (machine_) machine_->shutdown();
        machine_.reset();
    }
    pc::Machine& m() { return *machine_; }

    std::unique_ptr<pc::Machine> machine_;
};

// Waits for a condition with a deadline, for tests on the threaded machine.
inline bool wait_until(const std::function<bool()>& cond,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace testsupport
