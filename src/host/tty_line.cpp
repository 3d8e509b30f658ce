#include "host/tty_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/line_error.h"
#include "host/termios_speed.h"

namespace host {

namespace {

// A change of the modem inputs is seen within 20 ms while they move and just
// after DTR or RTS changed; inputs at rest are looked at less and less often,
// down to about three times a second, so that a quiet line does not wake the
// machine 50 times a second.
constexpr int64_t kModemPollFastNs = 20'000'000;
constexpr int64_t kModemPollRestNs = 320'000'000;
constexpr uint8_t kAllHigh = pc::MSR_CTS | pc::MSR_DSR | pc::MSR_DCD;

uint8_t inputs_from(int bits) {
    uint8_t in = 0;
    if (bits & TIOCM_CTS) in |= pc::MSR_CTS;
    if (bits & TIOCM_DSR) in |= pc::MSR_DSR;
    if (bits & TIOCM_RI) in |= pc::MSR_RI;
    if (bits & TIOCM_CD) in |= pc::MSR_DCD;
    return in;
}

}  // namespace

TtyLine::TtyLine(std::string name, const std::string& path, const std::string& lock_dir)
    : name_(std::move(name)) {
    lock_ = UucpLock::take(name_, path, lock_dir);
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        throw LineError(errno_text(name_, err) +
                        (err == EBUSY ? " (opened exclusively by another program)" : ""));
    }
    if (!isatty(fd)) {
        ::close(fd);
        throw LineError(name_ + ": not a terminal device");
    }
    if (ioctl(fd, TIOCEXCL) < 0 && errno == EBUSY) {
        ::close(fd);
        throw LineError(name_ + ": busy");
    }
    saved_valid_ = tcgetattr(fd, &saved_) == 0;
    int bits = 0;
    modem_lines_ = ioctl(fd, TIOCMGET, &bits) == 0;
    open_fd(fd);
    apply_frame(pc::LineFrame{});
    set_inputs(modem_lines_ ? inputs_from(bits) : kAllHigh);
}

TtyLine::~TtyLine() {
    restore();
}

void TtyLine::restore() {
    if (!fd_open()) return;
    ioctl(fd(), TIOCNXCL);
    if (saved_valid_) tcsetattr(fd(), TCSANOW, &saved_);
    saved_valid_ = false;
}

void TtyLine::apply_frame(const pc::LineFrame& f) {
    if (!fd_open()) return;
    termios t{};
    if (tcgetattr(fd(), &t) != 0) return;
    cfmakeraw(&t);
    t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS | HUPCL);
    t.c_cflag |= CLOCAL | CREAD;
    static constexpr tcflag_t kSizes[4] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= kSizes[(f.data_bits - 5) & 3];
    if (f.stop_bits == 2) t.c_cflag |= CSTOPB;
    switch (f.parity) {
        case 'O':
            t.c_cflag |= PARENB | PARODD;
            break;
        case 'E':
            t.c_cflag |= PARENB;
            break;
        case 'M':
            t.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case 'S':
            t.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
    }
    // Bytes with parity errors come through as they are: the UART model
    // has no way to flag them.
    t.c_iflag &= ~(INPCK | IGNPAR | PARMRK | IXON | IXOFF);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    speed_t s = termios_speed(f.speed);
    cfsetispeed(&t, s);
    cfsetospeed(&t, s);
    tcsetattr(fd(), TCSANOW, &t);
}

void TtyLine::on_attached() {
    on_outputs(uint8_t(~outputs()), outputs());
}

void TtyLine::on_detaching() {
    restore();
}

void TtyLine::on_eof() {
    // The device has gone (unplugged): nothing drives the inputs now.
    set_inputs(0);
}

void TtyLine::on_outputs(uint8_t before, uint8_t now) {
    if (!fd_open() || !modem_lines_) return;
    int set = 0, clear = 0;
    for (auto [mcr, tiocm] :
         {std::pair{pc::MCR_DTR, TIOCM_DTR}, std::pair{pc::MCR_RTS, TIOCM_RTS}}) {
        if (!((before ^ now) & mcr)) continue;
        (now & mcr ? set : clear) |= tiocm;
    }
    if (set) ioctl(fd(), TIOCMBIS, &set);
    if (clear) ioctl(fd(), TIOCMBIC, &clear);
    // The far end may answer a change of ours (a modem raising DCD).
    poll_ns_ = kModemPollFastNs;
    const uint64_t round = ++poll_round_;
    post_after(poll_ns_, [this, round] { poll_modem(round); });
}

void TtyLine::on_break(bool on) {
    if (!fd_open()) return;
    if (ioctl(fd(), on ? TIOCSBRK : TIOCCBRK) < 0 && on) tcsendbreak(fd(), 0);
}

void TtyLine::on_frame(const pc::LineFrame& frame) {
    apply_frame(frame);
}

void TtyLine::poll_modem(uint64_t round) {
    if (!fd_open() || round != poll_round_) return;
    int bits = 0;
    if (ioctl(fd(), TIOCMGET, &bits) == 0 && inputs_from(bits) != inputs()) {
        set_inputs(inputs_from(bits));
        poll_ns_ = kModemPollFastNs;
    } else {
        poll_ns_ = std::min(2 * poll_ns_, kModemPollRestNs);
    }
    post_after(poll_ns_, [this, round] { poll_modem(round); });
}

}  // namespace host
