// Recognises the escape from data state: a guard time with no data, three
// escape characters each within the guard time of the one before, and a
// guard time with no data after them. The characters themselves still go
// to the remote side, as on a Hayes modem.
#pragma once

#include <cstdint>

namespace host::hayes {

class EscapeGuard {
  public:
    // Data state begins (or resumes) at `now_ns`.
    void start(int64_t now_ns);
    // A byte from the terminal. An escape character above 127 disables the
    // escape; a guard time of 0 drops the silences.
    void data(uint8_t byte, int64_t now_ns, uint8_t escape_char, int64_t guard_ns);
    // When the escape completes if nothing more arrives; -1 when none is due.
    int64_t due_ns() const;
    // True once when the silence after the third character has passed.
    bool complete(int64_t now_ns);

  private:
    int64_t last_ns_ = 0;
    int64_t guard_ns_ = 0;
    int count_ = 0;
};

}  // namespace host::hayes
