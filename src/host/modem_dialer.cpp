/*
 * Places outgoing TCP calls on a detached thread and opens the listening socket for incoming ones.
 * DialAttempt and its thread share one State: the thread stores the outcome and socket through
 * finish() and then signals ready_fd, while cancel() sets a flag and signals cancel_fd to wake a
 * waiting connect. The owner waits for ready_fd, reads outcome() and claims the connection with
 * take_socket().
 */
#include "host/modem_dialer.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace host {

// Held by both the DialAttempt and its thread, so the descriptors stay open until the later of the
// two lets go. A socket nobody took is closed with them.
struct DialAttempt::State {
    int ready_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    int cancel_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::mutex mutex;
    Outcome outcome = Outcome::Pending;
    int socket = -1;
    std::atomic<bool> cancelled{false};

    ~State() {
        if (socket >= 0) close(socket);
        if (ready_fd >= 0) close(ready_fd);
        if (cancel_fd >= 0) close(cancel_fd);
    }

    void finish(Outcome o, int fd) {
        {
            std::lock_guard lock(mutex);
            // Checked under the mutex that cancel() also takes: either the socket is stored before
            // the cancel, or it is closed here. After a cancel the outcome stays as it was and
            // ready_fd is not signalled.
            if (cancelled) {
                if (fd >= 0) close(fd);
                return;
            }
            outcome = o;
            socket = fd;
        }
        // Written after the outcome is stored, so whoever wakes on ready_fd finds the result in
        // place.
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(ready_fd, &one, sizeof one);
    }
};

namespace {

DialAttempt::Outcome outcome_of(int err) {
    switch (err) {
        case ECONNREFUSED:
            return DialAttempt::Outcome::Refused;
        case ENETUNREACH:
        case ENETDOWN:
            return DialAttempt::Outcome::Unreachable;
        case ETIMEDOUT:
        case EHOSTUNREACH:
        case EHOSTDOWN:
            return DialAttempt::Outcome::NoAnswer;
        default:
            return DialAttempt::Outcome::Failed;
    }
}

// One address: 0 and the socket when connected, else the error.
int connect_one(const addrinfo* ai, int cancel_fd, int& out) {
    int s = socket(ai->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) return errno;
    if (connect(s, ai->ai_addr, ai->ai_addrlen) < 0 && errno != EINPROGRESS) {
        int err = errno;
        close(s);
        return err;
    }
    // Waits without a time limit for the connect to finish or for a cancel; a signal that
    // interrupts the wait just restarts it.
    pollfd fds[2] = {{s, POLLOUT, 0}, {cancel_fd, POLLIN, 0}};
    while (poll(fds, 2, -1) < 0 && errno == EINTR) {
    }
    // Looked at before the socket, so a connect that completes together with a cancel is dropped.
    // Nothing reads cancel_fd, so it stays readable once written.
    if (fds[1].revents) {
        close(s);
        return ECANCELED;
    }
    // A writable socket only means that the connect has ended; SO_ERROR tells whether it
    // succeeded.
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err) {
        close(s);
        return err;
    }
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    out = s;
    return 0;
}

void run_attempt(const std::shared_ptr<DialAttempt::State>& st, const std::string& host,
                 uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0 || !list) {
        st->finish(DialAttempt::Outcome::NotFound, -1);
        return;
    }
    int err = EHOSTUNREACH;
    // Addresses are tried in the resolver's order until one connects. Each failure overwrites err,
    // so the caller hears about the last address: a refusal followed by a timeout is reported as
    // NoAnswer.
    for (const addrinfo* ai = list; ai && !st->cancelled; ai = ai->ai_next) {
        int fd = -1;
        err = connect_one(ai, st->cancel_fd, fd);
        if (err == 0) {
            freeaddrinfo(list);
            st->finish(DialAttempt::Outcome::Connected, fd);
            return;
        }
        if (err == ECANCELED) break;
    }
    freeaddrinfo(list);
    st->finish(outcome_of(err), -1);
}

// HOST:PORT, :PORT or PORT, with an IPv6 host in brackets.
void split_listen_address(const std::string& address, std::string& host, std::string& port) {
    // The last colon splits the address, which leaves those inside an IPv6 host alone: [::1]:2323
    // gives host ::1 and port 2323, while :2323 gives an empty host and so 127.0.0.1.
    size_t colon = address.rfind(':');
    if (colon == std::string::npos) {
        host.clear();
        port = address;
    } else {
        host = address.substr(0, colon);
        port = address.substr(colon + 1);
    }
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host.empty()) host = "127.0.0.1";
}

}  // namespace

std::shared_ptr<DialAttempt> DialAttempt::start(const std::string& host, uint16_t port) {
    auto st = std::make_shared<State>();
    if (st->ready_fd < 0 || st->cancel_fd < 0) {
        st->finish(Outcome::Failed, -1);
    } else {
        // The thread is detached because a name lookup cannot be interrupted, and joining it would
        // block the destructor. It works on its own copies of host and port.
        std::thread([st, host, port] { run_attempt(st, host, port); }).detach();
    }
    return std::shared_ptr<DialAttempt>(new DialAttempt(st));
}

DialAttempt::~DialAttempt() {
    cancel();
}

int DialAttempt::ready_fd() const {
    return state_->ready_fd;
}

DialAttempt::Outcome DialAttempt::outcome() const {
    std::lock_guard lock(state_->mutex);
    return state_->outcome;
}

// Clearing the stored descriptor passes ownership to the caller, so ~State() will not close it. A
// second call, or one before the connection is made, returns -1.
int DialAttempt::take_socket() {
    std::lock_guard lock(state_->mutex);
    int fd = state_->socket;
    state_->socket = -1;
    return fd;
}

// Does not wait for the thread. A connect in progress wakes through cancel_fd, whereas a lookup
// runs to its end and the flag then stops the address loop. Repeated calls do nothing.
void DialAttempt::cancel() {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled) return;
        state_->cancelled = true;
    }
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(state_->cancel_fd, &one, sizeof one);
}

int listen_for_calls(const std::string& address) {
    std::string host, port;
    split_listen_address(address, host, port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
    if (rc != 0 || !list)
        throw std::runtime_error("--modem-listen " + address + ": " + gai_strerror(rc));
    int err = 0;
    for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
        int s = socket(ai->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (s < 0) {
            err = errno;
            continue;
        }
        int one = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The first address that can be both bound and listened on wins; when none can, the last
        // error goes into the exception.
        if (bind(s, ai->ai_addr, ai->ai_addrlen) == 0 && listen(s, 4) == 0) {
            freeaddrinfo(list);
            return s;
        }
        err = errno;
        close(s);
    }
    freeaddrinfo(list);
    throw std::runtime_error("--modem-listen " + address + ": " + std::strerror(err));
}

uint16_t bound_port(int fd) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    // Asks the kernel for the port, which also gives the real number when the socket was bound to
    // port 0. Failure or another address family gives 0.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) < 0) return 0;
    if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
    return 0;
}

}  // namespace host
