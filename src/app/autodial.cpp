/*
 * Runs a dial series as a loop of three phases: dial sends the number, wait watches the modem, the
 * countdown and the keyboard, and pause separates one call from the next. The phases talk through
 * result_, which says how the call stands, and stop_ and aborted_, which end the loop. Two timers
 * are created before the loop, restarted for each use and destroyed after it. The call counter and
 * the saved screen area live in the shared state, so that they can outlast one run; a caller that
 * begins a new series sets the counter to 0 first.
 */
#include "app/autodial.h"

#include <cstdio>
#include <memory>

#include "api/registry.h"
#include "app/dial_macros.h"
#include "app/dial_responses.h"
#include "app/port_setup.h"
#include "app/screens.h"
#include "codes/result_codes.h"
#include "runtime/errors.h"
#include "runtime/field_editor.h"
#include "runtime/keyboard.h"
#include "runtime/screen.h"
#include "runtime/time_of_day.h"
#include "runtime/tone.h"
#include "runtime/work_areas.h"

namespace app {

using runtime::screen;
using runtime::Value;

namespace {

// The two numbers name the timers in the PX timer calls and must differ, as both timers exist for
// the whole run.
constexpr int kPauseTimer = 1;
constexpr int kWaitTimer = 2;
// Timers run in ticks, counted here as 18 to the second: 4 seconds are 72 ticks. This value sets
// the length of the pause, while kPauseSeconds is just the figure shown, so change them together.
constexpr int32_t kPauseTicks = 72;
constexpr int kPauseSeconds = 4;
// Used to show a timer's ticks as seconds: 72 ticks give 72 * 0.0559 = 4.0248, shown as 4.025.
constexpr double kSecondsPerTick = 0.0559;

constexpr const char* kLabels[] = {
    "   Dialing :                                Total Completed Calls :",
    "    Number :                                  Wait For Connection :     Secs",
    "      Pass :                                  Pause Between Calls :     Secs",
    " Last Call :                                   Time Start Of Dial :",
    " Time Left :                              Time Start Of This Call :",
};
constexpr const char* kKeyLine =
    "      Recycle          Remove From List          Change wait          Abort";
// The key names over the key line, by their offset from the left column.
constexpr std::pair<int, const char*> kKeyNames[] = {
    {1, "Space"}, {20, "Del"}, {46, "End"}, {67, "Esc"}};

// Numbers as the pictures "999" and "999.999" show them.
std::string picture_999(long n) {
    // Three characters hold -99 to 999; a number outside, such as 1000, becomes asterisks so that
    // the field keeps its width.
    if (n < -99 || n > 999) return "***";
    char buf[8];
    std::snprintf(buf, sizeof buf, "%3ld", n);
    return buf;
}

std::string picture_999_999(double n) {
    if (n < -99.999 || n > 999.999) return "*******";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%7.3f", n);
    return buf;
}

// Picks the 16-bit integer type when the number fits and the long type otherwise: 32767 is an
// integer, 32768 a long.
Value number(int32_t n) {
    return n >= INT16_MIN && n <= INT16_MAX ? Value::integer(int16_t(n)) : Value::long_(n);
}

// One object serves one run. It keeps references to the state and the call, so both must outlive
// run.
class AutoDialer {
  public:
    AutoDialer(AppState& s, const DialCall& call)
        : s_(s),
          call_(call),
          top_(call.top),
          left_(call.left),
          bottom_(call.top + 4),
          right_(call.left + 77),
          tagged_(call.mode == DialMode::Tagged),
          emphasis_(standard_attr(s.cEmphColour)) {}

    int run() {
        // A count of 0 marks the first run of a series. Later runs find the dialler's own window
        // on the screen and must not save that over the original picture.
        if (s_.nCallCount == 0)
            s_.dial_area = screen().save(top_ - 1, left_ - 1, bottom_ + 1, right_ + 1);
        draw_frame();
        start();
        for (Phase phase = Phase::Dial; phase != Phase::Done;) {
            switch (phase) {
                case Phase::Dial:
                    phase = dial();
                    break;
                case Phase::Wait:
                    phase = wait();
                    break;
                case Phase::Pause:
                    phase = pause();
                    break;
                case Phase::Done:
                    break;
            }
        }
        finish();
        // The macros go out after finish, when the timers are gone and the cursor is back. A typed
        // or redialled number has no directory entry to take macros from.
        if (result_ == kDialConnected && call_.mode != DialMode::Manual) send_attached_macros(s_);
        return result_;
    }

  private:
    // A call goes from dialling to waiting for the connection to the pause
    // between calls, and from there to the next call unless the series stops.
    enum class Phase { Dial, Wait, Pause, Done };

    Value port() const { return Value::integer(int16_t(s_.nPort)); }
    // A wait of 30 seconds gives 540 ticks.
    int32_t wait_ticks() const { return int32_t(s_.nWaitSecs) * 18; }

    void value(int row, int col, const std::string& text) {
        screen().put(row, col, text, emphasis_);
    }
    // Notices share the field of the phone number. Padding to 17 wipes what a longer text left
    // there, and dial writes the number back for the next call.
    void notice(const std::string& text) {
        value(top_ + 1, left_ + 14, runtime::pad_right(text, 17));
    }
    void last_response(const std::string& text) {
        value(top_ + 3, left_ + 14, runtime::pad_right(text, 13));
    }
    // The time left on a timer, shown; 0 once it has run out.
    double show_time_left(int timer) {
        const int32_t ticks = api::call("PXGTIMER", {Value::integer(int16_t(timer))}).as_long();
        const double left = ticks > 0 ? ticks * kSecondsPerTick : 0.0;
        value(top_ + 4, left_ + 14, picture_999_999(left));
        return left;
    }

    void draw_frame() {
        runtime::Screen& scr = screen();
        scr.set_colour(s_.cStdColour);
        const uint8_t standard = scr.colours().standard;
        // The boxed form draws its own frame with a rule above the key line. The other form clears
        // just the five label rows, as the frame around them belongs to the caller's screen.
        if (call_.boxed) {
            BOX(s_, top_ - 1, left_ - 1, bottom_ + 3, right_ + 1, " Re-Dial ");
            scr.put(bottom_ + 1, left_ - 1, "\xC6", standard);
            scr.put(bottom_ + 1, right_ + 1, "\xB5", standard);
            scr.put(bottom_ + 1, left_, std::string(78, s_.cRuleChar), standard);
        } else {
            PXCLEARSCR(s_, top_, left_, bottom_, right_, s_.nNormAttr);
        }
        for (int i = 0; i < 5; ++i) scr.put(top_ + i, left_ + 1, kLabels[i], standard);
        const int divider = left_ + 37;
        scr.put(top_ - 1, divider, call_.boxed ? "\xD1" : "\xD8", standard);
        scr.put(bottom_ + 1, divider, "\xCF", standard);
        for (int r = top_; r <= bottom_; ++r) scr.put(r, divider, "\xB3", standard);
        scr.put(bottom_ + 2, left_ + 1, kKeyLine, standard);
        for (const auto& [offset, name] : kKeyNames) value(bottom_ + 2, left_ + offset, name);
    }

    void start() {
        // Written once for each run, while dial writes the start of the single call one row below.
        value(top_ + 3, left_ + 69, runtime::time_of_day());
        set_line(s_);
        DISPLAYBAR(s_, 1);
        api::call("PXCRTTIMER", {Value::integer(kPauseTimer), Value::long_(kPauseTicks)});
        api::call("PXCRTTIMER", {Value::integer(kWaitTimer), Value::long_(wait_ticks())});
        // A key read before the run, such as the one that started it, must not act on the first
        // call.
        runtime::forget_last_key();
    }

    Phase dial() {
        screen().set_cursor(runtime::kCursorNone);
        // pass_ counts the calls of this run. nCallCount goes on across runs until a caller sets
        // it to 0, so in a tagged rotation the two can differ.
        ++pass_;
        ++s_.nCallCount;
        value(top_, left_ + 14, runtime::pad_right(call_.name, 23));
        value(top_, left_ + 69, picture_999(s_.nCallCount));
        value(top_ + 1, left_ + 14, runtime::pad_right(call_.number, 17));
        value(top_ + 1, left_ + 69, picture_999(s_.nWaitSecs));
        value(top_ + 2, left_ + 14, picture_999(pass_));
        value(top_ + 2, left_ + 69, picture_999(kPauseSeconds));
        value(top_ + 4, left_ + 69, runtime::time_of_day());
        // Drops bytes left from an earlier call, which read_response could otherwise take for the
        // answer to this one.
        api::call("PXFLUSHRX", {port()});
        const std::string number = runtime::trim(call_.number);
        api::call("PXMDIAL", {port(), Value::string(number)});
        // Kept at each call, so that REDIAL can repeat the number even if the series ends without
        // a connection.
        s_.cLastPhone = number;
        s_.cLastName = runtime::trim(call_.name);
        // Restarted after the dial command has been given, so the time taken by PXMDIAL does not
        // shorten the countdown.
        api::call("PXRESTRTTM", {Value::integer(kWaitTimer), Value::long_(wait_ticks())});
        return Phase::Wait;
    }

    // Each turn shows the countdown, reads a response, rests a tick and then acts on the last key.
    // Once the countdown runs out, the key is still looked at before the loop ends. A time-out
    // sets no stop_, so after the pause the same number is dialled again, in the tagged rotation
    // too.
    Phase wait() {
        bool waiting = true;
        while (waiting) {
            show_time_left(kWaitTimer);
            read_response();
            // The timer is read again because time may have passed in read_response.
            if (show_time_left(kWaitTimer) <= 0) {
                waiting = false;
                last_response("TIMED OUT");
            }
            // Each turn rests until the next tick unless a key comes first.
            // The key most recently read decides, so a key acted on is
            // forgotten.
            runtime::key_wait_ticks(1);
            act_on_key(waiting);
            if (result_ == kDialNextEntry || result_ == kDialNoAnswer) {
                // The rotation returns so that its caller can choose the next entry. A single call
                // leaves stop_ false and dials the same number again after the pause.
                if (tagged_) stop_ = true;
                runtime::forget_last_key();
                waiting = false;
            } else if (result_ == kDialConnected) {
                stop_ = true;
                pause_ticks(18);
                runtime::forget_last_key();
                waiting = false;
            }
            // A single call waits on after OK, ERROR or NO DIALTONE until
            // its countdown ends.
            if (!tagged_ && result_ != kDialConnected) result_ = kDialEnded;
        }
        // After an abort the pause is skipped: abort_series has already sent the carriage return
        // that pause would send.
        return aborted_ ? Phase::Done : Phase::Pause;
    }

    void read_response() {
        // With nothing received the method returns at once, so the countdown and the keyboard stay
        // served.
        if (api::call("PXRXEMPTY", {port()}).as_logical()) return;
        // PXMGETRESP gets a reference to this value and writes the response text through it.
        auto response = std::make_shared<Value>(Value::string(""));
        const int16_t r =
            api::call("PXMGETRESP", {port(), Value::reference(response), Value::integer(1)})
                .as_integer();
        if (r == codes::PXCTIMEDOUT) return;
        const std::string text = response->as_string();
        // Text that matches no row of the response table is dropped: it is not shown and changes
        // nothing.
        const DialResponse* row = match_response(text);
        if (!row) return;
        last_response(text);
        // A row without a result is just displayed; result_ keeps its value and the wait goes on.
        if (row->result) result_ = *row->result;
    }

    // Esc, Space and Del end the wait by clearing the caller's flag. End edits the countdown and
    // leaves the wait running. Del counts in the tagged rotation alone, where there is a list to
    // take the entry from.
    void act_on_key(bool& waiting) {
        const uint16_t k = runtime::last_key();
        if (k == key::kEsc) {
            abort_series();
            waiting = false;
        } else if (key::character(k) == ' ') {
            recycle(waiting);
        } else if (k == key::kEnd) {
            change_wait();
        } else if (k == key::kDel && tagged_) {
            // Blanks the tag in PXDial's current record, so that record must be the entry being
            // dialled. The first pause in recycle leaves the notice readable before the next one
            // replaces it.
            runtime::tables().alias("PXDial").put("FCTAG", Value::string(" "));
            notice("Delete From List");
            recycle(waiting);
        }
    }

    // Ends this call; the tagged rotation goes on to its next entry.
    void recycle(bool& waiting) {
        pause_ticks(18);
        notice("Recycle");
        pause_ticks(9);
        runtime::forget_last_key();
        waiting = false;
        // In the tagged rotation this makes wait set stop_. For a single call wait turns it into
        // kDialEnded in the same turn, and the number is dialled again.
        result_ = kDialNextEntry;
    }

    // Sets both flags because it is called from two phases: aborted_ makes wait skip the pause,
    // and stop_ makes pause end the series.
    void abort_series() {
        stop_ = true;
        aborted_ = true;
        notice("Redial Aborted");
        pause_ticks(18);
        runtime::forget_last_key();
        result_ = kDialAborted;
        // Cancels a dial the modem is still making.
        api::call("PXTXCHAR", {port(), Value::integer(13)});
    }

    void change_wait() {
        // The countdown stands still while the user types. Afterwards it starts again with the
        // full new time, not with what was left.
        api::call("PXSTOPTM", {Value::integer(kWaitTimer)});
        auto secs = std::make_shared<Value>(number(s_.nWaitSecs));
        std::vector<runtime::EditField> fields{
            runtime::edit_variable(top_ + 1, left_ + 69, secs, "999")};
        // Dialling hides the cursor, so it is shown for the editing and then put back as it was.
        const int before = screen().set_cursor(s_.nCursorStyle);
        runtime::edit_fields(fields);
        screen().set_cursor(before);
        // The new wait is stored in the shared state, so it also holds for the calls that follow.
        s_.nWaitSecs = secs->as_long();
        value(top_ + 1, left_ + 69, picture_999(s_.nWaitSecs));
        api::call("PXRESTRTTM", {Value::integer(kWaitTimer), Value::long_(wait_ticks())});
        runtime::forget_last_key();
    }

    Phase pause() {
        // A carriage return cancels a dial the modem is still making, and
        // reaches the far end after a connection.
        api::call("PXTXCHAR", {port(), Value::integer(13)});
        value(top_, left_ + 14, runtime::pad_right("Pausing...", 23));
        api::call("PXRESTRTTM", {Value::integer(kPauseTimer), Value::long_(kPauseTicks)});
        while (show_time_left(kPauseTimer) > 0) {
            runtime::key_wait_ticks(1);
            // After a connection Esc just cuts the beeping short: result_ stays kDialConnected and
            // the run ends as a success.
            if (runtime::last_key() == key::kEsc) {
                // Esc stops the series here rather than after one more dial.
                if (result_ != kDialConnected) {
                    abort_series();
                    // The code kDialAborted is for the tagged rotation; a single call reports
                    // kDialEnded, as it does after an Esc in wait.
                    if (!tagged_) result_ = kDialEnded;
                }
                break;
            }
            // Runs on every turn, so the beeps repeat until the pause timer runs out or Esc is
            // pressed.
            if (result_ == kDialConnected) {
                screen().put(top_ + 1, left_ + 14, runtime::pad_right("Connected", 17),
                             uint8_t(s_.nNormAttr | 0x80));
                runtime::tone(2500, 2);
                runtime::tone(4500, 1);
            }
        }
        // After a connection the received bytes come from the far end and are kept for the code
        // that follows.
        if (result_ != kDialConnected) api::call("PXFLUSHRX", {port()});
        return stop_ ? Phase::Done : Phase::Dial;
    }

    void finish() {
        // Blanks the key line, which is row top + 6, or 20 for a window at 14. The restore below
        // does not happen in every case, so the keys are wiped here.
        screen().put(top_ + 6, left_ + 1, std::string(77, ' '), screen().colours().standard);
        api::call("PXDSYTIMER", {Value::integer(kPauseTimer)});
        api::call("PXDSYTIMER", {Value::integer(kWaitTimer)});
        // Between the entries of a tagged rotation the window stays and the saved area is kept for
        // a later run. The reset after a restore prevents a second one.
        if ((!tagged_ || result_ == kDialAborted) && s_.dial_area) {
            screen().restore(*s_.dial_area);
            s_.dial_area.reset();
        }
        screen().set_cursor(s_.nCursorStyle);
    }

    static void pause_ticks(int ticks) { api::call("PXWAIT", {Value::long_(ticks)}); }

    AppState& s_;
    const DialCall& call_;
    const int top_, left_, bottom_, right_;
    const bool tagged_;
    const uint8_t emphasis_;
    int pass_ = 0;
    int result_ = 0;
    // stop_ ends the series after the current pause, and aborted_ ends it without one.
    bool stop_ = false;
    bool aborted_ = false;
};

}  // namespace

int AUTODIAL(AppState& s, const DialCall& call) {
    runtime::Routine routine("AUTODIAL");
    return AutoDialer(s, call).run();
}

void REDIAL(AppState& s) {
    runtime::Routine routine("REDIAL");
    // Begins a new series: the counter shows 1 for the first call and the area under the window is
    // saved.
    s.nCallCount = 0;
    if (runtime::trim(s.cLastPhone).empty()) {
        ERRORTONEO(s, "No Previous Number To Dial", 1, " Error ");
        return;
    }
    // The braces copy name and number into the DialCall. The copies matter, because dial assigns
    // to cLastPhone and cLastName while later passes still read the call.
    AUTODIAL(s, {14, 1, s.cLastName, s.cLastPhone, true, DialMode::Manual});
}

}  // namespace app
