// The plumbing that every descriptor-backed line shares: a non-blocking host
// descriptor watched on the machine's event loop, and a LinePump between it
// and the UART (the descriptor is read only while the ring towards the UART
// has room, and the UART's bytes are taken only while the ring towards the
// descriptor has room).
//
// Locking: every member runs with the device lock held, either because the
// UART called in (pc::Line calls) or because the event-loop callbacks take it
// first. A line attaches at boot and detaches at shutdown, after the loop has
// stopped (and then without the device lock: nothing else runs). Descriptor
// lines need the threaded machine: a stepped loop polls nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include "host/line_pump.h"
#include "pc/event_loop.h"
#include "pc/line.h"

namespace host {

class FdLine : public pc::Line, private LinePump::Host {
  public:
    FdLine();
    ~FdLine() override;

    void attach(const pc::LineContext& wire) final;
    void tx_ready() final;
    bool tx_offer(uint8_t byte) final;
    int rx_pull() final;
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

    bool attached() const { return pump_.port() != nullptr; }
    pc::LinePort* port() const { return pump_.port(); }
    pc::EventLoop* loop() const { return pump_.loop(); }
    // The device lock while attached, for threads that hold no lock of the
    // line's (a change of terminal); null before and after.
    std::mutex* device_lock() const { return shared_lock_; }

    // The descriptor the line moves bytes through; the line owns it.
    void open_fd(int fd);
    void close_fd();
    bool fd_open() const { return fd_ >= 0; }
    // Bytes from the descriptor wait for the UART.
    bool input_pending() const { return !pump_.to_uart().empty(); }
    // The descriptor may have bytes though no event said so yet.
    void mark_readable();
    int fd() const { return fd_; }

    // What the far end sends waits on the host side while DTR is low: a
    // program at the far end may write before the port has been opened.
    void hold_input_until_dtr();
    // While no descriptor is open, what the UART sends stays with the UART
    // (a peer is yet to come) instead of going nowhere.
    void keep_output_until_open() { keep_output_ = true; }

    // CTS, DSR, RI and DCD as the UART is to see them. An input that goes
    // off reaches the UART after the bytes that came before it.
    void set_inputs(uint8_t msr_bits);
    uint8_t inputs() const { return inputs_; }
    // DTR and RTS as the UART drives them.
    uint8_t outputs() const { return outputs_; }

    // Bytes to write to the descriptor as they are. Protocol bytes the line
    // makes itself may use the ring's reserve beyond what the UART fills;
    // past that (a peer that floods negotiation and reads nothing) they go.
    void queue_raw(const char* data, size_t n);
    // Bytes for the UART; at most what a read brought.
    void queue_data(const char* data, size_t n);
    // Moves what can move: descriptor -> UART, UART -> descriptor.
    void pump() { pump_.run(); }

    // A further descriptor to watch while attached (an exit notification).
    void watch_extra(int fd, std::function<void()> on_ready);
    void unwatch_extra(int fd);
    // Runs fn on the event loop with the device lock held, unless the line
    // has been detached by then.
    void post_after(int64_t delay_ns, std::function<void()> fn);
    // on_input_drained() is wanted (once) even if the UART drains the line
    // from the program's thread.
    void want_drained_notice() { drain_notice_ = true; }

    // Raw bytes read from the descriptor; the default passes them on.
    virtual void decode(const char* raw, size_t n) { queue_data(raw, n); }
    // Bytes the UART sent; the default writes them as they are.
    virtual void encode(const char* data, size_t n) { queue_raw(data, n); }
    // The most bytes encode() makes of one. A line whose encode() makes
    // more than one of some byte says so; 1 means it passes bytes on as they
    // are, which lets them go straight into the ring.
    virtual size_t encode_growth() const { return 1; }
    virtual void on_attached() {}
    virtual void on_detaching() {}
    // The descriptor reached end of file or failed; it has been closed.
    virtual void on_eof() {}
    // Nothing more to read for now, and the UART has everything read so far
    // (on the loop thread, at the end of each pass that finds it so).
    virtual void on_input_drained() {}
    virtual void on_outputs(uint8_t /*before*/, uint8_t /*now*/) {}
    virtual void on_break(bool /*on*/) {}
    virtual void on_frame(const pc::LineFrame& /*frame*/) {}

  private:
    // LinePump::Host
    void host_io() override;
    size_t uart_room() override;
    void from_uart(const uint8_t* data, size_t n) override;
    void settled() override;
    bool needs_pass() final;
    // tx_offer() and rx_pull() beyond what allow_stream() allowed.
    [[gnu::noinline]] bool tx_offer_looking(uint8_t byte);
    [[gnu::noinline]] int rx_pull_looking();
    // needs_pass() for a byte the UART offers outside a pass.
    bool stream_pass_due();
    // No pass is due now: how many bytes a stream may move each way outside
    // a pass before that can change, going by the ring fills alone.
    void allow_stream();
    // Everything that changes what needs_pass() looks at, other than those
    // bytes, forgets the allowance.
    void forget_stream() { stream_out_left_ = stream_in_left_ = 0; }
    void tell_inputs();
    // Whether the UART's bytes can go straight into the ring (see
    // encode_growth): while a descriptor is open.
    void update_raw();

    void on_fd_event(short revents);
    void start_extra(int fd);
    void read_step();
    // False when the far end has gone.
    bool write_step();
    // The poll events the rings call for now.
    short wanted_events() const;
    void update_events();
    void update_hold();

    LinePump pump_;
    std::atomic<std::mutex*> shared_lock_{nullptr};

    int fd_ = -1;
    bool is_socket_ = true;
    bool watched_ = false;
    bool hup_unwatched_ = false;
    // Set while a POLLOUT is being handled: pending bytes go out now.
    bool flush_ = false;
    // Writes wait to make batches: the loop polls the descriptor.
    bool batched_writes_ = false;
    short events_ = 0;
    bool readable_ = false;
    // As the last pass left it: nothing more to read, and the UART has it all.
    bool drained_ = false;
    bool hold_until_dtr_ = false;
    bool keep_output_ = false;
    bool drain_notice_ = false;
    // What allow_stream() allowed, less what has moved since.
    size_t stream_out_left_ = 0;
    size_t stream_in_left_ = 0;

    uint8_t inputs_ = 0;
    // What the UART has been told; it lags inputs_ while a loss waits for
    // the bytes ahead of it.
    uint8_t told_inputs_ = 0;
    uint8_t outputs_ = 0;

    struct Extra {
        int fd;
        std::function<void()> on_ready;
    };
    std::vector<Extra> extras_;

    // A descriptor closed off the loop thread, which the loop writes out
    // and closes; a machine that shuts down first does it when the line
    // detaches.
    struct Closing {
        int fd;
        bool socket;
        std::vector<uint8_t> rest;
        std::atomic<bool> done{false};
    };
    static void finish_closing(pc::EventLoop* loop, Closing& c);
    std::vector<std::shared_ptr<Closing>> closing_;
    std::set<uint64_t> timers_;
    uint64_t generation_ = 0;
};

}  // namespace host
