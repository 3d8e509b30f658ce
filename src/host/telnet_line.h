// `telnet:HOST:PORT`: a TCP connection that speaks telnet (TelnetStream).
// A break from the UART goes out as IAC BREAK, and one from the peer
// reaches the UART as a break. The peer hears of the terminal's changes
// (its window size, and its type if it asked before the terminal said it).
#pragma once

#include "host/tcp_line.h"
#include "host/telnet_stream.h"

namespace host {

class TelnetLine : public StreamLine {
  public:
    TelnetLine(std::string name, const SocketAddress& where);
    ~TelnetLine() override;

    const TelnetStream& telnet() const { return telnet_; }

  protected:
    void on_connected() override;
    void decode(const char* raw, size_t n) override;
    void encode(const char* data, size_t n) override;
    // IAC IAC, and CR NUL in text mode.
    size_t encode_growth() const override { return 2; }
    void on_break(bool on) override;

  private:
    void on_terminal(const pc::TerminalInfo& info);

    TelnetStream telnet_;
    int listener_ = 0;
};

}  // namespace host
