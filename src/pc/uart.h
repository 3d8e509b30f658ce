// The 8250-family UART: INS8250, NS16450 and NS16550A.
//
// Three faces: the bus (eight registers at the base address), the wire
// (pc::LinePort, towards a line backend) and the interrupt and OUT pins
// (towards whatever card carries the chip). After every register access and
// every wire event the model recomputes its pins in one place, and tells the
// card and the line only what changed: register accesses are the hot path of
// every byte, so the frame and character time are worked out when LCR or the
// divisor latch is written, not when they are used. The three accesses of a
// stream (the IIR read of each pass of interrupt service, a THR write the
// line takes at once, an RBR read from a full receiver) skip that round
// when nothing is left to tell the line: they change only the causes they
// touch, and the identification follows those alone.
//
// Differences between the parts, as their data sheets give them:
// - INS8250: no scratch register (offset 7 reads FFh, writes are lost).
// - NS16450: scratch register; otherwise as the 8250.
// - NS16550A: 16-byte receive and transmit FIFOs behind the FIFO control
//   register, receive trigger levels 1/4/8/14, the character time-out
//   (identification 0Ch), identification bits 6-7 set while the FIFOs are
//   on, and the receive-FIFO error bit 7 of the line status register.
//
// Transmit and receive paths: a byte written to THR moves to the shift
// register (TSR) as soon as it is free. Without baud emulation a byte in the
// TSR is ready for the wire at once and leaves when the line takes it, so the
// UART runs as fast as the line, and a line that stops taking bytes stops the
// transmitter (THRE stays clear). With baud emulation each byte spends one
// character time in the TSR, and a received byte spends one character time in
// the receiver before it lands in RBR or the FIFO, overrunning them as a real
// line would when the program does not read. A host that runs the model
// late does not slow the line: each character is timed from the end of the
// one before it, as far as the chip's buffers would have carried the line
// through the delay (see char_start).
//
// A byte ready for the wire is offered to the line first, and without baud
// emulation room in the receiver is filled from the line first
// (Line::tx_offer, Line::rx_pull), so a stream moves without the line
// calling back in; a line that cannot take or give a byte there and then is
// told instead (tx_ready, rx_space).
//
// The character time-out counts character times, as the chip's own counter
// does: while the receive FIFO holds characters a timer ticks once per
// character time, and the time-out is raised after four ticks without
// receiver activity. It comes within one character time of four character
// times after the last activity, and no clock is read per character.
//
// Loop-back (MCR bit 4): TSR feeds the receiver, RTS/DTR/OUT1/OUT2 feed
// CTS/DSR/RI/DCD, the external outputs go inactive and the modem inputs are
// not seen.
//
// All calls are made with the device lock held. Calls back into the line are
// made once the model's state is consistent, so a line may call into the
// UART again from inside them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>

#include "pc/config.h"
#include "pc/event_loop.h"
#include "pc/io_bus.h"
#include "pc/irq_lines.h"
#include "pc/line.h"

namespace pc {

// The pins a card sees besides the data bus.
struct UartPins {
    bool intr = false;  // INTRPT: an enabled cause is pending
    bool out1 = false;  // the OUT1 pin is active (low)
    bool out2 = false;  // the OUT2 pin is active (low)
    friend bool operator==(const UartPins&, const UartPins&) = default;
};

class Uart : public IoDevice, public LinePort {
  public:
    // Register offsets.
    static constexpr uint8_t RBR = 0, THR = 0, DLL = 0, IER = 1, DLM = 1, IIR = 2, FCR = 2, LCR = 3,
                             MCR = 4, LSR = 5, MSR = 6, SCR = 7;

    // Bits.
    static constexpr uint8_t IER_RDA = 0x01, IER_THRE = 0x02, IER_LSR = 0x04, IER_MSR = 0x08;
    static constexpr uint8_t IIR_NONE = 0x01, IIR_MSR = 0x00, IIR_THRE = 0x02, IIR_RDA = 0x04,
                             IIR_LSR = 0x06, IIR_TIMEOUT = 0x0C, IIR_FIFO_ON = 0xC0;
    static constexpr uint8_t FCR_ENABLE = 0x01, FCR_CLEAR_RX = 0x02, FCR_CLEAR_TX = 0x04;
    static constexpr uint8_t LCR_BREAK = 0x40, LCR_DLAB = 0x80;
    static constexpr uint8_t MCR_OUT1 = 0x04, MCR_OUT2 = 0x08, MCR_LOOP = 0x10;
    static constexpr uint8_t LSR_DR = 0x01, LSR_OE = 0x02, LSR_PE = 0x04, LSR_FE = 0x08,
                             LSR_BI = 0x10, LSR_THRE = 0x20, LSR_TEMT = 0x40, LSR_FIFO_ERROR = 0x80;
    static constexpr uint8_t MSR_DCTS = 0x01, MSR_DDSR = 0x02, MSR_TERI = 0x04, MSR_DDCD = 0x08;

    static constexpr int kFifoSize = 16;

    // `device_lock` is the bus's device lock, which the model's own timed
    // events take before they touch it.
    Uart(UartKind kind, uint16_t base, EventLoop& loop, std::mutex& device_lock,
         bool baud_emulation);
    ~Uart() override;
    Uart(const Uart&) = delete;
    Uart& operator=(const Uart&) = delete;

    UartKind kind() const { return kind_; }
    uint16_t base() const { return base_; }

    // The card's side: called whenever the pins change.
    void set_pin_output(std::function<void(const UartPins&)> out);
    // A standard COM card's side: INTRPT, gated by OUT2, drives `line`
    // without a callback in between, as it changes with every byte.
    void set_interrupt_line(IrqLines::Output line);
    UartPins pins() const {
        return {bool(pin_levels_ & kPinIntr), bool(pin_levels_ & MCR_OUT1),
                bool(pin_levels_ & MCR_OUT2)};
    }

    // The wire: the line attached to this UART (null: no cable). Attaches
    // the line to this port, or detaches the old one.
    void connect(Line* line);

    // Master reset, as at power-on.
    void reset();

    // One character time of the current divisor and frame.
    int64_t char_time_ns() const { return char_time_ns_; }

    // IoDevice
    uint8_t io_read(uint16_t port) override;
    void io_write(uint16_t port, uint8_t value) override;

    // LinePort
    size_t wire_receive(const uint8_t* data, size_t n) override;
    void wire_break() override;
    void wire_modem_inputs(uint8_t msr_bits) override;
    size_t wire_take(uint8_t* out, size_t max) override;
    uint8_t wire_outputs() const override;
    LineFrame wire_frame() const override;
    bool wire_breaking() const override;

  private:
    // Received characters carry their error bits (LSR_PE/FE/BI) above bit 7.
    using RxChar = uint16_t;

    template <typename T>
    struct Ring {
        static_assert((kFifoSize & (kFifoSize - 1)) == 0, "the ring wraps by masking");
        static constexpr unsigned kMask = kFifoSize - 1;
        std::array<T, kFifoSize> items{};
        unsigned head = 0;
        int count = 0;
        bool empty() const { return count == 0; }
        T front() const { return items[head]; }
        T& at(int i) { return items[(head + unsigned(i)) & kMask]; }
        void push(T v) { items[(head + unsigned(count++)) & kMask] = v; }
        T pop() {
            T v = items[head];
            head = (head + 1) & kMask;
            --count;
            return v;
        }
        void clear() { head = count = 0; }
    };

    // Every entry point brackets its work with these, so that the pins are
    // recomputed and the line is told of changes once, at the end.
    class Entry;
    void enter() {
        if (depth_++ == 0) ++entries_;
    }
    void leave() {
        if (depth_ > 1)
            --depth_;
        else
            leave_outermost();
    }
    // Inline in every entry point: it runs at the end of every access.
    void leave_outermost();
    // Tells the line everything it has yet to hear of.
    [[gnu::noinline]] void tell_all();

    bool fifo_on() const { return fifo_enabled_; }
    int rx_capacity() const { return fifo_on() ? kFifoSize : 1; }
    int tx_capacity() const { return fifo_on() ? kFifoSize : 1; }
    bool looped() const { return mcr_ & MCR_LOOP; }
    uint8_t read_rbr();
    uint8_t read_iir();
    uint8_t read_iir_outermost();
    // RBR hands over the oldest of a full receiver free of errors, which an
    // unpaced line that is not looped back can fill again at once.
    bool streams_rx() const {
        return direct_ && rx_.count == rx_capacity() && rx_with_errors_ == 0;
    }
    uint8_t read_rbr_streaming();
    uint8_t read_lsr();
    uint8_t read_msr();
    void write_thr(uint8_t v);
    // THR takes a byte straight to the line: the shift register is free and
    // the line is neither paced, looped back nor missing.
    bool streams_tx() const { return direct_ && !tsr_full_ && tx_.empty(); }
    void write_thr_streaming(uint8_t v);
    void write_ier(uint8_t v);
    void write_fcr(uint8_t v);
    void write_lcr(uint8_t v);
    void write_mcr(uint8_t v);
    void write_divisor(uint16_t d);
    // Works out the frame and character time from LCR and the divisor.
    void settings_changed();

    uint8_t lsr_value() const;
    uint8_t iir_value() const;
    void update_pins();
    // The pins as iir_ shows the interrupt.
    void pins_follow_iir();
    void pins_changed(uint8_t levels);
    // The pins, to a card that takes them through pin_out_.
    [[gnu::noinline]] void tell_card();
    // Tells the line one change it has not heard of yet; false when none.
    bool tell_line();
    // The room in the receiver, filled from the line while it hands bytes
    // over, else told; the byte in the shift register, offered, else told.
    void tell_rx_space();
    void tell_tx();

    // Receiver.
    void rx_store(RxChar c);
    RxChar rx_pop();
    void rx_clear();
    void rx_latch_top_errors();
    // A character went into or out of the receive FIFO, or it was cleared.
    void rx_activity();
    bool rx_has_room() const { return rx_.count < rx_capacity(); }
    void rx_space_appeared();

    // Transmitter.
    void tx_pump();

    // Modem status.
    void set_msr_inputs(uint8_t bits);
    uint8_t loop_inputs() const;

    // A timed event of the model. A callback whose token no longer matches
    // was cancelled while it waited for the device lock, and does nothing.
    struct Timer {
        uint64_t loop_id = 0;
        uint64_t token = 0;
        bool armed() const { return token != 0; }
    };
    // Baud emulation: one direction's character clock. When its latest
    // character ends (or ended), and how late the host ran the model at
    // that end: the next character is timed from the end, not from when the
    // host got round to it, as far as the chip's buffers reach (char_start).
    struct CharClock {
        int64_t last_end = 0;
        int64_t lag = 0;
    };
    // The time-out's tick, one `delay_ns` after the one before.
    void schedule(Timer& t, int64_t delay_ns, void (Uart::*fn)());
    // A character through the shift register of `clock`'s direction.
    void schedule_char(Timer& t, CharClock& clock, int64_t reach_ns, void (Uart::*fn)());
    int64_t char_start(const CharClock& clock, int64_t reach_ns) const;
    void arm(Timer& t, int64_t due_ns, void (Uart::*fn)(), CharClock* clock);
    void cancel(Timer& t);
    void on_tsr_timer();
    void on_rx_timer();
    void on_timeout_tick();

    const UartKind kind_;
    const uint16_t base_;
    EventLoop& loop_;
    std::mutex& lock_;
    const bool paced_;

    Line* line_ = nullptr;
    // A line is attached, and bytes pass between it and the FIFOs as they
    // come: neither paced nor looped back.
    bool direct_ = false;
    void update_direct() { direct_ = line_ && !paced_ && !looped(); }
    std::function<void(const UartPins&)> pin_out_;
    IrqLines::Output irq_line_;
    // The pins packed for the comparison after each access: OUT1 and OUT2 at
    // their MCR bits, INTRPT in bit 0; and the OUT pins as MCR drives them.
    static constexpr uint8_t kPinIntr = 0x01;
    uint8_t pin_levels_ = 0;
    uint8_t out_levels_ = 0;

    uint8_t ier_ = 0, lcr_ = 0, mcr_ = 0, scr_ = 0;
    uint16_t divisor_ = 0;
    LineFrame frame_;
    int64_t char_time_ns_ = 0;
    bool fifo_enabled_ = false;
    uint8_t fcr_trigger_ = 0;  // FCR bits 6-7
    int rx_level_ = 1;         // received characters that raise data-available
    uint8_t iir_ = IIR_NONE;   // identification as of the last recompute of the pins

    Ring<RxChar> rx_;
    int rx_with_errors_ = 0;  // characters in the FIFO that carry error bits
    uint8_t rbr_last_ = 0;    // what RBR reads when nothing is there
    uint8_t lsr_errors_ = 0;  // OE, PE, FE, BI as latched
    bool timeout_pending_ = false;
    // The time-out's count: ticks without activity, and the entry (see
    // entries_) of the latest activity and of the latest one a tick has seen.
    int quiet_ticks_ = 0;
    uint64_t rx_activity_entry_ = 0, rx_activity_seen_ = 0;

    Ring<uint8_t> tx_;
    bool tsr_full_ = false;
    bool tsr_ready_ = false;  // the byte in the TSR is on the wire, to be taken
    uint8_t tsr_ = 0;
    bool thr_ipending_ = false;

    uint8_t msr_ = 0;          // bits 4-7 the inputs, bits 0-3 the deltas
    uint8_t wire_inputs_ = 0;  // the modem inputs on the wire

    // Baud emulation: a character on its way in through the receiver.
    bool rx_busy_ = false;
    RxChar rx_shift_ = 0;

    Timer tsr_timer_, rx_timer_, timeout_tick_;
    CharClock tx_clock_, rx_clock_;
    uint64_t next_token_ = 1;
    // While a timer's callback runs: the time it was due. The time-out's
    // next tick is timed from then, so the host's timer latency does not
    // stretch the count.
    int64_t firing_due_ns_ = -1;
    // While a character's timer's callback runs: its direction's clock.
    const CharClock* firing_clock_ = nullptr;

    // What the line was last told.
    uint8_t told_outputs_ = 0;
    bool told_break_ = false;
    LineFrame told_frame_;

    // What the line has yet to hear of, as kTell* bits: that MCR, LCR or the
    // divisor were written (outputs, break or frame may differ from what it
    // was told), that there is room for received bytes, that a byte is ready
    // to be taken.
    static constexpr uint8_t kTellSettings = 0x01, kTellRxSpace = 0x02, kTellTx = 0x04;
    uint8_t untold_ = 0;
    int depth_ = 0;
    // Outermost entries so far: activity in one entry happens at one instant.
    uint64_t entries_ = 0;
};

}  // namespace pc
