/*
 * Recognises three escape characters sent close together with silence before and after, judged
 * purely from the times callers pass in.
 */
#include "host/hayes_escape.h"

namespace host::hayes {

void EscapeGuard::start(int64_t now_ns) {
    last_ns_ = now_ns;
    count_ = 0;
}

void EscapeGuard::data(uint8_t byte, int64_t now_ns, uint8_t escape_char, int64_t guard_ns) {
    int64_t gap = now_ns - last_ns_;
    last_ns_ = now_ns;
    guard_ns_ = guard_ns;
    if (escape_char > 127 || byte != escape_char) {
        count_ = 0;
        return;
    }
    bool close_to_last = guard_ns == 0 || gap < guard_ns;
    // A fourth one within the guard time drops the count to 0, so a longer run is no escape.
    if (count_ > 0 && count_ < 3 && close_to_last)
        ++count_;
    else
        count_ = gap >= guard_ns ? 1 : 0;
}

int64_t EscapeGuard::due_ns() const {
    return count_ == 3 ? last_ns_ + guard_ns_ : -1;
}

bool EscapeGuard::complete(int64_t now_ns) {
    if (count_ != 3 || now_ns - last_ns_ < guard_ns_) return false;
    // Cleared so that one escape is reported once.
    count_ = 0;
    return true;
}

}  // namespace host::hayes
