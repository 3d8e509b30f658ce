/*
 * Serves one peer at a time on a unix socket path. The constructor clears a dead socket file and
 * listens; once the line is attached to the loop, accept_peer runs whenever the listening
 * descriptor has news. An accepted peer becomes the line's descriptor and raises the modem inputs.
 * The peer's end of file or a fall of DTR drops them, and the listener stays open for the next
 * peer.
 */
#include "host/socket_line.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/line_error.h"

namespace host {

namespace {
constexpr uint8_t kConnected = pc::MSR_CTS | pc::MSR_DSR | pc::MSR_DCD;
}

sockaddr_un unix_address(const std::string& name, const std::string& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The path must leave room for its closing NUL, which the copy below includes: with a 108-byte
    // sun_path, 107 characters fit and 108 are refused.
    if (path.empty() || path.size() >= sizeof a.sun_path)
        throw LineError(name + ": the socket path is empty or too long");
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    return a;
}

SocketListenLine::SocketListenLine(std::string name, const std::string& path) : path_(path) {
    hold_input_until_dtr();
    // A request sent before the peer has connected (a receiver's first
    // 'C' or 'G') reaches it once it has.
    keep_output_until_open();
    sockaddr_un a = unix_address(name, path);
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) throw LineError(name + ": the path exists and is not a socket");
        // Only a connection attempt tells a live listener from a file left by a program that
        // ended; bind would fail on either.
        int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool live = probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        if (probe >= 0) ::close(probe);
        if (live) throw LineError(name + ": another program is listening there");
        unlink(path.c_str());
    }
    listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw LineError(errno_text(name, errno));
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 ||
        listen(listen_fd_, 1) < 0) {
        // Kept because close may change errno. The descriptor is closed by hand since a throwing
        // constructor runs no destructor.
        int err = errno;
        ::close(listen_fd_);
        throw LineError(errno_text(name, err));
    }
}

SocketListenLine::~SocketListenLine() {
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        unlink(path_.c_str());
    }
}

void SocketListenLine::on_attached() {
    watch_extra(listen_fd_, [this] { accept_peer(); });
    // A peer may have connected between listen and the watch.
    accept_peer();
}

void SocketListenLine::on_detaching() {
    unwatch_extra(listen_fd_);
}

void SocketListenLine::accept_peer() {
    for (;;) {
        // The listening socket does not block, so an empty queue ends the loop with an error
        // return.
        int peer = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (peer < 0) return;
        if (fd_open()) {
            // One peer at a time.
            ::close(peer);
            continue;
        }
        open_fd(peer);
        set_inputs(kConnected);
        pump();
    }
}

void SocketListenLine::on_eof() {
    set_inputs(0);
    // Someone may be waiting already.
    accept_peer();
}

void SocketListenLine::on_outputs(uint8_t before, uint8_t now) {
    // Only the falling edge hangs up; DTR that was low already changes nothing.
    if ((before & pc::MCR_DTR) && !(now & pc::MCR_DTR) && fd_open()) {
        close_fd();
        set_inputs(0);
    }
}

}  // namespace host
