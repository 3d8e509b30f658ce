// corvana: command line -> machine configuration -> boot -> the program.
#include <langinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/general.h"
#include "app/program.h"
#include "host/command_line.h"
#include "host/display.h"
#include "host/key_input.h"
#include "host/line_factory.h"
#include "host/receive_log.h"
#include "host/settings_dir.h"
#include "host/terminal_program.h"
#include "pc/machine.h"
#include "pc/terminal_info.h"
#include "runtime/memory_manager.h"
#include "runtime/tone.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;

// The run's options for the program, from the command line.
app::RunOptions run_options(const host::CommandLine& cl) {
    app::RunOptions o;
    o.port = cl.port;
    o.baud = cl.baud;
    o.parity = cl.parity;
    o.word_length = cl.data_bits;
    o.stop_bits = cl.stop_bits;
    o.term_type = cl.emulation;
    if (cl.flow) {
        using Flow = host::CommandLine::Flow;
        o.flow = *cl.flow == Flow::RtsCts    ? app::RunOptions::Flow::RtsCts
                 : *cl.flow == Flow::XonXoff ? app::RunOptions::Flow::XonXoff
                                             : app::RunOptions::Flow::None;
    }
    o.no_init = cl.no_init;
    o.carrier_watch = cl.carrier_watch;
    return o;
}

// Where the settings are: the directory PXTERM names, as the program reads
// it, or else the user's own.
std::string settings_location(app::RunOptions& o) {
    if (const char* pxterm = std::getenv("PXTERM")) return pxterm;
    return o.settings_dir = host::user_settings_dir();
}

// The user's own settings directory is made from the shipped defaults on the
// first run. Returns false, after one line on stderr, when that fails.
bool seed_settings(const app::RunOptions& o) {
    const std::string& data_dir = o.settings_dir;
    if (data_dir.empty()) return true;
    const std::string shipped = host::shipped_defaults_dir();
    if (shipped.empty()) return true;
    try {
        std::vector<std::string> copied = host::seed_settings_dir(data_dir, shipped);
        if (copied.size() == host::shipped_files().size())
            std::fprintf(stderr, "corvana: made %s with the shipped default settings\n",
                         data_dir.c_str());
        else if (!copied.empty())
            std::fprintf(stderr, "corvana: copied the shipped %s into %s\n",
                         copied.size() == 1 ? copied[0].c_str() : "defaults it lacked",
                         data_dir.c_str());
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "corvana: settings: %s\n", e.what());
        return false;
    }
    return true;
}

// Everything that can fail at start-up fails here, before the screen is
// taken over, with one line on stderr and exit code 2.
bool configure(const host::CommandLine& cl, const std::string& data_dir,
               pc::MachineConfig& config) {
    config.bus = cl.bus;
    config.adapter = cl.adapter;
    config.baud_emulation = cl.baud_emulation;
    config.clock_scale = cl.clock_scale;
    config.time_from_host = true;
    host::LineOptions options;
    options.modem_listen = cl.modem_listen;
    options.data_dir = data_dir;
    options.clock_scale = cl.clock_scale;
    // The far ends learn the emulation the settings choose, once the first
    // terminal call names it.
    pc::terminal_notice().expect_type();
    std::shared_ptr<host::LogFile> log;
    if (!cl.log.empty()) {
        try {
            log = std::make_shared<host::LogFile>(cl.log);
        } catch (const std::runtime_error& e) {
            std::fprintf(stderr, "corvana: %s\n", e.what());
            return false;
        }
    }
    auto wire = [&](const std::string& spec, const char* port, size_t n,
                    std::shared_ptr<pc::Line>& line) {
        try {
            line = host::make_line(spec, options);
        } catch (const std::runtime_error& e) {
            std::fprintf(stderr, "corvana: %s%zu: %s\n", port, n, e.what());
            return false;
        }
        if (log && line) line = std::make_shared<host::ReceiveLog>(line, log);
        // Incoming calls ring on the first built-in modem only.
        if (spec == "modem") options.modem_listen.clear();
        return true;
    };
    for (size_t i = 0; i < cl.com.size(); ++i)
        if (!wire(cl.com[i], "COM", i + 1, config.com[i].line)) return false;
    config.boards.digi_adapter = cl.digi_adapter;
    auto fit_board = [&](const auto& specs, auto& ports, const char* name) {
        for (size_t i = 0; i < specs.size(); ++i) {
            if (specs[i].empty()) continue;
            ports[i].fitted = true;
            if (!wire(specs[i], name, i + 1, ports[i].line)) return false;
        }
        return true;
    };
    return fit_board(cl.ast, config.boards.ast, "AST") &&
           fit_board(cl.digi, config.boards.digi, "DIGI");
}

// The program on a booted machine, with the user's terminal as its screen
// and keyboard; the terminal is given back before any message is printed.
int run_program(const pc::MachineConfig& config, const app::RunOptions& options) {
    runtime::heap().set_budget(config.memory_budget);
    pc::Machine machine(config);
    machine.boot();
    host::Display display(machine, STDIN_FILENO, STDOUT_FILENO);
    try {
        display.start();
    } catch (const std::exception& e) {
        machine.shutdown();
        std::fprintf(stderr, "corvana: %s\n", e.what());
        return 1;
    }
    host::KeyInput keys(machine, STDIN_FILENO, std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0);
    // No keyboard, no program: the user's terminal is gone, as on a hang-up.
    keys.on_end([] { kill(getpid(), SIGHUP); });
    keys.start();
    runtime::set_tone_hook([&machine](int, uint32_t) { machine.video().ring_bell(); });
    machine.dos().set_program_runner([&](const std::string& program) {
        return host::run_in_terminal(program, machine, display, keys, STDOUT_FILENO);
    });
    app::RunResult result = app::run(options);
    machine.dos().set_program_runner({});
    runtime::set_tone_hook({});
    keys.stop();
    display.stop();
    machine.shutdown();
    if (!result.report.empty()) {
        for (const std::string& line : result.report) std::fprintf(stderr, "%s\n", line.c_str());
    } else if (!result.message.empty()) {
        std::fprintf(stderr, "corvana: %s\n", result.message.c_str());
    }
    return result.status;
}

}  // namespace

int main(int argc, char** argv) {
    auto parsed = host::parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::fprintf(stderr, "corvana: %s (try --help)\n", parsed.error.c_str());
        return kExitUsage;
    }
    const host::CommandLine& cl = *parsed.options;
    if (cl.help) {
        std::fputs(host::usage_text().c_str(), stdout);
        return 0;
    }
    if (cl.version) {
        std::printf("%s\n", api::version_text().c_str());
        return 0;
    }
    app::RunOptions options = run_options(cl);
    if (std::string bad = app::check_options(options); !bad.empty()) {
        std::fprintf(stderr, "corvana: %s\n", bad.c_str());
        return kExitUsage;
    }
    const std::string data_dir = settings_location(options);
    pc::MachineConfig config;
    if (!configure(cl, data_dir, config)) return kExitUsage;
    if (!seed_settings(options)) return kExitFailure;
    return run_program(config, options);
}
