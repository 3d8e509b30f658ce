/*
 * Puts TelnetStream between the UART and the socket. What the stream produces, whether
 * negotiation, escaped data or breaks, is queued raw because it is already in wire form. Terminal
 * changes arrive through a listener held for the object's whole life, possibly on another thread.
 */
#include "host/telnet_line.h"

#include <mutex>

#include "pc/terminal_info.h"

namespace host {

TelnetLine::TelnetLine(std::string name, const SocketAddress& where)
    : StreamLine(std::move(name), where.get(), where.len) {
    listener_ =
        pc::terminal_notice().listen([this](const pc::TerminalInfo& info) { on_terminal(info); });
}

TelnetLine::~TelnetLine() {
    pc::terminal_notice().unlisten(listener_);
}

void TelnetLine::on_terminal(const pc::TerminalInfo& info) {
    // On the thread that changed the terminal, which holds no lock of ours.
    std::unique_lock<std::mutex> lock;
    // The lock comes before the fd_open test, so the connection and telnet_ cannot change under
    // this call by a thread that holds it.
    if (std::mutex* m = device_lock()) lock = std::unique_lock(*m);
    if (!fd_open()) return;
    std::string wire;
    telnet_.terminal_changed(info, wire);
    queue_raw(wire.data(), wire.size());
    pump();
}

void TelnetLine::on_connected() {
    // start also resets the stream, so nothing agreed with the last peer carries over to this
    // connection.
    std::string opening = telnet_.start();
    queue_raw(opening.data(), opening.size());
}

void TelnetLine::decode(const char* raw, size_t n) {
    TelnetStream::Received got;
    telnet_.receive(reinterpret_cast<const uint8_t*>(raw), n, got);
    queue_raw(got.reply.data(), got.reply.size());
    queue_data(got.data.data(), got.data.size());
    // Breaks are raised after the chunk's data is queued, and port() is asked anew before each
    // one.
    for (int i = 0; i < got.breaks && port(); ++i) port()->wire_break();
}

void TelnetLine::encode(const char* data, size_t n) {
    std::string wire;
    telnet_.send(reinterpret_cast<const uint8_t*>(data), n, wire);
    queue_raw(wire.data(), wire.size());
}

void TelnetLine::on_break(bool on) {
    // Telnet's break is a single command with no length, so only the start of the UART's break
    // sends it.
    if (!on || !fd_open()) return;
    std::string wire;
    telnet_.send_break(wire);
    queue_raw(wire.data(), wire.size());
    pump();
}

}  // namespace host
