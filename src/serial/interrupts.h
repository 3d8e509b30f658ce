// Holding interrupts off around a multi-step update.
#pragma once

#include "pc/machine.h"

namespace serial {

// Clears the interrupt flag for the scope and puts it back as it was found,
// so a section that calls another one (a queue operation inside a
// test-and-update) does not open a window for the interrupt service.
class InterruptsOff {
  public:
    InterruptsOff() : was_on_(pc::machine().cpu().int_disable()) {}
    ~InterruptsOff() {
        if (was_on_) pc::machine().cpu().int_enable();
    }
    InterruptsOff(const InterruptsOff&) = delete;
    InterruptsOff& operator=(const InterruptsOff&) = delete;

  private:
    bool was_on_;
};

}  // namespace serial
