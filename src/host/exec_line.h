// `exec:CMD`: CMD run by /bin/sh on a pseudo-terminal in raw mode, like a
// local program at the end of a null-modem cable.
//
// CTS, DSR and DCD are high while the program runs; when it exits (and its
// last output has reached the UART) they drop. When the UART drops DTR the
// program gets a hang-up; when DTR rises again with no program running, CMD
// starts afresh. The child is always reaped, and is ended when the line
// closes.
//
// The program's TERM names the terminal (pc::terminal_notice), and its
// window is 80 columns by the terminal's rows and follows them (SIGWINCH).
// While the terminal has yet to say its type, the program waits to start
// until it has; what the UART sends meanwhile waits for it on the
// pseudo-terminal.
#pragma once

#include <sys/types.h>

#include <string>

#include "host/fd_line.h"
#include "pc/terminal_info.h"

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
    // A new pseudo-terminal, then the program on it.
    void spawn();
    void open_pty();
    void start_program();
    void on_terminal(const pc::TerminalInfo& info);
    // Starts the program anew; without one the carrier stays down.
    void start_again();
    void on_child_exit();
    // Hangs up and waits a little for the child, then kills it.
    void end_child();

    std::string command_;
    pid_t pid_ = -1;
    int pidfd_ = -1;
    bool exited_ = false;
    // The running program was sent a hang-up by DTR going down.
    bool hung_up_ = false;
    // DTR came back while that program was still ending: start the program
    // again once it has gone.
    bool restart_when_gone_ = false;
    // DTR has been up since the program started: its session has been
    // opened, and a later rise of DTR is a new call.
    bool answered_ = false;
    // The pseudo-terminal's program side, held open until the program has it.
    int slave_ = -1;
    bool waiting_for_type_ = false;
    int listener_ = 0;
};

}  // namespace host
