/*
 * Runs menus on queued keys and checks the chosen number, the highlight and the message row.
 * Prompts are numbered from 1 in the order given, and 0 means the menu was left with Esc. Settings
 * such as wrap and the message row live in a shared object that menu_to consults, so the tests set
 * them before the call.
 */
#include "runtime/menu.h"

#include <gtest/gtest.h>

#include "runtime/keyboard.h"
#include "runtime/runtime_fixture.h"

namespace {

using namespace runtime;

class MenuTest : public testsupport::RuntimeTest {
  protected:
    // The third prompt has no message routine and the first begins with a blank; tests below
    // depend on both.
    std::vector<MenuPrompt> prompts() {
        return {{2, 1, " First ", [] { return std::string("first help"); }},
                {3, 1, "Second ", [] { return std::string("second help"); }},
                {4, 1, "Third  ", {}}};
    }
};

TEST_F(MenuTest, KeysMoveAndChoose) {
    struct Case {
        const char* what;
        bool wrap;
        std::vector<uint16_t> keys;
        int initial, result;
    } cases[] = {
        {"enter takes the first", false, {key::kEnter}, 1, 1},
        {"down then enter", false, {key::kDown, key::kEnter}, 1, 2},
        {"right steps like down", false, {key::kRight, key::kRight, key::kEnter}, 1, 3},
        {"up stops at the top", false, {key::kUp, key::kEnter}, 1, 1},
        {"down stops at the bottom", false, {key::kDown, key::kEnter}, 3, 3},
        {"up wraps to the bottom", true, {key::kUp, key::kEnter}, 1, 3},
        {"down wraps to the top", true, {key::kDown, key::kEnter}, 3, 1},
        {"end and home", false, {key::kEnd, key::kHome, key::kDown, key::kEnter}, 1, 2},
        {"pgdn chooses", false, {key::kDown, key::kPgDn}, 1, 2},
        {"esc gives 0", false, {key::kDown, key::kEsc}, 1, 0},
        {"first letter chooses", false, {'t'}, 1, 3},
        {"a blank first letter never matches", false, {'F', key::kEnter}, 2, 2},
        {"initial out of range starts at 1", false, {key::kEnter}, 9, 1},
    };
    for (const auto& c : cases) {
        // Set for each case, because the settings object keeps the value left by the case before.
        menu_settings().wrap = c.wrap;
        type(c.keys);
        EXPECT_EQ(menu_to(prompts(), c.initial), c.result) << c.what;
    }
}

TEST_F(MenuTest, CurrentPromptIsEnhancedAndItsMessageShown) {
    screen().set_colour("w+/b,w+/rb+,n");
    menu_settings().message_row = 24;
    menu_settings().message_centre = true;
    std::vector<std::string> seen;
    // This key is bound as a probe: it runs while the menu waits, records the message row and lets
    // the menu carry on, so the state can be seen between moves.
    set_key(0x2100, [&] {
        seen.push_back(text_at(24, 0, 80));
        if (seen.size() == 1) {
            // The colour string gives bright white, 0xF, on blue, 1, for plain text and on
            // magenta, 5, for the enhanced one: 0x1F and 0x5F.
            EXPECT_EQ(attr_at(3, 1), 0x5F) << "second prompt highlighted";
            EXPECT_EQ(attr_at(2, 1), 0x1F);
        }
    });
    type({key::kDown, 0x2100, key::kDown, 0x2100, key::kEnter});
    EXPECT_EQ(menu_to(prompts()), 3);
    set_key(0x2100, {});
    ASSERT_EQ(seen.size(), 2u);
    // An 11-character message centred in 80 columns starts at (80 - 11) / 2 = 34, rounded down.
    EXPECT_EQ(seen[0].substr(34, 11), "second help");
    EXPECT_EQ(seen[1].substr(34, 11), std::string(11, ' '))
        << "a prompt without a message clears the old one";
    EXPECT_EQ(text_at(4, 1, 7), "Third  ");
}

TEST_F(MenuTest, MessageRoutineMayDrawItsOwnLine) {
    menu_settings().message_row = 24;
    int calls = 0;
    std::vector<MenuPrompt> p = {{1, 1, "One", [&] {
                                      ++calls;
                                      screen().put(24, 0, "own line", 0x5F);
                                      // An empty result here must not wipe the row the routine has
                                      // just drawn, so any clearing of an old message has to come
                                      // before the routine is called.
                                      return std::string();
                                  }}};
    type({key::kEnter});
    EXPECT_EQ(menu_to(p), 1);
    // Drawing the prompt and then choosing it runs the message routine once, not again on Enter.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(text_at(24, 0, 8), "own line");
    EXPECT_EQ(attr_at(24, 0), 0x5F);
}

}  // namespace
