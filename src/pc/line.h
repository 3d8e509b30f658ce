// The wire of a UART: what connects the UART model (the bus side) to a line
// backend (the host side: a pty, a serial device, a socket, the built-in
// modem, a scripted peer in a test).
//
// Bytes flow with backpressure both ways: the UART takes a received byte only
// when it has room for it and says when it has room again; the line takes a
// transmitted byte only when it can pass it on and says when it can again.
// Nothing is dropped on the way, except by overrun when baud emulation paces
// the line as a real one would.
//
// Every call in both directions is made with the device lock held
// (IoBus::device_mutex()). A line therefore never takes the device lock in
// its callbacks; it takes it around its own calls into the UART, from the
// event loop thread. The one exception is attach(nullptr) at shutdown, made
// after the event loop has stopped, when nothing else runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace pc {

class EventLoop;

// Modem-status inputs, as the UART's MSR shows them.
constexpr uint8_t MSR_CTS = 0x10;
constexpr uint8_t MSR_DSR = 0x20;
constexpr uint8_t MSR_RI = 0x40;
constexpr uint8_t MSR_DCD = 0x80;

// Modem-control outputs, as the UART's MCR holds them.
constexpr uint8_t MCR_DTR = 0x01;
constexpr uint8_t MCR_RTS = 0x02;

struct LineFrame {
    uint32_t speed = 2400;  // bits per second, from the divisor: 115200 / divisor
    uint16_t divisor = 48;
    uint8_t data_bits = 8;  // 5-8
    char parity = 'N';      // N, O, E, M (mark), S (space)
    uint8_t stop_bits = 1;  // 1 or 2 (1.5 with 5 data bits)

    // Bits on the wire per character, start bit included.
    unsigned bits_per_char() const { return 1 + data_bits + (parity == 'N' ? 0 : 1) + stop_bits; }
    friend bool operator==(const LineFrame&, const LineFrame&) = default;
};

// The UART as its line sees it.
class LinePort {
  public:
    virtual ~LinePort() = default;
    // Bytes from the wire. Returns how many the UART took; it takes none
    // while it has no room, and calls Line::rx_space() when it has again.
    virtual size_t wire_receive(const uint8_t* data, size_t n) = 0;
    // A break condition on the wire (one break per call).
    virtual void wire_break() = 0;
    // CTS, DSR, RI and DCD as MSR_* bits; the UART computes the deltas.
    virtual void wire_modem_inputs(uint8_t msr_bits) = 0;
    // Bytes the UART has sent, taken by the line. Returns how many were
    // copied into `out`; a line that got `max` asks again, as it is not told
    // of the rest from inside this call. Neither is it told of room from
    // inside wire_receive().
    virtual size_t wire_take(uint8_t* out, size_t max) = 0;
    // The outputs and frame the UART has now.
    virtual uint8_t wire_outputs() const = 0;
    virtual LineFrame wire_frame() const = 0;
    virtual bool wire_breaking() const = 0;
};

// What a line is wired to: the UART, the event loop its host I/O runs on and
// the device lock it takes around its own calls into the UART. All null when
// the machine shuts down.
struct LineContext {
    LinePort* port = nullptr;
    EventLoop* loop = nullptr;
    std::mutex* lock = nullptr;
};

// A line backend as its UART sees it.
class Line {
  public:
    virtual ~Line() = default;
    // Wired to a UART at boot; unwired (a null port) when the machine shuts
    // down.
    virtual void attach(const LineContext& wire) = 0;
    // The UART has bytes for the wire: take them with wire_take().
    virtual void tx_ready() = 0;
    // The byte the UART has for the wire, offered first to a line that can
    // take it there and then with nothing else to do. True: taken (the UART
    // has let go of it). False: the UART calls tx_ready() instead. A line
    // makes no call into the port from inside it: the UART works out only
    // what the byte itself changed.
    virtual bool tx_offer(uint8_t /*byte*/) { return false; }
    // The UART has room for received bytes again.
    virtual void rx_space() = 0;
    // The next received byte, asked for first when the UART has room, from
    // a line that can hand it over there and then with nothing else to do;
    // -1 when it cannot, and the UART calls rx_space() instead.
    virtual int rx_pull() { return -1; }
    // DTR and RTS (MCR_* bits) changed.
    virtual void outputs_changed(uint8_t mcr) = 0;
    virtual void break_changed(bool on) = 0;
    virtual void frame_changed(const LineFrame& frame) = 0;
};

}  // namespace pc
