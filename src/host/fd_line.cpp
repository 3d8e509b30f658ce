#include "host/fd_line.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include "pc/machine.h"

namespace host {

namespace {
constexpr size_t kChunk = 4096;
}

FdLine::~FdLine() {
    // Detached by now, or never attached: no loop holds the descriptors.
    if (fd_ >= 0) ::close(fd_);
}

void FdLine::attach(pc::LinePort* port) {
    if (port) {
        loop_ = &pc::machine().loop();
        lock_ = &pc::machine().io().device_mutex();
        port_ = port;
        outputs_ = port->wire_outputs();
        port_->wire_modem_inputs(inputs_);
        if (fd_ >= 0) open_fd(std::exchange(fd_, -1));
        for (auto& e : extras_) start_extra(e.fd);
        on_attached();
        pump();
        return;
    }
    if (!port_) return;
    // What the UART has sent is on the wire: it still goes out, as far as
    // the descriptor takes it without blocking.
    write_step();
    // The loop lets go of everything first, so what the line closes while
    // it detaches is closed at once.
    pc::EventLoop* loop = std::exchange(loop_, nullptr);
    ++generation_;
    for (uint64_t id : timers_) loop->cancel(id);
    timers_.clear();
    for (auto& e : extras_) loop->unwatch(e.fd);
    if (watched_ && !hup_unwatched_) loop->unwatch(fd_);
    watched_ = false;
    on_detaching();
    port_ = nullptr;
    lock_ = nullptr;
}

void FdLine::tx_ready() {
    pump();
}

void FdLine::rx_space() {
    pump();
}

void FdLine::outputs_changed(uint8_t mcr) {
    uint8_t before = std::exchange(outputs_, mcr);
    on_outputs(before, mcr);
}

void FdLine::break_changed(bool on) {
    on_break(on);
}

void FdLine::frame_changed(const pc::LineFrame& frame) {
    on_frame(frame);
}

void FdLine::open_fd(int fd) {
    if (fd_ >= 0) close_fd();
    fd_ = fd;
    int type = 0;
    socklen_t len = sizeof type;
    is_socket_ = getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0;
    readable_ = true;
    hup_unwatched_ = false;
    events_ = POLLIN;
    if (!loop_) return;
    watched_ = true;
    loop_->watch(fd, events_, [this, fd](short revents) {
        std::lock_guard l(*lock_);
        if (fd == fd_) on_fd_event(revents);
    });
}

void FdLine::close_fd() {
    if (fd_ < 0) return;
    // Bytes waiting for the next batch still go out, as far as the
    // descriptor takes them without blocking.
    write_step();
    if (fd_ < 0) return;
    int fd = std::exchange(fd_, -1);
    readable_ = false;
    discard_out();
    bool watched = std::exchange(watched_, false) && !hup_unwatched_;
    if (!watched) {
        ::close(fd);
        return;
    }
    if (loop_->stepped() || loop_->on_loop_thread()) {
        loop_->unwatch(fd);
        ::close(fd);
        return;
    }
    // Off the loop thread with the device lock held, waiting for the loop
    // could deadlock: let the loop drop and close the descriptor itself.
    loop_->set_events(fd, 0);
    pc::EventLoop* loop = loop_;
    loop_->schedule_after(0, [loop, fd] {
        loop->unwatch(fd);
        ::close(fd);
    });
}

void FdLine::mark_readable() {
    readable_ = fd_ >= 0;
}

void FdLine::set_inputs(uint8_t msr_bits) {
    inputs_ = msr_bits;
    if (port_) port_->wire_modem_inputs(msr_bits);
}

void FdLine::queue_raw(const char* data, size_t n) {
    if (fd_ < 0) return;
    out_.append(data, n);
}

void FdLine::queue_data(const char* data, size_t n) {
    in_.append(data, n);
}

void FdLine::discard_out() {
    out_.clear();
    out_pos_ = 0;
}

void FdLine::pump() {
    if (pumping_) {
        again_ = true;
        return;
    }
    pumping_ = true;
    do {
        again_ = false;
        read_step();
        while (port_ && in_pending() > 0) {
            size_t n = port_->wire_receive(reinterpret_cast<const uint8_t*>(in_.data() + in_pos_),
                                           in_pending());
            if (n == 0) break;
            in_pos_ += n;
        }
        if (in_pos_ == in_.size()) {
            in_.clear();
            in_pos_ = 0;
        }
        while (port_ && out_pending() < kBufferSize) {
            uint8_t buf[kChunk];
            size_t n = port_->wire_take(buf, std::min(sizeof buf, kBufferSize - out_pending()));
            if (n == 0) break;
            // With nothing on the far end the bytes go nowhere, as on a
            // cable that leads nowhere.
            if (fd_ >= 0) encode(reinterpret_cast<const char*>(buf), n);
        }
        // Writes wait for the loop thread and for the descriptor's next
        // POLLOUT (or a full chunk), so that the UART's bytes, which come one
        // at a time within a pass of interrupt service, go out in batches.
        // The UART holds its next byte until the line asks for it again, so
        // once a write has made room in a full buffer the line asks at once.
        const bool out_full = out_pending() >= kBufferSize;
        if (!loop_ || loop_->stepped() ||
            (loop_->on_loop_thread() && (flush_ || out_pending() >= kChunk)))
            write_step();
        if (out_full && out_pending() < kBufferSize) again_ = true;
        if (in_pending() == 0 && !readable_) on_input_drained();
    } while (again_);
    pumping_ = false;
    update_events();
}

void FdLine::read_step() {
    char buf[kChunk];
    while (readable_ && fd_ >= 0 && in_pending() < kReadBelow) {
        ssize_t n = ::read(fd_, buf, std::min(sizeof buf, kBufferSize - in_pending()));
        if (n > 0) {
            decode(buf, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            readable_ = false;
            break;
        }
        // End of file, or an error such as EIO from a pty whose other side
        // has gone.
        close_fd();
        on_eof();
        again_ = true;
        break;
    }
}

void FdLine::write_step() {
    while (fd_ >= 0 && out_pending() > 0) {
        const char* p = out_.data() + out_pos_;
        ssize_t n = is_socket_ ? ::send(fd_, p, out_pending(), MSG_NOSIGNAL)
                               : ::write(fd_, p, out_pending());
        if (n > 0) {
            out_pos_ += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // The far end is gone; reading will find out and say so.
        discard_out();
        readable_ = true;
        again_ = true;
    }
    if (out_pos_ == out_.size()) discard_out();
}

void FdLine::on_fd_event(short revents) {
    if (revents & (POLLIN | POLLHUP | POLLERR)) readable_ = true;
    flush_ = revents & POLLOUT;
    if ((revents & (POLLHUP | POLLERR)) && !(revents & POLLIN) && in_pending() >= kReadBelow) {
        // Hung up while the UART is still busy with earlier bytes: stop
        // polling (a hang-up is reported for ever) and read the rest when
        // there is room.
        loop_->unwatch(fd_);
        hup_unwatched_ = true;
    }
    pump();
    flush_ = false;
}

void FdLine::update_events() {
    if (fd_ < 0 || !watched_ || hup_unwatched_) return;
    short ev = short((in_pending() < kReadBelow ? POLLIN : 0) | (out_pending() ? POLLOUT : 0));
    if (ev == events_) return;
    events_ = ev;
    loop_->set_events(fd_, ev);
}

void FdLine::watch_extra(int fd, std::function<void()> on_ready) {
    extras_.push_back({fd, std::move(on_ready)});
    if (loop_) start_extra(fd);
}

void FdLine::start_extra(int fd) {
    loop_->watch(fd, POLLIN, [this, fd](short) {
        std::lock_guard l(*lock_);
        for (auto& x : extras_)
            if (x.fd == fd) {
                auto fn = x.on_ready;
                fn();
                break;
            }
    });
}

void FdLine::unwatch_extra(int fd) {
    std::erase_if(extras_, [fd](const Extra& e) { return e.fd == fd; });
    if (!loop_) return;
    if (loop_->stepped() || loop_->on_loop_thread()) {
        loop_->unwatch(fd);
    } else {
        pc::EventLoop* loop = loop_;
        loop_->schedule_after(0, [loop, fd] { loop->unwatch(fd); });
    }
}

void FdLine::post_after(int64_t delay_ns, std::function<void()> fn) {
    if (!loop_) return;
    auto id = std::make_shared<uint64_t>(0);
    uint64_t gen = generation_;
    std::mutex* lock = lock_;
    *id = loop_->schedule_after(delay_ns, [this, lock, gen, id, fn = std::move(fn)] {
        std::lock_guard l(*lock);
        if (gen != generation_ || !port_) return;
        timers_.erase(*id);
        fn();
    });
    timers_.insert(*id);
}

}  // namespace host
