// The built-in Hayes modem: a line backend that a program drives with AT
// commands and that places and answers calls over the network.
//
// It is a peer on the wire of whatever UART it is attached to: it reads what
// the UART transmits, answers through the UART's received data as a real
// modem does, and drives CTS, DSR, RI and DCD. Calls go to HOST:PORT over
// TCP, to telnet:HOST:PORT over telnet, or to a number found in the address
// book; incoming TCP connections on the listen address ring.
//
// Its time runs with the machine's clock scale, so S7, S12 and the ring
// cadence keep their proportion to the program's own tick-counted waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "host/hayes_escape.h"
#include "host/hayes_parser.h"
#include "host/line_pump.h"
#include "pc/line.h"

namespace host {

class DialAttempt;
class CallCodec;

struct ModemOptions {
    // Where incoming calls are answered (HOST:PORT, :PORT or PORT); empty:
    // no incoming calls.
    std::string listen;
    // The address book for numbers that are not network addresses.
    std::string address_book;
    // The machine's clock scale: the modem's time runs with it.
    double clock_scale = 1.0;
};

class HayesModem : public pc::Line, private LinePump::Host {
  public:
    // Unanswered incoming calls are refused after this many rings.
    static constexpr int kMaxRings = 10;

    // Opens the listen socket now, so a bad address is reported before the
    // machine boots: throws std::runtime_error.
    explicit HayesModem(ModemOptions options);
    ~HayesModem() override;

    void attach(const pc::LineContext& wire) override;
    void tx_ready() override { online_data_ready(); }
    // The UART has room: what waits for the terminal goes on at once.
    void rx_space() override { pump_.run(); }
    void outputs_changed(uint8_t) override { request_service(); }
    void break_changed(bool on) override;
    void frame_changed(const pc::LineFrame&) override {}

    // The port incoming calls come in on; 0 without a listen address.
    uint16_t listen_port() const;

  private:
    enum class State : uint8_t { Command, Dialing, Online, OnlineCommand };
    enum Timer : uint8_t {
        T_SERVICE,
        T_DIAL_TIMEOUT,
        T_DIAL_START,
        T_ESCAPE,
        T_RING,
        T_RI_OFF,
        T_COUNT
    };

    void request_service();
    // Runs fn on the event loop after the delay, with the device lock held.
    void schedule(Timer t, int64_t delay_ns, void (HayesModem::*fn)());
    void cancel(Timer t);
    void watch(int fd, short events, void (HayesModem::*fn)(short));
    void unwatch(int& fd);
    void detach();
    int64_t scaled(int64_t ns) const;
    int64_t now() const;

    // Everything below runs on the event loop thread with the device lock
    // held. Events:
    void service();
    void on_call_socket(short revents);
    void on_listener(short revents);
    void on_ringing_socket(short revents);
    void on_dial_ready(short revents);
    void dial_timed_out();
    void dial_start();
    void escape_check();
    void ring();
    void ri_off();

    // LinePump::Host: the ring towards the UART holds what goes to the
    // terminal, the one towards the host what goes to the call.
    size_t uart_room() override;
    void from_uart(const uint8_t* data, size_t n) override;
    void settled() override;

    // Their work:
    void online_data_ready();
    // Takes what the terminal sends; with send_now the call gets it at once
    // rather than at its socket's next POLLOUT.
    void take_from_terminal(bool send_now);
    // Bytes for the terminal; results and echoes that find no room are lost,
    // as with a real modem whose terminal does not read.
    void to_terminal(const std::string& bytes);
    void from_terminal_command(uint8_t byte);
    void from_terminal_online(uint8_t byte);
    void run_actions(const std::vector<hayes::Action>& actions, bool result_pending);
    void start_dial(const hayes::DialTarget& target);
    void end_dial(hayes::Result r);
    void connect_call(int fd, bool telnet);
    void hang_up();
    void carrier_lost();
    void answer();
    void refuse_caller();
    void go_online();
    void on_dtr_drop();
    void say(hayes::Result r);
    void send_to_terminal();
    void send_to_call();
    void update_inputs();
    void update_call_events();

    ModemOptions options_;
    int listen_fd_ = -1;

    LinePump pump_;
    pc::LinePort* port_ = nullptr;
    pc::EventLoop* loop_ = nullptr;
    double scale_ = 1.0;
    // Set while the bytes taken go to the call at once.
    bool send_now_ = false;
    std::atomic<bool> service_pending_{false};
    std::atomic<bool> break_pending_{false};
    std::atomic<uint64_t> timers_[T_COUNT] = {};

    State state_ = State::Command;
    hayes::CommandParser parser_;
    hayes::EscapeGuard escape_;
    bool last_dtr_ = false;
    uint8_t inputs_ = 0;
    bool inputs_sent_ = false;
    bool ri_ = false;

    // The call: its socket and what is on the way in both directions.
    int call_fd_ = -1;
    short call_events_ = 0;
    std::unique_ptr<CallCodec> codec_;
    ByteRing& to_terminal_;
    ByteRing& to_call_;
    ByteRing held_;  // from the call while in command state
    // What the codec makes, on its way into the rings.
    std::string scratch_;
    std::string reply_;

    // A call being placed.
    std::shared_ptr<DialAttempt> attempt_;
    hayes::DialTarget dialling_;
    bool dial_number_unknown_ = false;

    // A call ringing in.
    int ringing_fd_ = -1;
};

}  // namespace host
