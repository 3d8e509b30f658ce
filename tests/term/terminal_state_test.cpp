/*
 * Checks the terminal's shared state from two sides: through the API calls that read and change
 * it, and directly in the struct that state() returns. PXSETTERM items, the PXTERMEXIT key table
 * and the key reader meet in that struct. Installing a table swaps the keyboard routine and sets
 * the exit key, reading a key from the table moves the exit key, and a terminal call on a closed
 * port returns the current one. Steps inside a test build on each other, since a set returns the
 * value left by the step before.
 */
#include <gtest/gtest.h>

#include "api/registry.h"
#include "term/state.h"
#include "term_fixture.h"

namespace {

using runtime::Value;

class TerminalStateTest : public testsupport::TermTest {
  protected:
    Value setterm(std::vector<Value> args) { return api::call("PXSETTERM", std::move(args)); }
    // A failed ASSERT_TRUE returns only from this helper, not from the test that called it.
    // Pending work is dispatched after each key so that the key has arrived before the test reads
    // it.
    void press(uint16_t code) {
        ASSERT_TRUE(m().keyboard().press(code));
        m().cpu().dispatch_pending();
    }
    static Value keys(std::initializer_list<int32_t> codes) {
        runtime::Array a;
        for (int32_t c : codes) a.push_back(Value::long_(c));
        return Value::array(std::move(a));
    }
};

TEST_F(TerminalStateTest, SetTermReadsEveryItemWithItsInitialValue) {
    struct Case {
        int16_t item;
        Value initial;
    };
    const Case cases[] = {
        {0, Value::long_(0x2D00)},
        {1, Value::logical(false)},
        {2, Value::long_(7)},
        {3, Value::long_(24)},
        {4, Value::long_(79)},
        {5, Value::long_(0)},
        {6, Value::long_(0)},
        {7, Value::long_(0)},
        {8, Value::long_(0)},
        {9, Value::long_(0)},
        {10, Value()},
        {-1, Value()},
    };
    term::term_reset();
    for (const Case& c : cases) {
        Value v = setterm({Value::integer(c.item)});
        EXPECT_EQ(v.kind(), c.initial.kind()) << "item " << c.item;
        EXPECT_EQ(v, c.initial) << "item " << c.item;
    }
}

TEST_F(TerminalStateTest, SetTermWithTwoArgumentsSetsAndReturnsTheOldValue) {
    term::TermState& s = state();
    EXPECT_EQ(setterm({Value::integer(1), Value::logical(true)}), Value::logical(false));
    EXPECT_EQ(setterm({Value::integer(1)}), Value::logical(true)) << "one argument only reads";
    EXPECT_EQ(s.echo, 1);

    EXPECT_EQ(setterm({Value::integer(2), Value::integer(0x1E)}), Value::long_(7));
    EXPECT_EQ(s.attribute, 0x1E);
    EXPECT_EQ(s.current_attribute, 0x1E) << "the current attribute follows";

    // Only the low 16 bits survive: 0x1011B loses its 0x10000 and is kept as 0x011B.
    EXPECT_EQ(setterm({Value::integer(0), Value::long_(0x1011B)}), Value::long_(0x2D00));
    EXPECT_EQ(s.exit_key, 0x011B) << "stored as 16 bits";

    // The same -1 reads back differently by item: item 3 widens 0xFFFF without a sign to 65535,
    // while item 9 keeps the sign.
    EXPECT_EQ(setterm({Value::integer(3), Value::integer(-1)}), Value::long_(24));
    EXPECT_EQ(setterm({Value::integer(3)}), Value::long_(65535)) << "read unsigned";
    EXPECT_EQ(setterm({Value::integer(9), Value::integer(-1)}), Value::long_(0));
    EXPECT_EQ(setterm({Value::integer(9)}), Value::long_(-1)) << "cursor-key mode sign-extended";

    EXPECT_EQ(setterm({Value::integer(8), Value::integer(12), Value::integer(1)}), Value::long_(0))
        << "three arguments only read";
    EXPECT_EQ(s.col, 0);
    EXPECT_TRUE(setterm({Value::integer(10), Value::integer(5)}).is_nil());
}

TEST_F(TerminalStateTest, TermExitInstallsUpToThirtyTwoKeys) {
    term::TermState& s = state();
    EXPECT_EQ(api::call("PXTERMEXIT", {keys({0x2D00, 0x011B})}), Value::integer(2));
    EXPECT_EQ(s.exit_key, 0x2D00);
    EXPECT_EQ(s.keyboard, term::term_read_key);

    runtime::Array forty;
    // Each key is 0x100 above the last, so the last one kept, index 31, is 0x3B00 + 0x1F00 =
    // 0x5A00.
    for (int i = 0; i < 40; ++i) forty.push_back(Value::long_(0x3B00 + i * 0x100));
    EXPECT_EQ(api::call("PXTERMEXIT", {Value::array(forty)}), Value::integer(32));
    EXPECT_EQ(term::exit_keys().keys[31], 0x3B00 + 31 * 0x100);
    EXPECT_EQ(s.exit_key, 0x3B00);

    // Without a table the call undoes the installation: Alt-X is the exit key again and the plain
    // keyboard service replaces term_read_key.
    EXPECT_EQ(api::call("PXTERMEXIT"), Value::integer(0));
    EXPECT_EQ(s.exit_key, term::kAltX);
    EXPECT_EQ(s.keyboard, term::kbd_service);
    EXPECT_EQ(api::call("PXTERMEXIT", {keys({})}), Value::integer(0));
    EXPECT_EQ(s.exit_key, term::kAltX) << "an empty table leaves Alt-X to end the loops";
}

TEST_F(TerminalStateTest, ReadingATableKeyMakesItTheExitKey) {
    api::call("PXTERMEXIT", {keys({0x2D00, 0x011B})});
    press(0x1E61);
    press(0x011B);
    // Argument 1 peeks and leaves the key waiting, so the following read with 0 gets 0x1E61 again
    // and removes it.
    EXPECT_EQ(term::term_read_key(1), 0x1E61);
    EXPECT_EQ(term::term_read_key(0), 0x1E61);
    EXPECT_EQ(state().exit_key, 0x2D00) << "a key not in the table changes nothing";
    EXPECT_EQ(term::term_read_key(0), 0x011B);
    EXPECT_EQ(state().exit_key, 0x011B);
    EXPECT_EQ(term::term_read_key(1), 0) << "no key waiting";
}

TEST_F(TerminalStateTest, TerminalCallOnAPortThatIsNotOpenReturnsTheExitKey) {
    for (const char* fn : {"PXTTYTERM", "PXANSITERM", "PXVT100TER", "PXVT52TERM"}) {
        // Hidden first, so that a visible cursor afterwards can only come from the calls below.
        term::scr_cursor_visible(0);
        EXPECT_EQ(api::call(fn, {Value::integer(3)}), Value::long_(0x2D00)) << fn;
        EXPECT_EQ(api::call(fn, {Value::integer(-496)}), Value::long_(0x2D00)) << fn;
        EXPECT_FALSE(m().video().view().cursor_hidden()) << fn << " shows the cursor";
    }
    // 0x011B is 256 + 27 = 283, which shows that the result follows the state and is not a fixed
    // Alt-X.
    state().exit_key = 0x011B;
    EXPECT_EQ(api::call("PXANSITERM", {Value::integer(0)}), Value::long_(283));
}

}  // namespace
