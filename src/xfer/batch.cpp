#include "xfer/batch.h"

#include <cstring>

#include "codes/result_codes.h"
#include "serial/driver.h"
#include "xfer/file_io.h"
#include "xfer/line_ops.h"
#include "xfer/xmodem_receive.h"
#include "xfer/xmodem_send.h"

namespace xfer {

using namespace codes;

namespace {

// Host paths are longer than DOS's 80 bytes; a path that does not fit is
// refused rather than cut.
constexpr size_t kPathBuffer = 1024;
constexpr uint32_t kRequestTicks = 270;
constexpr uint32_t kHeaderReplyTicks = 90;
constexpr uint16_t kHeaderSeconds = 10;

uint32_t blocks_of(uint32_t size) {
    return size / kLargeBlock + (size % kLargeBlock ? 1 : 0);
}

// The display finishes as for a single file and removes itself.
int16_t close_display(TransferRecord& r, int16_t result) {
    uint16_t batch = r.protocol;
    r.protocol = PROTO_YMODEM;
    r.phase = PHASE_FINISHED;
    xfer_show(r);
    r.protocol = batch;
    return result;
}

int16_t fail_closing(TransferRecord& r, int16_t result) {
    r.last_message = result;
    return close_display(r, result);
}

// Name, NUL, size in decimal, NUL, zeros. A name too long for a 128-byte
// header goes in a 1024-byte one. False when it does not fit either.
bool build_header(TransferRecord& r, const std::string& name, uint32_t size) {
    char digits[34];
    long_to_text(int32_t(size), digits, 10);
    if (size > 0x7FFFFFFFu) std::snprintf(digits, sizeof digits, "%u", size);
    size_t need = name.size() + 1 + std::strlen(digits) + 1;
    if (need > kLargeBlock) return false;
    r.block = 0;
    r.block_size = need > kSmallBlock ? kLargeBlock : kSmallBlock;
    uint8_t* data = r.buffer + 3;
    std::memset(data, 0, r.block_size);
    std::memcpy(data, name.data(), name.size());
    std::memcpy(data + name.size() + 1, digits, std::strlen(digits));
    return true;
}

class BatchSender {
  public:
    BatchSender(TransferRecord& r, bool streaming)
        : r_(r),
          port_(*r.port),
          streaming_(streaming),
          request_(streaming ? G_REQUEST : CRC_REQUEST) {}

    int16_t run() {
        const std::string spec = r_.file_name ? r_.file_name : "";
        size_t cut = spec.rfind('/');
        const std::string directory = cut == std::string::npos ? "" : spec.substr(0, cut + 1);
        FindData found;
        bool any = false;
        for (uint16_t e = find_first(spec.c_str(), pc::ATTR_READ_ONLY, found); e == 0;
             e = find_next(found)) {
            any = true;
            int16_t result = send_file(directory, found);
            if (result != PXCSUCCESSFUL) return result;
        }
        if (!any) return close_display(r_, PXCUNABLETOOPENFILE);
        end_of_batch();
        return close_display(r_, PXCSUCCESSFUL);
    }

  private:
    // 0 once the receiver asked for the next file, else the result to end with.
    int16_t wait_request() {
        for (;;) {
            if (xfer_carrier_lost(port_, r_.options) == PXCNOCARRIER) return PXCNOCARRIER;
            int16_t c = xfer_wait_byte(port_, kRequestTicks, nullptr, r_.options);
            if (c == PXCTIMEDOUT) return PXCNOREMOTERESPONSE;
            if (c == PXCNOCARRIER) return c;
            if (c == CAN) return PXCREMOTEABORT;
            if (xfer_key_abort(r_.options) == PXCLOCALABORT) {
                xfer_send_cancel(port_);
                return PXCLOCALABORT;
            }
            if (c == NAK) {
                r_.check = CHECK_SUM;
                return 0;
            }
            if (c == request_) {
                r_.check = CHECK_CRC;
                return 0;
            }
        }
    }

    // 0, or PXCNOCARRIER when the receiver hung up.
    int16_t send_header() {
        // A receiver that refuses the header is given it again, as many
        // times as the retry count allows; the G receiver never answers it.
        // So is one that says nothing: a header cut short by a lost byte
        // leaves it waiting for the rest, and going on would put data
        // blocks before a receiver that still wants the header.
        for (uint16_t n = 0; n <= r_.retries; ++n) {
            xfer_send_block(r_);
            xfer_wait_tx_done(port_, r_.options);
            if (streaming_) return 0;
            int16_t reply = xfer_wait_byte(port_, kHeaderReplyTicks, nullptr, r_.options);
            if (reply == PXCNOCARRIER) return reply;
            if (reply != NAK && reply != PXCTIMEDOUT) return 0;
        }
        return 0;
    }

    int16_t send_file(const std::string& directory, const FindData& found) {
        if (directory.size() + found.name.size() >= kPathBuffer) {
            xfer_send_cancel(port_);
            return fail_closing(r_, PXCUNABLETOOPENFILE);
        }
        path_ = directory + found.name;
        r_.file_size = r_.bytes_left = found.size;
        r_.blocks_total = blocks_of(found.size);
        r_.bytes_done = 0;

        if (int16_t w = wait_request(); w != 0) return fail_closing(r_, w);
        if (!build_header(r_, found.name, found.size)) {
            xfer_send_cancel(port_);
            return fail_closing(r_, PXCUNABLETOOPENFILE);
        }
        if (int16_t h = send_header(); h != 0) return fail_closing(r_, h);

        r_.block_size = kLargeBlock;
        r_.file_name = path_.c_str();
        r_.file_size = r_.bytes_left = found.size;
        r_.blocks_total = blocks_of(found.size);
        r_.file = file_open(path_.c_str(), 0);
        if (r_.file < 0) {
            xfer_send_cancel(port_);
            return fail_closing(r_, PXCUNABLETOOPENFILE);
        }
        int16_t result = streaming_ ? xmodem_g_send(r_) : ymodem_send(r_);
        file_release(r_.file);
        if (result != PXCSUCCESSFUL) return close_display(r_, result);
        return PXCSUCCESSFUL;
    }

    // The all-zero header, sent once when the receiver asks for it; its ACK
    // is not awaited.
    void end_of_batch() {
        r_.block = 0;
        r_.block_size = kSmallBlock;
        std::memset(r_.buffer + 3, 0, kSmallBlock);
        int16_t c = xfer_wait_byte(port_, kHeaderReplyTicks, nullptr, r_.options);
        if (c == request_ || c == NAK) {
            xfer_send_block(r_);
            xfer_wait_tx_done(port_, r_.options);
        }
        r_.block_size = kLargeBlock;
    }

    TransferRecord& r_;
    serial::PortControlBlock& port_;
    const bool streaming_;
    const uint8_t request_;
    std::string path_;
};

class BatchReceiver {
  public:
    BatchReceiver(TransferRecord& r, bool streaming)
        : r_(r), port_(*r.port), streaming_(streaming) {}

    int16_t run() {
        uint16_t repeated_eots = 0;
        for (;;) {
            serial::com_flush_rx(port_);
            if (int16_t s = xfer_recv_start(r_); s != 0) return close_display(r_, s);
            int16_t h = receive_header();
            // The sender did not see our ACK of its last EOT and sent it again.
            if (h == PXCEOTDETECTED && repeated_eots++ < r_.retries) {
                serial::com_put_char(port_, ACK);
                continue;
            }
            if (h != 0) return fail_closing(r_, h);
            const char* header = reinterpret_cast<const char*>(r_.buffer);
            if (header[0] == 0) {
                // Its ACK goes out before the port may be closed.
                xfer_wait_tx_done(port_, r_.options);
                return close_display(r_, PXCSUCCESSFUL);
            }
            size_t name_len = strnlen(header, r_.block_size);
            name_ = batch_safe_name(std::string(header, name_len).c_str());
            if (name_len == r_.block_size || name_.empty()) return refuse();
            r_.buffer[r_.block_size] = 0;  // the size text ends within the frame
            int32_t size = name_len + 1 < r_.block_size ? text_to_long(header + name_len + 1) : 0;
            r_.file_size = r_.bytes_left = size > 0 ? uint32_t(size) : 0;
            r_.file_name = name_.c_str();
            r_.blocks_total = blocks_of(r_.file_size);
            r_.file = file_open(name_.c_str(), FILE_CREATE | FILE_NO_FOLLOW);
            if (r_.file < 0) return refuse();
            int16_t result = streaming_ ? xmodem_g_receive(r_) : xmodem_receive(r_);
            file_release(r_.file);
            if (result != PXCSUCCESSFUL) return close_display(r_, result);
        }
    }

  private:
    int16_t refuse() {
        xfer_send_cancel(port_);
        return fail_closing(r_, PXCUNABLETOOPENFILE);
    }

    // 0 with the header in the buffer, or the code to end with.
    int16_t receive_header() {
        int16_t last = PXCTIMEDOUT;
        for (uint16_t attempt = 1; attempt <= r_.retries; ++attempt) {
            if (attempt > 1) {
                // The rest of a refused frame goes; then the sender is asked
                // for the header again.
                serial::com_flush_rx(port_);
                xfer_wait_silence(port_, r_.options);
                serial::com_put_char(port_, NAK);
            }
            int16_t rr = xfer_recv_block(port_, r_.buffer, 0, kHeaderSeconds, r_.options, r_.check,
                                         r_.block_size);
            if (rr == XFER_BLOCK_INCOMPLETE)
                rr = streaming_ ? int16_t(PXCTIMEDOUT) : int16_t(PXCBADBLOCKCHECK);
            if (rr == 0) {
                if (!streaming_) serial::com_put_char(port_, ACK);
                return 0;
            }
            if (rr == PXCNOCARRIER || rr == PXCTIMEDOUT || rr == PXCLOCALABORT ||
                rr == PXCREMOTEABORT || (rr == PXCEOTDETECTED && attempt == 1))
                return rr;
            last = rr;
            if (streaming_) break;
        }
        // A streaming sender would go on sending into nothing: stop it.
        if (streaming_) serial::com_put_char(port_, NAK);
        xfer_send_cancel(port_);
        return streaming_ ? last : int16_t(PXCTIMEDOUT);
    }

    TransferRecord& r_;
    serial::PortControlBlock& port_;
    const bool streaming_;
    std::string name_;
};

}  // namespace

std::string batch_safe_name(const char* header_name) {
    std::string name = header_name;
    size_t cut = name.find_last_of("/\\:");
    if (cut != std::string::npos) name.erase(0, cut + 1);
    if (name.empty() || name == "." || name == "..") return {};
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F) return {};
    return name;
}

int16_t ymodem_batch_send(TransferRecord& r) {
    return BatchSender(r, false).run();
}
int16_t ymodem_g_batch_send(TransferRecord& r) {
    return BatchSender(r, true).run();
}
int16_t ymodem_batch_receive(TransferRecord& r) {
    return BatchReceiver(r, false).run();
}
int16_t ymodem_g_batch_receive(TransferRecord& r) {
    return BatchReceiver(r, true).run();
}

}  // namespace xfer
