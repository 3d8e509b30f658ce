#include "host/terminal_program.h"

#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cwchar>

#include "host/cp437.h"
#include "host/display.h"
#include "host/key_input.h"
#include "pc/dos.h"
#include "pc/machine.h"

namespace host {

namespace {

// The signals the terminal program gets back as the system sets them.
constexpr int kDefaulted[] = {SIGINT,  SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU,
                              SIGPIPE, SIGCHLD, SIGHUP,  SIGTERM, SIGWINCH};

// A glyph in the terminal's own encoding; '?' where it has none.
void append_glyph(std::string& out, char32_t c) {
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    size_t n = std::wcrtomb(bytes, wchar_t(c), &state);
    if (n == size_t(-1))
        out += '?';
    else
        out.append(bytes, n);
}

// The PC screen's text from the top down to the cursor's row, each row
// without its trailing blanks, as the ordinary terminal shows it.
std::string screen_text(pc::Machine& m) {
    const pc::VideoView v = m.video().view();
    std::string text;
    for (int row = 0; row <= v.cursor_row && row < v.rows; ++row) {
        std::string line;
        size_t used = 0;
        for (int col = 0; col < v.cols; ++col) {
            uint8_t ch = m.memory().peek8(v.base() + uint32_t(row * v.cols + col) * 2);
            append_glyph(line, cp437_to_unicode(ch));
            if (ch != ' ' && ch != 0) used = line.size();
        }
        line.resize(used);
        text += line + "\r\n";
    }
    return text;
}

void write_all(int fd, const std::string& s) {
    for (size_t done = 0; done < s.size();) {
        ssize_t n = write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += size_t(n);
    }
}

// While the program runs it owns the terminal: Ctrl-C and Ctrl-\ are its,
// not ours, as with system().
class IgnoredWhileWaiting {
  public:
    IgnoredWhileWaiting() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGINT, &ignore, &int_);
        sigaction(SIGQUIT, &ignore, &quit_);
    }
    ~IgnoredWhileWaiting() {
        sigaction(SIGINT, &int_, nullptr);
        sigaction(SIGQUIT, &quit_, nullptr);
    }

  private:
    struct sigaction int_ {
    }, quit_{};
};

// A job-control shell may leave the terminal to its own process group;
// take it back before drawing again, or the display would be stopped.
void take_terminal_back(int fd) {
    struct sigaction ignore {
    }, before{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGTTOU, &ignore, &before);
    if (isatty(fd)) tcsetpgrp(fd, getpgrp());
    sigaction(SIGTTOU, &before, nullptr);
}

std::optional<int> run_child(const std::string& path) {
    IgnoredWhileWaiting ignored;
    pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        for (int sig : kDefaulted) signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
        execv(path.c_str(), argv);
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return std::nullopt;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

}  // namespace

std::optional<int> run_in_terminal(const std::string& program, pc::Machine& m, Display& display,
                                   KeyInput& keys, int out_fd) {
    // Found before the fork, so that the child does nothing but exec.
    const std::string path = pc::Dos::find_program(program);
    if (path.empty()) return std::nullopt;
    keys.stop();
    display.stop();
    write_all(out_fd, screen_text(m));
    std::optional<int> code = run_child(path);
    take_terminal_back(out_fd);
    display.start();
    keys.start();
    return code;
}

}  // namespace host
