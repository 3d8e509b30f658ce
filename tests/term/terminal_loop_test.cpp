// The terminal calls on an open COM1 with a scripted peer on its wire: keys
// to the line, line to the screen, exit keys.
#include <gtest/gtest.h>

#include "api/registry.h"
#include "support/scripted_line.h"
#include "term/state.h"
#include "term_fixture.h"

namespace {

using runtime::Value;
using testsupport::Cursor;
using testsupport::screen_text;

constexpr int64_t kMs = 1'000'000;

class TerminalLoopTest : public testsupport::TermTest {
  protected:
    void SetUp() override {
        pc::MachineConfig c = testsupport::stepped_config();
        c.com[0].line = line_;
        start(c);
        ASSERT_EQ(api::call("PXOPENCOM", {Value::integer(0), Value::long_(4000), Value::long_(4000),
                                          Value::long_(0)}),
                  Value::integer(0));
    }
    void TearDown() override {
        api::call("PXCLOSECOM", {Value::integer(0), Value::long_(0)});
        TermTest::TearDown();
    }
    void press(uint16_t code) {
        ASSERT_TRUE(m().keyboard().press(code));
        m().cpu().dispatch_pending();
    }
    // Runs one terminal call: the keys are typed at once, the host's bytes
    // arrive, and the exit key comes 50 ms later. Returns the call's result.
    Value run(const char* fn, std::vector<uint16_t> keys = {}, const std::string& incoming = "",
              uint16_t exit_key = term::kAltX) {
        for (uint16_t k : keys) press(k);
        if (!incoming.empty()) line_->send(incoming);
        m().loop().schedule_after(50 * kMs, [this, exit_key] { m().keyboard().press(exit_key); });
        Value v = api::call(fn, {Value::integer(0)});
        m().advance_ns(20 * kMs);
        return v;
    }

    std::shared_ptr<testsupport::ScriptedLine> line_ =
        std::make_shared<testsupport::ScriptedLine>();
};

TEST_F(TerminalLoopTest, AltXEndsTheLoopAndTheHostsBytesAreShown) {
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
    EXPECT_EQ(run("PXANSITERM", {0x1E61}, "", 0x011B), Value::long_(283));
    EXPECT_EQ(line_->take_sent(), "a");
    EXPECT_EQ(run("PXANSITERM", {}, "", 0x2D00), Value::long_(11520));
}

TEST_F(TerminalLoopTest, KeysReachTheLine) {
    struct Case {
        const char* fn;
        int16_t cursor_keys;
        std::vector<uint16_t> keys;
        std::string sent;
    };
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
        EXPECT_EQ(line_->take_sent(), c.sent) << c.fn;
        EXPECT_EQ(state().echo, 0);
    }
}

TEST_F(TerminalLoopTest, AltETogglesEchoAndEchoShowsTypedKeys) {
    run("PXVT100TER", {0x1200, 0x1E61, 0x3062, 0x0E08, 0x4800});
    EXPECT_EQ(line_->take_sent(), "ab\b\x1b[A");
    EXPECT_EQ(state().echo, 1) << "the echo setting outlives the call";
    EXPECT_EQ(screen_text(0, 0, 2), "ab ") << "an echoed BS moves left without erasing";
    EXPECT_EQ(cursor(), (Cursor{0, 1}));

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

}  // namespace
