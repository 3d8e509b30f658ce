// The PX functions of the standard ports, flow control and line settings.
#include "api/functions.h"
#include "api/port_table.h"
#include "api/registry.h"
#include "codes/result_codes.h"
#include "serial/com_open.h"
#include "serial/driver.h"
#include "serial/uart_ops.h"

namespace api {

using namespace codes;

using runtime::Args;
using runtime::Value;
using serial::PortControlBlock;

namespace {

// Reads an entry of the COM tables, selector 0 for the bases and 1 for the IRQs, and with a third
// argument also sets it. The result is the value from before the call; another selector or an
// index without an entry gives NIL.
Value set_comm(Args& a) {
    const int16_t selector = a.integer(1);
    const int16_t index = a.integer(2);
    if (selector != 0 && selector != 1) return Value();
    const auto table = selector == 0 ? serial::ComTable::Base : serial::ComTable::Irq;
    // Read before the write, both to return the old value and to stop at a bad index before
    // anything is set. A negative index turns into a large one here, -1 into 65535.
    const std::optional<uint16_t> before = serial::com_table_get(table, uint16_t(index));
    if (!before) return Value();
    if (a.count() == 3) {
        // The base is read as a long because a signed 16-bit integer ends at 32767, while a base
        // may use all 16 bits.
        const uint16_t value = selector == 0 ? uint16_t(a.long_(3)) : uint16_t(a.integer(3));
        serial::com_table_set(table, uint16_t(index), value);
    }
    return Value::long_(int32_t(*before));
}

// Registers an nPort function: NIL when the port is not open.
void add_port_fn(Registry& r, const char* name,
                 std::function<Value(PortControlBlock&, Args&)> body) {
    // The stored function outlives this call and so owns its body. The inner lambda may capture by
    // reference, since with_port runs it before returning.
    r.add(name, [body = std::move(body)](Args& a) {
        return with_port(a, [&](PortControlBlock& b) { return body(b, a); });
    });
}

}  // namespace

void register_serial(Registry& r) {
    r.add("PXOPENCOM", [](Args& a) { return port_table().open(a, serial::com_open); });
    r.add("PXCLOSECOM", [](Args& a) { return port_table().close(a, serial::com_close); });
    // Takes no port number from the table, so it can be called before a port is opened.
    r.add("PXUARTPRES",
          [](Args& a) { return Value::logical(serial::uart_present(uint16_t(a.long_(1))) != 0); });
    r.add("PXSETCOMM", set_comm);

    add_port_fn(r, "PXSXONOFFF", [](PortControlBlock& b, Args& a) {
        return Value::logical(serial::flow_xon_xoff(b, a.logical(2)) != 0);
    });
    // This function and the two after it give NIL in either case, so their result does not tell
    // whether the port was open.
    add_port_fn(r, "PXSRTSCTSF", [](PortControlBlock& b, Args& a) {
        serial::flow_rts_cts(b, a.logical(2));
        return Value();
    });
    add_port_fn(r, "PXSDTRDSRF", [](PortControlBlock& b, Args& a) {
        serial::flow_dtr_dsr(b, a.logical(2));
        return Value();
    });
    add_port_fn(r, "PXSCDFLO", [](PortControlBlock& b, Args& a) {
        serial::flow_cd(b, a.logical(2));
        return Value();
    });

    // The speed is read as a long because 115200 does not fit in 16 bits; the other three settings
    // are integers.
    add_port_fn(r, "PXSETUART", [](PortControlBlock& b, Args& a) {
        return Value::integer(serial::com_set_line(b, uint32_t(a.long_(2)), uint16_t(a.integer(3)),
                                                   uint16_t(a.integer(4)), uint16_t(a.integer(5))));
    });
    // Sends the low eight bits only: 321 goes out as 65.
    add_port_fn(r, "PXTXCHAR", [](PortControlBlock& b, Args& a) {
        return Value::integer(serial::com_put_char(b, uint8_t(a.integer(2))));
    });
    // The driver gets a pointer without a length, so the text ends at its first zero byte;
    // PXTXCHAR can pass a zero.
    add_port_fn(r, "PXTXSTRING", [](PortControlBlock& b, Args& a) {
        return Value::long_(serial::com_put_string(b, a.string(2).c_str()));
    });
    add_port_fn(r, "PXFLUSHRX", [](PortControlBlock& b, Args&) {
        serial::com_flush_rx(b);
        return Value();
    });
    add_port_fn(r, "PXRXEMPTY", [](PortControlBlock& b, Args&) {
        return Value::logical(serial::com_rx_empty(b) != 0);
    });
    add_port_fn(r, "PXTXBREAK", [](PortControlBlock& b, Args& a) {
        return Value::logical(serial::com_set_break(b, a.logical(2)) != 0);
    });
}

}  // namespace api
