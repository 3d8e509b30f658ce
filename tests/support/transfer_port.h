// COM1 opened through the library for a transfer, as the transfer tests
// and benchmarks use it.
#pragma once

#include <cstdint>

#include "api/registry.h"
#include "xfer/settings.h"

namespace testsupport {

// Opens COM1 with 4000-byte queues at `speed` bit/s, 8N1; the open's result.
inline int16_t open_com1(int32_t speed = 115200) {
    using runtime::Value;
    const Value opened = api::call(
        "PXOPENCOM", {Value::integer(0), Value::long_(4000), Value::long_(4000), Value::long_(0)});
    api::call("PXSETUART", {Value::integer(0), Value::long_(speed), Value::integer(0),
                            Value::integer(8), Value::integer(1)});
    return opened.as_integer();
}

// Transfer defaults for a run nobody watches: no display, carrier watch on
// or off.
inline void unattended_transfers(bool carrier_watch = true) {
    xfer::reset_transfer_defaults();
    xfer::transfer_defaults().display = nullptr;
    xfer::transfer_defaults().options = carrier_watch ? xfer::OPT_CARRIER_WATCH : 0;
}

}  // namespace testsupport
