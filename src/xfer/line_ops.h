// Operations on the line and the keyboard that the transfer engines share:
// timed waits counted in clock ticks, receive and transmit queue tests, the
// carrier and keyboard tests and the cancel sequence.
//
// Every wait polls and calls the CPU's idle() whenever it finds nothing to
// do, so a waiting transfer leaves the host at rest (and, on a stepped
// machine, moves virtual time on). Given options with carrier watch on, a
// wait also looks at the carrier on every tick and ends with PXCNOCARRIER
// once the line is dead (see CarrierWatch): a far end that has died costs
// half a second, not the wait's whole time.
#pragma once

#include <cstdint>

#include "serial/port_block.h"

namespace xfer {

// The BIOS tick count at 0040:006C.
uint32_t bios_ticks();

// The clock of a wait counted in changes of the tick count.
class TickWait {
  public:
    TickWait() : seen_(bios_ticks()) {}
    // Takes a change of the tick count off `ticks` if one has come since
    // the last step; otherwise idles until something happens.
    void step(uint32_t& ticks);
    // True at the start and once after each change of the tick count.
    bool new_tick();

  private:
    uint32_t seen_;
    bool ticked_ = true;
};

// The carrier test of a wait. A line is dead once DCD has been off, with
// nothing received, for half a second running: a far end that exits right
// after its last bytes drops the carrier while they are still on their way
// to the receive queue, and they are its answer. When DSR has gone as well
// and the UART's receiver is empty, one still tick is enough.
class CarrierWatch {
  public:
    // Watches only when `options` has carrier watch on.
    CarrierWatch(serial::PortControlBlock& port, uint16_t options);
    // Called on every pass of a wait; looks at the line once a tick.
    bool dead(TickWait& clock);

  private:
    serial::PortControlBlock& port_;
    const bool on_;
    uint32_t quiet_ticks_ = 0;
    uint32_t seen_count_ = 0;
};

// A poll function for the waits: 1 stops the wait with PXCABORT. It may
// change the remaining ticks (and count) through the pointers.
using PollFn = int (*)(serial::PortControlBlock& port, uint32_t* ticks, uint32_t* count);

// One received byte 0-255, PXCTIMEDOUT after `ticks` changes of the tick
// count (at once for 0), PXCABORT when the poll function says so, or
// PXCNOCARRIER (carrier watch in `options`).
int16_t xfer_wait_byte(serial::PortControlBlock& port, uint32_t ticks, PollFn poll,
                       uint16_t options);
// 0 once the receive queue holds `count` bytes; PXCTIMEDOUT, PXCABORT,
// PXCNOCARRIER; PXCFEATURENOTAVAILABLE for a BIOS port, which has no queue.
int16_t com_rx_wait_count(serial::PortControlBlock& port, uint32_t ticks, uint32_t count,
                          PollFn poll, uint16_t options);
// Takes `count` bytes into `dest` within the tick budget (BIOS ports).
int16_t com_rx_read_count(serial::PortControlBlock& port, uint32_t ticks, uint32_t count,
                          uint8_t* dest, PollFn poll, uint16_t options);
// The received byte `offset` places after the oldest, left in the queue;
// PXCQUEUEISEMPTY, PXCINVALIDPARAMETER (offset not below the count),
// PXCFEATURENOTAVAILABLE (BIOS port).
int16_t com_rx_peek(serial::PortControlBlock& port, uint16_t offset);

// 1 when the transmit queue is empty and the UART has sent its last bit.
int com_tx_done(serial::PortControlBlock& port);
int com_tx_full(serial::PortControlBlock& port);
uint32_t com_tx_room(serial::PortControlBlock& port);
// Throws away what waits to be sent.
void com_flush_tx(serial::PortControlBlock& port);
// 1 while DCD is on.
int com_carrier(serial::PortControlBlock& port);

// Reads a waiting key unless keyboard abort is off; PXCLOCALABORT for
// Ctrl-X, else 0 (the key is gone either way).
int16_t xfer_key_abort(uint16_t options);
// The waits' poll function: 1 when a waiting key, which it reads, is Ctrl-X.
int xfer_abort_poll(serial::PortControlBlock& port, uint32_t* ticks, uint32_t* count);
// PXCNOCARRIER when carrier watch is on and DCD is off, else 0.
int16_t xfer_carrier_lost(serial::PortControlBlock& port, uint16_t options);
// CAN four times, then BS five times.
void xfer_send_cancel(serial::PortControlBlock& port);

// Waits until the transmit queue and the UART are empty, or until the
// transmitter has been held for a minute, or (carrier watch in `options`)
// the carrier has gone; the caller's next wait reports that.
void xfer_wait_tx_done(serial::PortControlBlock& port, uint16_t options);
// Waits while the transmit queue is full, with the same limits.
void xfer_wait_tx_room(serial::PortControlBlock& port, uint16_t options);
// Waits for one second of silence on the line, discarding what comes; a
// line whose carrier has gone (carrier watch) is silent at once.
void xfer_wait_silence(serial::PortControlBlock& port, uint16_t options);

}  // namespace xfer
