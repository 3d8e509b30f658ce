// The plumbing that every descriptor-backed line shares: a non-blocking host
// descriptor watched on the machine's event loop, a buffer each way, and
// backpressure both ways (the descriptor is read only while the buffer
// towards the UART has room, and the UART's bytes are taken only while the
// buffer towards the descriptor has room).
//
// Locking: every member runs with the device lock held, either because the
// UART called in (pc::Line calls) or because the event-loop callbacks take it
// first. A line attaches at boot and detaches at shutdown, after the loop has
// stopped (and then without the device lock: nothing else runs). Descriptor lines need the threaded
// machine: a stepped loop polls nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "pc/event_loop.h"
#include "pc/line.h"

namespace host {

class FdLine : public pc::Line {
  public:
    ~FdLine() override;

    void attach(pc::LinePort* port) final;
    void tx_ready() final;
    void rx_space() final;
    void outputs_changed(uint8_t mcr) final;
    void break_changed(bool on) final;
    void frame_changed(const pc::LineFrame& frame) final;

  protected:
    static constexpr size_t kBufferSize = 16384;
    // Reading starts again only once the UART has taken half of what is
    // buffered, so each read brings a useful amount rather than the few
    // bytes the UART took last.
    static constexpr size_t kReadBelow = kBufferSize / 2;

    bool attached() const { return port_ != nullptr; }
    pc::LinePort* port() const { return port_; }
    pc::EventLoop* loop() const { return loop_; }

    // The descriptor the line moves bytes through; the line owns it.
    void open_fd(int fd);
    void close_fd();
    bool fd_open() const { return fd_ >= 0; }
    // The descriptor may have bytes though no event said so yet.
    void mark_readable();
    int fd() const { return fd_; }

    // CTS, DSR, RI and DCD as the UART is to see them.
    void set_inputs(uint8_t msr_bits);
    uint8_t inputs() const { return inputs_; }
    // DTR and RTS as the UART drives them.
    uint8_t outputs() const { return outputs_; }

    // Bytes to write to the descriptor as they are.
    void queue_raw(const char* data, size_t n);
    // Bytes for the UART.
    void queue_data(const char* data, size_t n);
    // Moves what can move: descriptor -> UART, UART -> descriptor.
    void pump();

    // A further descriptor to watch while attached (an exit notification).
    void watch_extra(int fd, std::function<void()> on_ready);
    void unwatch_extra(int fd);
    // Runs fn on the event loop with the device lock held, unless the line
    // has been detached by then.
    void post_after(int64_t delay_ns, std::function<void()> fn);

    // Raw bytes read from the descriptor; the default passes them on.
    virtual void decode(const char* raw, size_t n) { queue_data(raw, n); }
    // Bytes the UART sent; the default writes them as they are.
    virtual void encode(const char* data, size_t n) { queue_raw(data, n); }
    virtual void on_attached() {}
    virtual void on_detaching() {}
    // The descriptor reached end of file or failed; it has been closed.
    virtual void on_eof() {}
    // Nothing more to read for now, and the UART has everything read so far.
    virtual void on_input_drained() {}
    virtual void on_outputs(uint8_t /*before*/, uint8_t /*now*/) {}
    virtual void on_break(bool /*on*/) {}
    virtual void on_frame(const pc::LineFrame& /*frame*/) {}

  private:
    void on_fd_event(short revents);
    void start_extra(int fd);
    void read_step();
    void write_step();
    void update_events();
    size_t in_pending() const { return in_.size() - in_pos_; }
    size_t out_pending() const { return out_.size() - out_pos_; }
    void discard_out();

    pc::LinePort* port_ = nullptr;
    pc::EventLoop* loop_ = nullptr;
    std::mutex* lock_ = nullptr;

    int fd_ = -1;
    bool is_socket_ = true;
    bool watched_ = false;
    bool hup_unwatched_ = false;
    // Set while a POLLOUT is being handled: pending bytes go out now.
    bool flush_ = false;
    short events_ = 0;
    bool readable_ = false;

    std::string in_;
    size_t in_pos_ = 0;
    std::string out_;
    size_t out_pos_ = 0;

    uint8_t inputs_ = 0;
    uint8_t outputs_ = 0;

    bool pumping_ = false;
    bool again_ = false;

    struct Extra {
        int fd;
        std::function<void()> on_ready;
    };
    std::vector<Extra> extras_;
    std::set<uint64_t> timers_;
    uint64_t generation_ = 0;
};

}  // namespace host
