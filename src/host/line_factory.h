// Builds the line backend that a --comN spec names.
//
//   none               a UART with no cable (no line object)
//   loopback           a loop-back plug
//   exec:CMD           CMD through /bin/sh on a pseudo-terminal
//   tty:PATH           a serial device
//   tcp:HOST:PORT      a TCP connection
//   telnet:HOST:PORT   a telnet connection
//   socket:PATH        connect to a unix stream socket
//   socket:listen:PATH listen at a unix socket for one peer at a time
//   modem              the built-in Hayes modem
//
// Devices are opened and connections made here, before the machine runs, so
// that a missing or busy device or a refused connection is reported at once.
#pragma once

#include <memory>
#include <string>

#include "pc/line.h"

namespace host {

struct LineOptions {
    // Where tty: puts its UUCP lock files; empty: the system's lock directory.
    std::string lock_dir;
    // How long tcp:, telnet: and socket: wait for the peer at start-up.
    int connect_timeout_ms = 10000;
    // Where a built-in modem answers incoming calls (HOST:PORT); empty: none.
    std::string modem_listen;
    // The data directory that holds the modem's address book; empty: the
    // current directory.
    std::string data_dir;
    // The machine's clock scale, which the modem's timing follows.
    double clock_scale = 1.0;
};

// Throws LineError with a one-line message for the user.
std::shared_ptr<pc::Line> make_line(const std::string& spec, const LineOptions& options);

}  // namespace host
