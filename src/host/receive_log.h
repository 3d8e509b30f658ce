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

#include "pc/line.h"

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
class ReceiveLog : public pc::Line, private pc::LinePort {
  public:
    ReceiveLog(std::shared_ptr<pc::Line> inner, std::shared_ptr<LogFile> log);

    void attach(const pc::LineContext& wire) override;
    void tx_ready() override { inner_->tx_ready(); }
    void rx_space() override { inner_->rx_space(); }
    void outputs_changed(uint8_t mcr) override { inner_->outputs_changed(mcr); }
    void break_changed(bool on) override { inner_->break_changed(on); }
    void frame_changed(const pc::LineFrame& frame) override { inner_->frame_changed(frame); }

  private:
    size_t wire_receive(const uint8_t* data, size_t n) override;
    void wire_break() override { port_->wire_break(); }
    void wire_modem_inputs(uint8_t msr_bits) override { port_->wire_modem_inputs(msr_bits); }
    size_t wire_take(uint8_t* out, size_t max) override { return port_->wire_take(out, max); }
    uint8_t wire_outputs() const override { return port_->wire_outputs(); }
    pc::LineFrame wire_frame() const override { return port_->wire_frame(); }
    bool wire_breaking() const override { return port_->wire_breaking(); }

    std::shared_ptr<pc::Line> inner_;
    std::shared_ptr<LogFile> log_;
    pc::LinePort* port_ = nullptr;
};

}  // namespace host
