// Reads the user's terminal on the machine's event loop and presses the
// decoded keys on the PC's keyboard.
//
// Keys wait here while the keyboard has no room for them, and the terminal
// is not read in that time, so a paste of any size reaches the program
// whole and in order while the kernel holds what is not yet read. When the
// terminal's input ends (end of file or an error: the terminal is gone), the
// end hook runs once.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "host/key_decoder.h"

namespace pc {
class Machine;
}

namespace host {

class KeyInput {
  public:
    KeyInput(pc::Machine& m, int fd, bool utf8);
    ~KeyInput();
    KeyInput(const KeyInput&) = delete;
    KeyInput& operator=(const KeyInput&) = delete;

    // Runs on the event loop's thread. Set before start.
    void on_end(std::function<void()> hook) { on_end_ = std::move(hook); }

    void start();
    // After stop returns no byte is read and no key pressed. Keys read and
    // not yet pressed are pressed after the next start.
    void stop();

  private:
    void on_readable(short revents);
    void on_deadline();
    void on_room();
    // Presses what waits, as far as the keyboard takes it; reads the
    // terminal again once nothing waits.
    void deliver();
    void listen(bool on);
    void arm_deadline();

    pc::Machine& m_;
    int fd_;
    KeyDecoder decoder_;
    std::function<void()> on_end_;
    // Loop thread only.
    bool started_ = false;
    bool listening_ = false;
    bool ended_ = false;
    std::deque<KeyEvent> waiting_;
    uint64_t timer_ = 0;
    uint64_t room_timer_ = 0;
};

}  // namespace host
