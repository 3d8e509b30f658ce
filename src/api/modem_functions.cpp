// The application's modem functions.
#include <array>

#include "api/functions.h"
#include "api/port_table.h"
#include "api/registry.h"
#include "modem/modem_commands.h"

namespace api {

using runtime::Args;
using runtime::Value;
using serial::PortControlBlock;

namespace {

using Command = int32_t (*)(PortControlBlock&, const char*);

// Adapts a modem command that takes a text. The text is read only once the port is known to be
// open, and its temporary string lives until the command returns, so the command must not keep the
// pointer.
PxFunction with_argument(Command command) {
    return [command](Args& a) {
        return with_port(
            a, [&](PortControlBlock& b) { return Value::long_(command(b, a.string(2).c_str())); });
    };
}

Value send_command(Args& a) {
    return with_port(a, [&](PortControlBlock& b) {
        // Narrowed to a 16-bit integer, where with_argument gives a long.
        return Value::integer(int16_t(modem::mdm_send_command(b, a.string(2).c_str())));
    });
}

Value escape(Args& a) {
    return with_port(a, [](PortControlBlock& b) { return Value::long_(modem::mdm_escape(b)); });
}

Value get_response(Args& a) {
    return with_port(a, [&](PortControlBlock& b) {
        // Zero-filled and two bytes longer than the size passed on, which leaves room for a
        // terminator after a full response.
        std::array<char, modem::kMaxResponse + 2> buffer{};
        int16_t result =
            modem::mdm_read_response(b, buffer.data(), a.integer(3), modem::kMaxResponse);
        // Set whatever the result is, so after a failed read the caller's second argument holds
        // what had arrived, or an empty text.
        a.set(2, Value::string(buffer.data()));
        return Value::integer(result);
    });
}

}  // namespace

void register_modem(Registry& r) {
    r.add("PXMDIAL", with_argument(modem::mdm_dial));
    r.add("PXMHOOK", with_argument(modem::mdm_hook));
    r.add("PXMAUTOANS", with_argument(modem::mdm_auto_answer));
    r.add("PXMESCAPE", escape);
    r.add("PXMTXCMD", send_command);
    r.add("PXMGETRESP", get_response);
}

}  // namespace api
