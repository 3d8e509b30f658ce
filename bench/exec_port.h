// COM1 of a threaded machine wired to a program on `exec:`, open at
// 115200 8N1, for the benchmarks that move bytes through the driver.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "host/exec_line.h"
#include "pc/machine.h"
#include "runtime/memory_manager.h"
#include "serial/driver.h"

// Runs `body(machine, port)` on the open port, then closes it and shuts the
// machine down. False, with a message, when the port does not open.
template <typename Body>
bool with_exec_port(const std::string& command, Body body) {
    pc::MachineConfig config;
    config.com[0].line = std::make_shared<host::ExecLine>(command);
    runtime::heap().set_budget(config.memory_budget);
    pc::Machine machine(config);
    machine.boot();
    int16_t status = 0;
    serial::PortControlBlock* b = serial::com_open(0, 4000, 4000, 0, &status);
    if (!b) {
        std::fprintf(stderr, "open failed: %d\n", status);
        return false;
    }
    serial::com_set_line(*b, 115200, 0, 8, 1);
    body(machine, *b);
    serial::com_close(b, 0);
    machine.shutdown();
    return true;
}
