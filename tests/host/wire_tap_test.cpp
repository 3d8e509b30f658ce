#include "host/wire_tap.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

namespace {

// A line that takes the UART's bytes when offered and hands over its own
// when asked, or, when it refuses, is told and moves them through the port.
class InnerLine : public pc::Line {
  public:
    void attach(const pc::LineContext& wire) override { port = wire.port; }
    void tx_ready() override {
        uint8_t buf[8];
        size_t n;
        while ((n = port->wire_take(buf, sizeof buf)) > 0) wire.append(buf, buf + n);
    }
    bool tx_offer(uint8_t byte) override {
        if (!direct) return false;
        wire += char(byte);
        return true;
    }
    void rx_space() override {
        while (!incoming.empty()) {
            const uint8_t byte = incoming.front();
            if (port->wire_receive(&byte, 1) == 0) break;
            incoming.pop_front();
        }
    }
    int rx_pull() override {
        if (!direct || incoming.empty()) return -1;
        const uint8_t byte = incoming.front();
        incoming.pop_front();
        return byte;
    }
    void outputs_changed(uint8_t) override {}
    void break_changed(bool) override {}
    void frame_changed(const pc::LineFrame&) override {}

    pc::LinePort* port = nullptr;
    bool direct = false;
    std::string wire;
    std::deque<uint8_t> incoming;
};

// The UART side: one byte to send at a time, room for everything.
class OneByteUart : public pc::LinePort {
  public:
    size_t wire_receive(const uint8_t* data, size_t n) override {
        got.append(data, data + n);
        return n;
    }
    void wire_break() override {}
    void wire_modem_inputs(uint8_t) override {}
    size_t wire_take(uint8_t* out, size_t max) override {
        if (pending.empty() || max == 0) return 0;
        out[0] = uint8_t(pending[0]);
        pending.erase(0, 1);
        return 1;
    }
    uint8_t wire_outputs() const override { return 0; }
    pc::LineFrame wire_frame() const override { return {}; }
    bool wire_breaking() const override { return false; }

    std::string pending;
    std::string got;
};

class Tap : public host::WireTap {
  public:
    using WireTap::WireTap;
    std::string in, out;

  private:
    void received(const uint8_t* data, size_t n) override {
        in.append(reinterpret_cast<const char*>(data), n);
    }
    void sent(const uint8_t* data, size_t n) override {
        out.append(reinterpret_cast<const char*>(data), n);
    }
};

// The tap sees every byte each way, whether the line takes and gives them
// at once or is told and moves them through the tap's port.
TEST(WireTapTest, SeesEveryByteWhetherOfferedAndPulledOrToldAndMoved) {
    for (bool direct : {false, true}) {
        auto inner = std::make_shared<InnerLine>();
        inner->direct = direct;
        inner->incoming = {'x', 'y'};
        Tap tap(inner);
        OneByteUart uart;
        tap.attach({&uart, nullptr, nullptr});
        std::string received;
        for (int c; (c = tap.rx_pull()) >= 0;) received += char(c);
        tap.rx_space();
        received += uart.got;
        for (char c : std::string("ab")) {
            if (tap.tx_offer(uint8_t(c))) continue;
            uart.pending += c;
            tap.tx_ready();
        }
        EXPECT_EQ(received, "xy") << direct;
        EXPECT_EQ(inner->wire, "ab") << direct;
        EXPECT_EQ(tap.in, "xy") << direct;
        EXPECT_EQ(tap.out, "ab") << direct;
    }
}

}  // namespace
