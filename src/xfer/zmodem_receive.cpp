#include "xfer/zmodem_receive.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "codes/result_codes.h"
#include "xfer/batch.h"
#include "xfer/file_io.h"
#include "xfer/zmodem_line.h"
#include "xfer/zmodem_progress.h"

namespace xfer {

using namespace codes;

namespace {

constexpr int16_t kInProgress = 1;  // no result code has it
// Invitations before the session has begun, 3 s apart: about 45 s in all,
// as the other receivers' start handshakes.
constexpr int kInvitations = 15;
constexpr uint32_t kInviteTicks = 54;
constexpr uint32_t kHeaderTicks = 182;  // 10 s of silence in a file
constexpr uint32_t kFinishTicks = 18;   // the sender's "OO" comes at once or not at all
constexpr int kFinishRepeats = 3;
constexpr size_t kAttentionSize = 32;

constexpr uint8_t kCapabilities = CANFDX | CANOVIO | CANFC32;

class ZmodemReceiver {
  public:
    explicit ZmodemReceiver(TransferRecord& r) : r_(r), line_(*r.port, r.options) {}

    int16_t run() {
        State s = State::Invite;
        while (s != State::Done) s = step(s);
        file_release(file_);
        if (result_ == PXCSUCCESSFUL && refused_) result_ = PXCUNABLETOOPENFILE;
        return zmodem_show_end(r_, result_);
    }

  private:
    enum class State { Invite, AwaitFile, Data, Finish, Done };

    State step(State s) {
        switch (s) {
            case State::Invite:
                return invite();
            case State::AwaitFile:
                return await_file();
            case State::Data:
                return data();
            case State::Finish:
                return finish();
            case State::Done:
                break;
        }
        return State::Done;
    }

    State end(int16_t result) {
        result_ = result;
        if (result == PXCLOCALABORT) line_.send_cancel();
        return State::Done;
    }

    State invite() {
        ZmodemHeader h = ZmodemHeader::flags(ZRINIT, kCapabilities);
        if (int16_t s = line_.send_hex(h)) return end(s);
        return State::AwaitFile;
    }

    // Between files: the sender's next ZFILE, or its ZFIN.
    State await_file() {
        ZmodemHeader h;
        bool crc32 = false;
        int16_t c = line_.read_header(h, crc32, kInviteTicks);
        if (int16_t x = zmodem_ending(c)) return end(x);
        if (c == ZFILE) return offer(h, crc32);
        if (c == ZFIN) return State::Finish;
        if (--invitations_ <= 0) return end(PXCTIMEDOUT);
        if (c == ZSINIT) return take_attention(crc32);
        // Silence, noise, a sender that missed our ZRINIT, or a frame of a
        // file it still thinks it is sending (a lost ZRINIT after its ZEOF).
        return State::Invite;
    }

    // The subpacket of a ZSINIT or ZFILE frame into buffer_; a damaged one
    // is refused with ZNAK, and the sender says the frame again.
    std::optional<State> read_frame_data(size_t& n, bool crc32) {
        int16_t e = line_.read_subpacket(buffer_, sizeof buffer_, n, crc32);
        if (int16_t x = zmodem_ending(e)) return end(x);
        if (e < 0) {
            if (int16_t s = line_.send_hex(ZmodemHeader::at(ZNAK, 0))) return end(s);
            return State::AwaitFile;
        }
        return std::nullopt;
    }

    State take_attention(bool crc32) {
        size_t n = 0;
        if (auto next = read_frame_data(n, crc32)) return *next;
        attention_len_ =
            std::min(strnlen(reinterpret_cast<const char*>(buffer_), n), kAttentionSize);
        std::memcpy(attention_, buffer_, attention_len_);
        if (int16_t s = line_.send_hex(ZmodemHeader::at(ZACK, 1))) return end(s);
        return State::AwaitFile;
    }

    // A ZFILE frame: its file is taken, resumed or skipped.
    State offer(const ZmodemHeader& h, bool crc32) {
        size_t n = 0;
        if (auto next = read_frame_data(n, crc32)) return *next;
        invitations_ = kInvitations;
        ZmodemFileInfo info;
        if (!zmodem_read_file_info(buffer_, n, info)) return skip(true);
        name_ = batch_safe_name(info.name.c_str());
        if (name_.empty()) return skip(true);
        size_ = info.size;
        const bool resume = h.f0() == ZCRESUM;
        const FileFound found = file_find(name_.c_str());
        if (!found.exists) {
            file_ = file_open(name_.c_str(), FILE_CREATE | FILE_NO_FOLLOW);
            position_ = 0;
        } else if (resume && found.plain && size_ && found.size == size_) {
            return skip(false);  // it came whole last time
        } else if (resume && found.plain && size_ && found.size < size_) {
            file_ = file_open_append(name_.c_str());
            position_ = found.size;
        } else {
            return skip(true);
        }
        if (file_ < 0) return skip(true);
        errors_ = 0;
        zmodem_show_start(r_, name_.c_str(), size_, position_);
        return ask_from_position();
    }

    State skip(bool refused) {
        refused_ = refused_ || refused;
        if (int16_t s = line_.send_hex(ZmodemHeader::at(ZSKIP, 0))) return end(s);
        return State::AwaitFile;
    }

    State ask_from_position() {
        line_.send_attention(attention_, attention_len_);
        if (int16_t s = line_.send_hex(ZmodemHeader::at(ZRPOS, position_))) return end(s);
        return State::Data;
    }

    // A failure with no progress since the last: asks for the data again
    // from where the file stands, until the retry count is used up.
    State failed(int16_t code) {
        zmodem_show_progress(r_, position_, code);
        if (++errors_ >= r_.retries) {
            line_.send_cancel();
            return end(code);
        }
        return ask_from_position();
    }

    State data() {
        ZmodemHeader h;
        bool crc32 = false;
        int16_t c = line_.read_header(h, crc32, kHeaderTicks);
        if (int16_t x = zmodem_ending(c)) return end(x);
        switch (c) {
            case ZDATA:
                if (h.position() != position_) return failed(PXCBADBLOCKNUMBER);
                return subpackets(crc32);
            case ZEOF:
                // An end sent before our last ZRPOS reached the sender; the
                // data that was asked for follows it.
                if (h.position() != position_) {
                    if (++errors_ < r_.retries) return State::Data;
                    line_.send_cancel();
                    return end(PXCBADBLOCKNUMBER);
                }
                file_release(file_);
                zmodem_show_file_end(r_);
                return State::Invite;
            case ZFILE:
                return resend_position(crc32);
            case ZSKIP:
                refused_ = true;
                file_release(file_);
                zmodem_show_file_end(r_);
                return State::AwaitFile;
            case PXCTIMEDOUT:
                return failed(PXCTIMEDOUT);
            default:
                return failed(PXCBADBLOCKCHECK);
        }
    }

    // The sender did not see our ZRPOS and offers the file again.
    State resend_position(bool crc32) {
        size_t n = 0;
        int16_t e = line_.read_subpacket(buffer_, sizeof buffer_, n, crc32);
        if (int16_t x = zmodem_ending(e)) return end(x);
        return failed(PXCBADBLOCKNUMBER);
    }

    State subpackets(bool crc32) {
        for (;;) {
            size_t n = 0;
            int16_t e = line_.read_subpacket(buffer_, sizeof buffer_, n, crc32);
            if (int16_t x = zmodem_ending(e)) return end(x);
            if (e == PXCTIMEDOUT) return failed(PXCTIMEDOUT);
            if (e < 0) return failed(PXCBADBLOCKCHECK);
            if (n && file_write(file_, buffer_, uint32_t(n)) != int32_t(n)) {
                line_.send_hex(ZmodemHeader::at(ZFERR, position_));
                line_.send_cancel();
                return end(PXCUNABLETOOPENFILE);
            }
            position_ += uint32_t(n);
            errors_ = 0;
            zmodem_show_progress(r_, position_, 0);
            if (e == ZCRCQ || e == ZCRCW) {
                if (int16_t s = line_.send_hex(ZmodemHeader::at(ZACK, position_))) return end(s);
            }
            if (e == ZCRCW || e == ZCRCE) return State::Data;
        }
    }

    // Our ZFIN answers the sender's; its "OO" follows. Whatever comes after
    // that belongs to the terminal and stays in the receive queue.
    State finish() {
        if (int16_t s = line_.send_hex(ZmodemHeader::at(ZFIN, 0))) return end(s);
        result_ = PXCSUCCESSFUL;
        int repeats = 0;
        for (int os = 0; os < 2;) {
            int16_t c = line_.peek(kFinishTicks);
            if (c < 0) break;
            const uint8_t low = uint8_t(c & 0x7F);
            if (low == 'O') {
                line_.take();
                ++os;
            } else if (low == '\r' || low == '\n' || low == XON) {
                line_.take();
            } else if (low == ZPAD && repeats < kFinishRepeats) {
                // Our ZFIN was lost and the sender's comes again.
                ++repeats;
                ZmodemHeader h;
                bool crc32 = false;
                if (line_.read_header(h, crc32, kFinishTicks) != ZFIN) break;
                line_.send_hex(ZmodemHeader::at(ZFIN, 0));
            } else {
                break;
            }
        }
        line_.drain();
        return State::Done;
    }

    TransferRecord& r_;
    ZmodemLine line_;
    int16_t result_ = kInProgress;
    int invitations_ = kInvitations;
    uint16_t errors_ = 0;
    bool refused_ = false;
    int16_t file_ = -1;
    std::string name_;
    uint32_t size_ = 0;
    uint32_t position_ = 0;
    uint8_t attention_[kAttentionSize] = {};
    size_t attention_len_ = 0;
    uint8_t buffer_[kZmodemMaxSubpacket];
};

}  // namespace

int16_t zmodem_receive(TransferRecord& r) {
    return ZmodemReceiver(r).run();
}

}  // namespace xfer
