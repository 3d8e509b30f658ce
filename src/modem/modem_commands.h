// Hayes modem commands on an open port: paced AT commands, dial, hook,
// auto-answer, the escape with its guard times, and reading response lines.
// Everything goes through the port's queues; the caller compares the text
// of a response itself.
#pragma once

#include <cstdint>

#include "serial/port_block.h"

namespace modem {

// The command prefixes, in the order the library numbers them.
constexpr const char* kCommandPrefixes[] = {
    "ATDT", "+++", "ATS0=", "ATS", "ATF", "ATQ", "ATZ", "ATH", "ATV", "ATM", "ATE", "ATX", "ATS11=",
};
enum CommandPrefix : uint8_t { CMD_DIAL = 0, CMD_ESCAPE = 1, CMD_AUTO_ANSWER = 2, CMD_HOOK = 7 };

constexpr uint8_t kCommandTerminator = 0x0D;

// Pacing, in clock ticks.
constexpr uint16_t kCharDelay = 1;      // after each command byte
constexpr uint16_t kCommandDelay = 18;  // after the terminator
constexpr uint16_t kGuardTime = 20;     // silence around the escape

// Prefix, argument and NUL are joined here; longer arguments are refused.
constexpr size_t kCommandBufferSize = 62;
// The longest response line the application interface reads.
constexpr uint16_t kMaxResponse = 2048;

// Transmits the text with the character delay after each byte, then the
// terminator and the command delay. Returns the text's length plus 2.
int32_t mdm_send_command(serial::PortControlBlock& port, const char* text);
// "ATDT" + number, "ATH" + argument, "ATS0=" + rings through
// mdm_send_command: its count, or PXCINVALIDPARAMETER with nothing sent
// when the argument does not fit the command buffer.
int32_t mdm_dial(serial::PortControlBlock& port, const char* number);
int32_t mdm_hook(serial::PortControlBlock& port, const char* argument);
int32_t mdm_auto_answer(serial::PortControlBlock& port, const char* rings);
// Guard time of silence, "+++" back to back, guard time again. Returns 3.
int32_t mdm_escape(serial::PortControlBlock& port);
// Reads one response line into buffer (maximum + 1 bytes, NUL-terminated):
// control bytes before the first printable one are dropped, CR or LF ends
// the line. PXCTERMINATORREACHED for a complete line, PXCMAXLENGTHREACHED
// when it reached the maximum, PXCTIMEDOUT when more than `timeout` changes
// of the DOS seconds passed (0 or below: never).
int16_t mdm_read_response(serial::PortControlBlock& port, char* buffer, int16_t timeout,
                          uint16_t maximum);

}  // namespace modem
