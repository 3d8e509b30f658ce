/*
 * Keeps a stream connection in step with DTR. Before the machine runs, connect_now blocks until
 * the peer answers or time is up; later, a rise of DTR starts connect_later, and timed calls of
 * check_connecting finish the attempt without blocking. Both ways end in connected, which opens
 * the descriptor and raises the inputs. An attempt in progress is held in connecting_fd_, which is
 * -1 otherwise.
 */
#include "host/stream_line.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "host/line_error.h"

namespace host {

namespace {

constexpr uint8_t kConnected = pc::MSR_CTS | pc::MSR_DSR | pc::MSR_DCD;
// A pending attempt is looked at every 20 ms and given up after 30 s, so about 1500 looks at most.
constexpr int64_t kConnectPollNs = 20'000'000;
constexpr int64_t kConnectTimeoutNs = 30'000'000'000;

// Result of a finished non-blocking connect: 0, or the error.
int connect_result(int fd) {
    // Writable does not mean connected: a refused attempt also wakes poll, and only SO_ERROR tells
    // the two apart.
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0) return errno;
    return err;
}

}  // namespace

StreamLine::StreamLine(std::string name, const sockaddr* addr, socklen_t len)
    : name_(std::move(name)), addr_len_(len) {
    hold_input_until_dtr();
    // Copied, since a reconnect needs the address long after the constructor has returned.
    std::memcpy(&addr_, addr, len);
}

void StreamLine::connect_now(int timeout_ms) {
    int fd = socket(addr_.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) throw LineError(errno_text(name_, errno));
    int err = 0;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr_), addr_len_) < 0) {
        err = errno;
        if (err == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int n = poll(&p, 1, timeout_ms);
            // A positive count asks the socket for its result, zero means the time ran out, and a
            // negative one is poll's own failure.
            err = n > 0 ? connect_result(fd) : n == 0 ? ETIMEDOUT : errno;
        }
    }
    if (err != 0) {
        ::close(fd);
        throw LineError(errno_text(name_ + ": cannot connect", err));
    }
    connected(fd);
}

void StreamLine::connected(int fd) {
    open_fd(fd);
    // Runs before pump so that a protocol's opening bytes are queued by then.
    on_connected();
    set_inputs(kConnected);
    pump();
}

void StreamLine::on_eof() {
    set_inputs(0);
}

void StreamLine::on_outputs(uint8_t before, uint8_t now) {
    bool dtr_was = before & pc::MCR_DTR, dtr = now & pc::MCR_DTR;
    if (dtr_was && !dtr && fd_open()) {
        close_fd();
        set_inputs(0);
    } else if (!dtr_was && dtr && !fd_open()) {
        connect_later();
    }
}

void StreamLine::connect_later() {
    // One attempt at a time: DTR falling and rising again during an attempt leaves the first one
    // running.
    if (connecting_fd_ >= 0 || !loop()) return;
    int fd = socket(addr_.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr_), addr_len_) == 0) {
        connected(fd);
        return;
    }
    if (errno != EINPROGRESS && errno != EAGAIN) {
        // Refused: the carrier stays down until DTR is raised again.
        ::close(fd);
        return;
    }
    connecting_fd_ = fd;
    connect_deadline_ = loop()->now_ns() + kConnectTimeoutNs;
    post_after(kConnectPollNs, [this] { check_connecting(); });
}

void StreamLine::check_connecting() {
    if (connecting_fd_ < 0) return;
    pollfd p{connecting_fd_, POLLOUT, 0};
    bool done = poll(&p, 1, 0) > 0;
    if (!done && loop()->now_ns() < connect_deadline_) {
        post_after(kConnectPollNs, [this] { check_connecting(); });
        return;
    }
    int fd = std::exchange(connecting_fd_, -1);
    // DTR may have fallen while the attempt was pending; the new connection is then closed unused.
    if (done && connect_result(fd) == 0 && (outputs() & pc::MCR_DTR)) {
        connected(fd);
        return;
    }
    ::close(fd);
}

}  // namespace host
