/*
 * Runs the display and the keyboard reader as one unit: the display starts first because it sets
 * the locale that decides whether keys are read as UTF-8, and stopping goes in reverse.
 */
#include "host/console.h"

#include <langinfo.h>

#include <cstring>

namespace host {

Console::Console(pc::Machine& m, int in_fd, int out_fd)
    : m_(m), in_fd_(in_fd), display_(m, in_fd, out_fd) {}

Console::~Console() {
    stop();
}

void Console::start() {
    if (running_) return;
    display_.start();  // sets the locale from the environment
    bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    keys_ = std::make_unique<KeyInput>(m_, in_fd_, utf8);
    keys_->start();
    running_ = true;
}

void Console::stop() {
    if (!running_) return;
    running_ = false;
    keys_->stop();
    keys_.reset();
    display_.stop();
}

}  // namespace host
