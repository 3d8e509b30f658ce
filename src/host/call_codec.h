// What goes over the socket of a call the built-in modem made or took:
// the terminal's bytes as they are, or wrapped in a protocol such as telnet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace host {

class CallCodec {
  public:
    virtual ~CallCodec() = default;
    // The call is up: whatever the protocol says first goes to `wire`.
    virtual void start(std::string& wire) { (void)wire; }
    // Bytes from the terminal, appended to `wire` as they go on the socket.
    virtual void encode(const uint8_t* data, size_t n, std::string& wire) = 0;
    // Bytes from the socket: the data for the terminal goes to `out`, any
    // answer the protocol owes the far end to `wire`. Returns the number of
    // breaks the far end sent.
    virtual int decode(const uint8_t* data, size_t n, std::string& out, std::string& wire) = 0;
    // The terminal sent a break.
    virtual void send_break(std::string& wire) { (void)wire; }
};

// Bytes both ways unchanged.
std::unique_ptr<CallCodec> plain_codec();
// Telnet: binary both ways, IAC escaped, a break as IAC BREAK.
std::unique_ptr<CallCodec> telnet_codec();

}  // namespace host
