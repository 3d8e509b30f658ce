// The working record of one transfer call, the control bytes and protocol
// codes of the XMODEM family, and the set-up and tear-down around every
// protocol engine.
#pragma once

#include <cstdint>

#include "serial/port_block.h"

namespace xfer {

// Control bytes on the line.
constexpr uint8_t SOH = 0x01;  // start of a 128-byte block
constexpr uint8_t STX = 0x02;  // start of a 1024-byte block
constexpr uint8_t EOT = 0x04;
constexpr uint8_t ACK = 0x06;
constexpr uint8_t BS = 0x08;
constexpr uint8_t NAK = 0x15;
constexpr uint8_t CAN = 0x18;
constexpr uint8_t CRC_REQUEST = 'C';
constexpr uint8_t G_REQUEST = 'G';

// Protocol codes, also the index of the display's name table.
enum Protocol : uint16_t {
    PROTO_XMODEM = 0,
    PROTO_YMODEM = 1,
    PROTO_YMODEM_BATCH = 2,
    PROTO_ASCII = 3,
    PROTO_XMODEM_1K = 4,
    PROTO_XMODEM_1K_G = 5,
    PROTO_YMODEM_G = 6,
    PROTO_ZMODEM = 7,
};

// The protocols whose engines open one file after another themselves.
constexpr bool is_batch(uint16_t protocol) {
    return protocol == PROTO_YMODEM_BATCH || protocol == PROTO_YMODEM_G || protocol == PROTO_ZMODEM;
}
constexpr bool is_streaming(uint16_t protocol) {
    return protocol == PROTO_XMODEM_1K_G || protocol == PROTO_YMODEM_G;
}

constexpr uint16_t DIR_RECEIVE = 0;
constexpr uint16_t DIR_SEND = 1;

// Block check in use.
constexpr uint16_t CHECK_CRC = 0;
constexpr uint16_t CHECK_SUM = 1;
constexpr uint16_t CHECK_UNKNOWN = 2;

// Option word.
constexpr uint16_t OPT_CARRIER_WATCH = 0x0001;
constexpr uint16_t OPT_NO_KEY_ABORT = 0x0002;

// Display phases.
constexpr uint16_t PHASE_START = 0;
constexpr uint16_t PHASE_RUNNING = 1;
constexpr uint16_t PHASE_FINISHED = 2;

// The largest data part of a block, and the frame around it: start byte,
// block number, its complement, data, two CRC bytes, one spare.
constexpr uint16_t kLargeBlock = 1024;
constexpr uint16_t kSmallBlock = 128;
constexpr uint16_t kFrameExtra = 6;

struct TransferRecord;
// A status display; called with the record, returns 1.
using DisplayFn = int (*)(TransferRecord&);

struct TransferRecord {
    int16_t file;
    serial::PortControlBlock* port;
    uint32_t block;  // block sent or expected: 1 for the first data block, 0 for a header
    uint16_t protocol;
    uint16_t direction;
    uint16_t block_size;    // 128 or 1024
    uint16_t data_timeout;  // seconds for the rest of a block once its header bytes are in
    uint16_t check;
    uint32_t file_size;
    uint32_t bytes_left;
    uint32_t bytes_done;
    uint32_t blocks_done;
    uint32_t blocks_total;
    int16_t last_message;
    uint16_t options;
    uint16_t retries;
    const char* file_name;
    uint8_t* buffer;
    DisplayFn display;
    void* screen_save;
    uint16_t frame_attr, text_attr, graph_attr;
    uint16_t phase;
    uint16_t row, column;
    uint16_t saved_xonxoff;
    uint16_t saved_parity;
    uint16_t saved_data_bits;
};

// Makes the record for one transfer: opens or creates the file (not for the
// batch codes), allocates the block buffer and switches the line to 8 data
// bits, no parity and no XON/XOFF. Null with *status set on failure, in which
// case nothing stays open or allocated and the line is untouched.
TransferRecord* xfer_open(serial::PortControlBlock& port, uint16_t protocol, uint16_t direction,
                          const char* name, int16_t* status);
// Closes the file of a single-file transfer, puts the line back and frees the
// record. 0, or -1 when closing the file failed.
int xfer_close(TransferRecord* record);

// Calls the record's display, if it has one.
void xfer_show(TransferRecord& r);

}  // namespace xfer
