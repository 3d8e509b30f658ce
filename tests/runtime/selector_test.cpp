/*
 * Runs the in-place selector on typed keys and checks both its result and the cells it leaves on
 * the screen. Keys are queued before the call, since the selector does not return until Enter or
 * Esc. Results count from 1, and 0 means that Esc was pressed.
 */
#include "runtime/selector.h"

#include <gtest/gtest.h>

#include "runtime/keyboard.h"
#include "runtime/runtime_fixture.h"

namespace {

using namespace runtime;

class SelectorTest : public testsupport::RuntimeTest {
  protected:
    const std::vector<std::string> values = {"2400", "9600", "115200"};
};

TEST_F(SelectorTest, KeysStepWrapAndChoose) {
    struct Case {
        const char* what;
        std::vector<uint16_t> keys;
        int initial, result;
        const char* shown;
    } cases[] = {
        {"enter takes the initial value", {key::kEnter}, 2, 2, "9600  "},
        {"down steps on", {key::kDown, key::kEnter}, 1, 2, "9600  "},
        {"down wraps to the first", {key::kDown, key::kEnter}, 3, 1, "2400  "},
        {"up wraps to the last", {key::kUp, key::kEnter}, 1, 3, "115200"},
        {"other keys do nothing", {'x', key::kLeft, key::kEnter}, 1, 1, "2400  "},
        {"esc keeps the old value", {key::kDown, key::kDown, key::kEsc}, 1, 0, "2400  "},
        {"an initial value out of range starts on the first", {key::kEnter}, 7, 1, "2400  "},
    };
    // The cases share one screen position, so each value must be padded to the widest one, six
    // characters, to wipe out the value before it.
    for (const auto& c : cases) {
        type(c.keys);
        EXPECT_EQ(select_in_place(5, 57, values, c.initial), c.result) << c.what;
        EXPECT_EQ(text_at(5, 57, 6), c.shown) << c.what;
    }
}

TEST_F(SelectorTest, ValueWaitingIsEnhancedAndTheChoiceStandard) {
    screen().set_colour("w+/b,w+/rb+,n");
    uint8_t waiting = 0;
    // The handler runs when the selector reads this key, which is the only moment the waiting
    // colours can be seen.
    set_key(0x2100, [&] { waiting = attr_at(5, 57); });
    type({0x2100, key::kEnter});
    EXPECT_EQ(select_in_place(5, 57, values, 1), 1);
    // The handler holds a reference to a local variable, so it must be removed before the test
    // returns.
    set_key(0x2100, {});
    EXPECT_EQ(waiting, 0x5F);
    EXPECT_EQ(attr_at(5, 57), 0x1F);
}

}  // namespace
