// `loopback`: a loop-back plug on the port. What the UART sends comes back
// to it; RTS drives CTS, DTR drives DSR and DCD.
#pragma once

#include "host/line_pump.h"
#include "pc/line.h"

namespace host {

class LoopbackLine : public pc::Line, private LinePump::Host {
  public:
    LoopbackLine();

    void attach(const pc::LineContext& wire) override;
    void tx_ready() override { pump_.run(); }
    void rx_space() override { pump_.run(); }
    void outputs_changed(uint8_t mcr) override;
    void break_changed(bool on) override;
    void frame_changed(const pc::LineFrame&) override {}

  private:
    // LinePump::Host: the plug's wire is the ring towards the UART.
    size_t uart_room() override { return pump_.to_uart().room(); }
    void from_uart(const uint8_t* data, size_t n) override { pump_.to_uart().push(data, n); }

    static uint8_t inputs_for(uint8_t mcr);

    LinePump pump_;
};

}  // namespace host
