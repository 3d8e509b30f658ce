#include "host/exec_line.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "host/line_error.h"
#include "host/termios_speed.h"
#include "pc/terminal_info.h"

namespace host {

namespace {

constexpr uint8_t kRunning = pc::MSR_CTS | pc::MSR_DSR | pc::MSR_DCD;
constexpr int kHangupGraceMs = 1000;

int pidfd_open(pid_t pid) {
    return int(syscall(SYS_pidfd_open, pid, 0));
}

winsize window_of(const pc::TerminalInfo& info) {
    winsize ws{};
    ws.ws_row = uint16_t(info.rows);
    ws.ws_col = pc::TerminalInfo::kColumns;
    return ws;
}

// This process's environment with TERM naming the terminal; LINES and
// COLUMNS go, as they would override the window's size.
std::vector<std::string> environment_for(const pc::TerminalInfo& info) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "TERM=", 5) == 0 || std::strncmp(*e, "LINES=", 6) == 0 ||
            std::strncmp(*e, "COLUMNS=", 8) == 0)
            continue;
        env.emplace_back(*e);
    }
    env.push_back("TERM=" + info.type);
    return env;
}

}  // namespace

ExecLine::ExecLine(std::string command) : command_(std::move(command)) {
    hold_input_until_dtr();
    pc::TerminalNotice& notice = pc::terminal_notice();
    listener_ = notice.listen([this](const pc::TerminalInfo& info) { on_terminal(info); });
    try {
        open_pty();
        // The cable is there, and what the UART sends before the program
        // starts waits on the pseudo-terminal for it.
        if (notice.get().pending) {
            waiting_for_type_ = true;
        } else {
            start_program();
        }
    } catch (...) {
        notice.unlisten(listener_);
        if (slave_ >= 0) ::close(slave_);
        throw;
    }
}

ExecLine::~ExecLine() {
    pc::terminal_notice().unlisten(listener_);
    end_child();
    if (slave_ >= 0) ::close(slave_);
}

void ExecLine::on_terminal(const pc::TerminalInfo& info) {
    // On the thread that changed the terminal, which holds no lock of ours.
    std::unique_lock<std::mutex> lock;
    if (std::mutex* m = device_lock()) lock = std::unique_lock(*m);
    if (fd_open()) {
        winsize ws = window_of(info);
        ioctl(fd(), TIOCSWINSZ, &ws);
    }
    if (!waiting_for_type_ || info.pending) return;
    waiting_for_type_ = false;
    try {
        start_program();
    } catch (const LineError&) {
        // No program: the carrier stays down until DTR is raised again.
    }
}

void ExecLine::spawn() {
    open_pty();
    start_program();
}

void ExecLine::open_pty() {
    int master = -1;
    winsize ws = window_of(pc::terminal_notice().get());
    if (openpty(&master, &slave_, nullptr, nullptr, &ws) < 0)
        throw LineError(errno_text("exec: cannot open a pseudo-terminal", errno));
    termios t{};
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, B2400);
    cfsetospeed(&t, B2400);
    tcsetattr(slave_, TCSANOW, &t);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    open_fd(master);
}

void ExecLine::start_program() {
    const pc::TerminalInfo info = pc::terminal_notice().get();
    std::vector<std::string> env = environment_for(info);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    winsize ws = window_of(info);
    ioctl(slave_, TIOCSWINSZ, &ws);
    const int slave = std::exchange(slave_, -1);
    const int master = fd();

    pid_t pid = fork();
    if (pid < 0) {
        int err = errno;
        ::close(slave);
        close_fd();
        throw LineError(errno_text("exec: cannot start /bin/sh", err));
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        if (slave > 2) ::close(slave);
        ::close(master);
        signal(SIGPIPE, SIG_DFL);
        execle("/bin/sh", "sh", "-c", command_.c_str(), static_cast<char*>(nullptr), envp.data());
        _exit(127);
    }
    ::close(slave);
    pid_ = pid;
    exited_ = false;
    hung_up_ = false;
    answered_ = (outputs() & pc::MCR_DTR) != 0;
    pidfd_ = pidfd_open(pid);
    set_inputs(kRunning);
    if (pidfd_ >= 0) watch_extra(pidfd_, [this] { on_child_exit(); });
}

void ExecLine::on_child_exit() {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) != pid_) return;
    pid_ = -1;
    exited_ = true;
    if (pidfd_ >= 0) {
        unwatch_extra(pidfd_);
        ::close(pidfd_);
        pidfd_ = -1;
    }
    // What it wrote before it exited may not have been announced yet.
    mark_readable();
    want_drained_notice();
    pump();
}

void ExecLine::on_input_drained() {
    // The program has gone and the UART has all it wrote: the carrier drops,
    // and the pty closes, which hangs up anything the program left behind.
    if (!exited_) return;
    close_fd();
    set_inputs(0);
    if (restart_when_gone_) {
        restart_when_gone_ = false;
        start_again();
    }
}

void ExecLine::start_again() {
    try {
        spawn();
    } catch (const LineError&) {
        // No program: the carrier stays down, as it is now.
    }
}

void ExecLine::on_eof() {
    // Every holder of the pty's other side has closed it.
    set_inputs(0);
}

void ExecLine::on_attached() {
    if (pid_ > 0) set_inputs(fd_open() ? kRunning : 0);
}

void ExecLine::on_detaching() {
    end_child();
}

void ExecLine::on_outputs(uint8_t before, uint8_t now) {
    bool dtr_was = before & pc::MCR_DTR, dtr = now & pc::MCR_DTR;
    if (dtr_was && !dtr) {
        restart_when_gone_ = false;
        if (pid_ > 0) {
            kill(-pid_, SIGHUP);
            hung_up_ = true;
        }
    } else if (!dtr_was && dtr && !waiting_for_type_) {
        // A program that ended before the port was first opened left its
        // output for this call: the call gets it, then the carrier drops.
        const bool first_call_gets_output = !answered_ && input_pending();
        answered_ = true;
        if (first_call_gets_output) return;
        if (pid_ < 0 && !fd_open())
            start_again();
        else if (hung_up_ || pid_ < 0)
            restart_when_gone_ = true;
    }
}

void ExecLine::on_frame(const pc::LineFrame& frame) {
    // Let the program see the line's speed, as stty would show it.
    if (!fd_open()) return;
    termios t{};
    if (tcgetattr(fd(), &t) != 0) return;
    speed_t s = termios_speed(frame.speed);
    cfsetispeed(&t, s);
    cfsetospeed(&t, s);
    tcsetattr(fd(), TCSANOW, &t);
}

void ExecLine::end_child() {
    if (pid_ > 0) {
        kill(-pid_, SIGHUP);
        kill(pid_, SIGHUP);
        bool gone = false;
        if (pidfd_ >= 0) {
            pollfd p{pidfd_, POLLIN, 0};
            gone = poll(&p, 1, kHangupGraceMs) > 0;
        }
        if (!gone) {
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
        }
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    if (pidfd_ >= 0) {
        unwatch_extra(pidfd_);
        ::close(pidfd_);
        pidfd_ = -1;
    }
}

}  // namespace host
