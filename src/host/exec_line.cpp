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

#include "host/line_error.h"
#include "host/termios_speed.h"

namespace host {

namespace {

constexpr uint8_t kRunning = pc::MSR_CTS | pc::MSR_DSR | pc::MSR_DCD;
constexpr int kHangupGraceMs = 1000;

int pidfd_open(pid_t pid) {
    return int(syscall(SYS_pidfd_open, pid, 0));
}

}  // namespace

ExecLine::ExecLine(std::string command) : command_(std::move(command)) {
    spawn();
}

ExecLine::~ExecLine() {
    end_child();
}

void ExecLine::spawn() {
    int master = -1, slave = -1;
    struct winsize ws {};
    ws.ws_row = 24;
    ws.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) < 0)
        throw LineError(errno_text("exec: cannot open a pseudo-terminal", errno));
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, B2400);
    cfsetospeed(&t, B2400);
    tcsetattr(slave, TCSANOW, &t);

    pid_t pid = fork();
    if (pid < 0) {
        int err = errno;
        ::close(master);
        ::close(slave);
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
        execl("/bin/sh", "sh", "-c", command_.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(slave);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    pid_ = pid;
    exited_ = false;
    pidfd_ = pidfd_open(pid);
    open_fd(master);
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
    pump();
}

void ExecLine::on_input_drained() {
    // The program has gone and the UART has all it wrote: the carrier drops,
    // and the pty closes, which hangs up anything the program left behind.
    if (!exited_) return;
    close_fd();
    set_inputs(0);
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
    if (dtr_was && !dtr && pid_ > 0) {
        kill(-pid_, SIGHUP);
    } else if (!dtr_was && dtr && pid_ < 0) {
        try {
            spawn();
        } catch (const LineError&) {
            // No program: the carrier stays down, as it is now.
        }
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
