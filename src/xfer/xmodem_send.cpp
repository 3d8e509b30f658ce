#include "xfer/xmodem_send.h"

#include <cstring>

#include "codes/result_codes.h"
#include "serial/driver.h"
#include "xfer/crc.h"
#include "xfer/file_io.h"
#include "xfer/line_ops.h"

namespace xfer {

using namespace codes;

namespace {

// The engines' result while the transfer goes on; no result code has it.
constexpr int16_t kInProgress = 1;

constexpr uint32_t kRequestTicks = 270;  // about 15 s for a start request or a reply
// The wait for the answer to an EOT: lrzsz answers only after a second of
// quiet, so an EOT is never repeated sooner.
constexpr uint32_t kEotAnswerTicks = 27;
// The wait after an EOT repeated on silence, for a quick refusal of it.
constexpr uint32_t kEotRepeatTicks = 9;

enum class Engine { Xmodem, OneK, Streaming };

// One run of a sender: start handshake, then read, send and settle each
// block, then the end-of-file sequence and the final display.
class Sender {
  public:
    Sender(TransferRecord& r, Engine engine) : r_(r), port_(*r.port), engine_(engine) {}

    int16_t run() {
        State s = State::Start;
        while (s != State::Done) s = step(s);
        return result_;
    }

  private:
    enum class State {
        Start,
        Handshake,
        Read,
        SendAcked,
        SendStreamed,
        EndOfFile,
        Final,
        EarlyEnd,
        Done
    };

    State step(State s) {
        switch (s) {
            case State::Start:
                return start();
            case State::Handshake:
                return handshake();
            case State::Read:
                return read_next();
            case State::SendAcked:
                return send_acked();
            case State::SendStreamed:
                return send_streamed();
            case State::EndOfFile:
                return end_of_file();
            case State::Final:
                return final_display();
            case State::EarlyEnd:
                return early_end();
            case State::Done:
                break;
        }
        return State::Done;
    }

    State start() {
        r_.block = 1;
        r_.phase = PHASE_START;
        if (engine_ != Engine::Xmodem) {
            full_blocks_ = r_.file_size / kLargeBlock;
            uint32_t rest = r_.file_size % kLargeBlock;
            small_blocks_ = rest / kSmallBlock + (rest % kSmallBlock ? 1 : 0);
            r_.blocks_total = full_blocks_ + small_blocks_;
        }
        r_.bytes_done = 0;
        r_.blocks_done = 0;
        xfer_show(r_);
        r_.phase = PHASE_RUNNING;
        result_ = kInProgress;
        return State::Handshake;
    }

    // The first NAK or CRC request decides the block check for the file.
    State handshake() {
        const uint8_t request = engine_ == Engine::Streaming ? G_REQUEST : CRC_REQUEST;
        for (;;) {
            if (xfer_carrier_lost(port_, r_.options) == PXCNOCARRIER) {
                result_ = PXCNOCARRIER;
                return State::EarlyEnd;
            }
            int16_t c = xfer_wait_byte(port_, kRequestTicks, nullptr, r_.options);
            bool decided = false;
            if (c == PXCTIMEDOUT || c == PXCNOCARRIER) {
                result_ = c == PXCTIMEDOUT ? PXCNOREMOTERESPONSE : PXCNOCARRIER;
                return State::EarlyEnd;
            }
            if (c == NAK) {
                r_.check = CHECK_SUM;
                decided = true;
            } else if (c == request) {
                r_.check = CHECK_CRC;
                decided = true;
            } else if (c == CAN) {
                result_ = PXCREMOTEABORT;
                return State::EarlyEnd;
            }
            if (xfer_key_abort(r_.options) == PXCLOCALABORT) {
                result_ = PXCLOCALABORT;
                xfer_send_cancel(port_);
                return State::EarlyEnd;
            }
            if (decided) break;
        }
        xfer_show(r_);
        return State::Read;
    }

    State early_end() {
        r_.last_message = result_;
        xfer_show(r_);
        r_.phase = PHASE_FINISHED;
        xfer_show(r_);
        return State::Done;
    }

    // A read that fails, or a full block that comes up short because the
    // file shrank, must not go out as data: the receiver is told to stop.
    State file_failure() {
        result_ = PXCUNABLETOOPENFILE;
        r_.last_message = result_;
        xfer_send_cancel(port_);
        return State::Final;
    }

    State read_small() {
        uint8_t* data = r_.buffer + 3;
        int32_t n = file_read(r_.file, data, kSmallBlock);
        if (n < 0) return file_failure();
        if (n < kSmallBlock) {
            result_ = PXCSUCCESSFUL;
            if (n == 0) return State::EndOfFile;
            std::memset(data + n, 0, size_t(kSmallBlock - n));
        }
        return send_state();
    }

    State read_next() {
        if (engine_ == Engine::Xmodem) return read_small();
        if (full_blocks_) {
            r_.block_size = kLargeBlock;
            --full_blocks_;
            if (file_read(r_.file, r_.buffer + 3, kLargeBlock) != kLargeBlock)
                return file_failure();
            return send_state();
        }
        if (small_blocks_) {
            r_.block_size = kSmallBlock;
            --small_blocks_;
            return read_small();
        }
        result_ = PXCSUCCESSFUL;
        return State::EndOfFile;
    }

    State send_state() const {
        return engine_ == Engine::Streaming ? State::SendStreamed : State::SendAcked;
    }

    // Repeated start requests that wait in the queue go before block 1. Not
    // after it: on a fast line the receiver's answer to block 1 can be in
    // before the last of the frame is queued.
    void queue_block() {
        if (r_.block == 1) serial::com_flush_rx(port_);
        xfer_send_block(r_);
    }

    // Carrier and keyboard tests before a block; true when one ended it.
    bool stopped_locally() {
        if (xfer_carrier_lost(port_, r_.options) == PXCNOCARRIER) {
            result_ = PXCNOCARRIER;
            r_.last_message = result_;
            return true;
        }
        if (xfer_key_abort(r_.options) == PXCLOCALABORT) {
            result_ = PXCLOCALABORT;
            r_.last_message = result_;
            xfer_send_cancel(port_);
            return true;
        }
        return false;
    }

    State send_acked() {
        for (uint16_t attempt = 1; attempt <= r_.retries; ++attempt) {
            if (stopped_locally()) break;
            if (attempt > 1) {
                serial::com_flush_rx(port_);
                com_flush_tx(port_);
                xfer_wait_silence(port_, r_.options);
            }
            queue_block();
            // The reply time starts once the frame has left the UART.
            xfer_wait_tx_done(port_, r_.options);
            int16_t c = xfer_wait_byte(port_, kRequestTicks, nullptr, r_.options);
            if (c == ACK) {
                r_.bytes_done += r_.block_size;
                r_.blocks_done += 1;
                if (result_ != PXCSUCCESSFUL) result_ = kInProgress;
                break;
            }
            if (c == CAN || c == PXCNOCARRIER) {
                result_ = c == CAN ? PXCREMOTEABORT : PXCNOCARRIER;
                r_.last_message = result_;
                break;
            }
            result_ = c == PXCTIMEDOUT ? PXCTIMEDOUT : PXCBADBLOCKCHECK;
            r_.last_message = result_;
            xfer_show(r_);
        }
        if (result_ == kInProgress) r_.last_message = 0;
        xfer_show(r_);
        r_.block += 1;
        if (result_ == kInProgress) return State::Read;
        return result_ == PXCSUCCESSFUL ? State::EndOfFile : State::Final;
    }

    State send_streamed() {
        if (stopped_locally()) return State::Final;
        queue_block();
        // A streaming receiver says nothing unless it has to stop us.
        int16_t c = serial::com_get_char(port_);
        if (c == ACK || c == CAN) {
            result_ = PXCREMOTEABORT;
            r_.last_message = result_;
            return State::Final;
        }
        if (c == NAK) {
            result_ = PXCBADBLOCKCHECK;
            r_.last_message = result_;
            xfer_show(r_);
            return State::Final;
        }
        xfer_wait_tx_done(port_, r_.options);
        r_.bytes_done += r_.block_size;
        r_.blocks_done += 1;
        if (result_ == kInProgress) r_.last_message = 0;
        xfer_show(r_);
        r_.block += 1;
        if (result_ == kInProgress) return State::Read;
        return State::EndOfFile;
    }

    // The result stays PXCSUCCESSFUL whatever the receiver answers: every
    // block was acknowledged. A refusal is a NAK, or a start request from a
    // receiver that has had no block yet (an empty file): XMODEM answers it
    // with one more EOT and stops, the 1K engines repeat the EOT for every
    // refusal, up to the retry count. An EOT can also be lost (receivers
    // that flush their input after an ACK throw it away), so after one and
    // a half seconds without an answer it goes once more; receivers take an
    // EOT only when the line stays quiet after it, so it is never repeated
    // sooner. Half a second more of silence ends the transfer, two seconds
    // after the first EOT: lrzsz flushes its line at exit and so often
    // throws away its ACK of the EOT.
    // Only the streaming engine, whose blocks nobody acknowledged, turns a
    // cancel at this point into a failure.
    State end_of_file() {
        const bool xmodem = engine_ == Engine::Xmodem;
        const uint8_t request = engine_ == Engine::Streaming ? G_REQUEST : CRC_REQUEST;
        serial::com_put_char(port_, EOT);
        bool repeated_on_silence = false;
        for (uint16_t sent = 1; sent <= r_.retries;) {
            const uint32_t wait = repeated_on_silence ? kEotRepeatTicks : kEotAnswerTicks;
            int16_t c = xfer_wait_byte(port_, wait, nullptr, r_.options);
            // A streaming receiver that found a bad block at the end says
            // so only now; its cancel must not end as a success, nor may
            // its hanging up before it answered: nobody took the blocks.
            if ((c == CAN || c == PXCNOCARRIER) && engine_ == Engine::Streaming) {
                result_ = c == CAN ? PXCREMOTEABORT : PXCNOCARRIER;
                r_.last_message = result_;
                break;
            }
            // An acknowledged receiver that hangs up had every block.
            if (c == PXCNOCARRIER) break;
            if (c == PXCTIMEDOUT) {
                if (repeated_on_silence) break;
                repeated_on_silence = true;
            } else if (c != NAK && !(c == request && r_.blocks_done == 0)) {
                break;
            }
            serial::com_put_char(port_, EOT);
            ++sent;
            if (xmodem && c != PXCTIMEDOUT) break;
        }
        return State::Final;
    }

    State final_display() {
        if (engine_ == Engine::Xmodem) xfer_show(r_);
        r_.phase = PHASE_FINISHED;
        xfer_show(r_);
        return State::Done;
    }

    TransferRecord& r_;
    serial::PortControlBlock& port_;
    const Engine engine_;
    int16_t result_ = kInProgress;
    uint32_t full_blocks_ = 0;
    uint32_t small_blocks_ = 0;
};

}  // namespace

int16_t xfer_send_block(TransferRecord& r) {
    uint8_t* f = r.buffer;
    const uint16_t n = r.protocol == PROTO_XMODEM ? kSmallBlock : r.block_size;
    f[0] = n == kLargeBlock ? STX : SOH;
    f[1] = uint8_t(r.block);
    f[2] = uint8_t(~r.block);
    uint16_t len = uint16_t(3 + n);
    if (r.check == CHECK_CRC) {
        uint16_t crc = block_crc16(f + 3, n);
        f[len++] = uint8_t(crc >> 8);
        f[len++] = uint8_t(crc);
    } else {
        f[len++] = block_checksum(f + 3, n);
    }
    serial::PortControlBlock& port = *r.port;
    if (com_tx_room(port) >= len) {
        serial::com_put_run(port, f, len);
    } else {
        for (uint16_t i = 0; i < len; ++i) {
            xfer_wait_tx_room(port, r.options);
            serial::com_put_char(port, f[i]);
        }
    }
    return 0;
}

int16_t xmodem_send(TransferRecord& r) {
    return Sender(r, Engine::Xmodem).run();
}
int16_t xmodem1k_send(TransferRecord& r) {
    return Sender(r, Engine::OneK).run();
}
int16_t xmodem_g_send(TransferRecord& r) {
    return Sender(r, Engine::Streaming).run();
}

}  // namespace xfer
