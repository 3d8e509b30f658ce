// `exec:CMD`: CMD run by /bin/sh on a pseudo-terminal in raw mode, like a
// local program at the end of a null-modem cable.
//
// CTS, DSR and DCD are high while the program runs; when it exits (and its
// last output has reached the UART) they drop. When the UART drops DTR the
// program gets a hang-up; when DTR rises again with no program running, CMD
// starts afresh. The child is always reaped, and is ended when the line
// closes.
#pragma once

#include <sys/types.h>

#include <string>

#include "host/fd_line.h"

namespace host {

class ExecLine : public FdLine {
  public:
    // Starts the program; throws LineError if it cannot.
    explicit ExecLine(std::string command);
    ~ExecLine() override;

    pid_t pid() const { return pid_; }

  protected:
    void on_attached() override;
    void on_detaching() override;
    void on_eof() override;
    void on_input_drained() override;
    void on_outputs(uint8_t before, uint8_t now) override;
    void on_frame(const pc::LineFrame& frame) override;

  private:
    void spawn();
    void on_child_exit();
    // Hangs up and waits a little for the child, then kills it.
    void end_child();

    std::string command_;
    pid_t pid_ = -1;
    int pidfd_ = -1;
    bool exited_ = false;
};

}  // namespace host
