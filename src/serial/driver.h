// The serial driver's calls on an open port, as the modem, terminal and
// transfer code use them. Every operation takes the port's control block.
#pragma once

#include <cstdint>

#include "serial/port_block.h"

namespace serial {

// Open and close of standard ports (COM1-COM8, or BIOS mode).
PortControlBlock* com_open(uint16_t port, uint32_t rx_size, uint32_t tx_size, uint16_t options,
                           int16_t* status);
void com_close(PortControlBlock* block, uint16_t close_flags);

// Interrupt side and flow control.
int com_kick_tx(PortControlBlock& b);
int16_t com_get_char(PortControlBlock& b);
// Up to `max` received bytes into `dest`, as that many com_get_char calls
// would take them, with the flow control they release seen to once; the
// number taken.
uint16_t com_get_run(PortControlBlock& b, uint8_t* dest, uint16_t max);
// Takes up to `n` received bytes that the caller has already looked at
// (queue_peek), with the flow control they release seen to once; the
// number taken. Not for a port on the BIOS's serial service.
uint16_t com_drop_run(PortControlBlock& b, uint16_t n);
int flow_xon_xoff(PortControlBlock& b, bool on);
void flow_rts_cts(PortControlBlock& b, bool on);
void flow_dtr_dsr(PortControlBlock& b, bool on);
void flow_cd(PortControlBlock& b, bool on);

// Line settings, break and transmit calls.
int16_t com_set_line(PortControlBlock& b, uint32_t speed, uint16_t parity, uint16_t data_bits,
                     uint16_t stop_bits);
int16_t com_set_speed(PortControlBlock& b, uint32_t speed);
void com_set_parity(PortControlBlock& b, uint16_t parity);
void com_set_data_bits(PortControlBlock& b, uint16_t data_bits);
void com_set_stop_bits(PortControlBlock& b, uint16_t stop_bits);
uint32_t com_get_speed(PortControlBlock& b);
uint16_t com_get_parity(PortControlBlock& b);
uint16_t com_get_data_bits(PortControlBlock& b);
int com_set_break(PortControlBlock& b, bool on);
int com_set_dtr(PortControlBlock& b, bool on);
int com_set_rts(PortControlBlock& b, bool on);
int16_t com_put_char(PortControlBlock& b, uint8_t byte);
// All `n` bytes, as n com_put_char calls would queue them when the transmit
// queue has room for them all; PXCQUEUEISFULL with nothing queued when it
// has not. A BIOS port sends them one by one, up to the first that times
// out.
int16_t com_put_run(PortControlBlock& b, const uint8_t* data, uint16_t n);
int32_t com_put_string(PortControlBlock& b, const char* text);
int com_rx_empty(PortControlBlock& b);
void com_flush_rx(PortControlBlock& b);

}  // namespace serial
