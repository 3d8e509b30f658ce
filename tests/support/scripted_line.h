// A pc::Line for device-level tests: the test scripts what arrives on the
// wire (at once, or at set virtual times), sets the modem inputs, and reads
// back what the UART sent and the outputs, break and frame it drives.
//
// Calls from the test take the device lock; the UART's calls arrive with it
// held. Scripted times use the machine's event loop, so in stepped mode they
// arrive when the test (or idle()) advances time past them.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "pc/line.h"
#include "pc/machine.h"

namespace testsupport {

class ScriptedLine : public pc::Line {
  public:
    // Bytes to arrive as soon as the UART has room for them.
    void send(const std::string& bytes);
    // Bytes to arrive at virtual time `at_ns` (absolute, on the machine's loop).
    void send_at(int64_t at_ns, const std::string& bytes);
    void send_break();
    // CTS, DSR, RI, DCD as pc::MSR_* bits.
    void set_inputs(uint8_t msr_bits);
    // A peer that stops reading leaves the UART's bytes on it. One that
    // starts again takes them at once, or (quietly) when the UART next tells
    // or offers.
    void set_reading(bool on);
    void resume_reading_quietly();
    // Takes the bytes the UART offers and hands over received ones when
    // asked (tx_offer, rx_pull), as a descriptor line does, instead of
    // waiting to be told.
    void set_direct(bool on) { direct_ = on; }

    std::string sent() const;
    std::string take_sent();
    size_t pending_input() const;
    uint8_t outputs() const;
    bool breaking() const;
    pc::LineFrame frame() const;
    int break_changes() const;
    int frame_changes() const;
    bool attached() const;

    // pc::Line
    void attach(const pc::LineContext& wire) override;
    void tx_ready() override;
    bool tx_offer(uint8_t byte) override;
    void rx_space() override;
    int rx_pull() override;
    void outputs_changed(uint8_t mcr) override;
    void break_changed(bool on) override;
    void frame_changed(const pc::LineFrame& frame) override;

  private:
    std::mutex& lock() const { return pc::machine().io().device_mutex(); }
    void deliver();
    void drain_tx();

    pc::LinePort* port_ = nullptr;
    std::deque<uint8_t> input_;
    std::string sent_;
    bool reading_ = true;
    bool direct_ = false;
    uint8_t outputs_ = 0;
    bool breaking_ = false;
    pc::LineFrame frame_;
    int break_changes_ = 0;
    int frame_changes_ = 0;
};

}  // namespace testsupport
