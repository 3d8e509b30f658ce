// The user's terminal as the PC's console: the display, the keyboard input
// and the bell, wired to a booted machine (not a stepped one: the keys are
// read on the machine's event loop thread).
#pragma once

#include <unistd.h>

#include <memory>

#include "host/display.h"
#include "host/key_input.h"

namespace pc {
class Machine;
}

namespace host {

class Console {
  public:
    explicit Console(pc::Machine& m, int in_fd = STDIN_FILENO, int out_fd = STDOUT_FILENO);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Takes over the terminal; throws std::runtime_error when it cannot.
    void start();
    // Gives the terminal back as it was. Also done on every way out.
    void stop();
    bool running() const { return running_; }

  private:
    pc::Machine& m_;
    int in_fd_;
    Display display_;
    std::unique_ptr<KeyInput> keys_;
    bool running_ = false;
};

}  // namespace host
