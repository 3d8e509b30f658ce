// A line to a stream-socket peer (TCP, telnet, a unix socket): a null-modem
// cable to the far end for as long as the connection lasts.
//
// CTS, DSR and DCD are high while connected and drop when the peer closes.
// When the UART drops DTR the connection is closed; when DTR rises again
// while disconnected, the line connects anew without blocking the machine.
#pragma once

#include <sys/socket.h>

#include <string>

#include "host/fd_line.h"

namespace host {

class StreamLine : public FdLine {
  public:
    // Connects before the machine runs, waiting at most `timeout_ms`;
    // throws LineError when the peer refuses or cannot be reached.
    void connect_now(int timeout_ms);

  protected:
    // `name` is what messages call the peer ("tcp:host:port").
    StreamLine(std::string name, const sockaddr* addr, socklen_t len);

    // A new connection is up (for a protocol's opening bytes).
    virtual void on_connected() {}

    void on_eof() override;
    void on_outputs(uint8_t before, uint8_t now) override;

    const std::string& name() const { return name_; }

  private:
    void connect_later();
    void check_connecting();
    void connected(int fd);

    std::string name_;
    sockaddr_storage addr_{};
    socklen_t addr_len_ = 0;
    int connecting_fd_ = -1;
    int64_t connect_deadline_ = 0;
};

}  // namespace host
