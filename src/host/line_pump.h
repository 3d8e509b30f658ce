// The UART side of every line backend: two bounded rings (towards the UART
// and towards the host) and the one loop that moves what fits between them
// and the UART.
//
// The UART says when it has a byte to send (tx_ready) or room to receive
// (rx_space); the line calls run(), which hands the UART what it has room
// for and takes from it only as much as the host side has room for, so
// backpressure reaches the host descriptor both ways and no buffer grows with
// the stream. The UART calls back into the line from inside the pump's own
// calls to it; such a call only asks for one more pass.
//
// Host I/O (the backend's host_io) runs on the event loop thread only, or on
// the one thread of a stepped machine; a pass run elsewhere (the program's
// own register accesses) moves bytes between the rings and the UART and
// leaves the descriptors to the loop.
//
// A stream moves a byte at a time: each byte the UART sends, and each one the
// program reads, is one call. A host that cares only about how full its rings
// are (set_quick) lets those bytes move straight away, one direction at a
// time, and the whole pass (host I/O, the other direction, settled) runs only
// when the host says the fill it watches has changed (Host::needs_pass).
//
// Every call is made with the device lock held.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/byte_ring.h"
#include "pc/line.h"

namespace host {

class LinePump {
  public:
    // The host side of a line, as its pump drives it.
    class Host {
      public:
        // On the loop thread: moves bytes between the host and the rings.
        virtual void host_io() {}
        // How many of the UART's bytes the host side can take now.
        virtual size_t uart_room() = 0;
        // Bytes the UART sent.
        virtual void from_uart(const uint8_t* data, size_t n) = 0;
        // A pass moved everything it could.
        virtual void settled() {}
        // Bytes moved between the UART and a ring outside a pass (see
        // set_quick): whether a pass is due now.
        virtual bool needs_pass() { return true; }

      protected:
        ~Host() = default;
    };

    LinePump(Host& host, size_t to_uart_capacity, size_t to_host_capacity);
    LinePump(const LinePump&) = delete;
    LinePump& operator=(const LinePump&) = delete;

    // Wired to a UART, or unwired (a null port) at shutdown.
    void attach(const pc::LineContext& wire);
    pc::LinePort* port() const { return wire_.port; }
    pc::EventLoop* loop() const { return wire_.loop; }
    std::mutex* lock() const { return wire_.lock; }

    ByteRing& to_uart() { return to_uart_; }
    ByteRing& to_host() { return to_host_; }
    const ByteRing& to_uart() const { return to_uart_; }
    const ByteRing& to_host() const { return to_host_; }

    // While held, bytes for the UART wait in the ring (and, once it is full,
    // on the host side), as for a program that has not opened the port yet.
    void hold_input(bool on);

    // Host I/O may happen on this thread now.
    bool on_host_thread() const;

    // Moves what fits. A call from inside a pass asks for another pass.
    void run();
    // The UART has bytes to send (tx_ready) or room to receive (rx_space).
    // Without set_quick, or from inside a pass, as run().
    void tx_ready();
    void rx_space();
    // A byte the UART offers (pc::Line::tx_offer): taken straight into the
    // ring when it passes on raw and no pass is due once it is there.
    // `pass_due` is the host's Host::needs_pass, which a host that knows its
    // own type calls directly: it runs for every byte of a stream.
    template <typename PassDue>
    bool tx_offer(uint8_t byte, PassDue pass_due) {
        if (running_ || !quick_ || to_host_.size() >= raw_limit_) return false;
        to_host_.push(&byte, 1);
        if (!pass_due()) return true;
        // The byte goes the long way, which runs the pass.
        to_host_.unpush(1);
        return false;
    }
    bool tx_offer(uint8_t byte) {
        return tx_offer(byte, [this] { return host_.needs_pass(); });
    }
    // A pass, or a one-way move, is under way.
    bool running() const { return running_; }
    // Whether bytes may move between the UART and the rings outside a pass
    // now (set_quick, no pass under way, input not held).
    bool quick_now() const { return quick_ && !running_ && !held_ && wire_.port; }
    // Lets tx_ready() and rx_space() move bytes without a pass, asking the
    // host afterwards whether one is due.
    void set_quick(bool on) { quick_ = on; }
    // The host passes the UART's bytes on as they are while the ring towards
    // it holds fewer than `limit`: they go straight into the ring, without
    // Host::uart_room() and from_uart(). 0: they go through the host.
    void set_raw_limit(size_t limit) { raw_limit_ = limit; }
    size_t raw_limit() const { return raw_limit_; }
    // Runs a pass on the loop thread soon; calls before it comes fold into it.
    void post_pass();

  private:
    // Hands the UART what it has room for and takes what the host side has
    // room for; true if anything moved.
    bool moved();
    bool deliver();
    bool take();
    bool take_raw();
    // tx_ready() and rx_space(): `move` alone, then a pass if one is due.
    void move_one_way(bool (LinePump::*move)());

    Host& host_;
    pc::LineContext wire_;
    ByteRing to_uart_;
    ByteRing to_host_;
    bool held_ = false;
    bool quick_ = false;
    size_t raw_limit_ = 0;
    bool running_ = false;
    bool again_ = false;
    uint64_t posted_ = 0;
};

}  // namespace host
