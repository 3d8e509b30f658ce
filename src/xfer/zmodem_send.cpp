#include "xfer/zmodem_send.h"

#include <algorithm>
#include <ctime>
#include <string>

#include "codes/result_codes.h"
#include "xfer/file_io.h"
#include "xfer/zmodem_line.h"
#include "xfer/zmodem_progress.h"

namespace xfer {

using namespace codes;

namespace {

constexpr int16_t kInProgress = 1;      // no result code has it
constexpr uint32_t kInitTicks = 90;     // 5 s for the receiver's ZRINIT
constexpr int kInitAttempts = 3;        // ZRQINITs before no response counts
constexpr uint32_t kReplyTicks = 182;   // 10 s for any other answer
constexpr uint32_t kReverseTicks = 18;  // the rest of a header that has begun
constexpr int kFinishAttempts = 3;
constexpr size_t kSmallestSubpacket = 64;
// Requests for the same position before the subpackets get shorter.
constexpr uint16_t kShortenAfter = 3;

// The file's time as the find record gives it, in seconds since 1970.
uint32_t unix_time(const FindData& f) {
    std::tm t{};
    t.tm_year = (f.date >> 9) + 80;
    t.tm_mon = ((f.date >> 5) & 15) - 1;
    t.tm_mday = f.date & 31;
    t.tm_hour = f.time >> 11;
    t.tm_min = (f.time >> 5) & 63;
    t.tm_sec = (f.time & 31) * 2;
    t.tm_isdst = -1;
    std::time_t s = std::mktime(&t);
    return s > 0 ? uint32_t(s) : 0;
}

class ZmodemSender {
  public:
    ZmodemSender(TransferRecord& r, bool resume)
        : r_(r), line_(*r.port, r.options), resume_(resume) {}

    int16_t run() {
        const std::string spec = r_.file_name ? r_.file_name : "";
        const size_t cut = spec.rfind('/');
        directory_ = cut == std::string::npos ? "" : spec.substr(0, cut + 1);
        if (find_first(spec.c_str(), pc::ATTR_READ_ONLY, found_) != 0)
            return zmodem_show_end(r_, PXCUNABLETOOPENFILE);
        State s = State::Start;
        while (s != State::Done) s = step(s);
        file_release(file_);
        return zmodem_show_end(r_, result_);
    }

  private:
    enum class State { Start, AwaitInit, Offer, AwaitPosition, Data, EndOfFile, Finish, Done };

    State step(State s) {
        switch (s) {
            case State::Start:
                return start();
            case State::AwaitInit:
                return await_init();
            case State::Offer:
                return offer();
            case State::AwaitPosition:
                return await_position();
            case State::Data:
                return data();
            case State::EndOfFile:
                return end_of_file();
            case State::Finish:
                return finish();
            case State::Done:
                break;
        }
        return State::Done;
    }

    State end(int16_t result) {
        result_ = result;
        if (result == PXCLOCALABORT || result == PXCTIMEDOUT || result == PXCBADBLOCKCHECK ||
            result == PXCUNABLETOOPENFILE)
            line_.send_cancel();
        return State::Done;
    }

    int16_t read(ZmodemHeader& h, uint32_t ticks) {
        bool crc32 = false;
        return line_.read_header(h, crc32, ticks);
    }

    State send(const ZmodemOut& out, State next) {
        int16_t s = line_.send(out);
        return s ? end(s) : next;
    }

    // "rz" and a CR start a receiver at a shell; the ZRQINIT asks one
    // that runs already for its ZRINIT.
    State start() {
        ZmodemOut out;
        for (uint8_t c : {uint8_t('r'), uint8_t('z'), uint8_t('\r')}) out.add(c);
        zmodem_hex_header(ZmodemHeader::at(ZRQINIT, 0), out);
        return send(out, State::AwaitInit);
    }

    State await_init() {
        ZmodemHeader h;
        int16_t c = read(h, kInitTicks);
        if (int16_t x = zmodem_ending(c)) return end(x);
        if (c == ZRINIT) {
            take_capabilities(h);
            return State::Offer;
        }
        if (c == ZCHALLENGE) {
            h.type = ZACK;
            if (int16_t s = line_.send_hex(h)) return end(s);
            return State::AwaitInit;
        }
        if (c == PXCTIMEDOUT) {
            if (++init_attempts_ >= kInitAttempts) return end(PXCNOREMOTERESPONSE);
            return State::Start;
        }
        // Noise, or our own ZRQINIT echoed by a shell.
        if (++noise_ >= r_.retries * 4) return end(PXCNOREMOTERESPONSE);
        return State::AwaitInit;
    }

    void take_capabilities(const ZmodemHeader& h) {
        const uint8_t flags = h.f0();
        crc32_ = flags & CANFC32;
        escaper_ = ZmodemEscaper(flags & ESCCTL);
        buffer_size_ = uint32_t(h.data[0]) | uint32_t(h.data[1]) << 8;
        streams_ = (flags & CANFDX) && (flags & CANOVIO);
    }

    // The next file that can be opened goes to the receiver with a ZFILE;
    // after the last one the session ends.
    State offer() {
        for (;;) {
            if (!first_) {
                if (find_next(found_) != 0) return State::Finish;
            }
            first_ = false;
            path_ = directory_ + found_.name;
            file_ = file_open(path_.c_str(), 0);
            if (file_ >= 0) break;
            unreadable_ = true;
        }
        size_ = found_.size;
        subpacket_ = kZmodemSubpacket;
        same_position_ = 0;
        last_request_ = 0xFFFFFFFFu;
        eof_attempts_ = 0;
        zmodem_show_start(r_, path_.c_str(), size_, 0);
        attempts_ = 0;
        return send_offer();
    }

    State send_offer() {
        ZmodemOut out;
        const uint8_t conversion = resume_ ? ZCRESUM : ZCBIN;
        zmodem_bin_header(ZmodemHeader::flags(ZFILE, conversion), crc32_, escaper_, out);
        uint8_t info[kZmodemSubpacket];
        size_t n = zmodem_file_info(found_.name, size_, unix_time(found_), info, sizeof info);
        if (n == 0) {
            // A name too long to offer: the receiver could not store it either.
            unreadable_ = true;
            file_release(file_);
            zmodem_show_file_end(r_);
            return State::Offer;
        }
        zmodem_subpacket(info, n, ZCRCW, crc32_, escaper_, out);
        return send(out, State::AwaitPosition);
    }

    State await_position() {
        // A receiver answers our ZRQINIT with a second ZRINIT when it sent
        // one of its own at its start; the answer to the offer follows it.
        // A ZRINIT alone, after a while, says the offer never arrived.
        uint32_t ticks = kReplyTicks;
        for (;;) {
            ZmodemHeader h;
            int16_t c = read(h, ticks);
            if (int16_t x = zmodem_ending(c)) return end(x);
            switch (c) {
                case ZRPOS:
                    position_ = acked_ = std::min(h.position(), size_);
                    return State::Data;
                case ZSKIP:
                    return skipped();
                case ZFIN:
                    return end(PXCREMOTEABORT);
                case ZRINIT:
                    if (ticks != kInitTicks) {
                        ticks = kInitTicks;
                        continue;
                    }
                    [[fallthrough]];
                default:
                    // Silence, noise or a ZNAK: the offer goes again.
                    if (++attempts_ >= r_.retries) return end(PXCNOREMOTERESPONSE);
                    return send_offer();
            }
        }
    }

    State skipped() {
        skipped_ = true;
        file_release(file_);
        zmodem_show_file_end(r_);
        return State::Offer;
    }

    // The end byte for a subpacket of n bytes that leaves the file at
    // `after`: the receiver's abilities and buffer decide how far we may go
    // before it answers.
    uint8_t subpacket_end(uint32_t after) const {
        if (after >= size_) return ZCRCE;
        if (!streams_) return ZCRCW;
        if (buffer_size_) {
            if (after - acked_ + subpacket_ > buffer_size_) return ZCRCW;
            if (after - acked_ >= buffer_size_ / 2 && !ack_asked_) return ZCRCQ;
        }
        return ZCRCG;
    }

    State data() {
        if (position_ >= size_) return State::EndOfFile;
        if (file_seek(file_, int32_t(position_), 0) != int32_t(position_))
            return end(PXCUNABLETOOPENFILE);
        ZmodemOut out;
        zmodem_bin_header(ZmodemHeader::at(ZDATA, position_), crc32_, escaper_, out);
        if (int16_t s = line_.send(out)) return end(s);
        ack_asked_ = false;
        for (;;) {
            if (int16_t i = line_.interrupted()) return end(i);
            const uint32_t want = uint32_t(std::min<size_t>(subpacket_, size_ - position_));
            int32_t n = file_read(file_, data_, want);
            if (n < 0) return end(PXCUNABLETOOPENFILE);
            // A file that shrank ends where it ends now.
            if (uint32_t(n) < want) size_ = position_ + uint32_t(n);
            const uint32_t after = position_ + uint32_t(n);
            const uint8_t e = subpacket_end(after);
            out.n = 0;
            zmodem_subpacket(data_, size_t(n), e, crc32_, escaper_, out);
            if (int16_t s = line_.send(out)) return end(s);
            position_ = after;
            zmodem_show_progress(r_, position_, 0);
            if (e == ZCRCE) return State::EndOfFile;
            if (e == ZCRCW) return await_ack();
            if (e == ZCRCQ) ack_asked_ = true;
            State next;
            if (listen(next)) return next;
        }
    }

    // What the receiver says while we stream: ZACKs move the window on,
    // ZRPOS takes us back. True when that changes the state.
    bool listen(State& next) {
        while (line_.pending()) {
            int16_t c = line_.peek(0);
            if (c < 0) break;
            if (c != ZPAD && c != ZDLE) {
                line_.take();
                continue;
            }
            ZmodemHeader h;
            c = read(h, kReverseTicks);
            if (int16_t x = zmodem_ending(c)) {
                next = end(x);
                return true;
            }
            if (c == ZACK) {
                acked_ = std::max(acked_, std::min(h.position(), position_));
                ack_asked_ = false;
            } else if (c == ZRPOS) {
                next = reposition(h.position());
                return true;
            } else if (c == ZSKIP) {
                next = skipped();
                return true;
            }
        }
        return false;
    }

    State await_ack() {
        for (int tries = 0; tries < r_.retries;) {
            ZmodemHeader h;
            int16_t c = read(h, kReplyTicks);
            if (int16_t x = zmodem_ending(c)) return end(x);
            if (c == ZACK && h.position() == position_) {
                acked_ = position_;
                return State::Data;
            }
            if (c == ZRPOS) return reposition(h.position());
            if (c == ZSKIP) return skipped();
            if (c == ZACK) continue;  // an answer to an earlier ZCRCQ
            if (c == PXCTIMEDOUT) {
                // The subpacket or its answer was lost: from the last
                // position the receiver confirmed.
                ++tries;
                zmodem_show_progress(r_, acked_, PXCTIMEDOUT);
                position_ = acked_;
                return State::Data;
            }
            ++tries;
        }
        return end(PXCTIMEDOUT);
    }

    // The receiver wants the data again from `position`. What is still
    // queued is of no use to it.
    State reposition(uint32_t position) {
        line_.flush_tx();
        if (position == last_request_) {
            if (++same_position_ >= r_.retries) return end(PXCBADBLOCKCHECK);
            if (same_position_ >= kShortenAfter)
                subpacket_ = std::max(kSmallestSubpacket, subpacket_ / 2);
        } else {
            same_position_ = 0;
        }
        last_request_ = position;
        position_ = acked_ = std::min(position, size_);
        zmodem_show_progress(r_, position_, PXCBADBLOCKCHECK);
        return State::Data;
    }

    State end_of_file() {
        ZmodemOut out;
        zmodem_bin_header(ZmodemHeader::at(ZEOF, position_), crc32_, escaper_, out);
        if (int16_t s = line_.send(out)) return end(s);
        for (int tries = 0; tries < r_.retries;) {
            ZmodemHeader h;
            int16_t c = read(h, kReplyTicks);
            if (int16_t x = zmodem_ending(c)) return end(x);
            switch (c) {
                case ZRINIT:
                    file_release(file_);
                    zmodem_show_file_end(r_);
                    return State::Offer;
                case ZRPOS:
                    return reposition(h.position());
                case ZSKIP:
                    return skipped();
                case ZACK:
                    continue;
                case PXCTIMEDOUT:
                    return ++eof_attempts_ >= r_.retries ? end(PXCTIMEDOUT) : State::EndOfFile;
                default:
                    ++tries;
            }
        }
        return end(PXCTIMEDOUT);
    }

    // ZFIN, the receiver's ZFIN, "OO". Every file has been confirmed by
    // then, so a receiver that does not answer spoils nothing.
    State finish() {
        if (skipped_) result_ = PXCREMOTEABORT;
        if (unreadable_) result_ = PXCUNABLETOOPENFILE;
        if (result_ == kInProgress) result_ = PXCSUCCESSFUL;
        for (int attempt = 0; attempt < kFinishAttempts; ++attempt) {
            if (line_.send_hex(ZmodemHeader::at(ZFIN, 0))) break;
            ZmodemHeader h;
            int16_t c = read(h, kInitTicks);
            if (c == ZFIN) {
                ZmodemOut out;
                out.add('O');
                out.add('O');
                line_.send(out);
                break;
            }
            if (c == PXCNOCARRIER || c == PXCLOCALABORT || c == ZM_CANCELLED) break;
        }
        line_.drain();
        return State::Done;
    }

    TransferRecord& r_;
    ZmodemLine line_;
    const bool resume_;
    int16_t result_ = kInProgress;
    std::string directory_, path_;
    FindData found_;
    bool first_ = true;
    bool unreadable_ = false;
    bool skipped_ = false;
    int init_attempts_ = 0;
    int noise_ = 0;
    int attempts_ = 0;
    int eof_attempts_ = 0;

    bool crc32_ = false;
    bool streams_ = false;
    uint32_t buffer_size_ = 0;
    ZmodemEscaper escaper_;

    int16_t file_ = -1;
    uint32_t size_ = 0;
    uint32_t position_ = 0;  // the next byte to send
    uint32_t acked_ = 0;     // what the receiver has confirmed
    bool ack_asked_ = false;
    size_t subpacket_ = kZmodemSubpacket;
    uint32_t last_request_ = 0xFFFFFFFFu;
    uint16_t same_position_ = 0;
    uint8_t data_[kZmodemSubpacket];
};

}  // namespace

int16_t zmodem_send(TransferRecord& r) {
    return ZmodemSender(r, false).run();
}

int16_t zmodem_send_resume(TransferRecord& r) {
    return ZmodemSender(r, true).run();
}

}  // namespace xfer
