// Drives the transfer receivers with arbitrary line bytes and checks what
// they leave behind. Shared by the fuzz target and the corpus replay.
//
// Input: one byte choosing the receiver among those the harness was made
// with, then chunks of (16-bit length, low
// byte first, then the bytes);
// a chunk goes on the line each time the receiver sends something (its
// requests, ACKs and NAKs), so an input can hold a whole dialogue. The run
// takes place in a work directory with a symbolic link to a file outside
// it; afterwards nothing outside may have changed, the work directory may
// hold only plain files, and every allocation must have been given back.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>

#include "codes/result_codes.h"
#include "runtime/memory_manager.h"
#include "support/queue_port.h"
#include "xfer/batch.h"
#include "xfer/record.h"
#include "xfer/settings.h"
#include "xfer/xmodem_receive.h"
#include "xfer/zmodem_receive.h"

namespace testsupport {

struct ReceiverEngine {
    uint16_t protocol;
    int16_t (*fn)(xfer::TransferRecord&);
};

// The XMODEM family's receivers, single-file and batch.
inline constexpr ReceiverEngine kXmodemReceivers[] = {
    {xfer::PROTO_XMODEM, xfer::xmodem_receive},
    {xfer::PROTO_XMODEM_1K, xfer::xmodem_receive},
    {xfer::PROTO_YMODEM, xfer::xmodem_receive},
    {xfer::PROTO_XMODEM_1K_G, xfer::xmodem_g_receive},
    {xfer::PROTO_YMODEM_BATCH, xfer::ymodem_batch_receive},
    {xfer::PROTO_YMODEM_G, xfer::ymodem_g_batch_receive},
};
inline constexpr ReceiverEngine kZmodemReceiver[] = {{xfer::PROTO_ZMODEM, xfer::zmodem_receive}};

class ReceiverFuzz {
  public:
    explicit ReceiverFuzz(std::span<const ReceiverEngine> engines = kXmodemReceivers)
        : engines_(engines) {
        root_ = std::filesystem::temp_directory_path() / ("xfer-fuzz-" + std::to_string(getpid()));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(work());
        std::ofstream(root_ / "outside") << kOutside;
        std::filesystem::create_symlink("../outside", work() / "link");
        std::filesystem::current_path(work());
    }
    ~ReceiverFuzz() {
        std::filesystem::current_path(root_.parent_path());
        std::filesystem::remove_all(root_);
    }

    // Runs one input on the booted machine; "" or what went wrong.
    std::string run(pc::Machine& m, const uint8_t* data, size_t size) {
        if (size == 0) return "";
        const ReceiverEngine& e = engines_[data[0] % engines_.size()];
        input_ = data + 1;
        left_ = size - 1;

        xfer::reset_transfer_defaults();
        xfer::transfer_defaults().display = nullptr;
        xfer::transfer_defaults().retries = 3;
        const uint32_t heap_before = runtime::heap().in_use();
        std::string fault;
        {
            QueuePort line(m);
            line.sink = [&](uint8_t) { release(line); };
            int16_t status = 0;
            xfer::TransferRecord* r =
                xfer::xfer_open(line.port(), e.protocol, xfer::DIR_RECEIVE, "received", &status);
            if (!r) return "set-up failed: " + std::to_string(status);
            xfer::apply_transfer_defaults(*r);
            int16_t result = e.fn(*r);
            xfer::xfer_close(r);
            if (result > 0) fault = "an engine returned " + std::to_string(result);
            // Let what the receiver still sends drain before the port goes.
            line.sink = nullptr;
            m.advance_ns(50'000'000);
        }
        if (runtime::heap().in_use() != heap_before) fault += " memory was not given back;";
        fault += check_files();
        clean();
        return fault;
    }

  private:
    static constexpr const char* kOutside = "outside the work directory";

    std::filesystem::path work() const { return root_ / "work"; }

    void release(QueuePort& line) {
        if (left_ < 2) return;
        size_t n = std::min<size_t>(size_t(input_[0] | input_[1] << 8), left_ - 2);
        for (size_t i = 0; i < n; ++i) line.give(input_[2 + i]);
        input_ += n + 2;
        left_ -= n + 2;
    }

    std::string check_files() {
        std::string fault;
        for (const auto& entry : std::filesystem::directory_iterator(root_)) {
            std::string name = entry.path().filename();
            if (name != "work" && name != "outside") fault += " created outside: " + name + ";";
        }
        std::ifstream f(root_ / "outside");
        std::string outside((std::istreambuf_iterator<char>(f)), {});
        if (outside != kOutside) fault += " the file outside changed;";
        if (!std::filesystem::is_symlink(work() / "link")) fault += " the link was replaced;";
        for (const auto& entry : std::filesystem::directory_iterator(work())) {
            if (entry.path().filename() == "link") continue;
            if (!entry.is_regular_file() || entry.is_symlink())
                fault += " not a plain file: " + entry.path().filename().string() + ";";
        }
        return fault;
    }

    void clean() {
        for (const auto& entry : std::filesystem::directory_iterator(work()))
            if (entry.path().filename() != "link") std::filesystem::remove_all(entry.path());
    }

    std::span<const ReceiverEngine> engines_;
    std::filesystem::path root_;
    const uint8_t* input_ = nullptr;
    size_t left_ = 0;
};

}  // namespace testsupport
