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
    if (watching_) return;
    watching_ = true;
    m_.loop().watch(fd_, POLLIN, [this](short revents) { on_readable(revents); });
}

void KeyInput::stop() {
    if (!watching_) return;
    watching_ = false;
    m_.loop().unwatch(fd_);
    m_.loop().run_on_loop([this] {
        if (timer_) m_.loop().cancel(timer_);
        timer_ = 0;
    });
}

void KeyInput::on_readable(short revents) {
    char buf[512];
    // The terminal is in raw mode with VMIN 1: a read after POLLIN returns
    // what has arrived without blocking.
    ssize_t n = (revents & POLLIN) ? read(fd_, buf, sizeof buf) : 0;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        // The terminal went away; keys can come no more.
        m_.loop().unwatch(fd_);
        return;
    }
    std::vector<KeyEvent> keys;
    decoder_.feed(std::string_view(buf, size_t(n)), m_.loop().now_ns(), keys);
    press(keys);
    arm_deadline();
}

void KeyInput::on_deadline() {
    timer_ = 0;
    std::vector<KeyEvent> keys;
    decoder_.expire(m_.loop().now_ns(), keys);
    press(keys);
    arm_deadline();
}

void KeyInput::arm_deadline() {
    if (timer_) m_.loop().cancel(timer_);
    timer_ = 0;
    int64_t when = decoder_.deadline();
    if (when >= 0) timer_ = m_.loop().schedule_at(when, [this] { on_deadline(); });
}

void KeyInput::press(const std::vector<KeyEvent>& keys) {
    for (const KeyEvent& k : keys) m_.keyboard().press(k.code, k.modifiers);
}

}  // namespace host
