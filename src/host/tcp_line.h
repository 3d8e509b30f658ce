// `tcp:HOST:PORT`: a raw TCP connection.
#pragma once

#include <sys/socket.h>

#include <string>

#include "host/stream_line.h"

namespace host {

struct SocketAddress {
    sockaddr_storage addr{};
    socklen_t len = 0;
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&addr); }
};

// Resolves "HOST:PORT" (an IPv6 host in brackets) for the line named
// `name`; throws LineError.
SocketAddress resolve_endpoint(const std::string& name, const std::string& host_port);

class TcpLine : public StreamLine {
  public:
    TcpLine(std::string name, const SocketAddress& where)
        : StreamLine(std::move(name), where.get(), where.len) {}
};

}  // namespace host
