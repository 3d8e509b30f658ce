// The BIOS serial services, int 14h 00h-05h, on the UART models.
//
// A port number in DX (0 = COM1) selects the base address that the BIOS data
// area lists at 0040:0000. Sending and receiving wait for the modem lines and
// the UART, up to the port's time-out byte at 0040:007C in seconds; a
// time-out comes back as bit 7 of AH.
#pragma once

namespace pc {

class Machine;

namespace bios {

void install_serial(Machine& m);

}  // namespace bios
}  // namespace pc
