// ZMODEM on a scripted line: the wire format read back through the
// engines' reader, the receiver fed what a sender says, and the sender
// answered by a receiver that decodes what it gets.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>

#include "serial/driver.h"
#include "support/zmodem_script.h"
#include "xfer/zmodem_frame.h"
#include "xfer/zmodem_line.h"
#include "xfer/zmodem_receive.h"
#include "xfer/zmodem_send.h"
#include "xfer_fixture.h"

namespace {

using namespace xfertest;
using namespace codes;
using namespace xfer;

using testsupport::append;
using testsupport::bin_header;
using testsupport::bytes_of;
using testsupport::file_script;
using testsupport::hex_header;
using testsupport::session_end;
using testsupport::session_start;
using testsupport::subpacket;

// The hex headers in what our receiver sent, as (type, position).
std::vector<std::pair<uint8_t, uint32_t>> hex_headers(const Bytes& line) {
    std::vector<std::pair<uint8_t, uint32_t>> out;
    for (size_t i = 0; i + 18 <= line.size(); ++i) {
        if (line[i] != '*' || line[i + 1] != '*' || line[i + 2] != ZDLE || line[i + 3] != 'B')
            continue;
        uint8_t raw[5];
        for (int k = 0; k < 5; ++k)
            raw[k] = uint8_t(std::stoi(
                std::string(line.begin() + long(i + 4 + 2 * k), line.begin() + long(i + 6 + 2 * k)),
                nullptr, 16));
        ZmodemHeader h;
        h.type = raw[0];
        std::copy(raw + 1, raw + 5, h.data);
        out.emplace_back(h.type, h.position());
    }
    return out;
}

class ZmodemTest : public XferTest {
  protected:
    int16_t receive() { return transfer(PROTO_ZMODEM, DIR_RECEIVE, zmodem_receive); }
    int16_t send(const std::string& spec) {
        return transfer(PROTO_ZMODEM, DIR_SEND, zmodem_send, spec);
    }
    // The receiver's answers, without its invitations (one at its start,
    // one for the sender's ZRQINIT, one after each file).
    std::vector<std::pair<uint8_t, uint32_t>> answers() {
        auto h = hex_headers(sent_);
        std::erase_if(h, [](auto& p) { return p.first == ZRINIT; });
        return h;
    }
    std::vector<uint8_t> types_sent() {
        std::vector<uint8_t> t;
        for (auto [type, pos] : hex_headers(sent_)) t.push_back(type);
        return t;
    }
};

// Headers of each encoding, behind noise, with XON/XOFF and parity bits
// that something on the way put in, read back as they were sent.
TEST_F(ZmodemTest, HeadersReadBackThroughNoiseInEveryEncoding) {
    const ZmodemHeader h = ZmodemHeader::at(ZRPOS, 0x12345678);
    struct Case {
        const char* name;
        Bytes wire;
        bool crc32;
    };
    Bytes hex_with_parity = hex_header(h);
    for (size_t i = 4; i < 18; i += 3) hex_with_parity[i] |= 0x80;
    hex_with_parity.insert(hex_with_parity.begin() + 7, XON);
    const Case cases[] = {
        {"hex", hex_header(h), false},
        {"hex, parity and XON", hex_with_parity, false},
        {"binary CRC-16", bin_header(h, false), false},
        {"binary CRC-32", bin_header(h, true), true},
    };
    for (const Case& c : cases) {
        Bytes wire{'x', '*', 0x13, '\r', 0x18, 'B'};  // a lone pad and a stray ZDLE first
        append(wire, c.wire);
        reply(wire);
        ZmodemLine line(port(), 0);
        ZmodemHeader got;
        bool crc32 = !c.crc32;
        EXPECT_EQ(line.read_header(got, crc32), ZRPOS) << c.name;
        EXPECT_EQ(got.position(), 0x12345678u) << c.name;
        EXPECT_EQ(crc32, c.crc32) << c.name;

        Bytes damaged = c.wire;
        damaged[damaged.size() - 6] ^= 0x01;
        reply(damaged);
        EXPECT_EQ(line.read_header(got, crc32), ZM_GARBLED) << c.name;
        settle();
    }
    reply(Bytes(5, ZDLE));
    ZmodemLine line(port(), 0);
    ZmodemHeader got;
    bool crc32;
    EXPECT_EQ(line.read_header(got, crc32), ZM_CANCELLED);
}

// Every byte value round trips; nothing that a line or a modem acts on
// goes out bare, and with escape_controls no control character but ZDLE.
TEST_F(ZmodemTest, SubpacketsOfEveryByteValueRoundTripWithTheEscapesAsked) {
    Bytes data;
    for (int i = 0; i < 512; ++i) data.push_back(uint8_t(i));
    append(data, {'@', '\r', 0xC0, 0x8D, '@', 0x00, '\r'});
    for (bool crc32 : {false, true}) {
        for (bool controls : {false, true}) {
            const Bytes wire = subpacket(data, ZCRCE, crc32, controls);
            for (size_t i = 0; i < wire.size(); ++i) {
                const uint8_t c = wire[i], low = c & 0x7F;
                EXPECT_TRUE(low != XON && low != XOFF && low != 0x10 && c != 0x98) << i;
                if (low == '\r') {
                    EXPECT_NE(wire[i - 1] & 0x7F, '@') << i;
                }
                if (controls && (c & 0x60) == 0) {
                    EXPECT_EQ(c, ZDLE) << i;
                }
            }
            reply(wire);
            ZmodemLine line(port(), 0);
            Bytes got(kZmodemMaxSubpacket);
            size_t n = 0;
            EXPECT_EQ(line.read_subpacket(got.data(), got.size(), n, crc32), ZCRCE);
            got.resize(n);
            EXPECT_EQ(got, data) << crc32 << controls;

            Bytes damaged = wire;
            damaged[100] ^= 0x04;
            reply(damaged);
            EXPECT_EQ(line.read_subpacket(got.data(), data.size(), n, crc32), ZM_GARBLED);
            // A subpacket longer than the buffer is refused, not overrun.
            reply(wire);
            EXPECT_EQ(line.read_subpacket(got.data(), data.size() - 1, n, crc32), ZM_GARBLED);
            settle();
        }
    }
}

// A batch as a sender says it; whatever follows the session's "OO" stays
// in the receive queue for the terminal.
TEST_F(ZmodemTest, ReceivesABatchAndLeavesWhatFollowsTheSession) {
    const Bytes a = pattern(2500, 1), b = pattern(1024, 2);
    Bytes script = session_start();
    append(script, file_script("a.bin", a));
    append(script, file_script("dir/b c.txt", b));
    append(script, session_end());
    append(script, {'$', ' '});
    reply(script);
    EXPECT_EQ(receive(), PXCSUCCESSFUL);
    EXPECT_EQ(read_file("a.bin"), a);
    EXPECT_EQ(read_file("b c.txt"), b);
    EXPECT_EQ(serial::com_get_char(port()), '$');
    EXPECT_EQ(answers(),
              (std::vector<std::pair<uint8_t, uint32_t>>{{ZRPOS, 0}, {ZRPOS, 0}, {ZFIN, 0}}));
    EXPECT_EQ(last_record.protocol, PROTO_ZMODEM);
}

// Unsafe names and names that exist are answered with ZSKIP; the rest of
// the batch comes, and the result says that not everything was stored.
TEST_F(ZmodemTest, RefusesUnsafeNamesAndNeverOverwritesAFile) {
    std::filesystem::create_directories("sub");
    std::ofstream("../zmodem-outside") << "outside";
    std::filesystem::create_symlink("../zmodem-outside", "link");
    write_file("have.bin", pattern(300, 9));
    const Bytes data = pattern(1500, 4);
    struct Case {
        std::string name;
        uint8_t conversion;
    };
    const Case cases[] = {{"..", ZCBIN},      {"", ZCBIN},       {std::string("bad\x01"), ZCBIN},
                          {"link", ZCBIN},    {"link", ZCRESUM}, {"sub", ZCRESUM},
                          {"have.bin", ZCBIN}};
    for (const Case& c : cases) {
        Bytes script = session_start();
        append(script, file_script(c.name, data, c.conversion));
        append(script, file_script("good.bin", data));
        append(script, session_end());
        reply(script);
        EXPECT_EQ(receive(), PXCUNABLETOOPENFILE) << c.name;
        EXPECT_EQ(answers()[0].first, ZSKIP) << c.name;
        EXPECT_EQ(read_file("good.bin"), data) << c.name;
        std::filesystem::remove("good.bin");
        settle();
    }
    std::ifstream outside("../zmodem-outside");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(outside), {}), "outside");
    EXPECT_TRUE(std::filesystem::is_symlink("link"));
    EXPECT_EQ(read_file("have.bin"), pattern(300, 9));
    std::filesystem::remove("../zmodem-outside");
}

// Crash recovery: the receiver asks for the data from its file's length;
// a file that is there whole is skipped as received.
TEST_F(ZmodemTest, ResumesAShorterFileFromItsLength) {
    const Bytes data = pattern(5000, 7);
    write_file("part.bin", Bytes(data.begin(), data.begin() + 2100));
    write_file("whole.bin", data);
    Bytes script = session_start();
    append(script, file_script("part.bin", data, ZCRESUM, 2100));
    append(script, file_script("whole.bin", data, ZCRESUM));
    append(script, session_end());
    reply(script);
    EXPECT_EQ(receive(), PXCSUCCESSFUL);
    EXPECT_EQ(read_file("part.bin"), data);
    EXPECT_EQ(read_file("whole.bin"), data);
    const auto h = answers();
    EXPECT_EQ(h[0], std::make_pair(uint8_t(ZRPOS), 2100u));
    EXPECT_EQ(h[1].first, ZSKIP);
}

// A damaged subpacket: the receiver asks again from the last good byte and
// passes over what the sender still streams until the data starts there.
TEST_F(ZmodemTest, AsksAgainFromTheLastGoodByteAfterADamagedSubpacket) {
    const Bytes data = pattern(3000, 5);
    Bytes script = session_start();
    append(script, bin_header(ZmodemHeader::flags(ZFILE, ZCBIN), true));
    uint8_t info[64];
    size_t n = zmodem_file_info("r.bin", 3000, 0, info, sizeof info);
    append(script, subpacket(Bytes(info, info + n), ZCRCW, true));
    append(script, bin_header(ZmodemHeader::at(ZDATA, 0), true));
    append(script, subpacket(Bytes(data.begin(), data.begin() + 1024), ZCRCG, true));
    Bytes bad = subpacket(Bytes(data.begin() + 1024, data.begin() + 2048), ZCRCG, true);
    bad[500] ^= 0x20;
    append(script, bad);
    append(script, subpacket(Bytes(data.begin() + 2048, data.end()), ZCRCE, true));
    append(script, bin_header(ZmodemHeader::at(ZEOF, 3000), true));
    // The sender has seen the ZRPOS.
    append(script, bin_header(ZmodemHeader::at(ZDATA, 1024), true));
    append(script, subpacket(Bytes(data.begin() + 1024, data.end()), ZCRCE, true));
    append(script, bin_header(ZmodemHeader::at(ZEOF, 3000), true));
    append(script, session_end());
    reply(script);
    EXPECT_EQ(receive(), PXCSUCCESSFUL);
    EXPECT_EQ(read_file("r.bin"), data);
    std::vector<uint32_t> asked;
    for (auto [type, pos] : hex_headers(sent_))
        if (type == ZRPOS) asked.push_back(pos);
    EXPECT_EQ(asked, (std::vector<uint32_t>{0, 1024}));
}

TEST_F(ZmodemTest, ReceiverEndsOnSilenceCtrlXAndCancel) {
    EXPECT_EQ(receive(), PXCTIMEDOUT);
    EXPECT_EQ(types_sent(), std::vector<uint8_t>(15, ZRINIT));
    settle();

    press_after(500'000'000, 0x2D18);
    EXPECT_EQ(receive(), PXCLOCALABORT);
    const Bytes cancel{0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 8,
                       8,    8,    8,    8,    8,    8,    8,    8,    8};
    EXPECT_TRUE(std::search(sent_.begin(), sent_.end(), cancel.begin(), cancel.end()) !=
                sent_.end());
    settle();

    Bytes script = session_start();
    append(script, Bytes(5, 0x18));
    reply(script);
    EXPECT_EQ(receive(), PXCREMOTEABORT);
}

// The far end as lrzsz's rz would be with a buffer of `buffer` bytes: it
// decodes what our sender puts on the line, takes the data at the
// positions the ZDATA headers give, and answers.
class ScriptedReceiver {
  public:
    ScriptedReceiver(uint16_t buffer, uint8_t flags) : buffer_(buffer), flags_(flags) {}
    // Called for each byte from our sender; gives the reply.
    Bytes feed(uint8_t c) {
        if (escape_) {
            escape_ = false;
            // ZDLE and the encoding start a header.
            if (state_ == State::Idle) {
                put(c);
                return std::exchange(pending_, {});
            }
            if (c >= ZCRCE && c <= ZCRCW) return end_of_subpacket(c);
            put(c == ZRUB0 ? 0x7F : c == ZRUB1 ? 0xFF : uint8_t(c ^ 0x40));
            return {};
        }
        if (c == ZDLE) {
            escape_ = true;
            return {};
        }
        if (c == XON && state_ != State::Header && state_ != State::Data) return {};
        put(c);
        return std::exchange(pending_, {});
    }

    std::function<Bytes(uint32_t position, int subpacket)> on_subpacket;
    Bytes file;
    uint32_t most_outstanding = 0;
    std::vector<uint8_t> ends;

  private:
    enum class State { Idle, Hex, Header, Data, Check };

    Bytes reply_header(uint8_t type, uint32_t pos) {
        ZmodemHeader h = ZmodemHeader::at(type, pos);
        if (type == ZRINIT) {
            h.data[0] = uint8_t(buffer_);
            h.data[1] = uint8_t(buffer_ >> 8);
            h.data[3] = flags_;
        }
        return hex_header(h);
    }

    void put(uint8_t c) {
        switch (state_) {
            case State::Idle:
                // "**" ZDLE 'B' starts a hex header, '*' ZDLE 'C' a binary one.
                if (c == 'A' || c == 'B' || c == 'C') {
                    state_ = c == 'B' ? State::Hex : State::Header;
                    check_len_ = c == 'C' ? 4 : 2;
                    raw_.clear();
                }
                break;
            case State::Hex:
                if (!std::isxdigit(c)) {
                    state_ = State::Idle;
                    break;
                }
                raw_.push_back(c);
                if (raw_.size() == 14) {
                    header_ = uint8_t(
                        std::stoi(std::string(raw_.begin(), raw_.begin() + 2), nullptr, 16));
                    state_ = State::Idle;
                    pending_ = header_reply();
                }
                break;
            case State::Header:
                raw_.push_back(c);
                if (raw_.size() == 5 + check_len_) {
                    header_ = raw_[0];
                    position_ = uint32_t(raw_[1] | raw_[2] << 8 | raw_[3] << 16 | raw_[4] << 24);
                    state_ = header_ == ZDATA || header_ == ZFILE ? State::Data : State::Idle;
                    data_.clear();
                    pending_ = header_reply();
                }
                break;
            case State::Data:
                data_.push_back(c);
                break;
            case State::Check:
                if (++check_ == check_len_)
                    state_ = end_ == ZCRCG || end_ == ZCRCQ ? State::Data : State::Idle;
                break;
        }
    }

    Bytes header_reply() {
        switch (header_) {
            case ZRQINIT:
                return reply_header(ZRINIT, 0);
            case ZEOF:
                return reply_header(ZRINIT, 0);
            case ZFIN:
                return reply_header(ZFIN, 0);
            default:
                return {};
        }
    }

    Bytes end_of_subpacket(uint8_t end) {
        end_ = end;
        check_ = 0;
        state_ = State::Check;
        Bytes reply;
        if (header_ == ZFILE) {
            append(reply, reply_header(ZRPOS, 0));
            return reply;
        }
        ends.push_back(end);
        file.resize(position_);
        append(file, data_);
        position_ += uint32_t(data_.size());
        data_.clear();
        most_outstanding = std::max(most_outstanding, position_ - acked_);
        Bytes extra = on_subpacket ? on_subpacket(position_, int(ends.size())) : Bytes{};
        if (!extra.empty()) {
            // Asked again: what still comes before the next header is noise.
            state_ = State::Idle;
            return extra;
        }
        if (end == ZCRCQ || end == ZCRCW) {
            acked_ = position_;
            append(reply, reply_header(ZACK, position_));
        }
        return reply;
    }

    const uint16_t buffer_;
    const uint8_t flags_;
    State state_ = State::Idle;
    bool escape_ = false;
    Bytes raw_, data_, pending_;
    uint8_t header_ = 0, end_ = 0;
    size_t check_ = 0, check_len_ = 4;
    uint32_t position_ = 0, acked_ = 0;
};

TEST_F(ZmodemTest, SenderStaysWithinTheReceiversBuffer) {
    const Bytes data = pattern(9000, 3);
    write_file("w.bin", data);
    ScriptedReceiver rz(2048, CANFDX | CANOVIO | CANFC32);
    // The headers that answer a subpacket arrive as the pump delivers them;
    // the window must hold all the same.
    on_byte = [&](uint8_t b) { reply(rz.feed(b)); };
    EXPECT_EQ(send(path("w.bin")), PXCSUCCESSFUL);
    EXPECT_EQ(rz.file, data);
    EXPECT_LE(rz.most_outstanding, 2048u);
    EXPECT_NE(std::find(rz.ends.begin(), rz.ends.end(), ZCRCQ), rz.ends.end());
    EXPECT_EQ(rz.ends.back(), ZCRCE);
}

TEST_F(ZmodemTest, SenderWaitsForEachSubpacketWhenTheReceiverCannotOverlap) {
    const Bytes data = pattern(4000, 6);
    write_file("h.bin", data);
    ScriptedReceiver rz(0, CANFDX);
    on_byte = [&](uint8_t b) { reply(rz.feed(b)); };
    EXPECT_EQ(send(path("h.bin")), PXCSUCCESSFUL);
    EXPECT_EQ(rz.file, data);
    EXPECT_EQ(rz.ends, (std::vector<uint8_t>{ZCRCW, ZCRCW, ZCRCW, ZCRCE}));
}

TEST_F(ZmodemTest, SenderGoesBackToThePositionAskedFor) {
    const Bytes data = pattern(20000, 8);
    write_file("b.bin", data);
    ScriptedReceiver rz(0, CANFDX | CANOVIO | CANFC32);
    rz.on_subpacket = [](uint32_t, int n) {
        return n == 3 ? hex_header(ZmodemHeader::at(ZRPOS, 1024)) : Bytes{};
    };
    on_byte = [&](uint8_t b) { reply(rz.feed(b)); };
    EXPECT_EQ(send(path("b.bin")), PXCSUCCESSFUL);
    EXPECT_EQ(rz.file, data);
}

TEST_F(ZmodemTest, SenderWithoutFilesOrReceiver) {
    EXPECT_EQ(send(path("none*")), PXCUNABLETOOPENFILE);
    EXPECT_TRUE(sent_.empty());
    write_file("x.bin", pattern(10));
    EXPECT_EQ(send(path("x.bin")), PXCNOREMOTERESPONSE);
    EXPECT_EQ(types_sent(), std::vector<uint8_t>(3, ZRQINIT));
}

}  // namespace
