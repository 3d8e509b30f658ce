// A machine with a real program at the far end of COM1, for the transfer
// tests against other implementations: our folder (the working directory)
// and theirs under a scratch root, the port open at 115200 bit/s 8N1, and
// the far end's end or death watched from the side.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "api/registry.h"
#include "host/exec_line.h"
#include "pc/machine.h"
#include "serial/driver.h"
#include "support/command.h"
#include "support/machine_fixture.h"
#include "support/transfer_port.h"
#include "xfer/line_ops.h"
#include "xfer/settings.h"

namespace testsupport {

class FarEndTest : public MachineTest {
  protected:
    using Value = runtime::Value;

    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() /
                ("far-end-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(ours());
        std::filesystem::create_directories(theirs());
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(ours());
        xfer::reset_transfer_defaults();
    }
    void TearDown() override {
        stop();
        MachineTest::TearDown();
        xfer::reset_transfer_defaults();
        std::filesystem::current_path(old_cwd_);
        std::filesystem::remove_all(root_);
    }
    std::filesystem::path ours() const { return root_ / "ours"; }
    std::filesystem::path theirs() const { return root_ / "theirs"; }

    // Our folder empty again, and the working directory.
    void empty_ours() const {
        std::filesystem::remove_all(ours());
        std::filesystem::create_directories(ours());
        std::filesystem::current_path(ours());
    }
    // The names of (name, contents) pairs for a command line, each after a
    // space and quoted for the shell.
    template <typename Files>
    static std::string shell_names(const Files& files) {
        std::string list;
        for (const auto& [name, data] : files) {
            list += ' ';
            list += shell_quoted(name);
        }
        return list;
    }

    // Closes the port and ends the machine, if there is one.
    void stop() {
        if (!machine_) return;
        api::call("PXCLOSECOM", {Value::integer(0), Value::integer(0)});
        machine_->shutdown();
        machine_.reset();
    }

    // `command` run by the shell in their folder, its errors dropped.
    std::shared_ptr<pc::Line> their_command(const std::string& command) const {
        return std::make_shared<host::ExecLine>("cd " + shell_quoted(theirs().string()) + " && " +
                                                command + " 2>/dev/null");
    }

    // Boots a fresh machine with `line` on COM1 and opens the port at
    // 115200 bit/s, 8N1.
    void open_line(std::shared_ptr<pc::Line> line, pc::MachineConfig config = {}) {
        stop();
        config.com[0].line = std::move(line);
        boot(config);
        ASSERT_EQ(open_com1(), 0);
    }
    // open_line() with no display and carrier watch on.
    void open_quiet_line(std::shared_ptr<pc::Line> line) {
        open_line(std::move(line));
        api::call("PXSETTRANS", {Value::integer(3), Value::integer(0)});
        api::call("PXSETTRANS", {Value::integer(1), Value::logical(true)});
    }
    // open_quiet_line() with `command` in their folder, started on our go
    // once the port is open: what it sends before that meets a UART that
    // nobody has set up yet, and lrzsz's receivers wait many seconds before
    // they repeat a lost first request.
    void start(const std::string& command) {
        open_quiet_line(their_command("head -c 1 >/dev/null && exec " + command));
        serial::com_put_char(*api::port_table().lookup(0), 'g');
    }

    // The far end has ended when the line's carrier drops.
    bool peer_done() {
        serial::PortControlBlock* p = api::port_table().lookup(0);
        return wait_until([&] { return xfer::com_carrier(*p) == 0; }, std::chrono::seconds(30));
    }

    // `command` that leaves its process id for run_killing_peer().
    std::string recording_pid(const std::string& command) const {
        std::filesystem::remove(pid_file());
        return "sh -c 'echo $$ > " + pid_file().string() + "; exec " + command + "'";
    }

    struct KilledRun {
        int16_t result;
        std::chrono::milliseconds after_kill;  // from the kill to the transfer's end
    };
    // Runs `transfer` while the far end started with recording_pid() is
    // killed once `growing` holds `at_least` bytes.
    KilledRun run_killing_peer(const std::filesystem::path& growing, uintmax_t at_least,
                               const std::function<int16_t()>& transfer) {
        std::chrono::steady_clock::time_point killed;
        std::thread killer([&] {
            std::error_code ec;
            wait_until([&] { return std::filesystem::file_size(growing, ec) >= at_least && !ec; },
                       std::chrono::seconds(20));
            pid_t pid = 0;
            std::ifstream(pid_file()) >> pid;
            killed = std::chrono::steady_clock::now();
            if (pid > 0) kill(pid, SIGKILL);
        });
        const int16_t result = transfer();
        const auto ended = std::chrono::steady_clock::now();
        killer.join();
        return {result, std::chrono::duration_cast<std::chrono::milliseconds>(ended - killed)};
    }

    std::filesystem::path root_, old_cwd_;

  private:
    std::filesystem::path pid_file() const { return root_ / "peer.pid"; }
};

}  // namespace testsupport
