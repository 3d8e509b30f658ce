// The port table: the application's port numbers 0-31 to open ports.
//
// An entry is written only by the open functions, on success, and cleared
// only by the close functions. Port numbers outside 0-31 are never used as
// an index: to every function but the opens they are ports that are not open.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "runtime/args.h"
#include "runtime/value.h"
#include "serial/port_block.h"

namespace api {

class PortTable {
  public:
    static constexpr int kPorts = 32;

    serial::PortControlBlock* lookup(int16_t port) const;
    bool in_range(int16_t port) const { return port >= 0 && port < kPorts; }

    // The driver's open: (port, receive size, transmit size, options, status).
    using OpenFn =
        std::function<serial::PortControlBlock*(uint16_t, uint32_t, uint32_t, uint16_t, int16_t*)>;
    using CloseFn = std::function<void(serial::PortControlBlock*, uint16_t)>;

    // NIL when the entry is open already; otherwise the integer result code.
    runtime::Value open(runtime::Args& a, const OpenFn& driver_open);
    // NIL always; the entry is null afterwards.
    runtime::Value close(runtime::Args& a, const CloseFn& driver_close);

    // Forgets every entry without closing (a fresh program start).
    void clear() { entries_.fill(nullptr); }

  private:
    std::array<serial::PortControlBlock*, kPorts> entries_{};
};

PortTable& port_table();

// The port-lookup prologue of every nPort function: NIL at once when the
// port is not open, otherwise whatever `body` gives for the block.
runtime::Value with_port(runtime::Args& a,
                         const std::function<runtime::Value(serial::PortControlBlock&)>& body);

}  // namespace api
