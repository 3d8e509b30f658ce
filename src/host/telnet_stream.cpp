/*
 * Wraps one libtelnet session and collects what it emits. libtelnet reports through on_event
 * during a call, so each public method first points send_, and receive also data_ and breaks_, at
 * its caller's buffers and clears them afterwards. Negotiation events set the flags that choose
 * binary or text mode for each direction separately. start must run for each new connection, since
 * it discards the old session.
 */
#include "host/telnet_stream.h"

#include <libtelnet.h>

namespace host {

namespace {

// Each row gives the option, whether this side may do it, and whether the peer may. Echo is
// accepted from the peer only; type and window size are told by this side only. The row with -1
// ends the table.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},   {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT}, {-1, 0, 0},
};

}  // namespace

TelnetStream::TelnetStream() {
    reset();
}

TelnetStream::~TelnetStream() {
    if (telnet_) telnet_free(telnet_);
}

void TelnetStream::reset() {
    // A libtelnet session remembers what was negotiated and any half-read command, so a new
    // connection needs a new one.
    if (telnet_) telnet_free(telnet_);
    telnet_ = telnet_init(kOptions, &TelnetStream::on_event, 0, this);
    binary_in_ = binary_out_ = remote_echo_ = false;
    after_cr_ = sent_cr_ = naws_ = type_asked_ = false;
    rows_told_ = 0;
}

std::string TelnetStream::start() {
    reset();
    std::string wire;
    // telnet_negotiate emits its bytes as send events, which are dropped while send_ is null.
    // Terminal type and window size are not offered here; they wait for the peer to ask.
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
    // Answers to the peer's negotiation arise inside telnet_recv and land in the reply, apart from
    // the data.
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
        // Network virtual terminal: CR LF is a new line and CR NUL a bare
        // CR. The CR goes at once; its NUL waits for the next byte, which
        // may come in a later call.
        static const char kNul = '\0';
        size_t from = 0;
        for (size_t i = 0; i < n; ++i) {
            // For "A", CR, "B" the test holds at i = 2: "A" and CR go out, then NUL, and "B" goes
            // after the loop. CR LF passes unchanged. If a call ends in CR, sent_cr_ carries it
            // over, and the next call's first byte decides.
            if (sent_cr_ && data[i] != '\n') {
                telnet_send(telnet_, reinterpret_cast<const char*>(data + from), i - from);
                telnet_send(telnet_, &kNul, 1);
                from = i;
            }
            sent_cr_ = data[i] == '\r';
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

void TelnetStream::terminal_changed(const pc::TerminalInfo& info, std::string& wire) {
    send_ = &wire;
    // Sent only when the height differs from what the peer was last told, so other changes of the
    // terminal do not repeat it.
    if (naws_ && info.rows != rows_told_) send_window(info);
    if (type_asked_ && !info.pending) answer_type(info);
    send_ = nullptr;
}

void TelnetStream::send_window(const pc::TerminalInfo& info) {
    // Width and height go as 16-bit numbers, high byte first: 300 rows become 1 and 44.
    const char size[4] = {char(pc::TerminalInfo::kColumns >> 8), char(pc::TerminalInfo::kColumns),
                          char(info.rows >> 8), char(info.rows)};
    telnet_subnegotiation(telnet_, TELNET_TELOPT_NAWS, size, sizeof size);
    rows_told_ = info.rows;
}

void TelnetStream::answer_type(const pc::TerminalInfo& info) {
    telnet_ttype_is(telnet_, info.type.c_str());
    // Cleared so that a later terminal change does not send the type again; the peer has to ask
    // anew.
    type_asked_ = false;
}

void TelnetStream::on_event(telnet_t*, telnet_event_t* ev, void* self) {
    // libtelnet takes a plain function, so the object comes back through the pointer given to
    // telnet_init.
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
                // after_cr_ is a member because a CR and its NUL may arrive in separate reads. A
                // NUL that follows anything else is kept as data.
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
            // WILL and WONT speak of what the peer sends, so they set the incoming mode; DO and
            // DONT below set the outgoing one.
            if (ev->neg.telopt == TELNET_TELOPT_BINARY) binary_in_ = true;
            if (ev->neg.telopt == TELNET_TELOPT_ECHO) remote_echo_ = true;
            break;
        case TELNET_EV_WONT:
            if (ev->neg.telopt == TELNET_TELOPT_BINARY) binary_in_ = false;
            if (ev->neg.telopt == TELNET_TELOPT_ECHO) remote_echo_ = false;
            break;
        case TELNET_EV_DO:
            if (ev->neg.telopt == TELNET_TELOPT_BINARY) binary_out_ = true;
            if (ev->neg.telopt == TELNET_TELOPT_NAWS) {
                naws_ = true;
                // The size goes out at once, without comparing rows_told_, because a peer that has
                // just agreed has yet to hear it.
                send_window(pc::terminal_notice().get());
            }
            break;
        case TELNET_EV_DONT:
            if (ev->neg.telopt == TELNET_TELOPT_BINARY) binary_out_ = false;
            if (ev->neg.telopt == TELNET_TELOPT_NAWS) naws_ = false;
            break;
        case TELNET_EV_TTYPE:
            if (ev->ttype.cmd != TELNET_TTYPE_SEND) break;
            // Set even if the answer follows at once; while the type is pending it stays set, and
            // terminal_changed answers later.
            type_asked_ = true;
            if (pc::TerminalInfo info = pc::terminal_notice().get(); !info.pending)
                answer_type(info);
            break;
        default:
            // Sub-negotiations, warnings and errors carry nothing for the line.
            break;
    }
}

}  // namespace host
