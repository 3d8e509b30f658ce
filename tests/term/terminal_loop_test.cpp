// The terminal calls on an open COM1 with a scripted peer on its wire: keys
// to the line, line to the screen, exit keys.
#include <gtest/gtest.h>

#include <vector>

#include "api/registry.h"
#include "codes/terminal_codes.h"
#include "support/scripted_line.h"
#include "term/carrier_watch.h"
#include "term/state.h"
#include "term_fixture.h"

namespace {

using runtime::Value;
using testsupport::Cursor;
using testsupport::Emulator;
using testsupport::screen_text;

// Runs the library's terminal calls on COM1 with a ScriptedLine as its wire, and checks the
// returned code, the bytes sent and the screen. A call returns only on an exit key or a ZMODEM
// start, so keys, incoming bytes and timed events must all be set up before it. Where the terminal
// loop could change what is shown, the same bytes go to a Receiver alone and the two screens are
// compared. Times are machine time in nanoseconds, and kMs is one millisecond.
constexpr int64_t kMs = 1'000'000;

class TerminalLoopTest : public testsupport::TermTest {
  protected:
    // Calls start() itself instead of TermTest::SetUp(), because the line must be in the
    // configuration before the machine boots. The port can be opened only after that.
    void SetUp() override {
        pc::MachineConfig c = testsupport::stepped_config();
        c.com[0].line = line_;
        start(c);
        ASSERT_EQ(api::call("PXOPENCOM", {Value::integer(0), Value::long_(4000), Value::long_(4000),
                                          Value::long_(0)}),
                  Value::integer(0));
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the port is closed while its machine still exists.
        api::call("PXCLOSECOM", {Value::integer(0), Value::long_(0)});
        TermTest::TearDown();
    }
    void press(uint16_t code) {
        ASSERT_TRUE(m().keyboard().press(code));
        // Handles the key's interrupt now, before the next key is pressed.
        m().cpu().dispatch_pending();
    }
    // Runs one terminal call: the keys are typed at once, the host's bytes
    // arrive, and the exit key comes 50 ms later. Returns the call's result.
    Value run(const char* fn, std::vector<uint16_t> keys = {}, const std::string& incoming = "",
              uint16_t exit_key = term::kAltX) {
        for (uint16_t k : keys) press(k);
        if (!incoming.empty()) line_->send(incoming);
        // Scheduled before the call, which does not come back to the test until something ends it.
        m().loop().schedule_after(50 * kMs, [this, exit_key] { m().keyboard().press(exit_key); });
        Value v = api::call(fn, {Value::integer(0)});
        m().advance_ns(20 * kMs);
        return v;
    }

    // A fresh terminal state on a blank screen.
    void fresh_screen() {
        // The steps of TermTest::start() without a new boot, so the port stays open and a test can
        // compare several runs.
        term::term_reset();
        term::scr_scroll(term::SCROLL_UP, 0, 0, int16_t(term::scr_rows() - 1), 79, 0, 0x07);
        term::term_enter(state(), nullptr);
    }
    // Text only, so comparisons made with it do not cover attributes.
    static std::string whole_screen() {
        std::string text;
        for (int r = 0; r < term::scr_rows(); ++r) text += screen_text(r) + "\n";
        return text;
    }

    // Shared with the machine's configuration. It exists before SetUp() runs, and the tests keep
    // using it to play the far end.
    std::shared_ptr<testsupport::ScriptedLine> line_ =
        std::make_shared<testsupport::ScriptedLine>();
};

TEST_F(TerminalLoopTest, AltXEndsTheLoopAndTheHostsBytesAreShown) {
    // 11520 is 0x2D00, the code of Alt-X: the result is the whole key code, scan code included.
    EXPECT_EQ(run("PXTTYTERM", {}, "hello\r\nworld"), Value::long_(11520));
    EXPECT_EQ(screen_text(0, 0, 5), "hello ");
    EXPECT_EQ(screen_text(1, 0, 5), "world ");
    EXPECT_EQ(cursor(), (Cursor{1, 5}));
    EXPECT_EQ(testsupport::bios_cursor(), (Cursor{1, 5}));
    EXPECT_EQ(state().port, api::port_table().lookup(0));
    // The next call goes on where this one stopped.
    run("PXTTYTERM", {}, "!");
    EXPECT_EQ(screen_text(1, 0, 5), "world!");
}

TEST_F(TerminalLoopTest, ExitKeyTableNamesTheKeyThatEndedTheCall) {
    runtime::Array keys{Value::long_(0x2D00), Value::long_(0x011B)};
    api::call("PXTERMEXIT", {Value::array(keys)});
    // 283 is 0x011B, Esc. The "a" typed before it reaches the line, while the exit key itself is
    // not sent.
    EXPECT_EQ(run("PXANSITERM", {0x1E61}, "", 0x011B), Value::long_(283));
    EXPECT_EQ(line_->take_sent(), "a");
    EXPECT_EQ(run("PXANSITERM", {}, "", 0x2D00), Value::long_(11520));
}

TEST_F(TerminalLoopTest, KeysReachTheLine) {
    struct Case {
        const char* fn;
        // Put into the terminal state before the call. For VT100, 1 changes the arrows from ESC [
        // A to ESC O A; for VT52, 1 gives plain ESC A and 0 gives ESC O A.
        int16_t cursor_keys;
        std::vector<uint16_t> keys;
        std::string sent;
    };
    // A key code is the scan code in the high byte and the character in the low: 0x1E61 is "a",
    // 0x4800 is Up with no character. 0x4838 is 8 on the keypad, sent as "8" by ANSI but as ESC ?
    // x by VT52. Expected strings that begin with a NUL byte need their length given, or they
    // would end there.
    const Case cases[] = {
        {"PXTTYTERM", 0, {0x1E61, 0x4800, 0x3B00, 0x1C0D}, "a\r"},
        {"PXANSITERM", 0, {0x4800, 0x5000, 0x4D00, 0x4B00}, "\x1b[A\x1b[B\x1b[C\x1b[D"},
        {"PXANSITERM", 0, {0x4700, 0x4F00, 0x5300, 0x3B00}, "\x1b[H\x1b[K\x7f"},
        {"PXANSITERM", 0, {0x7600, 0x7700, 0x8400}, "\x1b[H\x1b[2J\x1b[L\x1b[M"},
        {"PXANSITERM", 0, {0x1E61, 0x1200, 0x1200, 0x4838}, "a8"},
        {"PXVT100TER", 0, {0x3B00, 0x3C00, 0x3D00, 0x3E00}, "\x1bOP\x1bOQ\x1bOR\x1bOS"},
        {"PXVT100TER", 0, {0x4800, 0x4B00}, "\x1b[A\x1b[D"},
        {"PXVT100TER", 1, {0x4800, 0x4B00}, "\x1bOA\x1bOD"},
        {"PXVT100TER", 0, {0x3F00, 0x4F00, 0x5300}, std::string("\0\x1b[K\x7f", 5)},
        {"PXVT100TER",
         0,
         {0x5230, 0x4C35, 0x4939, 0x4A2D, 0x372A, 0x4E2B},
         "\x1bOp\x1bOu\x1bOy\x1bOm\x1bOl\x1bOM"},
        {"PXVT52TERM", 0, {0x3B00, 0x4700, 0x4800, 0x4D00}, "\x1bP\x1bH\x1bOA\x1bOC"},
        {"PXVT52TERM",
         1,
         {0x4800, 0x5000},
         "\x1b"
         "A\x1b"
         "B"},
        {"PXVT52TERM",
         0,
         {0x4F00, 0x5230, 0x4838, 0x4E2B},
         std::string("\0\x1b?p\x1b?x\x1b?M", 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.sent));
        state().cursor_keys = c.cursor_keys;
        run(c.fn, c.keys);
        // take_sent() also empties the record, so each case sees only its own bytes.
        EXPECT_EQ(line_->take_sent(), c.sent) << c.fn;
        // Still off after the case with two Alt-E keys (0x1200), which switch echo on and off
        // again and send nothing.
        EXPECT_EQ(state().echo, 0);
    }
}

TEST_F(TerminalLoopTest, AltETogglesEchoAndEchoShowsTypedKeys) {
    // Alt-E comes first, so "a" and "b" are shown as well as sent. The BS then steps from column 2
    // back to 1, and Up cannot leave row 0.
    run("PXVT100TER", {0x1200, 0x1E61, 0x3062, 0x0E08, 0x4800});
    EXPECT_EQ(line_->take_sent(), "ab\b\x1b[A");
    EXPECT_EQ(state().echo, 1) << "the echo setting outlives the call";
    EXPECT_EQ(screen_text(0, 0, 2), "ab ") << "an echoed BS moves left without erasing";
    EXPECT_EQ(cursor(), (Cursor{0, 1}));

    // Echo is still on and the cursor at column 1, so the BS wipes the "a" in column 0. Alt-E then
    // switches echo off, and the last "a" is sent but not shown.
    run("PXANSITERM", {0x0E08, 0x1200, 0x1E61});
    EXPECT_EQ(line_->take_sent(), "\ba");
    EXPECT_EQ(screen_text(0, 0, 2), " b ") << "an echoed BS in ANSI erases";
    EXPECT_EQ(cursor(), (Cursor{0, 0}));
    EXPECT_EQ(state().echo, 0);
}

TEST_F(TerminalLoopTest, IdentificationRequestsAreAnswered) {
    struct Case {
        const char* fn;
        std::string incoming;
        std::string answer;
    };
    // VT100 gives one reply to all three forms of the request and VT52 has its own. ANSI stays
    // silent, for the cursor report too.
    const Case cases[] = {
        {"PXVT100TER", "\x1b[c", "\x1b[?1;2c"},  {"PXVT100TER", "\x1bZ", "\x1b[?1;2c"},
        {"PXVT100TER", "\x1b[0c", "\x1b[?1;2c"}, {"PXVT52TERM", "\x1bZ", "\x1b/Z"},
        {"PXANSITERM", "\x1b[6n\x1b[c", ""},
    };
    for (const Case& c : cases) {
        run(c.fn, {}, c.incoming);
        EXPECT_EQ(line_->take_sent(), c.answer) << testing::PrintToString(c.incoming);
    }
}

TEST_F(TerminalLoopTest, ALineThatEndsIsToldUntilItComesBack) {
    std::vector<bool> told;
    term::term_set_carrier_notice([&](bool lost) { told.push_back(lost); });
    auto carrier_at = [&](int64_t ms, bool up) {
        // Counted from now, so it is called just before run(): its exit key comes at 50 ms, and
        // changes at 10 and 20 ms fall inside the call.
        m().loop().schedule_after(ms * kMs, [this, up] {
            line_->set_inputs(up ? pc::MSR_CTS | pc::MSR_DSR | pc::MSR_DCD : 0);
        });
    };
    // No carrier ever seen: a port with nothing on it says nothing.
    run("PXVT100TER");
    EXPECT_TRUE(told.empty());

    carrier_at(10, true);
    carrier_at(20, false);
    run("PXVT100TER");
    // Only the loss at 20 ms is told. The rise at 10 ms is no news, as no loss had been told
    // before it.
    EXPECT_EQ(told, (std::vector<bool>{true}));
    // Still lost at the next call, which may have redrawn the screen.
    run("PXTTYTERM");
    EXPECT_EQ(told, (std::vector<bool>{true, true}));
    carrier_at(10, true);
    run("PXANSITERM");
    // Two notices from one call: the line is still lost as it begins, then comes back at 10 ms.
    EXPECT_EQ(told, (std::vector<bool>{true, true, true, false}));
    run("PXANSITERM");
    EXPECT_EQ(told.size(), 4u) << "nothing more while it lasts";
}

// The emulators' terminal calls and what the far end's ZMODEM programs send.
constexpr std::pair<Emulator, const char*> kCalls[] = {{Emulator::Tty, "PXTTYTERM"},
                                                       {Emulator::Ansi, "PXANSITERM"},
                                                       {Emulator::Vt100, "PXVT100TER"},
                                                       {Emulator::Vt52, "PXVT52TERM"}};

TEST_F(TerminalLoopTest, AZmodemStartEndsTheCallWithItsCodeAndWhatFollowsShowsNext) {
    // The header is cut at different places, so it must be recognised across reads. Type 00 means
    // the far end wants to send, so the code is for receiving; type 01 means it waits to receive,
    // so the code is for sending.
    struct Case {
        std::vector<std::string> reads;  // as they arrive, 5 ms apart
        uint16_t code;
    } cases[] = {
        {{"rz\r**\x18"
          "B0000",
          "0000000", "000\r",
          "\x8a\x11"
          "far$ "},
         codes::kTermZmodemReceive},
        {{"rz waiting to receive.**", "\x18",
          "B0100000023be50\r\x8a\x11"
          "far$ "},
         codes::kTermZmodemSend},
    };
    for (const Case& c : cases) {
        for (const auto& [kind, fn] : kCalls) {
            SCOPED_TRACE(fn);
            fresh_screen();
            for (size_t i = 0; i < c.reads.size(); ++i)
                line_->send_at(m().loop().now_ns() + int64_t(i + 1) * 5 * kMs, c.reads[i]);
            // A way out after 5 seconds: if the start is missed, the call ends with Alt-X's code
            // and the check fails instead of hanging.
            const uint64_t late = m().loop().schedule_after(
                5000 * kMs, [this] { m().keyboard().press(term::kAltX); });
            EXPECT_EQ(api::call(fn, {Value::integer(0)}), Value::long_(c.code));
            // Left in place, the key could end a later call.
            m().loop().cancel(late);
            EXPECT_EQ(state().exit_key, term::kAltX) << "the exit key is the user's still";
            EXPECT_EQ(testsupport::bios_cursor(), cursor());
            // The call only reports the start; it sends no answer to the header.
            EXPECT_EQ(line_->take_sent(), "");
            // The XON is nothing to show; the prompt after it is.
            run(fn);
            // Row 0, column 0: the header's CR brought the cursor back, and the 0x8A after it did
            // not move it down.
            EXPECT_EQ(screen_text(0, 0, 4), "far$ ");
        }
    }
}

TEST_F(TerminalLoopTest, AZmodemStartDeepInAStreamLeavesWhatFollowsItQueued) {
    // Screens of text before the header, so it comes in the middle of the
    // runs the loop takes the stream in.
    std::string text;
    for (int i = 0; text.size() < 1000; ++i) text += "line " + std::to_string(i) + "\r\n";
    // Split so that the "fa" of "far" is not read as part of the hex escape.
    const std::string after =
        "\x11"
        "far$ ";
    for (const auto& [kind, fn] : kCalls) {
        SCOPED_TRACE(fn);
        fresh_screen();
        line_->send(text +
                    "**\x18"
                    "B00000000000000\r\x8a" +
                    after);
        const uint64_t late =
            m().loop().schedule_after(5000 * kMs, [this] { m().keyboard().press(term::kAltX); });
        EXPECT_EQ(api::call(fn, {Value::integer(0)}), Value::long_(codes::kTermZmodemReceive));
        m().loop().cancel(late);
        // The six bytes of `after` (XON and the prompt) must all still be queued. Taking one too
        // many would lose data meant for whoever reads the port next.
        EXPECT_EQ(api::port_table().lookup(0)->rx_queue.count.load(), after.size());
        const std::string before = whole_screen();
        fresh_screen();
        // The reference stops at the header's CR: up to there the loop shows the header like other
        // text, while the 0x8A that it also took leaves no trace.
        testsupport::Receiver(kind).feed(text +
                                         "**\x18"
                                         "B00000000000000\r");
        EXPECT_EQ(before, whole_screen());
        // Takes the queued bytes off the port, so the next emulator starts with nothing left over.
        run(fn);
    }
}

TEST_F(TerminalLoopTest, OrdinaryDataAndNearMissesShowAsTheEmulatorAloneShowsThem) {
    // Near misses in turn: no 0x18, too few digits, a wrong last checksum digit, no line end. Then
    // come escape sequences, a tab and high bytes. The final "*" could open a header, so it would
    // be missing from the screen if the loop held it back for good.
    const std::string stream =
        "**B00000000000000\r\n"
        "\x1b[1mbold\x1b[0m **\x18"
        "B0 cut short\r\n"
        "**\x18"
        "B00000000000001\r\n"
        "**\x18"
        "B00000000000000 no line end\r\n"
        "\x1b"
        "Aup\x1b[2;5Hthere\ttab\x1b"
        "Y%*x\x8a\xb3\x07*";
    for (const auto& [kind, fn] : kCalls) {
        SCOPED_TRACE(fn);
        fresh_screen();
        // Alt-X's code shows that none of the near misses ended the call.
        EXPECT_EQ(run(fn, {}, stream), Value::long_(term::kAltX));
        // Saved along with the cursor before fresh_screen() wipes both for the reference run.
        const std::string through_loop = whole_screen();
        const Cursor loop_cursor = cursor();
        fresh_screen();
        testsupport::Receiver(kind).feed(stream);
        EXPECT_EQ(through_loop, whole_screen());
        EXPECT_EQ(loop_cursor, cursor());
    }
}

}  // namespace
