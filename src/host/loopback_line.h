// `loopback`: a loop-back plug on the port. What the UART sends comes back
// to it; RTS drives CTS, DTR drives DSR and DCD.
#pragma once

#include <deque>

#include "pc/line.h"

namespace host {

class LoopbackLine : public pc::Line {
  public:
    void attach(pc::LinePort* port) override;
    void tx_ready() override { pump(); }
    void rx_space() override { pump(); }
    void outputs_changed(uint8_t mcr) override;
    void break_changed(bool on) override;
    void frame_changed(const pc::LineFrame&) override {}

  private:
    void pump();
    static uint8_t inputs_for(uint8_t mcr);

    pc::LinePort* port_ = nullptr;
    std::deque<uint8_t> wire_;
    bool pumping_ = false;
    bool again_ = false;
};

}  // namespace host
