#include "host/key_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "pc/machine.h"

namespace host {

KeyInput::KeyInput(pc::Machine& m, int fd, bool utf8) : m_(m), fd_(fd), decoder_(utf8) {}

KeyInput::~KeyInput() {
    stop();
}

void KeyInput::start() {
    m_.loop().run_on_loop([this] {
        if (started_) return;
        started_ = true;
        deliver();
    });
}

void KeyInput::stop() {
    m_.loop().run_on_loop([this] {
        if (!started_) return;
        started_ = false;
        listen(false);
        m_.keyboard().stop_waiting();
        for (uint64_t* t : {&timer_, &room_timer_}) {
            if (*t) m_.loop().cancel(*t);
            *t = 0;
        }
    });
}

void KeyInput::listen(bool on) {
    on = on && started_ && !ended_;
    if (on == listening_) return;
    listening_ = on;
    if (on)
        m_.loop().watch(fd_, POLLIN, [this](short revents) { on_readable(revents); });
    else
        m_.loop().unwatch(fd_);
}

void KeyInput::on_readable(short revents) {
    char buf[512];
    // The terminal is in raw mode with VMIN 1: a read after POLLIN returns
    // what has arrived without blocking.
    ssize_t n = (revents & POLLIN) ? read(fd_, buf, sizeof buf) : 0;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        // The terminal went away; keys can come no more.
        listen(false);
        ended_ = true;
        if (on_end_) on_end_();
        return;
    }
    std::vector<KeyEvent> keys;
    decoder_.feed(std::string_view(buf, size_t(n)), m_.loop().now_ns(), keys);
    waiting_.insert(waiting_.end(), keys.begin(), keys.end());
    arm_deadline();
    deliver();
}

void KeyInput::on_deadline() {
    timer_ = 0;
    std::vector<KeyEvent> keys;
    decoder_.expire(m_.loop().now_ns(), keys);
    waiting_.insert(waiting_.end(), keys.begin(), keys.end());
    arm_deadline();
    deliver();
}

void KeyInput::on_room() {
    if (room_timer_ || !started_) return;
    // Out of the keyboard's interrupt routine before pressing more.
    room_timer_ = m_.loop().schedule_after(0, [this] {
        room_timer_ = 0;
        deliver();
    });
}

void KeyInput::deliver() {
    if (!started_) return;
    while (!waiting_.empty()) {
        const KeyEvent& k = waiting_.front();
        if (!m_.keyboard().offer(k.code, k.modifiers, [this] { on_room(); })) {
            // Not watched rather than watched for nothing, so that a hang-up
            // waits too instead of being reported over and over.
            listen(false);
            return;
        }
        waiting_.pop_front();
    }
    listen(true);
}

void KeyInput::arm_deadline() {
    if (timer_) m_.loop().cancel(timer_);
    timer_ = 0;
    int64_t when = decoder_.deadline();
    if (when >= 0) timer_ = m_.loop().schedule_at(when, [this] { on_deadline(); });
}

}  // namespace host
