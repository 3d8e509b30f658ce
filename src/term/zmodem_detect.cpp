/*
 * Recognises a ZMODEM hex header in received bytes, one byte at a time, and reports which transfer
 * the far end is starting. The state holds how much has matched; a byte that does not fit drops
 * the match or counts as the first pad of a new one. The digits are packed into raw_ and checked
 * together once the fourteenth is in, and raw_ keeps the header type until the line end completes
 * the match.
 */
#include "term/zmodem_detect.h"

#include <cctype>
#include <cstddef>

#include "codes/terminal_codes.h"

namespace term {

namespace {

constexpr uint8_t kZdle = 0x18;
constexpr uint8_t kHexHeader = 'B';
constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;
constexpr uint8_t kZrqinit = 0;
constexpr uint8_t kZrinit = 1;

int hex_value(uint8_t c) {
    if (!std::isxdigit(c)) return -1;
    // Setting bit 0x20 folds upper case to lower, so 'B' and 'b' both give 11.
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// CRC-16/XMODEM; over a header's bytes and their CRC it is 0. Seven bytes a
// session are not worth a table.
uint16_t crc16(const uint8_t* data, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= uint16_t(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x8000 ? uint16_t(crc << 1 ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

}  // namespace

void ZmodemDetector::restart(uint8_t low) {
    state_ = low == kPad ? State::Pad : State::Idle;
}

bool ZmodemDetector::header_sound() const {
    return (raw_[0] == kZrqinit || raw_[0] == kZrinit) && crc16(raw_, sizeof raw_) == 0;
}

uint16_t ZmodemDetector::take_in_header(uint8_t byte) {
    // Parity is stripped and flow control characters that something on the
    // way put in are passed over, as the ZMODEM engines do.
    const uint8_t low = byte & 0x7F;
    if (state_ != State::Idle && (low == kXon || low == kXoff)) return 0;
    switch (state_) {
        case State::Idle:
            restart(low);
            break;
        case State::Pad:
            if (low == kPad)
                state_ = State::Pads;
            else
                restart(low);
            break;
        case State::Pads:
            // Further stars keep this state, so three stars and a ZDLE still match.
            if (byte == kZdle)
                state_ = State::Dle;
            else if (low != kPad)
                restart(low);
            break;
        case State::Dle:
            if (low == kHexHeader) {
                state_ = State::Hex;
                digits_ = 0;
            } else {
                restart(low);
            }
            break;
        case State::Hex: {
            const int value = hex_value(low);
            if (value < 0) {
                restart(low);
                break;
            }
            uint8_t& b = raw_[digits_ / 2];
            // The high digit comes first: '1' and then 'F' give 0x01 and then 0x1F. The fourteenth
            // digit leaves this state, so the index stays at 6 or below.
            b = digits_ % 2 ? uint8_t(b << 4 | value) : uint8_t(value);
            if (++digits_ == kHexDigits) state_ = header_sound() ? State::Cr : State::Idle;
            break;
        }
        case State::Cr:
            if (low == '\r')
                state_ = State::Lf;
            else
                restart(low);
            break;
        case State::Lf:
            // Parity is already stripped, so 0x8A counts as a line feed too.
            if (low == '\n') {
                state_ = State::Idle;
                // The roles are mirrored: a far end that sends ZRQINIT is the sender, so this side
                // receives.
                return raw_[0] == kZrqinit ? codes::kTermZmodemReceive : codes::kTermZmodemSend;
            }
            restart(low);
            break;
    }
    return 0;
}

}  // namespace term
