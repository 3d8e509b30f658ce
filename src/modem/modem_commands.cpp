/*
 * Sends modem commands through the serial driver, paced by tick waits, and collects answers byte
 * by byte. Dial, hook and auto-answer join a prefix to their argument and share one paced sender,
 * while the escape writes its bytes itself. Reading an answer is a separate call, timed by the DOS
 * clock.
 */
#include "modem/modem_commands.h"

#include <cstring>

#include "codes/result_codes.h"
#include "modem/clock_wait.h"
#include "pc/machine.h"
#include "serial/driver.h"

namespace modem {

namespace {

int32_t send_with_prefix(serial::PortControlBlock& port, CommandPrefix prefix,
                         const char* argument) {
    const char* p = kCommandPrefixes[prefix];
    size_t plen = std::strlen(p), alen = std::strlen(argument);
    // The 1 is for the NUL: with the four bytes of "ATDT", 57 characters just fit the 62 and 58
    // are refused.
    if (plen + alen + 1 > kCommandBufferSize) return codes::PXCINVALIDPARAMETER;
    char buffer[kCommandBufferSize];
    std::memcpy(buffer, p, plen);
    std::memcpy(buffer + plen, argument, alen + 1);
    return mdm_send_command(port, buffer);
}

}  // namespace

int32_t mdm_send_command(serial::PortControlBlock& port, const char* text) {
    size_t n = std::strlen(text);
    // A refused byte is lost and still counted, as the callers expect.
    for (size_t i = 0; i < n; ++i) {
        serial::com_put_char(port, uint8_t(text[i]));
        tick_delay(kCharDelay);
    }
    serial::com_put_char(port, kCommandTerminator);
    tick_delay(kCommandDelay);
    return int32_t(n + 2);
}

int32_t mdm_dial(serial::PortControlBlock& port, const char* number) {
    return send_with_prefix(port, CMD_DIAL, number);
}

int32_t mdm_hook(serial::PortControlBlock& port, const char* argument) {
    return send_with_prefix(port, CMD_HOOK, argument);
}

int32_t mdm_auto_answer(serial::PortControlBlock& port, const char* rings) {
    return send_with_prefix(port, CMD_AUTO_ANSWER, rings);
}

int32_t mdm_escape(serial::PortControlBlock& port) {
    tick_delay(kGuardTime);
    for (const char* p = kCommandPrefixes[CMD_ESCAPE]; *p; ++p)
        serial::com_put_char(port, uint8_t(*p));
    tick_delay(kGuardTime);
    return 3;
}

int16_t mdm_read_response(serial::PortControlBlock& port, char* buffer, int16_t timeout,
                          uint16_t maximum) {
    uint16_t length = 0;
    // For CR LF "OK" CR LF, the first pair is dropped and the second CR ends the line; the last LF
    // stays queued and the next call skips it.
    bool skipping = true;
    int seconds = 0;
    int last = dos_seconds();
    int16_t result;
    for (;;) {
        // Checked before a byte is taken, so the closing NUL lands at index maximum at the latest.
        if (length >= maximum) {
            result = codes::PXCMAXLENGTHREACHED;
            break;
        }
        if (timeout > 0 && seconds > timeout) {
            result = codes::PXCTIMEDOUT;
            break;
        }
        if (timeout > 0) {
            int now = dos_seconds();
            // Any change counts as one second, so 59 to 0 needs no special case.
            if (now != last) {
                last = now;
                ++seconds;
            }
        }
        if (serial::com_rx_empty(port)) {
            pc::machine().cpu().idle();
            continue;
        }
        int16_t c = serial::com_get_char(port);
        if (c < 0) continue;
        if (!skipping && (c == 0x0A || c == 0x0D)) {
            result = codes::PXCTERMINATORREACHED;
            break;
        }
        if (skipping && c >= 0x20) skipping = false;
        if (!skipping) buffer[length++] = char(c);
    }
    buffer[length] = '\0';
    return result;
}

}  // namespace modem
