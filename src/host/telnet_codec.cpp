// clang-format off
#include <cstddef>
#include <libtelnet.h>
// clang-format on

#include "host/call_codec.h"

namespace host {

namespace {

// Binary in both directions and no echo from us; the far end may echo.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

class TelnetCodec : public CallCodec {
  public:
    TelnetCodec() : telnet_(telnet_init(kOptions, &TelnetCodec::event, 0, this)) {}
    ~TelnetCodec() override {
        if (telnet_) telnet_free(telnet_);
    }
    TelnetCodec(const TelnetCodec&) = delete;
    TelnetCodec& operator=(const TelnetCodec&) = delete;

    void start(std::string& wire) override {
        Target t(*this, nullptr, &wire);
        telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
        telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
        telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
        telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
    }
    void encode(const uint8_t* data, size_t n, std::string& wire) override {
        Target t(*this, nullptr, &wire);
        telnet_send(telnet_, reinterpret_cast<const char*>(data), n);
    }
    void decode(const uint8_t* data, size_t n, std::string& out, std::string& wire) override {
        Target t(*this, &out, &wire);
        telnet_recv(telnet_, reinterpret_cast<const char*>(data), n);
    }
    void send_break(std::string& wire) override {
        Target t(*this, nullptr, &wire);
        telnet_iac(telnet_, TELNET_BREAK);
    }

  private:
    // Where the library's events go during one call into it.
    struct Target {
        Target(TelnetCodec& c, std::string* out, std::string* wire) : c_(c) {
            c_.out_ = out;
            c_.wire_ = wire;
        }
        ~Target() { c_.out_ = c_.wire_ = nullptr; }
        TelnetCodec& c_;
    };

    static void event(telnet_t*, telnet_event_t* ev, void* user) {
        auto* self = static_cast<TelnetCodec*>(user);
        switch (ev->type) {
            case TELNET_EV_DATA:
                if (self->out_) self->out_->append(ev->data.buffer, ev->data.size);
                break;
            case TELNET_EV_SEND:
                if (self->wire_) self->wire_->append(ev->data.buffer, ev->data.size);
                break;
            default:
                break;
        }
    }

    telnet_t* telnet_;
    std::string* out_ = nullptr;
    std::string* wire_ = nullptr;
};

}  // namespace

std::unique_ptr<CallCodec> telnet_codec() {
    return std::make_unique<TelnetCodec>();
}

}  // namespace host
