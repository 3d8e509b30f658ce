// --log FILE: every byte a line delivers to its UART, appended to a file as
// it arrives.
//
// The log sits on the wire between the UART and the line backend, so it
// holds what the program received, in the order received, whatever the
// backend (a pty, a socket, the built-in modem). Each delivery is written
// through at once: nothing waits in a buffer of ours, so a signal that ends
// the program loses nothing the UART took.
#pragma once

#include <memory>
#include <string>

#include "host/wire_tap.h"

namespace host {

// The open log file; shared by every line that logs to it.
class LogFile {
  public:
    // Throws std::runtime_error with a one-line message when the file
    // cannot be opened for appending.
    explicit LogFile(const std::string& path);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    void append(const uint8_t* data, size_t n);

  private:
    int fd_ = -1;
};

// A line whose received bytes also go to a log file.
class ReceiveLog : public WireTap {
  public:
    ReceiveLog(std::shared_ptr<pc::Line> inner, std::shared_ptr<LogFile> log)
        : WireTap(std::move(inner)), log_(std::move(log)) {}

  private:
    void received(const uint8_t* data, size_t n) override { log_->append(data, n); }

    std::shared_ptr<LogFile> log_;
};

}  // namespace host
