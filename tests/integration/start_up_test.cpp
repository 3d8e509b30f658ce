// The binary's start-up: bad options and lines that cannot be had end it
// with one line on stderr and exit code 2, before anything else happens.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "support/command.h"

namespace {

struct Outcome {
    int code;
    std::string err;
};

// The order of the redirections matters: stderr is first joined to the captured output, and only
// then is stdout sent to /dev/null, so err holds stderr alone. A program that did not exit
// normally gives code -1.
Outcome run(const std::string& args) {
    std::string cmd = std::string(CORVANA_BINARY) + " " + args + " 2>&1 >/dev/null </dev/null";
    auto [out, status] = testsupport::run_shell(cmd);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(StartUpTest, BadSpecsExitWithCode2AndOneLine) {
    struct Case {
        const char* args;
        const char* says;
    };
    for (Case c : {Case{"--com1 frob", "COM1: frob: unknown line"},
                   Case{"--com1 none --com3 tty:/dev/no-such-tty", "COM3: tty:/dev/no-such-tty"},
                   Case{"--com1 tcp:127.0.0.1:1", "Connection refused"},
                   Case{"--com1 none --com2 socket:/nonexistent/sock", "COM2: socket:"},
                   Case{"--com1", "needs a line spec"}, Case{"--frob", "unknown option"},
                   Case{"--ast3 frob", "AST3: frob: unknown line"},
                   Case{"--digi20 tty:/dev/no-such-tty", "DIGI20: tty:/dev/no-such-tty"},
                   Case{"--ast9 none", "unknown option --ast9"},
                   Case{"--digi-adapter 6fe5", "needs --bus mca"}}) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.code, 2) << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
        // The first newline must also be the last character, which means exactly one line. Empty
        // output would pass here, as npos equals size() - 1 for size 0, but the check above has
        // already failed it.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
}

TEST(StartUpTest, VersionAndHelpExitZero) {
    // Only the exit code is looked at, since run() throws stdout away.
    EXPECT_EQ(run("--version").code, 0);
    EXPECT_EQ(run("--help").code, 0);
}

}  // namespace
