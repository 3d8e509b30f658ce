#include "pc/uart.h"

namespace pc {

namespace {

constexpr int64_t kUartClockPerBit = 115200;  // 1.8432 MHz / 16
constexpr uint8_t kErrorBits = Uart::LSR_OE | Uart::LSR_PE | Uart::LSR_FE | Uart::LSR_BI;
constexpr uint8_t kCharErrorBits = Uart::LSR_PE | Uart::LSR_FE | Uart::LSR_BI;
// Character times without receiver activity before the time-out.
constexpr int kTimeoutTicks = 4;

}  // namespace

class Uart::Entry {
  public:
    explicit Entry(Uart& u) : u_(u) { u_.enter(); }
    ~Entry() { u_.leave(); }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

  private:
    Uart& u_;
};

Uart::Uart(UartKind kind, uint16_t base, EventLoop& loop, std::mutex& device_lock,
           bool baud_emulation)
    : kind_(kind), base_(base), loop_(loop), lock_(device_lock), paced_(baud_emulation) {
    reset();
}

Uart::~Uart() {
    cancel(tsr_timer_);
    cancel(rx_timer_);
    cancel(timeout_tick_);
}

void Uart::set_pin_output(std::function<void(const UartPins&)> out) {
    pin_out_ = std::move(out);
    if (pin_out_) pin_out_(pins());
}

void Uart::set_interrupt_line(IrqLines::Output line) {
    irq_line_ = line;
    if (irq_line_) irq_line_.drive(pins().intr && pins().out2);
}

void Uart::connect(Line* line) {
    Entry e(*this);
    if (line_) line_->attach({});
    line_ = line;
    update_direct();
    untold_ = 0;
    told_outputs_ = wire_outputs();
    told_break_ = wire_breaking();
    told_frame_ = frame_;
    if (!line_) wire_modem_inputs(0);
    if (line_) line_->attach({this, &loop_, &lock_});
    // A byte that waited for a cable goes now (or, without one, nowhere).
    tx_pump();
}

void Uart::reset() {
    Entry e(*this);
    cancel(tsr_timer_);
    cancel(rx_timer_);
    cancel(timeout_tick_);
    ier_ = lcr_ = mcr_ = scr_ = 0;
    update_direct();
    out_levels_ = 0;
    settings_changed();
    fifo_enabled_ = false;
    fcr_trigger_ = 0;
    rx_level_ = 1;
    rx_clear();
    tx_.clear();
    lsr_errors_ = 0;
    timeout_pending_ = false;
    tsr_full_ = tsr_ready_ = false;
    thr_ipending_ = false;
    rx_busy_ = false;
    tx_clock_ = rx_clock_ = CharClock{};
    msr_ = wire_inputs_;
    untold_ |= kTellRxSpace;
}

void Uart::settings_changed() {
    const uint32_t divisor = divisor_ ? divisor_ : 65536;
    LineFrame f;
    f.divisor = divisor_;
    f.speed = (uint32_t(kUartClockPerBit) + divisor / 2) / divisor;
    f.data_bits = uint8_t((lcr_ & 3) + 5);
    if (!(lcr_ & 0x08)) {
        f.parity = 'N';
    } else {
        static constexpr char kinds[4] = {'O', 'E', 'M', 'S'};
        f.parity = kinds[(lcr_ >> 4) & 3];
    }
    f.stop_bits = (lcr_ & 0x04) ? 2 : 1;
    frame_ = f;
    // In half bits, for the 1.5 stop bits of a 5-bit frame.
    const int parity = (lcr_ & 0x08) ? 1 : 0;
    const int stop_half = (lcr_ & 0x04) ? (f.data_bits == 5 ? 3 : 4) : 2;
    const int64_t half_bits = 2 * (1 + f.data_bits + parity) + stop_half;
    char_time_ns_ = half_bits * int64_t(divisor) * 1'000'000'000 / (2 * kUartClockPerBit);
    untold_ |= kTellSettings;
}

// ---- bus ----

uint8_t Uart::io_read(uint16_t port) {
    const unsigned reg = uint16_t(port - base_) & 7;
    // Every pass of interrupt service reads the identification; with
    // nothing left to tell the line, the pins are all it can change.
    if (depth_ == 0 && !untold_) {
        if (reg == IIR) return read_iir_outermost();
        if (reg == RBR && !(lcr_ & LCR_DLAB) && streams_rx()) return read_rbr_streaming();
    }
    Entry e(*this);
    switch (reg) {
        case RBR:
            return (lcr_ & LCR_DLAB) ? uint8_t(divisor_) : read_rbr();
        case IER:
            return (lcr_ & LCR_DLAB) ? uint8_t(divisor_ >> 8) : ier_;
        case IIR:
            return read_iir();
        case LCR:
            return lcr_;
        case MCR:
            return mcr_;
        case LSR:
            return read_lsr();
        case MSR:
            return read_msr();
        default:
            return kind_ == UartKind::Ins8250 ? 0xFF : scr_;
    }
}

void Uart::io_write(uint16_t port, uint8_t value) {
    const unsigned reg = uint16_t(port - base_) & 7;
    if (reg == THR && depth_ == 0 && !untold_ && !(lcr_ & LCR_DLAB) && streams_tx()) {
        write_thr_streaming(value);
        return;
    }
    Entry e(*this);
    switch (reg) {
        case THR:
            if (lcr_ & LCR_DLAB)
                write_divisor(uint16_t((divisor_ & 0xFF00) | value));
            else
                write_thr(value);
            break;
        case IER:
            if (lcr_ & LCR_DLAB)
                write_divisor(uint16_t((divisor_ & 0x00FF) | (value << 8)));
            else
                write_ier(value);
            break;
        case FCR:
            write_fcr(value);
            break;
        case LCR:
            write_lcr(value);
            break;
        case MCR:
            write_mcr(value);
            break;
        case LSR:
        case MSR:
            // Factory-test registers: writing them is not part of the interface.
            break;
        default:
            if (kind_ != UartKind::Ins8250) scr_ = value;
            break;
    }
}

uint8_t Uart::read_rbr() {
    if (rx_.empty()) return rbr_last_;
    rbr_last_ = uint8_t(rx_pop());
    if (!rx_.empty()) rx_latch_top_errors();
    rx_activity();
    rx_space_appeared();
    return rbr_last_;
}

// A byte of a received stream, read outside any entry with nothing left to
// tell the line: the byte the line hands over at once takes its place.
[[gnu::always_inline]] inline uint8_t Uart::read_rbr_streaming() {
    enter();
    rbr_last_ = uint8_t(rx_.pop());
    const int c = line_->rx_pull();
    if (c >= 0) rx_.push(RxChar(c));
    rx_activity();
    if (c < 0) {
        line_->rx_space();
        leave_outermost();
        return rbr_last_;
    }
    update_pins();
    --depth_;
    return rbr_last_;
}

uint8_t Uart::read_iir() {
    // As worked out when the last entry left: nothing changes in between.
    uint8_t v = iir_;
    // Reading the identification clears a transmitter-empty cause only when
    // it is the cause shown.
    if ((v & 0x0F) == IIR_THRE) thr_ipending_ = false;
    return v;
}

// Outside any entry the identification is as the last one left it, and
// nothing else in the chip changes on this read.
[[gnu::always_inline]] inline uint8_t Uart::read_iir_outermost() {
    const uint8_t v = iir_;
    if ((v & 0x0F) != IIR_THRE) return v;
    thr_ipending_ = false;
    // Shown, the transmitter-empty cause outranked all but the modem status.
    const bool modem = (ier_ & IER_MSR) && (msr_ & 0x0F);
    iir_ = uint8_t((v & IIR_FIFO_ON) | (modem ? IIR_MSR : IIR_NONE));
    pins_follow_iir();
    return v;
}

uint8_t Uart::read_lsr() {
    uint8_t v = lsr_value();
    lsr_errors_ = 0;
    return v;
}

uint8_t Uart::read_msr() {
    uint8_t v = msr_;
    msr_ &= 0xF0;
    return v;
}

// A byte of a sent stream, written outside any entry with nothing left to
// tell the line: a line that takes it there and then leaves the chip as it
// was but for the transmitter-empty cause.
[[gnu::always_inline]] inline void Uart::write_thr_streaming(uint8_t v) {
    enter();
    thr_ipending_ = true;
    if (!line_->tx_offer(v)) {
        tsr_ = v;
        tsr_full_ = tsr_ready_ = true;
        line_->tx_ready();
        leave_outermost();
        return;
    }
    // Only the modem status ranks below the transmitter-empty cause.
    const uint8_t shown = iir_ & 0x0F;
    if ((ier_ & IER_THRE) && (shown == IIR_NONE || shown == IIR_MSR))
        iir_ = uint8_t((iir_ & IIR_FIFO_ON) | IIR_THRE);
    pins_follow_iir();
    --depth_;
}

// Inline in io_write(): a sent stream writes THR once a byte.
[[gnu::always_inline]] inline void Uart::write_thr(uint8_t v) {
    // A stream's byte finds the shift register free and goes on to the line
    // at once: the end state of tx_pump() without the trip through THR.
    if (streams_tx()) {
        tsr_ = v;
        tsr_full_ = tsr_ready_ = true;
        thr_ipending_ = true;
        untold_ |= kTellTx;
        return;
    }
    if (tx_.count < tx_capacity())
        tx_.push(v);
    else if (!fifo_on())
        tx_.items[tx_.head] = v;  // a full THR is overwritten; a full FIFO drops the byte
    thr_ipending_ = false;
    tx_pump();
}

void Uart::write_ier(uint8_t v) {
    uint8_t changed = uint8_t((ier_ ^ v) & 0x0F);
    ier_ = v & 0x0F;
    if (changed & IER_THRE) thr_ipending_ = (ier_ & IER_THRE) && tx_.empty();
}

void Uart::write_fcr(uint8_t v) {
    if (kind_ != UartKind::Ns16550A) return;
    bool enable = v & FCR_ENABLE;
    if (enable != fifo_enabled_) {
        // Changing the FIFO mode empties both FIFOs.
        fifo_enabled_ = enable;
        rx_clear();
        tx_.clear();
        thr_ipending_ = ier_ & IER_THRE;
        rx_activity();
        rx_space_appeared();
    }
    // The other bits take effect only together with the enable bit.
    if (enable) {
        if (v & FCR_CLEAR_RX) {
            rx_clear();
            rx_activity();
            rx_space_appeared();
        }
        if ((v & FCR_CLEAR_TX) && !tx_.empty()) {
            tx_.clear();
            thr_ipending_ = true;
        }
        fcr_trigger_ = uint8_t(v >> 6);
    }
    static constexpr int kTriggerLevels[4] = {1, 4, 8, 14};
    rx_level_ = fifo_enabled_ ? kTriggerLevels[fcr_trigger_ & 3] : 1;
}

void Uart::write_lcr(uint8_t v) {
    lcr_ = v;
    settings_changed();
}

void Uart::write_divisor(uint16_t d) {
    divisor_ = d;
    settings_changed();
}

void Uart::write_mcr(uint8_t v) {
    bool was_looped = looped();
    mcr_ = v & 0x1F;
    update_direct();
    // In loop-back the OUT pins are forced inactive.
    out_levels_ = looped() ? 0 : uint8_t(mcr_ & (MCR_OUT1 | MCR_OUT2));
    untold_ |= kTellSettings;
    if (looped())
        set_msr_inputs(loop_inputs());
    else if (was_looped)
        set_msr_inputs(wire_inputs_);
    if (was_looped && !looped()) untold_ |= kTellRxSpace;
    tx_pump();
}

uint8_t Uart::lsr_value() const {
    uint8_t v = lsr_errors_;
    if (!rx_.empty()) v |= LSR_DR;
    if (tx_.empty()) v |= LSR_THRE;
    if (tx_.empty() && !tsr_full_) v |= LSR_TEMT;
    if (fifo_on() && rx_with_errors_ > 0) v |= LSR_FIFO_ERROR;
    return v;
}

// Both run at the end of every register access.
[[gnu::always_inline]] inline uint8_t Uart::iir_value() const {
    uint8_t id = IIR_NONE;
    if (ier_) {
        if ((ier_ & IER_LSR) && (lsr_errors_ & kErrorBits))
            id = IIR_LSR;
        else if ((ier_ & IER_RDA) && timeout_pending_)
            id = IIR_TIMEOUT;
        else if ((ier_ & IER_RDA) && rx_.count >= rx_level_)
            id = IIR_RDA;
        else if ((ier_ & IER_THRE) && thr_ipending_)
            id = IIR_THRE;
        else if ((ier_ & IER_MSR) && (msr_ & 0x0F))
            id = IIR_MSR;
    }
    return fifo_enabled_ ? uint8_t(id | IIR_FIFO_ON) : id;
}

// ---- pins and the line ----

[[gnu::always_inline]] inline void Uart::update_pins() {
    iir_ = iir_value();
    pins_follow_iir();
}

[[gnu::always_inline]] inline void Uart::pins_follow_iir() {
    const uint8_t levels = uint8_t(out_levels_ | ((iir_ & IIR_NONE) ? 0 : kPinIntr));
    if (levels != pin_levels_) pins_changed(levels);
}

// Inline: a stream's interrupt pin falls and rises with every byte.
[[gnu::always_inline]] inline void Uart::pins_changed(uint8_t levels) {
    pin_levels_ = levels;
    constexpr uint8_t kGated = kPinIntr | MCR_OUT2;
    if (irq_line_) irq_line_.drive((levels & kGated) == kGated);
    if (pin_out_) [[unlikely]]
        tell_card();
}

void Uart::tell_card() {
    pin_out_(pins());
}

[[gnu::always_inline]] inline void Uart::tell_rx_space() {
    untold_ &= uint8_t(~kTellRxSpace);
    // A paced receiver takes its bytes one character time apart, and a
    // looped one hears only the transmitter.
    if (!paced_ && !looped()) {
        int c = 0;
        while (rx_has_room() && (c = line_->rx_pull()) >= 0) rx_store(RxChar(c));
        if (!rx_has_room()) return;
    }
    line_->rx_space();
}

[[gnu::always_inline]] inline void Uart::tell_tx() {
    untold_ &= uint8_t(~kTellTx);
    if (tsr_full_ && tsr_ready_ && line_->tx_offer(tsr_)) {
        tsr_full_ = tsr_ready_ = false;
        if (!tx_.empty()) tx_pump();
    } else {
        line_->tx_ready();
    }
}

bool Uart::tell_line() {
    if (!line_ || !untold_) return false;
    if (untold_ & kTellSettings) {
        if (uint8_t out = wire_outputs(); out != told_outputs_) {
            told_outputs_ = out;
            line_->outputs_changed(out);
            return true;
        }
        if (bool brk = wire_breaking(); brk != told_break_) {
            told_break_ = brk;
            line_->break_changed(brk);
            return true;
        }
        if (frame_ != told_frame_) {
            told_frame_ = frame_;
            line_->frame_changed(frame_);
            return true;
        }
        untold_ &= uint8_t(~kTellSettings);
    }
    if (untold_ & kTellRxSpace) {
        tell_rx_space();
        return true;
    }
    if (untold_ & kTellTx) {
        tell_tx();
        return true;
    }
    return false;
}

void Uart::tell_all() {
    // A stream leaves one thing untold per access, the byte in the shift
    // register or the room in the receiver: those go straight to the line,
    // and the loop hears what its answer brings.
    if (untold_ == kTellTx)
        tell_tx();
    else if (untold_ == kTellRxSpace)
        tell_rx_space();
    while (untold_ && tell_line()) {
    }
}

[[gnu::always_inline]] inline void Uart::leave_outermost() {
    // Still entered while the line is told, so its calls back in only change
    // state; the loop picks up what they changed. What a line does from
    // inside them (take bytes, give bytes or modem inputs) adds interrupt
    // causes and can end only a receive time-out, which no register access
    // raises: the pins, recomputed once after the line has heard everything,
    // show the card every edge that recomputing them before would.
    if (untold_ && line_) tell_all();
    update_pins();
    --depth_;
}

// ---- receiver ----

// Inline: every received byte goes through here.
[[gnu::always_inline]] inline void Uart::rx_store(RxChar c) {
    if (rx_.count >= rx_capacity()) {
        lsr_errors_ |= LSR_OE;
        if (!fifo_on()) {
            // Without a FIFO the new character overwrites RBR.
            RxChar& top = rx_.at(0);
            rx_with_errors_ += int(c > 0xFF) - int(top > 0xFF);
            top = c;
            rx_latch_top_errors();
        }
        return;
    }
    bool was_empty = rx_.empty();
    rx_.push(c);
    if (c > 0xFF) ++rx_with_errors_;
    if (was_empty) rx_latch_top_errors();
    rx_activity();
}

Uart::RxChar Uart::rx_pop() {
    RxChar c = rx_.pop();
    if (c > 0xFF) --rx_with_errors_;
    return c;
}

void Uart::rx_clear() {
    rx_.clear();
    rx_with_errors_ = 0;
}

void Uart::rx_latch_top_errors() {
    lsr_errors_ |= uint8_t((rx_.front() >> 8) & kCharErrorBits);
}

void Uart::rx_activity() {
    timeout_pending_ = false;
    rx_activity_entry_ = entries_;
    // An empty FIFO needs no count: a tick that finds it so lets the timer
    // lapse rather than have every emptying cancel it.
    if (!fifo_on() || rx_.empty() || timeout_tick_.armed()) return;
    quiet_ticks_ = 0;
    rx_activity_seen_ = entries_;
    schedule(timeout_tick_, char_time_ns_, &Uart::on_timeout_tick);
}

void Uart::rx_space_appeared() {
    if (looped()) {
        tx_pump();
        return;
    }
    // A paced receiver asks for the next byte when it has received one.
    if (!paced_) untold_ |= kTellRxSpace;
}

size_t Uart::wire_receive(const uint8_t* data, size_t n) {
    // Likewise a line offering more than there is room for.
    if (n > 0 && !paced_ && !looped() && !rx_has_room()) {
        untold_ &= uint8_t(~kTellRxSpace);
        return 0;
    }
    Entry e(*this);
    // In loop-back the receiver hears only the transmitter; the line keeps
    // its bytes until loop-back ends.
    if (looped() || n == 0) return 0;
    if (paced_) {
        if (rx_busy_) return 0;
        rx_busy_ = true;
        rx_shift_ = data[0];
        // The FIFO's room bounds what a late host may make up, so that the
        // burst cannot overrun it; half a character is always forgiven.
        const int64_t room = rx_capacity() - rx_.count;
        schedule_char(rx_timer_, rx_clock_, std::max(char_time_ns_ / 2, room * char_time_ns_),
                      &Uart::on_rx_timer);
        untold_ &= uint8_t(~kTellRxSpace);
        return 1;
    }
    size_t k = 0;
    while (k < n && rx_has_room()) rx_store(data[k++]);
    // The caller is the line, which learns from the count whether room is left.
    untold_ &= uint8_t(~kTellRxSpace);
    return k;
}

void Uart::wire_break() {
    Entry e(*this);
    if (looped()) return;
    constexpr RxChar kBreakChar = RxChar(LSR_BI) << 8;
    if (paced_ || rx_has_room())
        rx_store(kBreakChar);
    else
        lsr_errors_ |= LSR_BI;
}

void Uart::on_rx_timer() {
    rx_busy_ = false;
    rx_store(rx_shift_);
    untold_ |= kTellRxSpace;
}

void Uart::on_timeout_tick() {
    if (!fifo_on() || rx_.empty()) return;
    if (rx_activity_entry_ != rx_activity_seen_) {
        rx_activity_seen_ = rx_activity_entry_;
        quiet_ticks_ = 0;
    } else if (++quiet_ticks_ >= kTimeoutTicks) {
        timeout_pending_ = true;
        return;
    }
    schedule(timeout_tick_, char_time_ns_, &Uart::on_timeout_tick);
}

// ---- transmitter ----

void Uart::tx_pump() {
    for (;;) {
        if (tsr_full_) {
            if (!tsr_ready_) return;  // still shifting out
            if (looped()) {
                if (!paced_ && !rx_has_room()) return;
                rx_store(tsr_);
            } else if (line_) {
                untold_ |= kTellTx;
                return;
            }
            // Looped back, or sent on a wire with no cable.
            tsr_full_ = tsr_ready_ = false;
            continue;
        }
        if (tx_.empty()) return;
        tsr_ = tx_.pop();
        tsr_full_ = true;
        tsr_ready_ = !paced_;
        if (tx_.empty()) thr_ipending_ = true;
        if (paced_)
            schedule_char(tsr_timer_, tx_clock_, tx_capacity() * char_time_ns_,
                          &Uart::on_tsr_timer);
    }
}

void Uart::on_tsr_timer() {
    tsr_ready_ = true;
    tx_pump();
}

size_t Uart::wire_take(uint8_t* out, size_t max) {
    // A line asks once more after the last byte: nothing changes then, so
    // there are no pins to recompute and nothing to tell.
    if (!(tsr_full_ && tsr_ready_) && !looped()) {
        untold_ &= uint8_t(~kTellTx);
        return 0;
    }
    Entry e(*this);
    if (looped()) return 0;
    size_t n = 0;
    while (n < max && tsr_full_ && tsr_ready_) {
        out[n++] = tsr_;
        tsr_full_ = tsr_ready_ = false;
        tx_pump();
    }
    // The caller is the line: it asks again when it got all it asked for,
    // so it is not told of these bytes from inside this call.
    untold_ &= uint8_t(~kTellTx);
    return n;
}

// ---- modem status ----

uint8_t Uart::loop_inputs() const {
    uint8_t in = 0;
    if (mcr_ & MCR_RTS) in |= MSR_CTS;
    if (mcr_ & MCR_DTR) in |= MSR_DSR;
    if (mcr_ & MCR_OUT1) in |= MSR_RI;
    if (mcr_ & MCR_OUT2) in |= MSR_DCD;
    return in;
}

void Uart::set_msr_inputs(uint8_t bits) {
    bits &= 0xF0;
    uint8_t old = msr_ & 0xF0;
    uint8_t changed = old ^ bits;
    uint8_t delta = 0;
    if (changed & MSR_CTS) delta |= MSR_DCTS;
    if (changed & MSR_DSR) delta |= MSR_DDSR;
    if ((old & MSR_RI) && !(bits & MSR_RI)) delta |= MSR_TERI;  // trailing edge only
    if (changed & MSR_DCD) delta |= MSR_DDCD;
    msr_ = uint8_t(bits | (msr_ & 0x0F) | delta);
}

void Uart::wire_modem_inputs(uint8_t msr_bits) {
    Entry e(*this);
    wire_inputs_ = msr_bits & 0xF0;
    if (!looped()) set_msr_inputs(wire_inputs_);
}

uint8_t Uart::wire_outputs() const {
    return looped() ? 0 : uint8_t(mcr_ & (MCR_DTR | MCR_RTS));
}

bool Uart::wire_breaking() const {
    return !looped() && (lcr_ & LCR_BREAK);
}

LineFrame Uart::wire_frame() const {
    return frame_;
}

// ---- timed events ----

void Uart::schedule(Timer& t, int64_t delay_ns, void (Uart::*fn)()) {
    // Never from further back than half the delay: after a long stall the
    // count goes on from now rather than in a burst of ticks.
    const int64_t now = loop_.now_ns();
    const int64_t base = firing_due_ns_ >= 0 ? std::max(firing_due_ns_, now - delay_ns / 2) : now;
    arm(t, base + delay_ns, fn, nullptr);
}

void Uart::schedule_char(Timer& t, CharClock& clock, int64_t reach_ns, void (Uart::*fn)()) {
    clock.last_end = char_start(clock, reach_ns) + char_time_ns_;
    arm(t, clock.last_end, fn, &clock);
}

// A character starts where the one before it ended when only the host's
// lateness lies between: the timer that ended it fired late, or the program
// that had its next byte ready (the driver's THRE routine, the line with the
// next received byte) ran late with it. A real chip's buffers carry the line
// through a stall as far as they reach: the transmitter sends what its FIFO
// holds, the receiver takes in what its FIFO has room for. So up to `reach_ns`
// of lateness is made up, in a short burst of characters that the machine
// can take; what the program itself took (the time since the model ran the
// end) is kept, and after more than the reach of it the line was idle and the
// character starts now.
int64_t Uart::char_start(const CharClock& clock, int64_t reach_ns) const {
    const int64_t now = loop_.now_ns();
    // Within the callback that ended the last character, all the time since
    // that end is the host's.
    const int64_t lag = firing_clock_ == &clock ? now - clock.last_end : clock.lag;
    if (now - (clock.last_end + lag) > reach_ns) return now;
    return std::max(clock.last_end, now - std::min(lag, reach_ns));
}

void Uart::arm(Timer& t, int64_t due_ns, void (Uart::*fn)(), CharClock* clock) {
    cancel(t);
    uint64_t token = next_token_++;
    t.token = token;
    t.loop_id = loop_.schedule_at(due_ns, [this, &t, token, fn, due_ns, clock] {
        std::lock_guard lock(lock_);
        if (t.token != token) return;
        t = Timer{};
        firing_due_ns_ = due_ns;
        firing_clock_ = clock;
        {
            Entry e(*this);
            (this->*fn)();
        }
        firing_due_ns_ = -1;
        firing_clock_ = nullptr;
        // The end of this call, the line's calls included, is when the model
        // caught up with the character's end, unless the next one is already
        // on its way.
        if (clock && clock->last_end == due_ns)
            clock->lag = std::max<int64_t>(0, loop_.now_ns() - due_ns);
    });
}

void Uart::cancel(Timer& t) {
    if (t.armed()) loop_.cancel(t.loop_id);
    t = Timer{};
}

}  // namespace pc
