// A line between a UART and another line that passes everything on and lets
// a subclass look at the bytes each way: what the UART took from the line
// and what the line took from the UART.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "pc/line.h"

namespace host {

class WireTap : public pc::Line, private pc::LinePort {
  public:
    explicit WireTap(std::shared_ptr<pc::Line> inner) : inner_(std::move(inner)) {}

    void attach(const pc::LineContext& wire) override {
        port_ = wire.port;
        inner_->attach(wire.port ? pc::LineContext{this, wire.loop, wire.lock} : pc::LineContext{});
    }
    void tx_ready() override { inner_->tx_ready(); }
    void rx_space() override { inner_->rx_space(); }
    bool tx_offer(uint8_t byte) override {
        if (!inner_->tx_offer(byte)) return false;
        sent(&byte, 1);
        return true;
    }
    int rx_pull() override {
        const int c = inner_->rx_pull();
        if (c >= 0) {
            const uint8_t byte = uint8_t(c);
            received(&byte, 1);
        }
        return c;
    }
    void outputs_changed(uint8_t mcr) override { inner_->outputs_changed(mcr); }
    void break_changed(bool on) override { inner_->break_changed(on); }
    void frame_changed(const pc::LineFrame& frame) override { inner_->frame_changed(frame); }

  protected:
    // Bytes the UART has received, in order.
    virtual void received(const uint8_t* data, size_t n) = 0;
    // Bytes the UART has sent, in order.
    virtual void sent(const uint8_t*, size_t) {}

  private:
    size_t wire_receive(const uint8_t* data, size_t n) override {
        size_t taken = port_->wire_receive(data, n);
        received(data, taken);
        return taken;
    }
    size_t wire_take(uint8_t* out, size_t max) override {
        size_t n = port_->wire_take(out, max);
        sent(out, n);
        return n;
    }
    void wire_break() override { port_->wire_break(); }
    void wire_modem_inputs(uint8_t msr_bits) override { port_->wire_modem_inputs(msr_bits); }
    uint8_t wire_outputs() const override { return port_->wire_outputs(); }
    pc::LineFrame wire_frame() const override { return port_->wire_frame(); }
    bool wire_breaking() const override { return port_->wire_breaking(); }

    std::shared_ptr<pc::Line> inner_;
    pc::LinePort* port_ = nullptr;
};

}  // namespace host
