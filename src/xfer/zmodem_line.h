// The ZMODEM engines' side of the port: headers and data subpackets read
// from the receive queue with ZDLE decoding and checked, and bytes queued
// for sending. Every wait watches the carrier (when carrier watch is on) and
// the keyboard for Ctrl-X (unless keyboard abort is off), and idles.
#pragma once

#include <cstddef>
#include <cstdint>

#include "serial/port_block.h"
#include "xfer/zmodem_frame.h"

namespace xfer {

// What the readers give besides frame types and subpacket ends, next to
// PXCTIMEDOUT, PXCNOCARRIER and PXCLOCALABORT. Not result codes.
constexpr int16_t ZM_GARBLED = -2;    // a check that failed, a bad escape, too much noise
constexpr int16_t ZM_CANCELLED = -3;  // five CANs: the far end cancelled the session

// The result a session ends with when a reader gives `c`: PXCNOCARRIER,
// PXCLOCALABORT, or PXCREMOTEABORT for a cancel, ZCAN, ZABORT or ZFERR;
// 0 when the engine goes on.
int16_t zmodem_ending(int16_t c);

class ZmodemLine {
  public:
    ZmodemLine(serial::PortControlBlock& port, uint16_t options);

    // Ticks of silence after which a read gives PXCTIMEDOUT.
    void set_timeout(uint32_t ticks) { timeout_ = ticks; }

    // The next header of any encoding: its frame type, or a code above.
    // `crc32` says whether its data subpackets carry CRC-32. With `ticks`,
    // that becomes the time-out first.
    int16_t read_header(ZmodemHeader& h, bool& crc32);
    int16_t read_header(ZmodemHeader& h, bool& crc32, uint32_t ticks) {
        set_timeout(ticks);
        return read_header(h, crc32);
    }
    // One data subpacket into `buffer`: its end (ZCRCE, ZCRCG, ZCRCQ or
    // ZCRCW) with `n` set, or a code above; ZM_GARBLED also when it does not
    // fit in `size` bytes.
    int16_t read_subpacket(uint8_t* buffer, size_t size, size_t& n, bool crc32);
    // Waits up to `ticks` for a byte and gives it without taking it (a BIOS
    // port, which has no queue, gives it taken); PXCTIMEDOUT, PXCNOCARRIER.
    int16_t peek(uint32_t ticks);
    void take();
    bool pending();
    void flush_rx();

    // Queues the bytes, waiting for room; 0, PXCNOCARRIER, PXCLOCALABORT,
    // or PXCTIMEDOUT when the transmitter has been held for a minute.
    int16_t send(const ZmodemOut& out);
    int16_t send_hex(const ZmodemHeader& h);
    // Throws away what waits to be sent.
    void flush_tx();
    // Waits until everything queued has left the UART.
    void drain();
    // The receiver's attention string: 0DDh sends a break, 0DEh pauses a
    // second, other bytes go as they are.
    void send_attention(const uint8_t* attention, size_t n);
    // Throws away what is queued and sends eight CANs and ten backspaces.
    void send_cancel();

    // PXCNOCARRIER or PXCLOCALABORT when either has come, else 0.
    int16_t interrupted();

  private:
    int16_t get();
    int16_t wait_byte();
    int16_t get7();
    int16_t zdl_read();
    // `n` bytes that no subpacket end may come among (a binary header, a
    // subpacket's check): 0, or the error that cut them short.
    int16_t read_unframed(uint8_t* out, size_t n);
    int16_t read_hex_body(ZmodemHeader& h);
    int16_t read_bin_body(ZmodemHeader& h, bool crc32);
    void skip_line_end();

    serial::PortControlBlock& port_;
    const uint16_t options_;
    uint32_t timeout_ = 182;
    uint32_t since_poll_ = 0;
};

}  // namespace xfer
