// `tty:PATH`: a Linux serial device, following the UART: speed, data bits,
// parity (mark and space included), stop bits and break through termios;
// DTR and RTS out; CTS, DSR, DCD and RI in. A device without modem-control
// support (a pty) reads as all lines high. The device is opened exclusively
// under a UUCP lock, and its settings are put back when the line closes.
#pragma once

#include <termios.h>

#include <memory>
#include <string>

#include "host/fd_line.h"
#include "host/uucp_lock.h"

namespace host {

class TtyLine : public FdLine {
  public:
    // Opens and locks the device; throws LineError when it is missing,
    // busy or not a terminal. `lock_dir` empty: the system's.
    TtyLine(std::string name, const std::string& path, const std::string& lock_dir);
    ~TtyLine() override;

    bool has_modem_lines() const { return modem_lines_; }

  protected:
    void on_attached() override;
    void on_detaching() override;
    void on_eof() override;
    void on_outputs(uint8_t before, uint8_t now) override;
    void on_break(bool on) override;
    void on_frame(const pc::LineFrame& frame) override;

  private:
    void apply_frame(const pc::LineFrame& frame);
    // One round of looking at the modem inputs; a new round (started when
    // DTR or RTS change) ends the one before.
    void poll_modem(uint64_t round);
    void restore();

    std::string name_;
    std::unique_ptr<UucpLock> lock_;
    termios saved_{};
    bool saved_valid_ = false;
    bool modem_lines_ = false;
    uint64_t poll_round_ = 0;
    int64_t poll_ns_ = 0;
};

}  // namespace host
