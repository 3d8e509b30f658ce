// The main loop's dispatch and the actions of the terminal screen itself.
#include "app/main_loop.h"

#include <gtest/gtest.h>

#include "api/registry.h"
#include "app/title_screens.h"
#include "runtime/runtime_fixture.h"
#include "term/state.h"

namespace {

using namespace app;
using runtime::screen;

// Calls dispatch directly with key codes, without running the program's loop, and checks which
// action runs and what it does to the screen and the session. One test fills the action table with
// recorders to pin the code-to-entry mapping; the others use standard_actions. The fixture resets
// the terminal state and sets the session's colours first, because the clearing and information
// actions draw with them.
class MainLoopTest : public testsupport::RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        term::term_reset();
        session.state.set_colours(true);
        session.state.set_board_calls();
        screen().set_colour(session.state.cStdColour);
    }
    Session session;
};

TEST_F(MainLoopTest, TheFirstMatchingEntryRunsAndTheMenuEntryNever) {
    std::vector<size_t> ran;
    ActionTable actions;
    // Each entry records its own index, so i is captured by value; a reference would outlive the
    // loop variable.
    for (size_t i = 0; i < actions.size(); ++i)
        actions[i] = [&ran, i](Session&) {
            ran.push_back(i);
            return AfterAction::Continue;
        };
    struct Case {
        uint16_t code;
        // The digits run in table order: 0x8100 is entry 6, 0x7800 is entry 7, and 0x8000, eight
        // codes on, is entry 15. Alt-Z, 0x2C00, runs nothing here, nor do the codes 0x0000 and
        // 0x1234.
        std::vector<size_t> ran;
    } cases[] = {{0x2E00, {0}}, {0x8100, {6}},  {0x7800, {7}},  {0x8000, {15}}, {0x2960, {19}},
                 {0x2C00, {}},  {0x0001, {29}}, {0x2D00, {31}}, {0x0000, {}},   {0x1234, {}}};
    for (const auto& c : cases) {
        ran.clear();
        EXPECT_EQ(dispatch(session, actions, c.code), AfterAction::Continue);
        EXPECT_EQ(ran, c.ran) << std::hex << c.code;
    }
}

TEST_F(MainLoopTest, KeysWithoutAnActionAndThePlaceHoldersDoNothing) {
    // Filling the screen first makes stray output from an idle key visible.
    screen().fill(0, 0, 24, 79, 'x', 0x07);
    for (uint16_t code : {uint16_t(0x0001), uint16_t(0x2C00)})
        EXPECT_EQ(dispatch(session, standard_actions(), code), AfterAction::Continue);
    EXPECT_EQ(text_at(0, 0, 80), std::string(80, 'x'));
}

TEST_F(MainLoopTest, AltCClearsTheTerminalRowsAndHomesTheCursor) {
    struct Case {
        int font;  // PXSETFONT set: 2 for 25 lines, 0 for 50 on this VGA
        int max_row;
    } cases[] = {{2, 24}, {0, 49}};
    for (const auto& c : cases) {
        api::call("PXSETVIDEO", {runtime::Value::integer(3)});
        api::call("PXSETFONT", {runtime::Value::integer(int16_t(c.font))});
        // Stops here if the font did not give the expected number of lines, since the row checks
        // below depend on it.
        ASSERT_EQ(screen().rows(), c.max_row + 1);
        session.state.nMaxRow = c.max_row;
        screen().fill(0, 0, c.max_row, 79, 'x', 0x07);
        // A position away from the corner, so that the return to 0, 0 can be seen.
        session.row = 7;
        session.col = 12;
        dispatch(session, standard_actions(), 0x2E00);
        // Stops short of max_row: with 25 lines rows 0 to 23 are cleared, with 50 lines rows 0 to
        // 48.
        for (int r = 0; r < c.max_row; ++r) {
            ASSERT_EQ(text_at(r, 0, 80), std::string(80, ' ')) << "row " << r;
            ASSERT_EQ(attr_at(r, 79), 0x1F);
        }
        EXPECT_EQ(text_at(c.max_row, 0, 3), "xxx") << "the status row stays";
        EXPECT_EQ(session.row, 0);
        EXPECT_EQ(session.col, 0);
        // The row is in the high byte and the column in the low one, so 0 is the top left corner.
        EXPECT_EQ(bios_cursor(), 0);
        EXPECT_EQ(term::term_state().row, 0);
        EXPECT_EQ(term::term_state().col, 0);
        const auto& image = session.terminal_image;
        EXPECT_EQ(image.bottom, 23) << "the image is rows 0-23 in every line mode";
        // A cell has its attribute in the high byte: 0x1F with the blank 0x20.
        EXPECT_EQ(image.cells.front(), 0x1F20);
    }
}

TEST_F(MainLoopTest, AltIShowsTheProgramInformationUntilAKey) {
    screen().fill(0, 0, 24, 79, '.', 0x07);
    std::vector<std::string> rows;
    // The dispatch below returns after a key, so the rows must be read and the key pressed from a
    // scheduled callback.
    m().loop().schedule_after(500'000'000, [&] {
        for (int r = 0; r <= 5; ++r) rows.push_back(text_at(r, 0, 58));
        m().keyboard().press(0x3920);
    });
    dispatch(session, standard_actions(), 0x1700);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].substr(0, 22), "\xD5 Program Information ");
    EXPECT_EQ(rows[1].substr(0, 10),
              "\xB3"
              "DOS 5.00 ");
    EXPECT_EQ(rows[3].substr(0, 17),
              "\xB3"
              "Corvana III 3.01");
    std::string version = api::call("PXASYNCVER", {runtime::Value::integer(1)}).as_string();
    // The box has its borders in columns 0 and 57, which leaves 56 columns for the text.
    EXPECT_EQ(rows[4].substr(1, 56), version) << "the whole text fills the box's row";
    EXPECT_TRUE(version.ends_with("  [Jan 31 1992 11:07:03]")) << version;
    for (int r = 1; r <= 4; ++r) EXPECT_EQ(rows[size_t(r)].substr(57, 1), "\xB3") << "row " << r;
    EXPECT_EQ(rows[5].substr(57, 1), "\xBE");
    EXPECT_EQ(text_at(0, 0, 80), std::string(80, '.')) << "the area is restored";
    EXPECT_EQ(text_at(5, 0, 80), std::string(80, '.'));
}

}  // namespace
