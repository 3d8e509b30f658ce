/*
 * Keeps the current terminal description and passes changes to registered callbacks. set_type()
 * and set_rows() hold listeners_mutex_ throughout and take value_mutex_ inside it, only while
 * touching the value. Callbacks get a copy after value_mutex_ is released, so they may call get(),
 * but must not call those setters, listen() or unlisten().
 */
#include "pc/terminal_info.h"

#include <algorithm>

namespace pc {

TerminalInfo TerminalNotice::get() const {
    std::lock_guard l(value_mutex_);
    return info_;
}

void TerminalNotice::expect_type() {
    std::lock_guard l(value_mutex_);
    info_.pending = true;
}

void TerminalNotice::set_type(std::string_view type) {
    // Listeners run in turn under the listeners' lock, so changes reach
    // every listener in the order they were made.
    std::lock_guard order(listeners_mutex_);
    TerminalInfo now;
    {
        std::lock_guard l(value_mutex_);
        // While pending, even the same name counts as a change, as it settles the type.
        if (info_.type == type && !info_.pending) return;
        info_.type = type;
        info_.pending = false;
        now = info_;
    }
    changed(now);
}

void TerminalNotice::set_rows(int rows) {
    std::lock_guard order(listeners_mutex_);
    TerminalInfo now;
    {
        std::lock_guard l(value_mutex_);
        // Clamped before comparing, so 0 after 1 is a repeat.
        rows = std::max(rows, 1);
        if (info_.rows == rows) return;
        info_.rows = rows;
        now = info_;
    }
    changed(now);
}

void TerminalNotice::changed(const TerminalInfo& now) {
    for (auto& [id, listener] : listeners_) listener(now);
}

int TerminalNotice::listen(Listener listener) {
    std::lock_guard l(listeners_mutex_);
    int id = next_id_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void TerminalNotice::unlisten(int id) {
    std::lock_guard l(listeners_mutex_);
    listeners_.erase(id);
}

TerminalNotice& terminal_notice() {
    static TerminalNotice notice;
    return notice;
}

}  // namespace pc
