#include "host/telnet_line.h"

namespace host {

void TelnetLine::on_connected() {
    std::string opening = telnet_.start();
    queue_raw(opening.data(), opening.size());
}

void TelnetLine::decode(const char* raw, size_t n) {
    TelnetStream::Received got;
    telnet_.receive(reinterpret_cast<const uint8_t*>(raw), n, got);
    queue_raw(got.reply.data(), got.reply.size());
    queue_data(got.data.data(), got.data.size());
    for (int i = 0; i < got.breaks && port(); ++i) port()->wire_break();
}

void TelnetLine::encode(const char* data, size_t n) {
    std::string wire;
    telnet_.send(reinterpret_cast<const uint8_t*>(data), n, wire);
    queue_raw(wire.data(), wire.size());
}

void TelnetLine::on_break(bool on) {
    if (!on || !fd_open()) return;
    std::string wire;
    telnet_.send_break(wire);
    queue_raw(wire.data(), wire.size());
    pump();
}

}  // namespace host
