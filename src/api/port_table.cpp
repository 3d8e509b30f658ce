/*
 * Holds the blocks of the open ports by number and puts one protocol around the drivers' open and
 * close functions. open stores a block only when the driver returns one, with_port hands it to the
 * functions that work on a port, and close clears the entry again.
 */
#include "api/port_table.h"

#include "codes/result_codes.h"

namespace api {

using namespace codes;

using runtime::Args;
using runtime::Value;

serial::PortControlBlock* PortTable::lookup(int16_t port) const {
    return in_range(port) ? entries_[size_t(port)] : nullptr;
}

Value PortTable::open(Args& a, const OpenFn& driver_open) {
    int16_t port = a.integer(1);
    // A number outside 0-31 gets past this test, since lookup gives null for it, and is refused
    // below with PXCINVALIDPORT.
    if (lookup(port)) return Value();
    // Read in this order: options, transmit size, receive size.
    int32_t options = a.long_(4);
    int32_t tx_size = a.long_(3);
    int32_t rx_size = a.long_(2);
    if (!in_range(port)) return Value::integer(PXCINVALIDPORT);
    int16_t status = PXCSUCCESSFUL;
    serial::PortControlBlock* block = driver_open(uint16_t(port), uint32_t(rx_size),
                                                  uint32_t(tx_size), uint16_t(options), &status);
    if (!block) return Value::integer(status);
    entries_[size_t(port)] = block;
    return Value::integer(PXCSUCCESSFUL);
}

Value PortTable::close(Args& a, const CloseFn& driver_close) {
    int16_t port = a.integer(1);
    serial::PortControlBlock* block = lookup(port);
    // A second close ends here and does not reach the driver.
    if (!block) return Value();
    driver_close(block, uint16_t(a.long_(2)));
    entries_[size_t(port)] = nullptr;
    return Value();
}

PortTable& port_table() {
    static PortTable table;
    return table;
}

Value with_port(Args& a, const std::function<Value(serial::PortControlBlock&)>& body) {
    serial::PortControlBlock* block = port_table().lookup(a.integer(1));
    if (!block) return Value();
    return body(*block);
}

}  // namespace api
