/*
 * Connects an emulated serial port to a TCP call through a state machine with command, dialling,
 * online and online-command states. Bytes from the UART reach from_uart() through pump_, where
 * state_ decides whether they feed the AT parser, give up a dial or are encoded for the call.
 * Bytes from the call enter in on_call_socket() and go to the terminal, or to held_ until the
 * terminal is back online. Handlers run on the event loop under the pump's lock, and schedule()
 * and watch() follow each one with a pump run and a refresh of the modem lines.
 */
#include "host/hayes_modem.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "host/address_book.h"
#include "host/call_codec.h"
#include "host/modem_dialer.h"
#include "pc/event_loop.h"

namespace host {

using hayes::Result;

namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kRingInterval = kSecond;
// RI is up for the first half of a ring interval and down for the rest, so each ring shows as a
// separate pulse.
constexpr int64_t kRingPulse = kSecond / 2;
constexpr int64_t kGuardUnit = kSecond / 50;  // S12 counts fiftieths
// Past this much on the way, the modem stops taking more from that side.
constexpr size_t kHighWater = 16 * 1024;
// What a call may send while the terminal is in command state.
constexpr size_t kHoldLimit = 64 * 1024;
// The size of one read from the call, and also the amount of queued online data at which settled()
// sends without waiting for POLLOUT.
constexpr size_t kChunk = 4096;
// Room for the modem's own results beyond what comes from the call.
constexpr size_t kResultRoom = 4096;
// A telnet call doubles IAC (and CR NUL in text mode).
constexpr size_t kEncodeGrowth = 2;

}  // namespace

// Towards the terminal: what the call sends (taken while under kHighWater),
// what was held while in command state and the modem's results. Towards the
// call: the terminal's bytes (taken while under kHighWater) as encoded.
HayesModem::HayesModem(ModemOptions options)
    : options_(std::move(options)),
      pump_(*this, kHighWater + kChunk + kHoldLimit + kChunk + kResultRoom, 2 * kHighWater),
      to_terminal_(pump_.to_uart()),
      to_call_(pump_.to_host()),
      held_(kHoldLimit + kChunk) {
    if (!options_.listen.empty()) listen_fd_ = listen_for_calls(options_.listen);
    // scaled() divides by this, so zero or a negative scale falls back to 1.0.
    scale_ = options_.clock_scale > 0 ? options_.clock_scale : 1.0;
}

// detach() leaves the listener open because a later attach() watches it again, so it is closed
// here.
HayesModem::~HayesModem() {
    detach();
    if (listen_fd_ >= 0) close(listen_fd_);
}

uint16_t HayesModem::listen_port() const {
    return listen_fd_ >= 0 ? bound_port(listen_fd_) : 0;
}

// Attaching the same port again changes nothing. A different port first drops the old one with its
// call, and a null port only detaches.
void HayesModem::attach(const pc::LineContext& wire) {
    if (wire.port == port_) return;
    detach();
    if (!wire.port) return;
    pump_.attach(wire);
    loop_ = wire.loop;
    port_ = wire.port;
    state_ = State::Command;
    parser_ = {};
    // Starting from false means the first DTR reading cannot count as a drop.
    last_dtr_ = false;
    // Makes update_inputs() send the lines to the new port even if they equal the last ones sent
    // to the old port.
    inputs_sent_ = false;
    ri_ = false;
    if (listen_fd_ >= 0) watch(listen_fd_, POLLIN, &HayesModem::on_listener);
    // The first service pass reads DTR, and the wrapper around it then raises CTS and DSR.
    request_service();
}

// Runs at machine shutdown, with the device lock held and the event loop
// stopped. Taking a watch off waits for the loop's current pass, whose
// callbacks take the device lock, so none is taken off here: each is handed
// to a callback of its own that owns the descriptor and takes the watch off
// from the loop thread if the loop runs again. The descriptors close when
// those callbacks go, with the loop at the latest.
void HayesModem::detach() {
    if (!port_) return;
    pc::EventLoop* loop = loop_;
    for (int t = 0; t < T_COUNT; ++t) cancel(Timer(t));
    if (listen_fd_ >= 0) {
        int fd = listen_fd_;
        loop->watch(fd, POLLIN, [loop, fd](short) { loop->unwatch(fd); });
    }
    if (attempt_) {
        int fd = attempt_->ready_fd();
        // The descriptor is read before the move below empties attempt_. The callback keeps the
        // attempt alive, as ready_fd() belongs to it.
        attempt_->cancel();
        loop->watch(fd, POLLIN,
                    [loop, fd, keep = std::move(attempt_)](short) { loop->unwatch(fd); });
    }
    // What the UART has sent is on the wire: it still goes out, as far as
    // the call's socket takes it without blocking.
    while (call_fd_ >= 0 && !to_call_.empty()) {
        auto piece = to_call_.front();
        ssize_t n = send(call_fd_, piece.data(), piece.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) break;
        to_call_.drop(size_t(n));
    }
    for (int* fd : {&call_fd_, &ringing_fd_}) {
        if (*fd < 0) continue;
        // This ends the call for the far end now, although the descriptor stays open until its
        // callback goes. It also makes the socket readable, so the watch fires if the loop runs
        // again.
        shutdown(*fd, SHUT_RDWR);
        struct Owned {
            int fd;
            ~Owned() { close(fd); }
        };
        // Shared, so that copies of the callback close the descriptor once, when the last of them
        // goes.
        std::shared_ptr<Owned> owned(new Owned{*fd});
        loop->watch(*fd, POLLIN, [loop, owned](short) { loop->unwatch(owned->fd); });
        *fd = -1;
    }
    codec_.reset();
    to_terminal_.clear();
    to_call_.clear();
    held_.clear();
    // The service timer was cancelled above. Left set, this flag would make request_service()
    // return early after the next attach, and no service pass would ever be scheduled.
    service_pending_ = false;
    pump_.attach({});
    port_ = nullptr;
    loop_ = nullptr;
}

// Turns modem time into loop time: at a scale of 2, one second of modem time lasts half a second
// on the loop.
int64_t HayesModem::scaled(int64_t ns) const {
    return int64_t(double(ns) / scale_);
}

int64_t HayesModem::now() const {
    return loop_->now_ns();
}

// The exchange folds repeated requests into one pending pass until service() clears the flag.
void HayesModem::request_service() {
    if (!port_ || service_pending_.exchange(true)) return;
    schedule(T_SERVICE, 0, &HayesModem::service);
}

// The start of a break is what gets passed on; its end is ignored. The flag carries it to the loop
// thread, where service() sends it.
void HayesModem::break_changed(bool on) {
    if (!on) return;
    break_pending_ = true;
    request_service();
}

// Scheduling replaces the timer's earlier run. T_SERVICE skips the cancel because service_pending_
// already keeps it to one pass at a time.
void HayesModem::schedule(Timer t, int64_t delay_ns, void (HayesModem::*fn)()) {
    if (t != T_SERVICE) cancel(t);
    std::mutex* lock = pump_.lock();
    timers_[t] = loop_->schedule_after(delay_ns, [this, lock, fn] {
        std::lock_guard l(*lock);
        // detach() may have run while this callback waited for the lock, and then port_ and loop_
        // are null.
        if (!port_) return;
        (this->*fn)();
        // Handlers only queue output and change state. Pumping and refreshing the lines here
        // spares each of them from doing it.
        send_to_terminal();
        update_inputs();
    });
}

// An id of 0 means no timer. The exchange ensures that an id is handed to the loop once.
void HayesModem::cancel(Timer t) {
    if (uint64_t id = timers_[t].exchange(0)) loop_->cancel(id);
}

void HayesModem::watch(int fd, short events, void (HayesModem::*fn)(short)) {
    std::mutex* lock = pump_.lock();
    loop_->watch(fd, events, [this, lock, fn](short revents) {
        std::lock_guard l(*lock);
        if (!port_) return;
        (this->*fn)(revents);
        send_to_terminal();
        update_inputs();
    });
}

// The watch goes before the close, since the system may give the same number to a new socket. The
// caller's variable becomes -1, so a second call does nothing.
void HayesModem::unwatch(int& fd) {
    if (fd < 0) return;
    loop_->unwatch(fd);
    close(fd);
    fd = -1;
}

void HayesModem::service() {
    // Cleared before the work, so that a request arriving during this pass schedules another.
    service_pending_ = false;
    bool dtr = port_->wire_outputs() & pc::MCR_DTR;
    // Only the change from on to off counts. A terminal that keeps DTR low can still type commands
    // and dial.
    if (last_dtr_ && !dtr) on_dtr_drop();
    last_dtr_ = dtr;
    // The exchange comes first in the condition, so a break outside data state is dropped rather
    // than sent when a later call goes online.
    if (break_pending_.exchange(false) && state_ == State::Online) {
        scratch_.clear();
        codec_->send_break(scratch_);
        to_call_.push(scratch_.data(), scratch_.size());
        send_to_call();
    }
    take_from_terminal(true);
}

void HayesModem::online_data_ready() {
    // Commands are the loop's work (a dial reaches the network); online
    // data is taken as the UART sends it, from inside the UART's own call,
    // so that it gathers into batches for the call's socket.
    if (state_ != State::Online && !pump_.on_host_thread()) {
        request_service();
        return;
    }
    take_from_terminal(false);
}

// send_now_ holds for this one run of the pump, in which settled() reads it to choose between
// sending and waiting.
void HayesModem::take_from_terminal(bool send_now) {
    send_now_ = send_now;
    pump_.run();
    send_now_ = false;
}

// Outside data state, a caller off the loop thread is offered no room, so command bytes wait for
// service(). Online, the free space is halved because encoding may double it: with 4096 bytes
// queued, (16384 - 4096) / 2 = 6144 are taken, which fill at most the remaining 12288.
size_t HayesModem::uart_room() {
    if (state_ != State::Online) return pump_.on_host_thread() ? 256 : 0;
    return to_call_.size() < kHighWater ? (kHighWater - to_call_.size()) / kEncodeGrowth : 0;
}

// One buffer may cross a change of state. After an ATO in the middle, the bytes behind its
// carriage return already belong to the call.
void HayesModem::from_uart(const uint8_t* buf, size_t n) {
    size_t i = 0;
    while (i < n && state_ != State::Online) {
        uint8_t b = buf[i++];
        if (state_ == State::Dialing) {
            // Any key while dialling gives up the call.
            end_dial(Result::NoCarrier);
        } else {
            from_terminal_command(b);
        }
    }
    // With the whole buffer used up by commands there may be no call, and codec_ may be null.
    if (i == n) return;
    const auto& s = parser_.settings();
    // With S12 at 50 this is 50 * 20 ms = 1 s, before scaling.
    int64_t guard = scaled(int64_t(s.reg(hayes::S_GUARD_TIME)) * kGuardUnit);
    int64_t t = now();
    for (size_t k = i; k < n; ++k) escape_.data(buf[k], t, s.reg(hayes::S_ESCAPE_CHAR), guard);
    scratch_.clear();
    codec_->encode(buf + i, n - i, scratch_);
    to_call_.push(scratch_.data(), scratch_.size());
    // A timer from an earlier sequence may still be armed when nothing is due now. escape_check()
    // asks escape_ again, so the timer firing does not decide the escape by itself.
    int64_t due = escape_.due_ns();
    if (due >= 0) schedule(T_ESCAPE, std::max<int64_t>(0, due - t), &HayesModem::escape_check);
}

// Runs after the pump has moved bytes. A call from the UART's own thread only arms POLLOUT and
// leaves the sending to the loop.
void HayesModem::settled() {
    if (state_ == State::Online && pump_.on_host_thread() &&
        (send_now_ || to_call_.size() >= kChunk)) {
        send_to_call();
        return;
    }
    // Short of a chunk, the bytes wait for the socket's next POLLOUT.
    update_call_events();
}

void HayesModem::to_terminal(const std::string& bytes) {
    to_terminal_.push(bytes.data(), bytes.size());
}

// Echo and results are queued before the actions run, so the OK for ATH precedes the hang-up.
// Dial, answer and online get no result from the parser; their handlers report through say().
void HayesModem::from_terminal_command(uint8_t byte) {
    hayes::CommandParser::Output out = parser_.feed(byte);
    to_terminal(out.to_terminal);
    if (out.actions.empty()) return;
    for (const auto& a : out.actions) {
        switch (a.kind) {
            case hayes::Action::Kind::Hangup:
            case hayes::Action::Kind::Reset:
                hang_up();
                break;
            case hayes::Action::Kind::Dial:
                start_dial(a.target);
                break;
            case hayes::Action::Kind::Answer:
                answer();
                break;
            case hayes::Action::Kind::Online:
                go_online();
                break;
        }
    }
}

// CONNECT names the speed the UART is set to, not a rate measured on the network.
void HayesModem::say(Result r) {
    uint32_t speed = r == Result::Connect ? port_->wire_frame().speed : 0;
    to_terminal(hayes::format_result(r, parser_.settings(), speed));
}

void HayesModem::start_dial(const hayes::DialTarget& target) {
    // A call left on hold by the escape still owns the line, so it has to be hung up before
    // another can be dialled.
    if (call_fd_ >= 0) {
        say(Result::Error);
        return;
    }
    if (ringing_fd_ >= 0) refuse_caller();
    state_ = State::Dialing;
    dialling_ = target;
    dial_number_unknown_ = false;
    // A number missing from the address book still enters the dialling state. Nothing is tried,
    // and the timeout reports NO CARRIER as if the call had failed.
    if (target.kind == hayes::DialTarget::Kind::Number) {
        if (auto endpoint = look_up_number(options_.address_book, target.number)) {
            dialling_ = *endpoint;
            // The book entry replaced the whole target, so the commas the user dialled are put
            // back.
            dialling_.pauses = target.pauses;
        } else {
            dial_number_unknown_ = true;
        }
    }
    const auto& s = parser_.settings();
    schedule(T_DIAL_TIMEOUT, scaled(int64_t(s.reg(hayes::S_CARRIER_WAIT)) * kSecond),
             &HayesModem::dial_timed_out);
    if (!dial_number_unknown_) {
        // Three commas at 2 s each delay the dial by 6 s. The carrier wait starts now as well, so
        // the pauses use up part of it.
        int64_t pause = int64_t(dialling_.pauses) * s.reg(hayes::S_COMMA_PAUSE) * kSecond;
        schedule(T_DIAL_START, scaled(pause), &HayesModem::dial_start);
    }
}

void HayesModem::dial_start() {
    if (state_ != State::Dialing || attempt_) return;
    attempt_ = DialAttempt::start(dialling_.host, dialling_.port);
    watch(attempt_->ready_fd(), POLLIN, &HayesModem::on_dial_ready);
}

void HayesModem::on_dial_ready(short) {
    if (!attempt_) return;
    DialAttempt::Outcome outcome = attempt_->outcome();
    if (outcome == DialAttempt::Outcome::Pending) return;
    if (outcome == DialAttempt::Outcome::Connected) {
        // The socket is taken out first, as it must outlive the attempt. The watch comes off next,
        // while the attempt still owns ready_fd().
        int fd = attempt_->take_socket();
        loop_->unwatch(attempt_->ready_fd());
        attempt_.reset();
        cancel(T_DIAL_TIMEOUT);
        connect_call(fd, dialling_.kind == hayes::DialTarget::Kind::Telnet);
        return;
    }
    // These are the exact outcomes. format_result() turns some of them into NO CARRIER at low X
    // levels.
    switch (outcome) {
        case DialAttempt::Outcome::Refused:
            end_dial(Result::Busy);
            break;
        case DialAttempt::Outcome::Unreachable:
            end_dial(Result::NoDialtone);
            break;
        case DialAttempt::Outcome::NoAnswer:
            end_dial(Result::NoAnswer);
            break;
        default:
            end_dial(Result::NoCarrier);
            break;
    }
}

void HayesModem::dial_timed_out() {
    if (state_ != State::Dialing) return;
    end_dial(dial_number_unknown_ ? Result::NoCarrier : Result::NoAnswer);
}

// Ends a dial that brought no call, whether by failure, timeout or a key press. The watch is
// removed before the attempt that owns its descriptor.
void HayesModem::end_dial(Result r) {
    cancel(T_DIAL_TIMEOUT);
    cancel(T_DIAL_START);
    if (attempt_) {
        loop_->unwatch(attempt_->ready_fd());
        attempt_.reset();
    }
    state_ = State::Command;
    say(r);
}

// Takes ownership of fd, for dialled and answered calls alike. CONNECT is queued before the socket
// is first read, so the call's data follows it.
void HayesModem::connect_call(int fd, bool telnet) {
    call_fd_ = fd;
    codec_ = telnet ? telnet_codec() : plain_codec();
    state_ = State::Online;
    parser_.settings().s[hayes::S_RING_COUNT] = 0;
    escape_.start(now());
    say(Result::Connect);
    // Has to match what is registered below, because update_call_events() compares against it and
    // skips the loop when nothing changed.
    call_events_ = POLLIN | POLLRDHUP;
    watch(call_fd_, call_events_, &HayesModem::on_call_socket);
    scratch_.clear();
    codec_->start(scratch_);
    to_call_.push(scratch_.data(), scratch_.size());
    send_to_call();
}

void HayesModem::on_call_socket(short revents) {
    if (call_fd_ < 0) return;
    if (revents & POLLOUT) {
        send_to_call();
        // A failed send has already closed the socket and reported the loss.
        if (call_fd_ < 0) return;
        take_from_terminal(true);
    }
    if (revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) {
        uint8_t buf[kChunk];
        for (;;) {
            // While the terminal is in command state, call data must not mix with its commands, so
            // it collects in held_ for go_online().
            ByteRing& into = state_ == State::Online ? to_terminal_ : held_;
            size_t limit = state_ == State::Online ? kHighWater : kHoldLimit;
            // The check precedes the read, so a ring can pass its limit by one chunk; the
            // constructor adds that room. Once reading stops, TCP holds back the far end.
            if (into.size() >= limit) break;
            ssize_t n = recv(call_fd_, buf, sizeof buf, 0);
            if (n > 0) {
                scratch_.clear();
                reply_.clear();
                int breaks = codec_->decode(buf, size_t(n), scratch_, reply_);
                into.push(scratch_.data(), scratch_.size());
                to_call_.push(reply_.data(), reply_.size());
                // The far end's break: in data state, the terminal gets it
                // after what has come before it.
                for (; breaks > 0 && state_ == State::Online; --breaks) {
                    send_to_terminal();
                    port_->wire_break();
                }
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (n < 0 && errno == EINTR) continue;
            // Reached when the far end closes (0 bytes) or on a real error, after the data before
            // it has been read.
            carrier_lost();
            return;
        }
        // A connection reset while nothing more can be taken from it.
        if (revents & (POLLHUP | POLLERR)) {
            carrier_lost();
            return;
        }
        send_to_call();
    }
    update_call_events();
}

void HayesModem::send_to_call() {
    while (call_fd_ >= 0 && !to_call_.empty()) {
        auto piece = to_call_.front();
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the process.
        ssize_t n = send(call_fd_, piece.data(), piece.size(), MSG_NOSIGNAL);
        if (n > 0) {
            to_call_.drop(size_t(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            carrier_lost();
            return;
        }
    }
    update_call_events();
}

// Asks for input only while the ring in use has room, and for POLLOUT only while bytes wait.
// POLLRDHUP goes with POLLIN, as a hang-up is handled by reading up to it.
void HayesModem::update_call_events() {
    if (call_fd_ < 0) return;
    short events = 0;
    bool online = state_ == State::Online;
    if ((online ? to_terminal_.size() : held_.size()) < (online ? kHighWater : kHoldLimit))
        events |= POLLIN | POLLRDHUP;
    if (!to_call_.empty()) events |= POLLOUT;
    if (events == call_events_) return;
    call_events_ = events;
    loop_->set_events(call_fd_, events);
}

void HayesModem::send_to_terminal() {
    pump_.run();
}

// Ends a dial or call without a word; callers report it if needed. to_terminal_ is kept, so
// results and data already received still reach the terminal, while held_ is dropped.
void HayesModem::hang_up() {
    if (state_ == State::Dialing) {
        cancel(T_DIAL_TIMEOUT);
        cancel(T_DIAL_START);
        if (attempt_) {
            loop_->unwatch(attempt_->ready_fd());
            attempt_.reset();
        }
    }
    unwatch(call_fd_);
    codec_.reset();
    cancel(T_ESCAPE);
    to_call_.clear();
    held_.clear();
    state_ = State::Command;
}

void HayesModem::carrier_lost() {
    // hang_up() sets call_fd_ to -1, so a second report of the same loss prints nothing.
    if (call_fd_ < 0) return;
    hang_up();
    parser_.reset_line();
    say(Result::NoCarrier);
}

void HayesModem::answer() {
    if (call_fd_ >= 0 || ringing_fd_ < 0) {
        say(Result::NoCarrier);
        return;
    }
    int fd = ringing_fd_;
    // The socket changes owner instead of being closed. Its ringing watch is removed because
    // connect_call() sets one with other events and another handler.
    loop_->unwatch(fd);
    ringing_fd_ = -1;
    cancel(T_RING);
    cancel(T_RI_OFF);
    ri_ = false;
    connect_call(fd, false);
}

void HayesModem::refuse_caller() {
    unwatch(ringing_fd_);
    cancel(T_RING);
    cancel(T_RI_OFF);
    ri_ = false;
    parser_.settings().s[hayes::S_RING_COUNT] = 0;
}

void HayesModem::go_online() {
    if (state_ != State::OnlineCommand || call_fd_ < 0) {
        say(Result::NoCarrier);
        return;
    }
    state_ = State::Online;
    // Queued before the held bytes, so the program sees CONNECT first and then what the call sent
    // meanwhile.
    say(Result::Connect);
    while (!held_.empty()) {
        auto piece = held_.front();
        to_terminal_.push(piece.data(), piece.size());
        held_.drop(piece.size());
    }
    escape_.start(now());
}

// Mode 0 ignores the drop, 1 returns to command state and keeps the call, 2 hangs up, and 3 also
// restores the default settings. Mode 1 leaves a dial running.
void HayesModem::on_dtr_drop() {
    uint8_t mode = parser_.settings().dtr_mode;
    bool in_call = call_fd_ >= 0 || state_ == State::Dialing;
    if (mode == 0 || !in_call) return;
    if (mode == 1) {
        if (state_ != State::Online) return;
        state_ = State::OnlineCommand;
        parser_.reset_line();
        say(Result::Ok);
        return;
    }
    hang_up();
    parser_.reset_line();
    // Comes before the result, which is therefore formatted with the defaults.
    if (mode == 3) parser_.settings() = {};
    say(Result::NoCarrier);
}

// The call stays up: its socket remains watched and its data now goes to held_.
void HayesModem::escape_check() {
    if (state_ != State::Online || !escape_.complete(now())) return;
    state_ = State::OnlineCommand;
    parser_.reset_line();
    say(Result::Ok);
}

void HayesModem::on_listener(short) {
    for (;;) {
        int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        // With three callers waiting, the first one rings and the loop closes the other two.
        if (state_ != State::Command || call_fd_ >= 0 || ringing_fd_ >= 0) {
            close(fd);  // the line is busy
            continue;
        }
        int one = 1;
        // Sends small writes such as single keystrokes without waiting to merge them.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ringing_fd_ = fd;
        parser_.settings().s[hayes::S_RING_COUNT] = 0;
        // POLLIN is left out, so what the caller sends early stays in the socket until the call is
        // answered.
        watch(fd, POLLRDHUP, &HayesModem::on_ringing_socket);
        ring();
    }
}

void HayesModem::on_ringing_socket(short) {
    // The caller hung up before the call was answered.
    if (ringing_fd_ >= 0) refuse_caller();
}

// With S0 at 2, the first ring schedules another and the second answers. With S0 at 0 or above
// kMaxRings, the caller is refused at the tenth ring.
void HayesModem::ring() {
    if (ringing_fd_ < 0) return;
    auto& s = parser_.settings();
    uint8_t rings = uint8_t(std::min(255, s.reg(hayes::S_RING_COUNT) + 1));
    s.s[hayes::S_RING_COUNT] = rings;
    say(Result::Ring);
    ri_ = true;
    schedule(T_RI_OFF, scaled(kRingPulse), &HayesModem::ri_off);
    uint8_t answer_after = s.reg(hayes::S_ANSWER_RINGS);
    if (answer_after > 0 && rings >= answer_after) {
        answer();
    } else if (rings >= kMaxRings) {
        refuse_caller();
    } else {
        schedule(T_RING, scaled(kRingInterval), &HayesModem::ring);
    }
}

void HayesModem::ri_off() {
    ri_ = false;
}

// CTS and DSR stay on. DCD follows the call, also while it is on hold, unless &C0 keeps it on.
// Unchanged lines are not sent again.
void HayesModem::update_inputs() {
    bool connected = call_fd_ >= 0 && state_ != State::Dialing;
    uint8_t bits = pc::MSR_CTS | pc::MSR_DSR;
    if (connected || parser_.settings().carrier_mode == 0) bits |= pc::MSR_DCD;
    if (ri_) bits |= pc::MSR_RI;
    if (inputs_sent_ && bits == inputs_) return;
    inputs_ = bits;
    inputs_sent_ = true;
    port_->wire_modem_inputs(bits);
}

}  // namespace host
