/*
 * Turns the text after the line's name into a socket address, splitting host from port, checking a
 * numeric port and leaving the lookup to getaddrinfo, which may block.
 */
#include "host/tcp_line.h"

#include <netdb.h>

#include <cstring>

#include "host/line_error.h"

namespace host {

SocketAddress resolve_endpoint(const std::string& name, const std::string& host_port) {
    std::string host, port;
    if (!host_port.empty() && host_port[0] == '[') {
        // For "[::1]:23" the bracket closes at 4, so the host is the 3 characters from 1, "::1",
        // and the port starts at 6, "23".
        size_t close = host_port.find(']');
        if (close == std::string::npos || close + 1 >= host_port.size() ||
            host_port[close + 1] != ':')
            throw LineError(name + ": expected [HOST]:PORT");
        host = host_port.substr(1, close - 1);
        port = host_port.substr(close + 2);
    } else {
        // The last colon splits, so everything before it counts as the host.
        size_t colon = host_port.rfind(':');
        if (colon == std::string::npos) throw LineError(name + ": expected HOST:PORT");
        host = host_port.substr(0, colon);
        port = host_port.substr(colon + 1);
    }
    // Digits are limited to five before std::stol sees them, so it cannot overflow; "000080" is
    // refused for its length. A port with any other character passes as a service name for
    // getaddrinfo to look up.
    if (host.empty() || port.empty()) throw LineError(name + ": expected HOST:PORT");
    // A number must be a port: getaddrinfo would take 99999 modulo 65536.
    if (port.find_first_not_of("0123456789") == std::string::npos &&
        (port.size() > 5 || std::stol(port) < 1 || std::stol(port) > 65535))
        throw LineError(name + ": port " + port + " is not between 1 and 65535");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0) throw LineError(name + ": " + gai_strerror(rc));
    SocketAddress a;
    // Only the first address found is used, and it is copied out before the list is freed.
    std::memcpy(&a.addr, found->ai_addr, found->ai_addrlen);
    a.len = socklen_t(found->ai_addrlen);
    freeaddrinfo(found);
    return a;
}

}  // namespace host
