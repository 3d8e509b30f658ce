#include "host/telnet_stream.h"

#include <libtelnet.h>

namespace host {

namespace {

const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

}  // namespace

TelnetStream::TelnetStream() {
    reset();
}

TelnetStream::~TelnetStream() {
    if (telnet_) telnet_free(telnet_);
}

void TelnetStream::reset() {
    if (telnet_) telnet_free(telnet_);
    telnet_ = telnet_init(kOptions, &TelnetStream::on_event, 0, this);
    binary_in_ = binary_out_ = remote_echo_ = false;
    after_cr_ = false;
}

std::string TelnetStream::start() {
    reset();
    std::string wire;
    send_ = &wire;
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_ECHO);
    send_ = nullptr;
    return wire;
}

void TelnetStream::receive(const uint8_t* data, size_t n, Received& out) {
    data_ = &out.data;
    send_ = &out.reply;
    breaks_ = &out.breaks;
    telnet_recv(telnet_, reinterpret_cast<const char*>(data), n);
    data_ = send_ = nullptr;
    breaks_ = nullptr;
}

void TelnetStream::send(const uint8_t* data, size_t n, std::string& wire) {
    send_ = &wire;
    if (binary_out_) {
        telnet_send(telnet_, reinterpret_cast<const char*>(data), n);
    } else {
        // Network virtual terminal: a bare CR goes as CR NUL.
        static const char kCrNul[2] = {'\r', '\0'};
        size_t from = 0;
        for (size_t i = 0; i < n; ++i) {
            if (data[i] != '\r') continue;
            telnet_send(telnet_, reinterpret_cast<const char*>(data + from), i - from);
            telnet_send(telnet_, kCrNul, 2);
            from = i + 1;
        }
        telnet_send(telnet_, reinterpret_cast<const char*>(data + from), n - from);
    }
    send_ = nullptr;
}

void TelnetStream::send_break(std::string& wire) {
    send_ = &wire;
    telnet_iac(telnet_, TELNET_BREAK);
    send_ = nullptr;
}

void TelnetStream::on_event(telnet_t*, telnet_event_t* ev, void* self) {
    static_cast<TelnetStream*>(self)->handle(ev);
}

void TelnetStream::handle(telnet_event_t* ev) {
    switch (ev->type) {
        case TELNET_EV_DATA:
            if (!data_) break;
            if (binary_in_) {
                data_->append(ev->data.buffer, ev->data.size);
                break;
            }
            // Network virtual terminal: CR NUL stands for a bare CR.
            for (size_t i = 0; i < ev->data.size; ++i) {
                char c = ev->data.buffer[i];
                bool drop = after_cr_ && c == '\0';
                after_cr_ = c == '\r';
                if (!drop) data_->push_back(c);
            }
            break;
        case TELNET_EV_SEND:
            if (send_) send_->append(ev->data.buffer, ev->data.size);
            break;
        case TELNET_EV_IAC:
            if (ev->iac.cmd == TELNET_BREAK && breaks_) ++*breaks_;
            break;
        case TELNET_EV_WILL:
            if (ev->neg.telopt == TELNET_TELOPT_BINARY) binary_in_ = true;
            if (ev->neg.telopt == TELNET_TELOPT_ECHO) remote_echo_ = true;
            break;
        case TELNET_EV_WONT:
            if (ev->neg.telopt == TELNET_TELOPT_BINARY) binary_in_ = false;
            if (ev->neg.telopt == TELNET_TELOPT_ECHO) remote_echo_ = false;
            break;
        case TELNET_EV_DO:
            if (ev->neg.telopt == TELNET_TELOPT_BINARY) binary_out_ = true;
            break;
        case TELNET_EV_DONT:
            if (ev->neg.telopt == TELNET_TELOPT_BINARY) binary_out_ = false;
            break;
        default:
            // Sub-negotiations, warnings and errors carry nothing for the line.
            break;
    }
}

}  // namespace host
