#include "runtime/viewer.h"

#include <gtest/gtest.h>

#include "runtime/keyboard.h"
#include "runtime/runtime_fixture.h"

namespace {

using namespace runtime;

TEST(ViewerLines, LineEndsAndTabs) {
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {""}},
        {"one", {"one"}},
        {"one\n", {"one"}},
        {"one\ntwo\r\nthree\rfour", {"one", "two", "three", "four"}},
        {"a\n\nb\n\n", {"a", "", "b", ""}},
        {"\tx\tyz\t!", {"        x       yz      !"}},
        {"ab\x01\xB3", {"ab\x01\xB3"}},
    };
    for (const auto& c : cases) EXPECT_EQ(viewer_lines(c.text), c.lines) << c.text;
}

class ViewerTest : public testsupport::RuntimeTest {
  protected:
    // Keys, with a look at the window's first column after each marked one.
    std::vector<std::string> view(const std::string& text, std::vector<uint16_t> keys) {
        std::vector<std::string> seen;
        set_key(kLook,
                [&] { seen.push_back(text_at(1, 1, 3) + text_at(2, 1, 3) + text_at(3, 1, 3)); });
        keys.push_back(key::kEsc);
        type(keys);
        view_text(1, 1, 3, 4, text);
        set_key(kLook, {});
        return seen;
    }
    static constexpr uint16_t kLook = 0x2100;
};

TEST_F(ViewerTest, KeysMoveByLinePageAndToTheEnds) {
    std::string text;
    for (int i = 0; i < 10; ++i) {
        text += 'L';
        text += std::to_string(i);
        text += '\n';
    }
    auto seen =
        view(text, {kLook,          key::kPgDn, kLook,          key::kDown, kLook,      key::kPgDn,
                    key::kPgDn,     kLook,      key::kDown,     kLook,      key::kUp,   kLook,
                    key::kCtrlPgUp, kLook,      key::kUp,       kLook,      key::kEnd,  kLook,
                    key::kHome,     kLook,      key::kCtrlPgDn, kLook,      key::kPgUp, kLook});
    const std::vector<std::string> expected = {
        "L0 L1 L2 ",  // the first page
        "L3 L4 L5 ",  // PgDn
        "L4 L5 L6 ",  // Down
        "L7 L8 L9 ",  // PgDn twice stops at the last page
        "L7 L8 L9 ",  // Down at the end stays
        "L6 L7 L8 ",  // Up
        "L0 L1 L2 ",  // Ctrl-PgUp
        "L0 L1 L2 ",  // Up at the top stays
        "L7 L8 L9 ",  // End
        "L0 L1 L2 ",  // Home
        "L7 L8 L9 ",  // Ctrl-PgDn
        "L4 L5 L6 ",  // PgUp
    };
    EXPECT_EQ(seen, expected);
}

TEST_F(ViewerTest, SidewaysByEightAndShortTextsFillWithBlanks) {
    auto seen = view("0123456789ABCDEFGH\nshort", {kLook, key::kRight, kLook, key::kRight, kLook,
                                                   key::kRight, kLook, key::kLeft, kLook});
    // The window (four columns) goes no further right than the widest
    // line's end, and steps back from there.
    const std::vector<std::string> expected = {"012sho   ", "89A      ", "EFG      ", "EFG      ",
                                               "678      "};
    EXPECT_EQ(seen, expected);
}

TEST_F(ViewerTest, CursorHiddenWhileViewingAndPutBack) {
    screen().set_cursor(kCursorBlock);
    int during = -1;
    set_key(kLook, [&] { during = screen().cursor(); });
    type({kLook, key::kEsc});
    view_text(0, 0, 22, 79, "text");
    set_key(kLook, {});
    EXPECT_EQ(during, kCursorNone);
    EXPECT_EQ(screen().cursor(), kCursorBlock);
}

}  // namespace
