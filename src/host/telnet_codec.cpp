/*
 * Adapts TelnetStream to the CallCodec interface, so that a call can speak telnet without knowing
 * it: each method passes its bytes to the one stream, whose negotiation state lasts from one start
 * to the next.
 */
#include "host/call_codec.h"
#include "host/telnet_stream.h"

namespace host {

namespace {

class TelnetCodec : public CallCodec {
  public:
    void start(std::string& wire) override { wire += telnet_.start(); }
    void encode(const uint8_t* data, size_t n, std::string& wire) override {
        telnet_.send(data, n, wire);
    }
    int decode(const uint8_t* data, size_t n, std::string& out, std::string& wire) override {
        // TelnetStream::receive appends and counts up, so the reused buffers must be emptied first
        // or the last call's bytes would be delivered twice.
        received_.data.clear();
        received_.reply.clear();
        received_.breaks = 0;
        telnet_.receive(data, n, received_);
        out += received_.data;
        wire += received_.reply;
        return received_.breaks;
    }
    void send_break(std::string& wire) override { telnet_.send_break(wire); }

  private:
    TelnetStream telnet_;
    TelnetStream::Received received_;
};

}  // namespace

std::unique_ptr<CallCodec> telnet_codec() {
    return std::make_unique<TelnetCodec>();
}

}  // namespace host
