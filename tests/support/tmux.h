// A real terminal for tests: a tmux server of the test's own (so nothing
// else on the machine is touched) that runs a command in a detached pane,
// types at it and reads its screen.
#pragma once

#include <chrono>
#include <string>
#include <utility>

#include "support/command.h"
#include "support/machine_fixture.h"

namespace testsupport {

inline bool have_tmux() {
    return !run_command("command -v tmux").empty();
}

class TmuxServer {
  public:
    // `config`: the server's configuration file; /dev/null for none.
    explicit TmuxServer(std::string socket, std::string config = "/dev/null")
        : socket_(std::move(socket)), config_(std::move(config)) {}
    ~TmuxServer() { command("kill-server 2>/dev/null"); }
    TmuxServer(const TmuxServer&) = delete;
    TmuxServer& operator=(const TmuxServer&) = delete;

    // Runs tmux on this server with these arguments; what it printed.
    std::string command(const std::string& args) const {
        return run_command("tmux -u -L " + socket_ + " -f " + config_ + " " + args);
    }
    // Runs `shell_command` in the pane of session "t", cols x rows.
    // On a loaded machine a new server now and then exits as it starts
    // ("server exited unexpectedly"): it is started again.
    void start(const std::string& shell_command, int cols = 80, int rows = 25) const {
        for (int attempt = 0; attempt < 3; ++attempt) {
            command("new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
                    " -s t " + shell_quoted(shell_command));
            if (command("has-session -t t 2>/dev/null && echo up").find("up") != std::string::npos)
                return;
        }
    }
    void keys(const std::string& keys) const { command("send-keys -t t " + keys); }
    // The pane's text; with `escapes`, its colours and attributes too.
    std::string screen(bool escapes = false) const {
        return command(std::string("capture-pane -p ") + (escapes ? "-e " : "") + "-t t");
    }
    bool shows(const std::string& text,
               std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
        return wait_until([&] { return screen().find(text) != std::string::npos; }, limit);
    }
    bool hides(const std::string& text) const {
        return wait_until([&] { return screen().find(text) == std::string::npos; });
    }

  private:
    std::string socket_;
    std::string config_;
};

}  // namespace testsupport
