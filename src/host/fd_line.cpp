#include "host/fd_line.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

namespace host {

namespace {
constexpr size_t kChunk = 4096;

// Writes as much as the descriptor takes now; the rest is lost with the
// descriptor.
void write_without_blocking(int fd, bool socket, const uint8_t* data, size_t n) {
    while (n > 0) {
        ssize_t w =
            socket ? ::send(fd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT) : ::write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        data += w;
        n -= size_t(w);
    }
}
}  // namespace

// The ring towards the descriptor holds the UART's bytes up to kBufferSize
// and keeps as much again for what the line says on its own (telnet replies).
FdLine::FdLine() : pump_(*this, kBufferSize, 2 * kBufferSize) {
    pump_.set_quick(true);
}

FdLine::~FdLine() {
    // Detached by now, or never attached: no loop holds the descriptors.
    if (fd_ >= 0) ::close(fd_);
}

void FdLine::attach(const pc::LineContext& wire) {
    forget_stream();
    if (wire.port) {
        pump_.attach(wire);
        shared_lock_ = wire.lock;
        batched_writes_ = wire.loop && !wire.loop->stepped();
        outputs_ = wire.port->wire_outputs();
        tell_inputs();
        update_hold();
        if (fd_ >= 0) open_fd(std::exchange(fd_, -1));
        for (auto& e : extras_) start_extra(e.fd);
        on_attached();
        pump();
        return;
    }
    if (!attached()) return;
    // What the UART has sent is on the wire: it still goes out, as far as
    // the descriptor takes it without blocking. The loop has stopped, so
    // this thread may write.
    write_step();
    // The loop lets go of everything first, so what the line closes while
    // it detaches is closed at once.
    pc::EventLoop* loop = pump_.loop();
    ++generation_;
    for (uint64_t id : timers_) loop->cancel(id);
    timers_.clear();
    for (auto& e : extras_) loop->unwatch(e.fd);
    for (auto& c : closing_) finish_closing(loop, *c);
    closing_.clear();
    if (watched_ && !hup_unwatched_) loop->unwatch(fd_);
    watched_ = false;
    on_detaching();
    pump_.attach({});
    shared_lock_ = nullptr;
    batched_writes_ = false;
}

void FdLine::tx_ready() {
    pump_.tx_ready();
}

bool FdLine::tx_offer(uint8_t byte) {
    if (stream_out_left_ && !pump_.running()) [[likely]] {
        --stream_out_left_;
        pump_.to_host().push_one(byte);
        return true;
    }
    return tx_offer_looking(byte);
}

bool FdLine::tx_offer_looking(uint8_t byte) {
    return pump_.tx_offer(byte, [this] { return stream_pass_due(); });
}

int FdLine::rx_pull() {
    if (stream_in_left_ && !pump_.running()) [[likely]] {
        --stream_in_left_;
        return pump_.to_uart().pop_one();
    }
    return rx_pull_looking();
}

int FdLine::rx_pull_looking() {
    ByteRing& in = pump_.to_uart();
    // Handed over only while that leaves the ring on the same side of the
    // marks settled() and host_io() look at (not empty, not below the read
    // mark for the first time) and no pass is due anyway.
    const size_t held = in.size();
    if (held < 2 || held == kReadBelow || !pump_.quick_now() || needs_pass()) return -1;
    const uint8_t byte = in.pop_one();
    allow_stream();
    return byte;
}

bool FdLine::stream_pass_due() {
    if (needs_pass()) return true;
    allow_stream();
    return false;
}

void FdLine::allow_stream() {
    // Bytes pushed towards the descriptor leave the verdict as it was while
    // some were there already (POLLOUT) and they stay short of a batch.
    const size_t out = pump_.to_host().size();
    stream_out_left_ = out > 0 && pump_.raw_limit() > 0 ? kChunk - 1 - out : 0;
    // Bytes taken from the ring towards the UART, while input is not held
    // and the ring keeps at least one and stays on its side of the read
    // mark, as rx_pull() asks.
    const size_t in = pump_.to_uart().size();
    if (!pump_.quick_now())
        stream_in_left_ = 0;
    else if (in > kReadBelow)
        stream_in_left_ = in - kReadBelow;
    else
        stream_in_left_ = in < kReadBelow && in >= 2 ? in - 1 : 0;
}

void FdLine::rx_space() {
    pump_.rx_space();
}

void FdLine::outputs_changed(uint8_t mcr) {
    uint8_t before = std::exchange(outputs_, mcr);
    update_hold();
    on_outputs(before, mcr);
}

void FdLine::break_changed(bool on) {
    on_break(on);
}

void FdLine::frame_changed(const pc::LineFrame& frame) {
    on_frame(frame);
}

void FdLine::hold_input_until_dtr() {
    hold_until_dtr_ = true;
    update_hold();
}

void FdLine::update_hold() {
    forget_stream();
    pump_.hold_input(hold_until_dtr_ && !(outputs_ & pc::MCR_DTR));
}

void FdLine::open_fd(int fd) {
    forget_stream();
    if (fd_ >= 0) close_fd();
    fd_ = fd;
    update_raw();
    int type = 0;
    socklen_t len = sizeof type;
    is_socket_ = getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0;
    readable_ = true;
    hup_unwatched_ = false;
    events_ = POLLIN;
    if (!loop()) return;
    watched_ = true;
    std::mutex* lock = device_lock();
    loop()->watch(fd, events_, [this, lock, fd](short revents) {
        std::lock_guard l(*lock);
        if (fd == fd_) on_fd_event(revents);
    });
}

void FdLine::close_fd() {
    forget_stream();
    if (fd_ < 0) return;
    // Bytes waiting for the next batch still go out, as far as the
    // descriptor takes them without blocking.
    if (pump_.on_host_thread()) write_step();
    if (fd_ < 0) return;
    int fd = std::exchange(fd_, -1);
    update_raw();
    readable_ = false;
    ByteRing& out = pump_.to_host();
    bool watched = std::exchange(watched_, false) && !hup_unwatched_;
    if (!watched) {
        out.clear();
        ::close(fd);
        return;
    }
    pc::EventLoop* loop = pump_.loop();
    if (pump_.on_host_thread()) {
        out.clear();
        loop->unwatch(fd);
        ::close(fd);
        return;
    }
    // Off the loop thread with the device lock held, waiting for the loop
    // could deadlock: let the loop drop and close the descriptor itself,
    // once it has written what the UART had already sent (a receiver's
    // last ACK before the port closes).
    std::vector<uint8_t> rest;
    while (!out.empty()) {
        std::span<const uint8_t> piece = out.front();
        rest.insert(rest.end(), piece.begin(), piece.end());
        out.drop(piece.size());
    }
    loop->set_events(fd, 0);
    std::erase_if(closing_, [](const auto& c) { return c->done.load(); });
    auto closing = std::make_shared<Closing>(fd, is_socket_, std::move(rest));
    closing_.push_back(closing);
    loop->schedule_after(0, [loop, closing] { finish_closing(loop, *closing); });
}

void FdLine::finish_closing(pc::EventLoop* loop, Closing& c) {
    if (c.done) return;
    write_without_blocking(c.fd, c.socket, c.rest.data(), c.rest.size());
    loop->unwatch(c.fd);
    ::close(c.fd);
    c.done = true;
}

void FdLine::mark_readable() {
    forget_stream();
    readable_ = fd_ >= 0;
}

void FdLine::set_inputs(uint8_t msr_bits) {
    forget_stream();
    inputs_ = msr_bits;
    // A far end that answers and hangs up at once (an ACK, then the close)
    // must not look as if it had hung up first.
    const bool lost = (told_inputs_ & ~msr_bits) != 0;
    if (lost && !pump_.to_uart().empty()) return;
    tell_inputs();
}

void FdLine::update_raw() {
    pump_.set_raw_limit(fd_ >= 0 && encode_growth() == 1 ? kBufferSize : 0);
}

void FdLine::tell_inputs() {
    forget_stream();
    if (!port()) return;
    told_inputs_ = inputs_;
    port()->wire_modem_inputs(inputs_);
}

void FdLine::queue_raw(const char* data, size_t n) {
    forget_stream();
    if (fd_ < 0) return;
    pump_.to_host().push(data, n);
}

void FdLine::queue_data(const char* data, size_t n) {
    forget_stream();
    pump_.to_uart().push(data, n);
}

void FdLine::host_io() {
    read_step();
    // Writes wait for the descriptor's next POLLOUT (or a full chunk), so
    // that the UART's bytes, which come one at a time within a pass of
    // interrupt service, go out in batches.
    if (!batched_writes_ || flush_ || pump_.to_host().size() >= kChunk) {
        // A far end that is gone is found out by reading.
        if (!write_step()) read_step();
    }
}

size_t FdLine::uart_room() {
    // With nothing on the far end the bytes go nowhere, as on a cable that
    // leads nowhere, unless the far end is yet to come.
    if (fd_ < 0) return keep_output_ ? 0 : kChunk;
    size_t held = pump_.to_host().size();
    return held < kBufferSize ? (kBufferSize - held) / encode_growth() : 0;
}

void FdLine::from_uart(const uint8_t* data, size_t n) {
    if (fd_ >= 0) encode(reinterpret_cast<const char*>(data), n);
}

void FdLine::settled() {
    forget_stream();
    update_events();
    if (told_inputs_ != inputs_ && pump_.to_uart().empty() && port()) tell_inputs();
    drained_ = pump_.to_uart().empty() && !readable_;
    if (!drained_) return;
    if (pump_.on_host_thread()) {
        drain_notice_ = false;
        on_input_drained();
    } else if (drain_notice_) {
        pump_.post_pass();
    }
}

bool FdLine::needs_pass() {
    forget_stream();
    const size_t in = pump_.to_uart().size();
    const size_t out = pump_.to_host().size();
    // What host_io() would do: write a batch, or read into the room made.
    if (out >= kChunk || (out > 0 && (flush_ || !batched_writes_))) return true;
    if (in < kReadBelow && readable_ && fd_ >= 0) return true;
    // What settled() would do: change the events, tell held-back inputs,
    // say that the UART has everything.
    if (wanted_events() != events_) return true;
    if (in == 0 && told_inputs_ != inputs_) return true;
    return drained_ != (in == 0 && !readable_);
}

void FdLine::read_step() {
    forget_stream();
    char buf[kChunk];
    ByteRing& in = pump_.to_uart();
    while (readable_ && fd_ >= 0 && in.size() < kReadBelow) {
        ssize_t n = ::read(fd_, buf, std::min(sizeof buf, in.room()));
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
        break;
    }
}

bool FdLine::write_step() {
    forget_stream();
    ByteRing& out = pump_.to_host();
    while (fd_ >= 0 && !out.empty()) {
        std::span<const uint8_t> piece = out.front();
        ssize_t n = is_socket_ ? ::send(fd_, piece.data(), piece.size(), MSG_NOSIGNAL)
                               : ::write(fd_, piece.data(), piece.size());
        if (n > 0) {
            out.drop(size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // The far end is gone; reading will find out and say so.
        out.clear();
        readable_ = true;
        return false;
    }
    return true;
}

void FdLine::on_fd_event(short revents) {
    forget_stream();
    if (revents & (POLLIN | POLLHUP | POLLERR)) readable_ = true;
    flush_ = revents & POLLOUT;
    if ((revents & (POLLHUP | POLLERR)) && !(revents & POLLIN) &&
        pump_.to_uart().size() >= kReadBelow) {
        // Hung up while the UART is still busy with earlier bytes: stop
        // polling (a hang-up is reported for ever) and read the rest when
        // there is room.
        loop()->unwatch(fd_);
        hup_unwatched_ = true;
    }
    pump();
    flush_ = false;
}

short FdLine::wanted_events() const {
    if (fd_ < 0 || !watched_ || hup_unwatched_) return events_;
    return short((pump_.to_uart().size() < kReadBelow ? POLLIN : 0) |
                 (pump_.to_host().empty() ? 0 : POLLOUT));
}

void FdLine::update_events() {
    forget_stream();
    short ev = wanted_events();
    if (ev == events_) return;
    events_ = ev;
    loop()->set_events(fd_, ev);
}

void FdLine::watch_extra(int fd, std::function<void()> on_ready) {
    extras_.push_back({fd, std::move(on_ready)});
    if (loop()) start_extra(fd);
}

void FdLine::start_extra(int fd) {
    std::mutex* lock = device_lock();
    loop()->watch(fd, POLLIN, [this, lock, fd](short) {
        std::lock_guard l(*lock);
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
    if (!loop()) return;
    pc::EventLoop* loop = pump_.loop();
    if (pump_.on_host_thread()) {
        loop->unwatch(fd);
    } else {
        loop->schedule_after(0, [loop, fd] { loop->unwatch(fd); });
    }
}

void FdLine::post_after(int64_t delay_ns, std::function<void()> fn) {
    if (!loop()) return;
    auto id = std::make_shared<uint64_t>(0);
    uint64_t gen = generation_;
    std::mutex* lock = device_lock();
    *id = loop()->schedule_after(delay_ns, [this, lock, gen, id, fn = std::move(fn)] {
        std::lock_guard l(*lock);
        if (gen != generation_ || !attached()) return;
        timers_.erase(*id);
        fn();
    });
    timers_.insert(*id);
}

}  // namespace host
