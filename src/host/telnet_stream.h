// The telnet layer of a connection, apart from the socket: option
// negotiation, IAC escaping and commands, on top of libtelnet.
//
// Negotiates binary both ways, suppress go-ahead both ways and remote echo,
// and agrees to tell the terminal's type (TERMINAL-TYPE) and window size
// (NAWS) when the peer asks, from pc::terminal_notice. Received bytes come
// out as data, replies for the peer and breaks; no telnet command ever comes
// out as data. Data to send is escaped: IAC doubled, and while the peer has
// not agreed to binary, a CR that no LF follows goes as CR NUL.
#pragma once

#include <cstdint>
#include <string>

#include "pc/terminal_info.h"

struct telnet_t;
union telnet_event_t;

namespace host {

class TelnetStream {
  public:
    struct Received {
        std::string data;   // for the terminal
        std::string reply;  // for the peer
        int breaks = 0;     // IAC BREAK commands seen
    };

    TelnetStream();
    ~TelnetStream();
    TelnetStream(const TelnetStream&) = delete;
    TelnetStream& operator=(const TelnetStream&) = delete;

    // Forgets the last connection's state; returns the opening negotiation.
    std::string start();
    void receive(const uint8_t* data, size_t n, Received& out);
    // Appends the bytes that carry `data` to `wire`.
    void send(const uint8_t* data, size_t n, std::string& wire);
    void send_break(std::string& wire);
    // The terminal changed: what the peer is to be told now, if anything.
    void terminal_changed(const pc::TerminalInfo& info, std::string& wire);

    bool binary_in() const { return binary_in_; }
    bool binary_out() const { return binary_out_; }
    bool remote_echo() const { return remote_echo_; }

  private:
    static void on_event(telnet_t* t, telnet_event_t* ev, void* self);
    void handle(telnet_event_t* ev);
    void reset();
    void send_window(const pc::TerminalInfo& info);
    void answer_type(const pc::TerminalInfo& info);

    telnet_t* telnet_ = nullptr;
    // Where libtelnet's events go during the current call.
    std::string* data_ = nullptr;
    std::string* send_ = nullptr;
    int* breaks_ = nullptr;
    bool binary_in_ = false, binary_out_ = false, remote_echo_ = false;
    bool after_cr_ = false;
    // The last byte sent in text mode was a CR: the next decides whether a
    // NUL goes before it.
    bool sent_cr_ = false;
    bool naws_ = false;
    int rows_told_ = 0;
    // The peer asked for the type before the terminal had said it.
    bool type_asked_ = false;
};

}  // namespace host
