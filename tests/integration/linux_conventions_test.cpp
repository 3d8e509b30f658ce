// What a Linux user expects of the program: it installs and finds its
// shipped defaults, keeps its settings in a directory of the user's own,
// takes line settings for one run from the command line, and has a manual.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "runtime/table_test_support.h"
#include "support/command.h"
#include "support/test_files.h"
#include "support/tmux.h"

namespace {

namespace fs = std::filesystem;
using testsupport::run_shell;
using testsupport::shell_quoted;
using testsupport::slurp;

// Runs the built or installed program as a user would, from a shell or in a tmux pane, and checks
// what shows from outside: files, standard error, exit status and log. Tests that need a screen
// skip where tmux is missing, and work in a scratch directory that holds the settings. Two of them
// share run_to_terminal_and_leave; the log test starts the program itself, because it ends it with
// a signal instead of Alt-X. kBuild is the directory of the built binary, from which the install
// and the shipped tables are taken.
const fs::path kBuild = fs::path(CORVANA_BINARY).parent_path();

// Starts the program under tmux with `env` before it, takes it through the
// title screens to the terminal, and leaves it with Alt-X; its standard error
// goes to `err`. Returns the terminal's screen as it was.
std::string run_to_terminal_and_leave(const std::string& env, const std::string& program,
                                      const std::string& args, const std::string& err,
                                      const std::string& look_for = "Alt-Z FOR HELP") {
    testsupport::TmuxServer tmux("corvana-linux-" + std::to_string(getpid()));
    // The strings go into the shell command unquoted, so paths and options here must hold no
    // blanks or shell characters. The echo shows the program's own status, and the sleep keeps the
    // pane open long enough to read it.
    tmux.start("env " + env + " " + program + " " + args + " 2>" + err +
               "; echo EXIT=$?; sleep 600");
    // Googletest's ASSERT macros return without a value and so cannot be used in a function that
    // returns one; a failed step here is recorded and the rest still runs.
    EXPECT_TRUE(tmux.shows("Press Any Key To Continue")) << tmux.screen();
    tmux.keys("Space");
    EXPECT_TRUE(tmux.shows(look_for)) << tmux.screen();
    // Taken before Alt-X, so that the caller gets the terminal and not the exit question.
    std::string screen = tmux.screen();
    // Keys typed while the program still sets up its port are thrown away
    // when the terminal starts, as on the PC: ask again until it listens.
    bool asked = false;
    for (int i = 0; i < 20 && !asked; ++i) {
        tmux.keys("M-x");
        asked = tmux.shows("Exit TO DOS? (Y/N)", std::chrono::milliseconds(500));
    }
    EXPECT_TRUE(asked) << tmux.screen();
    tmux.keys("y");
    EXPECT_TRUE(tmux.shows("EXIT=0")) << tmux.screen();
    return screen;
}

TEST(LinuxConventions, InstalledProgramMakesTheUserSettingsOnceAndReusesThem) {
    if (!testsupport::have_tmux()) GTEST_SKIP() << "no tmux";
    testsupport::ScratchDir dir;
    const std::string prefix = dir.file("prefix");
    auto install = run_shell("cmake --install " + shell_quoted(kBuild.string()) + " --prefix " +
                             shell_quoted(prefix) + " 2>&1");
    ASSERT_EQ(install.status, 0) << install.out;
    for (const char* f : {"bin/corvana", "share/corvana/PXDeFalt.dbf", "share/corvana/PXDial.dbf",
                          "share/corvana/PXModem.txt", "share/man/man1/corvana.1"})
        EXPECT_TRUE(fs::exists(fs::path(prefix) / f)) << f;

    const std::string home = dir.file("home");
    fs::create_directory(home);
    const std::string settings = home + "/.config/corvana";
    // With both variables unset, HOME decides where the settings go, whatever the environment of
    // the test run holds.
    const std::string env = "-u PXTERM -u XDG_CONFIG_HOME HOME=" + home + " LANG=C.UTF-8";
    run_to_terminal_and_leave(env, prefix + "/bin/corvana", "--com1 loopback", dir.file("err1"));
    EXPECT_NE(slurp(dir.file("err1")).find("made " + settings + " with the shipped default"),
              std::string::npos)
        << slurp(dir.file("err1"));
    auto stored = testsupport::dbfread(settings + "/PXDeFalt.dbf");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["FNTERM"],
              testsupport::dbfread(prefix + "/share/corvana/PXDeFalt.dbf")[0]["FNTERM"]);
    EXPECT_FALSE(testsupport::dbfread(settings + "/PXDial.dbf").empty());
    EXPECT_EQ(slurp(settings + "/PXModem.txt"), slurp(prefix + "/share/corvana/PXModem.txt"));

    // A table the user changed is kept as it is.
    const std::string settings_before = slurp(settings + "/PXDeFalt.dbf");
    testsupport::spit(settings + "/PXModem.txt", "555-0100 127.0.0.1:2323\n");
    run_to_terminal_and_leave(env, prefix + "/bin/corvana", "--com1 loopback", dir.file("err2"));
    EXPECT_EQ(slurp(dir.file("err2")), "") << "nothing to say the second time";
    EXPECT_EQ(slurp(settings + "/PXDeFalt.dbf"), settings_before);
    EXPECT_EQ(slurp(settings + "/PXModem.txt"), "555-0100 127.0.0.1:2323\n");
}

TEST(LinuxConventions, RunTimeOptionsShowOnTheStatusLineAndAreNotStored) {
    if (!testsupport::have_tmux()) GTEST_SKIP() << "no tmux";
    testsupport::ScratchDir dir;
    for (const char* table : {"PXDeFalt.dbf", "PXDial.dbf"})
        fs::copy_file(kBuild / "data" / table, dir.file(table));
    const std::string before = slurp(dir.file("PXDeFalt.dbf"));
    // Without a stored modem string the search for ATZ below would find nothing even if --no-init
    // had no effect.
    ASSERT_NE(testsupport::dbfread(dir.file("PXDeFalt.dbf"))[0]["FCMODEM"], "")
        << "the shipped settings send a modem string that cat would echo";
    // The status line is awaited in place of the usual help text: 9600 from --baud, E from
    // --parity e, 7 from --data-bits 7. The final 1 is given by no option here.
    std::string screen = run_to_terminal_and_leave(
        "PXTERM=" + dir.path() + " LANG=C.UTF-8", CORVANA_BINARY,
        "--com1 exec:cat --emulation vt100 --baud 9600 --parity e --data-bits 7 --no-init",
        dir.file("err"), "9600 E71");
    EXPECT_NE(screen.find("VT-100"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("ATZ"), std::string::npos) << "no set-up string went out:\n" << screen;
    EXPECT_EQ(slurp(dir.file("PXDeFalt.dbf")), before) << "the options are not stored";
}

TEST(LinuxConventions, BadValuesEndWithOneLineAndStatusTwo) {
    for (const char* args :
         {"--baud 1234", "--baud x", "--parity q", "--port COM99", "--emulation vt220",
          "--com1 tcp:127.0.0.1:99999", "--log /nonexistent/dir/log", "--frob"}) {
        auto run = run_shell(std::string("PXTERM=/nonexistent ") + CORVANA_BINARY + " " + args +
                             " 2>&1 </dev/null");
        ASSERT_TRUE(WIFEXITED(run.status)) << args;
        EXPECT_EQ(WEXITSTATUS(run.status), 2) << args << ": " << run.out;
        EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << args << ": one line\n" << run.out;
    }
}

TEST(LinuxConventions, LogHoldsEveryByteReceivedAlsoAfterSigterm) {
    if (!testsupport::have_tmux()) GTEST_SKIP() << "no tmux";
    testsupport::ScratchDir dir;
    for (const char* table : {"PXDeFalt.dbf", "PXDial.dbf"})
        fs::copy_file(kBuild / "data" / table, dir.file(table));
    const auto sent = testsupport::random_data(1 << 20, 17);
    testsupport::write_file(dir.file("sent"), sent);
    // The far end sends once the terminal is up, so that nothing depends on
    // what the start-up does with bytes that come before it.
    const std::string far_end = "while [ ! -e " + dir.file("go") + " ]; do sleep 0.1; done; cat " +
                                dir.file("sent") + "; exec sleep 600";
    testsupport::TmuxServer tmux("corvana-log-" + std::to_string(getpid()));
    // $$ is the shell's process id; exec puts env in its place and env the program, so the number
    // written is the program's own and the signal below reaches it directly.
    tmux.start("echo $$ >" + dir.file("pid") + "; exec env PXTERM=" + dir.path() + " " +
               CORVANA_BINARY + " --no-init --log " + dir.file("log") + " --com1 " +
               shell_quoted("exec:" + far_end));
    ASSERT_TRUE(tmux.shows("Press Any Key To Continue")) << tmux.screen();
    tmux.keys("Space");
    ASSERT_TRUE(tmux.shows("Alt-Z FOR HELP")) << tmux.screen();
    testsupport::write_file(dir.file("go"), {});
    // exists comes first because file_size throws for a missing file.
    EXPECT_TRUE(testsupport::wait_until(
        [&] {
            return fs::exists(dir.file("log")) && fs::file_size(dir.file("log")) >= sent.size();
        },
        std::chrono::seconds(60)));
    const pid_t pid = std::stoi(slurp(dir.file("pid")));
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    // Signal 0 delivers nothing and only asks whether the process exists; kill fails once it has
    // ended and its parent has collected it.
    EXPECT_TRUE(testsupport::wait_until([&] { return kill(pid, 0) != 0; }));
    // Compared inside EXPECT_TRUE, which on a difference does not print a megabyte of bytes.
    EXPECT_TRUE(testsupport::read_file(dir.file("log")) == sent) << "the log is the stream";
}

TEST(LinuxConventions, HelpAndManualPage) {
    auto help = run_shell(std::string(CORVANA_BINARY) + " -h");
    ASSERT_TRUE(WIFEXITED(help.status));
    EXPECT_EQ(WEXITSTATUS(help.status), 0);
    EXPECT_NE(help.out.find("usage: corvana"), std::string::npos);
    const std::string page = std::string(CORVANA_SOURCE_DIR) + "/doc/corvana.1";
    // The order of the redirections matters: standard error goes where the output went, then the
    // page itself is dropped, so out holds warnings alone.
    auto man = run_shell("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l " + shell_quoted(page) +
                         " 2>&1 >/dev/null");
    EXPECT_EQ(man.status, 0);
    EXPECT_EQ(man.out, "") << "man reports formatting problems";
    auto text =
        run_shell("LC_ALL=C.UTF-8 MANWIDTH=80 man -l " + shell_quoted(page) + " 2>/dev/null");
    for (const char* section : {"SYNOPSIS", "OPTIONS", "KEYS", "FILES", "ENVIRONMENT", "PXTERM",
                                "COMSPEC", "EXIT STATUS", "--no-init", "--log", "telnet:HOST:PORT"})
        EXPECT_NE(text.out.find(section), std::string::npos) << section;
}

}  // namespace
