/*
 * Builds and takes apart the record that a transfer engine works on. xfer_open changes the line
 * last, after its final point of failure, so each error return only releases the memory and file
 * it already holds. The old line settings stay in the record until xfer_close restores them and
 * frees it.
 */
#include "xfer/record.h"

#include <algorithm>

#include "codes/result_codes.h"
#include "runtime/memory_manager.h"
#include "serial/driver.h"
#include "xfer/display.h"
#include "xfer/file_io.h"

namespace xfer {

namespace {

uint16_t data_timeout_for(uint16_t block_size, uint32_t speed) {
    // Ten bits per character: 1024 bytes at 300 bps are 30 a second, 34 whole seconds, times 3 is
    // 102. At 9600 the 3 is raised to the floor of 8.
    uint32_t chars_per_second = speed / 10;
    uint32_t seconds = chars_per_second ? block_size / chars_per_second * 3 : 0;
    return uint16_t(std::clamp<uint32_t>(seconds, 8, 0xFFFF));
}

uint32_t blocks_in(uint32_t size, uint16_t block_size) {
    return size / block_size + (size % block_size ? 1 : 0);
}

}  // namespace

TransferRecord* xfer_open(serial::PortControlBlock& port, uint16_t protocol, uint16_t direction,
                          const char* name, int16_t* status) {
    auto* r = static_cast<TransferRecord*>(runtime::mem_calloc(1, sizeof(TransferRecord)));
    if (!r) {
        *status = codes::PXCNOMEMORY;
        return nullptr;
    }
    const bool bios = port.has_flags(serial::PF_BIOS);
    r->check = CHECK_UNKNOWN;
    r->display = status_box;
    r->protocol = protocol;
    r->block_size = protocol == PROTO_XMODEM ? kSmallBlock : kLargeBlock;
    r->direction = direction;
    r->file = -1;
    // The 5 is start byte, number, complement and two CRC bytes, so a 1024-byte protocol needs a
    // queue of at least 1029. A BIOS port is exempt.
    if (!bios && r->block_size + 5u > port.rx_queue.size) {
        runtime::mem_free(r);
        *status = codes::PXCRECEIVEQUEUETOOSMALL;
        return nullptr;
    }
    if (!is_batch(protocol)) {
        r->file = file_open(name, direction == DIR_SEND ? 0 : FILE_CREATE);
        if (r->file < 0) {
            runtime::mem_free(r);
            *status = codes::PXCUNABLETOOPENFILE;
            return nullptr;
        }
    }
    // A receiver takes 1024-byte blocks whatever the protocol set up, since
    // 1K senders are common; its buffer holds the largest frame.
    uint16_t frame_data = direction == DIR_RECEIVE ? kLargeBlock : r->block_size;
    r->buffer = static_cast<uint8_t*>(runtime::mem_alloc(uint16_t(frame_data + kFrameExtra)));
    if (!r->buffer) {
        if (r->file >= 0) file_close(r->file);
        runtime::mem_free(r);
        *status = codes::PXCNOMEMORY;
        return nullptr;
    }
    if (direction == DIR_SEND && !is_batch(protocol)) {
        // The size as the unsigned 32-bit position it is; a file too large
        // for it is refused rather than sent short.
        pc::DosResult end = pc::dos_files().seek(uint16_t(r->file), 0, 2);
        // The seek to the end gave the size; the engine reads from the current position, so it
        // must go back to 0.
        if (!end.ok() || file_seek(r->file, 0, 0) != 0) {
            file_close(r->file);
            runtime::mem_free(r->buffer);
            runtime::mem_free(r);
            *status = codes::PXCUNABLETOOPENFILE;
            return nullptr;
        }
        r->file_size = end.value;
        r->bytes_left = r->file_size;
    }
    r->port = &port;
    r->retries = 10;
    uint32_t speed;
    if (!bios) {
        // Turned off because file data may contain the XON and XOFF codes; the answer kept here
        // tells xfer_close whether to turn it on again.
        r->saved_xonxoff = uint16_t(serial::flow_xon_xoff(port, false) ? 1 : 0);
        r->saved_parity = serial::com_get_parity(port);
        r->saved_data_bits = serial::com_get_data_bits(port);
        serial::com_set_parity(port, 0);
        serial::com_set_data_bits(port, 8);
        speed = serial::com_get_speed(port);
    } else {
        speed = port.io_base;
    }
    r->data_timeout = data_timeout_for(r->block_size, speed);
    r->file_name = name;
    // A receive has size 0 here, so total 0. The 1K senders count again with small blocks for the
    // tail: 1300 bytes make 2 here, 1 + 3 = 4 there.
    if (!is_batch(protocol)) r->blocks_total = blocks_in(r->file_size, r->block_size);
    r->frame_attr = r->text_attr = r->graph_attr = 15;
    r->row = 8;
    r->column = 39;
    *status = codes::PXCSUCCESSFUL;
    return r;
}

int xfer_close(TransferRecord* r) {
    int result = 0;
    // The result is remembered, not returned, so a failed close still restores the line and frees
    // the memory.
    if (!is_batch(r->protocol) && r->file >= 0 && file_close(r->file) != 0) result = -1;
    serial::PortControlBlock& port = *r->port;
    if (!port.has_flags(serial::PF_BIOS)) {
        serial::com_set_parity(port, r->saved_parity);
        serial::com_set_data_bits(port, r->saved_data_bits);
        if (r->saved_xonxoff) serial::flow_xon_xoff(port, true);
    }
    runtime::mem_free(r->buffer);
    runtime::mem_free(r);
    return result;
}

void xfer_show(TransferRecord& r) {
    if (r.display) r.display(r);
}

}  // namespace xfer
