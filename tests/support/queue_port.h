// A port whose UART is a register stub and whose transmit interrupt is a
// pump on the stepped machine's virtual clock: bytes the library queues reach
// a sink, bytes given to the port arrive in the receive queue, a dozen each
// way per millisecond (about 9600 bit/s). The library's engines run on it as
// on a real port: they queue, poll, wait and idle.
//
// The stub at 3F8h keeps the line control register and the divisor, shows
// the transmitter ready and has settable line and modem status.
#pragma once

#include <deque>
#include <functional>
#include <vector>

#include "pc/machine.h"
#include "serial/driver.h"
#include "serial/port_block.h"

namespace testsupport {

class UartStub : public pc::IoDevice {
  public:
    static constexpr uint16_t kBase = 0x3F8;
    uint8_t io_read(uint16_t port) override {
        switch (port - kBase) {
            case 0:
                return dlab() ? dll : 0;
            case 1:
                return dlab() ? dlm : 0;
            case 3:
                return lcr;
            case 5:
                return lsr;
            case 6:
                return msr;
            default:
                return 0;
        }
    }
    void io_write(uint16_t port, uint8_t value) override {
        switch (port - kBase) {
            case 0:
                if (dlab())
                    dll = value;
                else if (on_thr)
                    on_thr(value);
                break;
            case 1:
                if (dlab()) dlm = value;
                break;
            case 2:
                fcr_writes.push_back(value);
                break;
            case 3:
                lcr = value;
                break;
            default:
                break;
        }
    }
    bool dlab() const { return lcr & 0x80; }

    uint8_t lcr = 0x1A;         // 7 data bits, even parity: not what a transfer wants
    uint8_t dll = 12, dlm = 0;  // 9600 bit/s
    uint8_t lsr = 0x60;         // holding and shift registers empty
    uint8_t msr = 0xB0;         // CTS, DSR, DCD
    std::vector<uint8_t> fcr_writes;
    std::function<void(uint8_t)> on_thr;
};

class QueuePort {
  public:
    static constexpr int64_t kPumpNs = 1'000'000;
    static constexpr int kBytesPerPump = 12;

    explicit QueuePort(pc::Machine& m, uint16_t rx_size = 4000) : m_(m) {
        m_.io().claim(UartStub::kBase, UartStub::kBase + 7, &uart);
        // The holding register is written with the device lock held; the
        // sink sees the byte at the next pump, like every other.
        uart.on_thr = [this](uint8_t b) { thr_.push_back(b); };
        open(rx_size);
        schedule();
    }
    ~QueuePort() {
        m_.loop().cancel(timer_);
        m_.io().release(&uart);
        if (block_) serial::port_block_free(block_);
    }
    QueuePort(const QueuePort&) = delete;
    QueuePort& operator=(const QueuePort&) = delete;

    // A fresh port block with queues of rx_size and tx_size bytes.
    void open(uint16_t rx_size, uint16_t tx_size = 4000) {
        if (block_) serial::port_block_free(block_);
        rx_buf_.assign(rx_size, 0);
        tx_buf_.assign(tx_size, 0);
        block_ = serial::port_block_new();
        block_->io_base = UartStub::kBase;
        serial::queue_init(block_->rx_queue, rx_buf_.data(), rx_size);
        serial::queue_init(block_->tx_queue, tx_buf_.data(), tx_size);
        block_->rx_high_mark = serial::queue_high_mark(rx_size);
        block_->rx_low_mark = serial::queue_low_mark(rx_size);
    }
    serial::PortControlBlock& port() { return *block_; }

    void give(const std::vector<uint8_t>& bytes) {
        to_port.insert(to_port.end(), bytes.begin(), bytes.end());
    }
    void give(uint8_t b) { to_port.push_back(b); }

    UartStub uart;
    std::deque<uint8_t> to_port;
    std::function<void(uint8_t)> sink;

  private:
    void schedule() {
        timer_ = m_.loop().schedule_after(kPumpNs, [this] {
            pump();
            schedule();
        });
    }
    void send(uint8_t b) {
        if (sink) sink(b);
    }
    void pump() {
        serial::PortControlBlock& p = port();
        while (!thr_.empty()) {
            uint8_t b = thr_.front();
            thr_.pop_front();
            send(b);
        }
        for (int i = 0; i < kBytesPerPump; ++i) {
            int16_t c = serial::queue_get(p.tx_queue);
            if (c < 0) {
                p.clear_flags(serial::PF_TX_ACTIVE);
                break;
            }
            send(uint8_t(c));
        }
        for (int i = 0; i < kBytesPerPump && !to_port.empty(); ++i) {
            if (serial::queue_put(p.rx_queue, to_port.front()) != 0) break;
            to_port.pop_front();
        }
        m_.cpu().note_event();
    }

    pc::Machine& m_;
    serial::PortControlBlock* block_ = nullptr;
    std::vector<uint8_t> rx_buf_, tx_buf_;
    std::deque<uint8_t> thr_;
    uint64_t timer_ = 0;
};

}  // namespace testsupport
