// `socket:PATH` connects to a unix stream socket; `socket:listen:PATH`
// makes one at PATH and takes one peer at a time. Either way the modem
// inputs are high while a peer is connected. Used by tests and to link two
// instances of the program. What the far end sends waits for the port to be
// opened; a listener keeps what the UART sends while no peer is connected.
#pragma once

#include <sys/un.h>

#include <memory>
#include <string>

#include "host/stream_line.h"

namespace host {

// The address of a unix socket; throws LineError for a path too long.
sockaddr_un unix_address(const std::string& name, const std::string& path);

class SocketLine : public StreamLine {
  public:
    SocketLine(std::string name, const sockaddr_un& where)
        : StreamLine(std::move(name), reinterpret_cast<const sockaddr*>(&where), sizeof where) {}
};

class SocketListenLine : public FdLine {
  public:
    // Binds and listens at `path`; throws LineError when a live listener is
    // there already or the path cannot be used. A socket file nobody
    // listens at is replaced.
    SocketListenLine(std::string name, const std::string& path);
    ~SocketListenLine() override;

  protected:
    void on_attached() override;
    void on_detaching() override;
    void on_eof() override;
    void on_outputs(uint8_t before, uint8_t now) override;

  private:
    void accept_peer();

    std::string path_;
    int listen_fd_ = -1;
};

}  // namespace host
