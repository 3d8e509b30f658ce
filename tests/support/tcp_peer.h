// The far end of a network call in tests: a loopback listener, a connected
// socket, reads that wait for what is expected with a deadline.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>

namespace testsupport {

class TcpSocket {
  public:
    TcpSocket() = default;
    explicit TcpSocket(int fd) : fd_(fd) {}
    TcpSocket(TcpSocket&& o) noexcept : fd_(o.fd_), received_(std::move(o.received_)) {
        // The source gives up the descriptor, or its destructor would close the one now held here.
        o.fd_ = -1;
    }
    TcpSocket& operator=(TcpSocket&& o) noexcept {
        // The old descriptor passes to `o` and is closed when that object goes, not by the
        // assignment itself.
        std::swap(fd_, o.fd_);
        std::swap(received_, o.received_);
        return *this;
    }
    ~TcpSocket() { reset(); }

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void reset() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

    // Connects to 127.0.0.1:port; without waiting, the connection may still
    // be on its way when this returns.
    static TcpSocket connect_to(uint16_t port, bool wait = true) {
        int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (wait ? 0 : SOCK_NONBLOCK), 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A non-blocking connect normally fails with EINPROGRESS while it goes on, so that counts
        // as success only without `wait`.
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 &&
            (wait || errno != EINPROGRESS)) {
            close(s);
            return TcpSocket();
        }
        return TcpSocket(s);
    }

    bool send_all(const std::string& data) {
        size_t done = 0;
        while (done < data.size()) {
            // send() may take just part of the data, hence the loop. MSG_NOSIGNAL turns a broken
            // connection into an error return instead of a SIGPIPE that would kill the test.
            ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }

    // Reads until everything received so far contains `text`.
    bool wait_for(const std::string& text,
                  std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        // Searches everything since the last forget(), so text split over several reads is found
        // and text already there succeeds at once.
        return pump([&] { return received_.find(text) != std::string::npos; }, limit);
    }
    // Reads until the far end closes.
    bool wait_for_close(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return pump([&] { return closed_; }, limit);
    }
    const std::string& received() const { return received_; }
    void forget() { received_.clear(); }

  private:
    template <typename Cond>
    bool pump(Cond done, std::chrono::milliseconds limit) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || closed_) return done();
            pollfd p{fd_, POLLIN, 0};
            // A time-out or an interrupted poll goes round again, where the time left is worked
            // out anew.
            if (poll(&p, 1, int(left.count())) <= 0) continue;
            char buf[4096];
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0)
                closed_ = true;
            else
                received_.append(buf, size_t(n));
        }
        return true;
    }

    int fd_ = -1;
    std::string received_;
    bool closed_ = false;
};

class TcpListener {
  public:
    TcpListener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // sin_port is still 0, so the kernel picks a free port; getsockname() reads back which.
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 4);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~TcpListener() { close(fd_); }
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    uint16_t port() const { return port_; }
    TcpSocket accept_one(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        pollfd p{fd_, POLLIN, 0};
        // A time-out gives a socket whose valid() is false.
        if (poll(&p, 1, int(limit.count())) <= 0) return TcpSocket();
        return TcpSocket(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
    }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// A loopback port that nothing listens on: connecting to it is refused.
inline uint16_t unused_port() {
    // Closed again on return, after its port number has been read.
    TcpListener l;
    return l.port();
}

}  // namespace testsupport
