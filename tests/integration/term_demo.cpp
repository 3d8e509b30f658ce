// term_demo: boots the virtual PC with COM1 on a given line, shows its screen
// on this terminal and runs one emulator on COM1 until Alt-X. The tmux tests
// drive it; it is also a quick way to try an emulator by hand:
//
//   term_demo --com1 exec:/bin/sh --emulator vt100
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/registry.h"
#include "host/command_line.h"
#include "host/display.h"
#include "host/key_input.h"
#include "host/line_factory.h"
#include "pc/machine.h"
#include "pc/terminal_info.h"
#include "term/screen.h"

namespace {

using runtime::Value;

// Maps the name given to --emulator to the registered function that run() calls through api::call.
const std::map<std::string, const char*> kEmulators = {
    {"tty", "PXTTYTERM"}, {"ansi", "PXANSITERM"}, {"vt100", "PXVT100TER"}, {"vt52", "PXVT52TERM"}};

void usage(FILE* out) {
    std::fprintf(out,
                 "usage: term_demo --com1 SPEC [--emulator tty|ansi|vt100|vt52] [machine options]\n"
                 "Runs one terminal emulator on COM1 until Alt-X; the last row is a status\n"
                 "line the emulator leaves alone. The machine options are corvana's:\n%s",
                 host::usage_text().c_str());
}

// Builds the machine from the parsed options, opens COM1 and hands control to the emulator; the
// result becomes the exit code, 0 or 1 if the port did not open. The lines are made before the
// machine because its configuration carries them, and both paths go through the same shutdown.
int run(const host::CommandLine& cl, const char* emulator, const std::string& name) {
    pc::MachineConfig config;
    config.bus = cl.bus;
    config.adapter = cl.adapter;
    config.baud_emulation = cl.baud_emulation;
    config.clock_scale = cl.clock_scale;
    pc::terminal_notice().expect_type();
    host::LineOptions options;
    options.clock_scale = cl.clock_scale;
    for (size_t i = 0; i < cl.com.size(); ++i)
        config.com[i].line = host::make_line(cl.com[i], options);
    pc::Machine machine(config);
    machine.boot();

    host::Display display(machine, STDIN_FILENO, STDOUT_FILENO);
    display.start();
    // The locale must be set before nl_langinfo is asked, or it would report the character set of
    // the "C" locale and not the user's.
    std::setlocale(LC_ALL, "");
    host::KeyInput keys(machine, STDIN_FILENO, std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0);
    keys.start();

    Value opened = api::call(
        "PXOPENCOM", {Value::integer(0), Value::long_(4000), Value::long_(4000), Value::long_(0)});
    int rc = 0;
    if (opened == Value::integer(0)) {
        api::call("PXSETUART", {Value::integer(0), Value::long_(38400), Value::integer(0),
                                Value::integer(8), Value::integer(1)});
        // The bottom row is kept for the status text: with a last row of 24, the emulator is given
        // 23 as its own last row.
        const int16_t status_row = term::scr_last_row();
        std::string status = " term_demo: " + name + " on COM1 - Alt-X ends";
        // Pads the text with blanks to the full width, so that the attribute covers the whole row;
        // a longer text would be cut.
        status.resize(term::kColumns, ' ');
        term::scr_put_string(status_row, 0, status.c_str(), 0x70);
        api::call("PXSETTERM", {Value::integer(3), Value::integer(int16_t(status_row - 1))});
        // Does not return until the user ends the emulator, so the port is closed only afterwards.
        api::call(emulator, {Value::integer(0)});
        api::call("PXCLOSECOM", {Value::integer(0), Value::long_(0)});
    } else {
        rc = 1;
    }
    keys.stop();
    display.stop();
    machine.shutdown();
    // Printed only after the display has stopped, so the message does not land in the middle of
    // the drawn screen.
    if (rc != 0) std::fprintf(stderr, "term_demo: COM1 did not open (%d)\n", opened.as_integer());
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    std::string name = "ansi";
    std::vector<std::string> machine_args;
    for (int i = 1; i < argc; ++i) {
        // Takes --emulator and its value out of the arguments and leaves the rest to the shared
        // parser. If it is repeated, the last one wins; without a value it is passed on like any
        // other argument.
        if (std::string(argv[i]) == "--emulator" && i + 1 < argc) {
            name = argv[++i];
        } else {
            machine_args.push_back(argv[i]);
        }
    }
    auto emulator = kEmulators.find(name);
    auto parsed = host::parse_command_line(machine_args);
    // Both results are checked here, before either is dereferenced below. An unknown emulator gets
    // the usage text without an error line of its own.
    if (!parsed.options || emulator == kEmulators.end()) {
        if (!parsed.options) std::fprintf(stderr, "term_demo: %s\n", parsed.error.c_str());
        usage(stderr);
        return 2;
    }
    if (parsed.options->help) {
        usage(stdout);
        return 0;
    }
    try {
        return run(*parsed.options, emulator->second, name);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "term_demo: %s\n", e.what());
        return 1;
    }
}
