/*
 * Brings the serial port up from the settings table. The address and interrupt tables are loaded
 * by SETCOMTABL; SETUPPORT then opens the configured port, or probes for another one and stores
 * what it found. The shared state carries the port number and line values between the steps, so it
 * must be filled in before the line is set. Failure to get any port leaves by exception, not by a
 * return value.
 */
#include "app/port_setup.h"

#include "api/registry.h"
#include "app/screens.h"
#include "app/session.h"
#include "runtime/errors.h"
#include "runtime/screen.h"
#include "runtime/work_areas.h"

namespace app {

using runtime::Value;

namespace {

// Lies outside the indexes 0-3 that the probe can store, so it cannot be mistaken for a port.
constexpr int kNoPort = -496;

// Selects the table and record anew on each call, so callers need not care which table was current
// before; the selection stays in force afterwards.
runtime::Table& settings() {
    runtime::tables().select("PXDeFalt");
    runtime::Table& t = runtime::tables().current();
    t.go_to(1);
    return t;
}

// The set-up string goes to the modem only when there is one.
void send_modem_string(const AppState& s) {
    std::string modem = runtime::trim_right(settings().get_text("FCMODEM"));
    if (!modem.empty())
        api::call("PXMTXCMD", {Value::integer(int16_t(s.nPort)), Value::string(modem)});
}

// Shows the reason for up to three seconds and then throws, so callers need no path after it. The
// message travels in the exception too, since the box is gone once the program ends.
[[noreturn]] void end_with_box(const AppState& s, const std::string& message) {
    PXCLEARSCR(s, 0, 0, s.nMaxRow, 79, s.nNormAttr);
    ERRORTONEO(s, message, 3, " Error ");
    throw EndProgram{1, message, {}};
}

// Sets nPort to the lowest standard port that answers and records the
// addresses found; false when none answers.
bool probe(AppState& s) {
    runtime::Table& t = settings();
    s.nPort = kNoPort;
    // The loop does not stop at the first answer: each port found is recorded and replaces the one
    // before. If COM4 and COM2 answer, nPort becomes 3 and then 1, and both FNBASEIO4 and
    // FNBASEIO2 are written.
    for (const auto& [index, base] : kProbeOrder) {
        if (!api::call("PXUARTPRES", {Value::long_(base)}).as_logical()) continue;
        t.put("FNBASEIO" + std::to_string(index + 1), Value::integer(int16_t(base)));
        api::call("PXSETCOMM",
                  {Value::integer(0), Value::integer(int16_t(index)), Value::long_(base)});
        s.nPort = index;
    }
    return s.nPort != kNoPort;
}

}  // namespace

void set_line(const AppState& s) {
    api::call("PXSETUART", {Value::integer(int16_t(s.nPort)), Value::long_(s.nBaud),
                            Value::integer(int16_t(s.nParity)), Value::integer(int16_t(s.nWordLen)),
                            Value::integer(int16_t(s.nStopBits))});
}

// The first argument of PXSETCOMM picks the table: 0 for base addresses, 1 for interrupt lines.
// Ports count from 0 there and from 1 in the field names, so port 0 takes FNBASEIO1 and FNIRQ1.
void SETCOMTABL() {
    runtime::Routine routine("SETCOMTABL");
    runtime::Table& t = settings();
    for (int i = 0; i < 8; ++i)
        api::call("PXSETCOMM", {Value::integer(0), Value::integer(int16_t(i)),
                                Value::long_(t.get_number("FNBASEIO" + std::to_string(i + 1)))});
    for (int i = 0; i < 8; ++i)
        api::call("PXSETCOMM", {Value::integer(1), Value::integer(int16_t(i)),
                                Value::long_(t.get_number("FNIRQ" + std::to_string(i + 1)))});
}

void SETUPPORT(AppState& s, bool send_init) {
    runtime::Routine routine("SETUPPORT");
    runtime::Screen& scr = runtime::screen();
    scr.set_cursor(runtime::kCursorNone);
    // The top bit of the attribute makes the text blink, or brightens its background, depending on
    // the video mode.
    scr.put(0, 0, "Initializing", uint8_t(s.nStatAttr | 0x80));
    // Called for its effect alone: the open call is evaluated with the settings record current.
    settings();
    if (s.evaluate(s.cOpenCall).as_long() == 0) {
        s.lPortOpen = true;
        set_line(s);
        if (send_init) send_modem_string(s);
    } else {
        if (!probe(s)) end_with_box(s, "No COM Ports Detected On This Machine..");
        // A port that answers the probe and still cannot be opened leaves
        // the program without a line: say so rather than run on without one.
        int32_t result = s.evaluate(s.cOpenCall).as_long();
        // The same open call is evaluated a second time, now with the nPort that the probe chose;
        // 0 means success.
        if (result != 0)
            end_with_box(
                s, "Cannot Open " + runtime::trim_right(kPortNames[size_t(s.nPort)]) + ": " +
                       api::call("PXERRTOTXT", {Value::integer(int16_t(result))}).as_string());
        // These values replace those of the port that failed, in the state for this run and in the
        // table for the next start.
        s.nBaud = 2400;
        s.nParity = 0;
        s.nWordLen = 8;
        s.nStopBits = 1;
        runtime::Table& t = settings();
        t.put("FNPORT", Value::integer(int16_t(s.nPort)));
        t.put("FNBAUD", Value::long_(s.nBaud));
        t.put("FNPARITY", Value::integer(int16_t(s.nParity)));
        t.put("FNWORD", Value::integer(int16_t(s.nWordLen)));
        t.put("FNSTOP", Value::integer(int16_t(s.nStopBits)));
        set_line(s);
        // Port, speed and frame have just changed, so the status line is drawn again.
        DISPLAYBAR(s, 1);
        if (send_init) send_modem_string(s);
        s.lPortOpen = true;
    }
    // Fourteen blanks cover the twelve letters of "Initializing".
    scr.say(0, 0, std::string(14, ' '));
    scr.set_cursor(s.nCursorStyle);
}

}  // namespace app
