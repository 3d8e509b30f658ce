// The PX functions of the file transfers.
#include "api/functions.h"
#include "api/port_table.h"
#include "api/registry.h"
#include "xfer/ascii.h"
#include "xfer/batch.h"
#include "xfer/record.h"
#include "xfer/settings.h"
#include "xfer/xmodem_receive.h"
#include "xfer/xmodem_send.h"
#include "xfer/zmodem_receive.h"
#include "xfer/zmodem_send.h"

namespace api {

namespace {

using runtime::Args;
using runtime::Value;
using xfer::TransferRecord;

using EngineFn = int16_t (*)(TransferRecord&);

// One row drives one registered PX function: it is registered under the name, the protocol and
// direction go to xfer_open, and the engine gets the opened record.
struct ProtocolFunction {
    const char* name;
    uint16_t protocol;
    uint16_t direction;
    EngineFn engine;
    EngineFn engine_if_asked = nullptr;  // the engine when the optional third argument is .T.
};

// PXRXMODEM, PXRXMOD1K and PXRYMODEM share the engine xmodem_receive, so these rows differ just in
// name and in the protocol code given to xfer_open. The array must keep static storage, because
// the functions that register_xfer adds hold references to its rows.
constexpr ProtocolFunction kProtocolFunctions[] = {
    {"PXTXMODEM", xfer::PROTO_XMODEM, xfer::DIR_SEND, xfer::xmodem_send},
    {"PXTXMOD1K", xfer::PROTO_XMODEM_1K, xfer::DIR_SEND, xfer::xmodem1k_send},
    {"PXTYMODEM", xfer::PROTO_YMODEM, xfer::DIR_SEND, xfer::ymodem_send},
    {"PXTXMOD1KG", xfer::PROTO_XMODEM_1K_G, xfer::DIR_SEND, xfer::xmodem_g_send},
    {"PXTYMODEMB", xfer::PROTO_YMODEM_BATCH, xfer::DIR_SEND, xfer::ymodem_batch_send},
    {"PXTYMODGB", xfer::PROTO_YMODEM_G, xfer::DIR_SEND, xfer::ymodem_g_batch_send},
    {"PXRXMODEM", xfer::PROTO_XMODEM, xfer::DIR_RECEIVE, xfer::xmodem_receive},
    {"PXRXMOD1K", xfer::PROTO_XMODEM_1K, xfer::DIR_RECEIVE, xfer::xmodem_receive},
    {"PXRYMODEM", xfer::PROTO_YMODEM, xfer::DIR_RECEIVE, xfer::xmodem_receive},
    {"PXRXMOD1KG", xfer::PROTO_XMODEM_1K_G, xfer::DIR_RECEIVE, xfer::xmodem_g_receive},
    {"PXRYMODEMB", xfer::PROTO_YMODEM_BATCH, xfer::DIR_RECEIVE, xfer::ymodem_batch_receive},
    {"PXRYMODGB", xfer::PROTO_YMODEM_G, xfer::DIR_RECEIVE, xfer::ymodem_g_batch_receive},
    // PXTZMODEM (port, specification [, resume]); PXRZMODEM (port).
    {"PXTZMODEM", xfer::PROTO_ZMODEM, xfer::DIR_SEND, xfer::zmodem_send, xfer::zmodem_send_resume},
    {"PXRZMODEM", xfer::PROTO_ZMODEM, xfer::DIR_RECEIVE, xfer::zmodem_receive},
};

// The frame every protocol function runs: set-up, the defaults, the engine,
// tear-down; the engine's result is the function's.
Value run_protocol(Args& a, const ProtocolFunction& f) {
    return with_port(a, [&](serial::PortControlBlock& port) {
        // The string lives until the lambda returns, so the pointer given to xfer_open stays valid
        // through the engine and xfer_close.
        const std::string name = a.string(2);
        int16_t status = 0;
        TransferRecord* r = xfer::xfer_open(port, f.protocol, f.direction, name.c_str(), &status);
        // Without a record the result is the status that xfer_open stored, and there is nothing to
        // close.
        if (!r) return Value::integer(status);
        xfer::apply_transfer_defaults(*r);
        // && binds tighter than ?:, so argument 3 is read just for a row with a second engine.
        // PXTZMODEM with .T. there runs zmodem_send_resume, otherwise zmodem_send.
        const EngineFn engine = f.engine_if_asked && a.logical(3) ? f.engine_if_asked : f.engine;
        // The result is held in a variable so that the record is closed first, whatever value the
        // engine returned.
        int16_t result = engine(*r);
        xfer::xfer_close(r);
        return Value::integer(result);
    });
}

}  // namespace

void register_xfer(Registry& r) {
    r.add("PXSETTRANS", [](Args& a) { return xfer::set_trans(a); });
    for (const ProtocolFunction& f : kProtocolFunctions)
        r.add(f.name, [&f](Args& a) { return run_protocol(a, f); });
    // The two ASCII functions open no transfer record: the port and the arguments go straight to
    // one call, and apply_transfer_defaults is not run here.
    r.add("PXTXASCII", [](Args& a) {
        return with_port(a, [&](serial::PortControlBlock& port) {
            const std::string name = a.string(2);
            return Value::integer(xfer::ascii_send(port, name.c_str(), a.logical(3)));
        });
    });
    r.add("PXRXASCII", [](Args& a) {
        return with_port(a, [&](serial::PortControlBlock& port) {
            const std::string name = a.string(2);
            return Value::integer(
                xfer::ascii_receive(port, name.c_str(), a.logical(3), a.integer(4)));
        });
    });
}

}  // namespace api
