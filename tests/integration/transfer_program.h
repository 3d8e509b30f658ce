// The whole program under tmux for the transfer tests: a shell at the far
// end of COM1 in a directory of its own, where the test types lrzsz's
// commands, and the program in another, with its tables and the files it
// sends and receives.
//
// The far end's terminal has XON/XOFF off (stty -ixon): rx and rb keep the
// tty's flow control while they receive, and a shell's sane tty would take
// the DC1 and DC3 bytes out of the binary data.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/table_test_support.h"
#include "runtime/work_areas.h"
#include "support/machine_fixture.h"
#include "support/test_files.h"
#include "support/tmux.h"

namespace transfertest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::shell_quoted;
using testsupport::slurp;

inline const fs::path kBuild = fs::path(CORVANA_BINARY).parent_path();

using testsupport::random_bytes;

// A file with a modification time of 2001-02-03 04:05:06 local time.
inline void make_file(const fs::path& p, const std::string& data) {
    testsupport::spit(p.string(), data);
    struct tm t {};
    t.tm_year = 101;
    t.tm_mon = 1;
    t.tm_mday = 3;
    t.tm_hour = 4;
    t.tm_min = 5;
    t.tm_sec = 6;
    t.tm_isdst = -1;
    const time_t when = mktime(&t);
    struct utimbuf times {
        when, when
    };
    utime(p.c_str(), &times);
}

// The pid of the one program that the far end's shell runs now.
inline pid_t far_child(const fs::path& shell_pid_file) {
    const std::string shell = slurp(shell_pid_file.string());
    const std::string pid = shell.substr(0, shell.find('\n'));
    std::istringstream children(slurp("/proc/" + pid + "/task/" + pid + "/children"));
    pid_t child = 0;
    children >> child;
    return child;
}

// One program in a tmux server of its own, its tables and current
// directory in `home`, COM1 on `line`.
class Program {
  public:
    // `clock_scale`: how much faster the program's time-outs and pauses run.
    Program(const std::string& name, fs::path home, const std::string& line, int clock_scale,
            const std::string& options = "")
        : tmux_("corvana-xfer-" + std::to_string(getpid()) + "-" + name), home_(std::move(home)) {
        fs::create_directories(home_);
        for (const char* table : {"PXDeFalt.dbf", "PXDial.dbf"})
            fs::copy_file(kBuild / "data" / table, home_ / table,
                          fs::copy_options::overwrite_existing);
        {
            runtime::WorkAreas areas;
            auto& t = areas.use(1, (home_ / "PXDeFalt.dbf").string(), "PXDeFalt");
            t.put("FCMODEM", runtime::Value::string(""));
            t.put("FNBAUD", runtime::Value::long_(115200));
        }
        const std::string script = (home_ / "run.sh").string();
        testsupport::spit(script, "cd " + shell_quoted(home_.string()) + "\n" +
                                      "LANG=C.UTF-8 TERM=xterm-256color PXTERM=. " +
                                      CORVANA_BINARY + " --clock-scale " +
                                      std::to_string(clock_scale) + " " + options + " --com1 " +
                                      shell_quoted(line) + "\necho \"corvana ended with $?\"\n" +
                                      "sleep 600\n");
        tmux_.start("sh " + script);
    }

    // Past the title screens to the terminal.
    bool ready() {
        if (!tmux_.shows("Press Any Key To Continue")) return false;
        keys("Space");
        return tmux_.shows("Alt-Z FOR HELP");
    }

    void keys(const std::string& args) { tmux_.keys(args); }
    void type(const std::string& text) { tmux_.keys(shell_quoted(text)); }
    std::string screen() { return tmux_.screen(); }
    bool shows(const std::string& text, std::chrono::milliseconds limit = 30s) {
        return tmux_.shows(text, limit);
    }
    bool hides(const std::string& text) { return tmux_.hides(text); }

    // A command typed at the far end's shell and, before it can answer, the
    // key that leads to the transfer screens.
    void at_far_end(const std::string& command, const std::string& key) {
        keys(shell_quoted(command) + " Enter " + key);
    }
    // PgUp or PgDn as the user presses it.
    void press(const std::string& key) { keys(key); }

    // Picks protocol n of the menu and, when asked, gives the file name.
    bool choose(int protocol, const std::string& name) {
        if (!shows("Protocols")) return false;
        std::string k;
        for (int i = 1; i < protocol; ++i) k += "Down ";
        keys(k + "Enter");
        if (name.empty()) return true;
        if (!shows("Enter File Name :")) return false;
        type(name);
        keys("Enter");
        return true;
    }

    // The text of the "Last Message -> " box if it shows now; the box is
    // then put away with a key.
    std::string message_now() {
        static const std::regex kMessage("Last Message -> ([A-Z]+)");
        std::smatch m;
        const std::string text = screen();
        if (!std::regex_search(text, m, kMessage)) {
            finish_status_box(text);
            return {};
        }
        std::string result = m[1];
        keys("Space");
        return result;
    }
    // The text of the next "Last Message -> " box.
    std::string last_message(std::chrono::milliseconds limit = 60s) {
        std::string result;
        testsupport::wait_until([&] { return !(result = message_now()).empty(); }, limit);
        if (result.empty()) return "no message on:\n" + screen();
        hides("Last Message");
        return result;
    }

    bool leave() {
        keys("M-x");
        if (!shows("Exit TO DOS? (Y/N)")) return false;
        keys("y");
        return shows("corvana ended with 0");
    }

    const fs::path& home() const { return home_; }

  private:
    // The status box waits a few seconds with its final text, or until a
    // key: one now and then while it shows. (In a batch the text also
    // shows between files, where the engine takes the key and goes on.)
    void finish_status_box(const std::string& text) {
        if (text.find("Transfer Complete") == std::string::npos &&
            text.find("Transfer Error") == std::string::npos)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_nudge_ < 300ms) return;
        last_nudge_ = now;
        keys("Space");
    }

    testsupport::TmuxServer tmux_;
    fs::path home_;
    std::chrono::steady_clock::time_point last_nudge_;
};

class FarShellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testsupport::have_tmux()) GTEST_SKIP() << "tmux is not installed";
        fs::create_directories(ours());
        fs::create_directories(theirs());
    }

    fs::path ours() const { return root_ / "ours"; }
    fs::path theirs() const { return root_ / "theirs"; }
    fs::path shell_pid() const { return root_ / "far.pid"; }

    // The program with a shell at the far end of COM1, in its own directory,
    // at its prompt.
    void start_far_shell(int clock_scale) {
        program_.emplace("lrzsz", ours(),
                         "exec:cd " + shell_quoted(theirs().string()) + " && echo $$ > " +
                             shell_quoted(shell_pid().string()) +
                             " && stty sane -ixon && PS1='far$ ' TERM=dumb exec bash --norc "
                             "--noprofile -i",
                         clock_scale);
        ASSERT_TRUE(program_->ready()) << program_->screen();
        // The first prompt comes before COM1 is open; Enter asks for another.
        program_->keys("Enter");
        ASSERT_TRUE(program_->shows("far$")) << program_->screen();
    }
    Program& p() { return *program_; }

    // A command at the far end once its last program has ended, then the
    // key. lrzsz may still be on its way out when our side is done; and rb
    // or rx may have lost our last EOT or end-of-batch header to their
    // input flush (see above) and wait for it again, with the file already
    // in: then it is ended, and the shell's words about it have shown
    // before the next command.
    void at_far_end(const std::string& command, const std::string& key) {
        auto idle = [&] { return far_child(shell_pid()) == 0; };
        if (!testsupport::wait_until(idle, 5s)) {
            std::printf("note: the far end's program still ran; ended before %s\n",
                        command.c_str());
            kill(far_child(shell_pid()), SIGKILL);
            EXPECT_TRUE(testsupport::wait_until(idle)) << "still running before " << command;
            std::string before;
            testsupport::wait_until([&] {
                std::string now = p().screen();
                bool calm = now == before && now.find("far$") != std::string::npos;
                before = now;
                std::this_thread::sleep_for(300ms);
                return calm;
            });
        }
        // A user starts our side of a download once lrzsz is up: requests
        // sent before it has the line raw are echoed, or flushed away by its
        // start.
        const std::string program = command.substr(0, command.find(' '));
        if (program != "sx" && program != "sb") return p().at_far_end(command, key);
        p().keys(shell_quoted(command) + " Enter");
        testsupport::wait_until(
            [&] {
                const pid_t child = far_child(shell_pid());
                return child != 0 &&
                       testsupport::run_command("stty -F /proc/" + std::to_string(child) +
                                                "/fd/0 2>/dev/null")
                               .find("-icanon") != std::string::npos;
            },
            5s);
        p().press(key);
    }

    testsupport::ScratchDir scratch_;
    const fs::path root_ = scratch_.path();
    std::optional<Program> program_;
};

}  // namespace transfertest
