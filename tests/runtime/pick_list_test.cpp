/*
 * Lets queued keys move through a list in a small window and checks both the line chosen and the
 * rows left on screen. The result is a line number counted from 1, or 0 after Esc or for an empty
 * list. The window remains drawn after the pick ends, which lets the tests read the scroll
 * position from the screen.
 */
#include "runtime/pick_list.h"

#include <gtest/gtest.h>

#include "runtime/keyboard.h"
#include "runtime/runtime_fixture.h"

namespace {

using namespace runtime;

class PickListTest : public testsupport::RuntimeTest {
  protected:
    // Ten lines "alpha 1" ... in a window of three rows from (4, 10).
    std::vector<std::string> lines = {"alpha 1", "bravo 2", "charlie 3", "delta 4", "echo 5",
                                      "bravo 6", "golf 7",  "hotel 8",   "india 9", "juliet 10"};
    // Both corners are inside the window: rows 4 to 6 make three lines, and columns 10 to 21 make
    // twelve.
    int pick(int initial = 1) { return pick_list(4, 10, 6, 21, lines, initial); }
    std::string window() {
        return text_at(4, 10, 12) + "|" + text_at(5, 10, 12) + "|" + text_at(6, 10, 12);
    }
};

TEST_F(PickListTest, KeysMoveScrollAndChoose) {
    struct Case {
        const char* what;
        std::vector<uint16_t> keys;
        int initial, result;
        const char* window;  // the three rows when it ended
    } cases[] = {
        {"enter takes the first", {key::kEnter}, 1, 1, "alpha 1     |bravo 2     |charlie 3   "},
        {"down past the window scrolls it",
         {key::kDown, key::kDown, key::kDown, key::kEnter},
         1,
         4,
         "bravo 2     |charlie 3   |delta 4     "},
        {"up at the top stays",
         {key::kUp, key::kEnter},
         1,
         1,
         "alpha 1     |bravo 2     |charlie 3   "},
        {"pgdn moves a window",
         {key::kPgDn, key::kEnter},
         1,
         4,
         "delta 4     |echo 5      |bravo 6     "},
        {"pgdn near the end stops on the last",
         {key::kPgDn, key::kPgDn, key::kPgDn, key::kPgDn, key::kEnter},
         1,
         10,
         "hotel 8     |india 9     |juliet 10   "},
        {"end and pgup",
         {key::kEnd, key::kPgUp, key::kEnter},
         1,
         7,
         "echo 5      |bravo 6     |golf 7      "},
        {"home after end",
         {key::kEnd, key::kHome, key::kEnter},
         1,
         1,
         "alpha 1     |bravo 2     |charlie 3   "},
        {"a letter finds the next line with it",
         {'B', 'b', key::kEnter},
         1,
         6,
         "delta 4     |echo 5      |bravo 6     "},
        {"and wraps round",
         {'b', 'b', 'b', key::kEnter},
         1,
         2,
         "bravo 2     |charlie 3   |delta 4     "},
        {"a letter no line starts with stays",
         {'z', key::kEnter},
         3,
         3,
         "alpha 1     |bravo 2     |charlie 3   "},
        {"the initial line is in view",
         {key::kEnter},
         9,
         9,
         "golf 7      |hotel 8     |india 9     "},
        {"esc gives 0", {key::kDown, key::kEsc}, 1, 0, "alpha 1     |bravo 2     |charlie 3   "},
    };
    for (const auto& c : cases) {
        type(c.keys);
        EXPECT_EQ(pick(c.initial), c.result) << c.what;
        EXPECT_EQ(window(), c.window) << c.what;
    }
}

TEST_F(PickListTest, TheCurrentLineIsEnhancedAndShortListsLeaveBlankRows) {
    screen().set_colour("w+/b,w+/rb+,n");
    lines = {"one line that is longer than the window", "two"};
    uint8_t first = 0, second = 0;
    // The probe key reads the colours of both rows while the pick is still waiting, after Down has
    // moved the highlight to the second.
    set_key(0x2100, [&] {
        first = attr_at(4, 10);
        second = attr_at(5, 10);
    });
    // Fills one column more than the window, 22, so the checks below can tell that blank rows were
    // really cleared and that the long line was cut at column 21.
    screen().fill(4, 10, 6, 22, 'x', 0x07);
    type({key::kDown, 0x2100, key::kEnter});
    EXPECT_EQ(pick(), 2);
    set_key(0x2100, {});
    EXPECT_EQ(first, 0x1F);
    EXPECT_EQ(second, 0x5F);
    EXPECT_EQ(window(), "one line tha|two         |            ");
    EXPECT_EQ(text_at(4, 22, 1), "x") << "nothing past the window";
}

TEST_F(PickListTest, AnEmptyListGivesNothingWithoutWaiting) {
    lines.clear();
    // No keys are queued, so a pick that waited for one would have nothing to read.
    EXPECT_EQ(pick(), 0);
}

}  // namespace
