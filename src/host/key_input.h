// Reads the user's terminal on the machine's event loop and presses the
// decoded keys on the PC's keyboard.
#pragma once

#include <cstdint>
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

    void start();
    // After stop returns no byte is read and no key pressed.
    void stop();

  private:
    void on_readable(short revents);
    void on_deadline();
    void press(const std::vector<KeyEvent>& keys);
    void arm_deadline();

    pc::Machine& m_;
    int fd_;
    KeyDecoder decoder_;
    bool watching_ = false;
    // Loop thread only.
    uint64_t timer_ = 0;
};

}  // namespace host
