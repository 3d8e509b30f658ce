// What the far end of a line is to be told about the terminal: the name of
// its type, as TERM and telnet's TERMINAL-TYPE give it, and the rows of its
// window, which is 80 columns wide. The terminal layer sets it when an
// emulator starts and when the window's last row changes; the lines that can
// tell their far end (a pseudo-terminal's window size, telnet's NAWS and
// TERMINAL-TYPE) listen to it.
//
// It belongs to the process rather than to a machine, as lines are made
// before the machine boots. Listeners run on the thread that made the
// change, one change at a time; a listener may take the device lock, and
// get() may be called with it held.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace pc {

struct TerminalInfo {
    static constexpr int kColumns = 80;
    std::string type = "ansi";
    int rows = 24;
    // The program is to run a terminal that has not said its type yet: a far
    // end that learns the type once, when it starts (a program's TERM) or
    // when it asks (telnet), waits for it.
    bool pending = false;
    friend bool operator==(const TerminalInfo&, const TerminalInfo&) = default;
};

class TerminalNotice {
  public:
    using Listener = std::function<void(const TerminalInfo&)>;

    TerminalInfo get() const;
    // Made before the lines by a program whose terminal will say its type.
    void expect_type();
    void set_type(std::string_view type);
    void set_rows(int rows);

    // A listener hears of every change, not of a repeat; unlisten returns
    // once it can no longer be running.
    int listen(Listener listener);
    void unlisten(int id);

  private:
    void changed(const TerminalInfo& now);

    mutable std::mutex value_mutex_;
    TerminalInfo info_;
    std::mutex listeners_mutex_;
    std::map<int, Listener> listeners_;
    int next_id_ = 1;
};

TerminalNotice& terminal_notice();

}  // namespace pc
