/*
 * Checks a table browser that shows records in a text window, moves through them by row and
 * column, and draws itself in steps. A test builds a table file, opens it, makes movement calls on
 * the browser and then stabilises it, after which the screen text, the attributes and the current
 * record are compared. The browser and its column functions share the table's record position, so
 * moving the browser also moves the table.
 */
#include "runtime/browser.h"

#include <gtest/gtest.h>

#include "runtime/dbf_file.h"
#include "runtime/runtime_fixture.h"
#include "runtime/table_test_support.h"

namespace {

using namespace runtime;

// A table of `records` rows (NAME "r1", "r2", ...; NO 1, 2, ...) and a
// browser over it with four data rows from row 4.
class BrowserTest : public testsupport::RuntimeTest {
  protected:
    // Rows 2 to 8 hold the heading, a rule, four data rows (4 to 7) and the closing rule.
    static constexpr int kTop = 2, kLeft = 1, kBottom = 8;

    Table& make_table(int records) {
        DbfDefinition d;
        d.fields = {{"NAME", 'C', 6}, {"NO", 'N', 3}, {"MORE", 'C', 5}};
        for (int i = 1; i <= records; ++i)
            d.rows.push_back({"r" + std::to_string(i), std::to_string(i), "m" + std::to_string(i)});
        // The file has to be written before the work area can open it.
        dbf_create(dir.file("t.dbf"), d);
        return areas.use(1, dir.file("t.dbf"), "T");
    }

    std::unique_ptr<TableBrowser> make_browser(Table& t, int right,
                                               std::vector<BrowseColumn> columns) {
        // The three strings are the column separator and its forms in the upper and lower rule.
        // The colour pairs give the attributes tested below: w/b is 17h for ordinary cells and
        // gr+/r is 4Eh for the current one.
        BrowseLayout layout{kTop,     kLeft,          kBottom,        right,
                            " \xB3 ", "\xCD\xD1\xCD", "\xCD\xCF\xCD", "w/b,gr+/r"};
        return std::make_unique<TableBrowser>(t, layout, std::move(columns));
    }

    // The functions hold the table by reference and read whichever record is current when called,
    // so one pair serves all rows and the table must outlive the browser.
    std::vector<BrowseColumn> name_and_number(Table& t) {
        return {{"Name", 6, [&t] { return t.get_text("NAME"); }},
                {"No", 3, [&t] { return std::to_string(t.get_number("NO")); }}};
    }

    // Steps until the browser reports that it is done. The loop itself never looks for keys,
    // unlike stabilize(), which gives up with false when one is waiting.
    static void settle(TableBrowser& b) {
        while (!b.stabilize_step()) {
        }
    }

    // Declared before areas and so destroyed after it: the work areas go while the directory
    // holding their table file still exists.
    testsupport::ScratchDir dir;
    WorkAreas areas;
};

TEST_F(BrowserTest, DrawsHeadingsSeparatorsRowsAndTheCurrentCell) {
    Table& t = make_table(3);
    auto b = make_browser(t, 14, name_and_number(t));
    // The x pattern makes cells the browser never touched visible, both outside the window and in
    // rows not yet drawn.
    screen().fill(0, 0, 24, 79, 'x', 0x07);
    settle(*b);
    const std::vector<std::string> expected = {
        "Name   \xB3 No   ",
        "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xD1\xCD\xCD\xCD\xCD\xCD\xCD",
        "r1     \xB3 1    ",
        "r2     \xB3 2    ",
        "r3     \xB3 3    ",
        "       \xB3      ",
        "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCF\xCD\xCD\xCD\xCD\xCD\xCD",
    };
    for (int r = 0; r < 7; ++r) EXPECT_EQ(text_at(kTop + r, kLeft, 14), expected[size_t(r)]) << r;
    EXPECT_EQ(text_at(kTop, 0, 1), "x") << "nothing outside the window";
    EXPECT_EQ(text_at(kTop, 15, 1), "x");
    EXPECT_EQ(attr_at(4, 1), 0x4E) << "the current cell";
    EXPECT_EQ(attr_at(4, 6), 0x4E);
    // The name cell covers columns 1 to 6 and the separator 7 to 9, so the next cell starts at 10.
    EXPECT_EQ(attr_at(4, 7), 0x17) << "its separator is not";
    EXPECT_EQ(attr_at(4, 10), 0x17) << "nor the next cell";
    EXPECT_EQ(attr_at(5, 1), 0x17);
    EXPECT_EQ(b->cell_row(), 4);
    EXPECT_EQ(b->cell_col(), 1);

    // Both moves are made before drawing, so a single settle has to restore the old cell and
    // highlight the new one.
    b->down();
    b->right();
    settle(*b);
    EXPECT_EQ(attr_at(4, 1), 0x17) << "the old current cell is drawn again";
    EXPECT_EQ(attr_at(5, 10), 0x4E);
    EXPECT_EQ(b->cell_row(), 5);
    EXPECT_EQ(b->cell_col(), 10);
}

TEST_F(BrowserTest, RowMovementsKeepTheCurrentRecordShown) {
    Table& t = make_table(10);
    enum Move { Down, Up, PgDn, PgUp, Top, Bottom };
    // A page is four records. From record 1, PgDn goes to 5 and then 9 but, as only 9 and 10
    // remain, the window stays full from r7 and record 9 lands on screen row 2. The third PgDn is
    // cut short at 10, and only the fourth, which can't move at all, reports the bottom.
    struct Case {
        std::vector<Move> moves;
        uint32_t record;
        int screen_row;  // 0 is the first data row
        const char* first_shown;
        // These describe the latest move: after Bottom, Down, Up both are false again. A shortened
        // move doesn't count as a hit either, so the third PgUp, from record 2 to 1, leaves
        // hit_top false.
        bool hit_top, hit_bottom;
    } cases[] = {
        {{}, 1, 0, "r1", false, false},
        {{Up}, 1, 0, "r1", true, false},
        {{Down, Down, Down}, 4, 3, "r1", false, false},
        {{Down, Down, Down, Down}, 5, 3, "r2", false, false},
        {{PgDn}, 5, 0, "r5", false, false},
        {{PgDn, PgDn}, 9, 2, "r7", false, false},
        {{PgDn, PgDn, PgDn}, 10, 3, "r7", false, false},
        {{PgDn, PgDn, PgDn, PgDn}, 10, 3, "r7", false, true},
        {{Bottom}, 10, 3, "r7", false, false},
        {{Bottom, Down}, 10, 3, "r7", false, true},
        {{Bottom, Down, Up}, 9, 2, "r7", false, false},
        {{Bottom, PgUp}, 6, 3, "r3", false, false},
        {{Bottom, PgUp, PgUp, PgUp}, 1, 0, "r1", false, false},
        {{Bottom, Top}, 1, 0, "r1", false, false},
        {{Down, Up, Up}, 1, 0, "r1", true, false},
    };
    for (const Case& c : cases) {
        // The cases share one table, whose position is where the last case left it. Going back to
        // record 1 and making a new browser gives them the same start.
        t.go_to(1);
        auto b = make_browser(t, 14, name_and_number(t));
        // The moves run without drawing in between, so the browser has to keep its position right
        // before the screen catches up.
        for (Move m : c.moves) {
            switch (m) {
                case Down:
                    b->down();
                    break;
                case Up:
                    b->up();
                    break;
                case PgDn:
                    b->page_down();
                    break;
                case PgUp:
                    b->page_up();
                    break;
                case Top:
                    b->go_top();
                    break;
                case Bottom:
                    b->go_bottom();
                    break;
            }
        }
        settle(*b);
        const std::string what =
            "after " + std::to_string(c.moves.size()) + " moves to " + std::to_string(c.record);
        EXPECT_EQ(t.recno(), c.record) << what;
        EXPECT_EQ(b->cell_row(), 4 + c.screen_row) << what;
        EXPECT_EQ(text_at(4, 1, 2), c.first_shown) << what;
        EXPECT_EQ(b->hit_top(), c.hit_top) << what;
        EXPECT_EQ(b->hit_bottom(), c.hit_bottom) << what;
    }
}

TEST_F(BrowserTest, ColumnMovesAndPansShowTheCurrentColumn) {
    Table& t = make_table(2);
    const std::vector<BrowseColumn> columns = {
        {"A", 5, [&t] { return t.get_text("NAME"); }},
        {"B", 5, [&t] { return t.get_text("MORE"); }},
        {"C", 5, [&t] { return t.get_text("NAME"); }},
    };
    enum Move { Right, Left, Home, PanLeft, PanRight, PanHome, PanEnd };
    struct Case {
        // Home goes to the first column shown, not the first of all: after two Rights the window
        // starts at B, so Home gives column 2, while PanHome goes back to A. Panning takes the
        // current column along when it would leave the window, so PanRight from A gives column 2,
        // and PanLeft from C also gives 2.
        std::vector<Move> moves;
        int column;
        // Two columns take 5 + 3 + 5 = 13 cells; a third would need 21.
        const char* headings;  // two columns fit in the 13 of the window
    } cases[] = {
        {{}, 1, "A     \xB3 B    "},
        {{Right}, 2, "A     \xB3 B    "},
        {{Right, Right}, 3, "B     \xB3 C    "},
        {{Right, Right, Right}, 3, "B     \xB3 C    "},
        {{Left}, 1, "A     \xB3 B    "},
        {{Right, Right, Left, Left}, 1, "A     \xB3 B    "},
        {{Right, Right, Home}, 2, "B     \xB3 C    "},
        {{PanRight}, 2, "B     \xB3 C    "},
        {{PanRight, PanRight}, 2, "B     \xB3 C    "},
        {{Right, Right, PanLeft}, 2, "A     \xB3 B    "},
        {{PanEnd}, 3, "B     \xB3 C    "},
        {{PanEnd, PanHome}, 1, "A     \xB3 B    "},
    };
    for (const Case& c : cases) {
        auto b = make_browser(t, 13, columns);
        for (Move m : c.moves) {
            switch (m) {
                case Right:
                    b->right();
                    break;
                case Left:
                    b->left();
                    break;
                case Home:
                    b->home();
                    break;
                case PanLeft:
                    b->pan_left();
                    break;
                case PanRight:
                    b->pan_right();
                    break;
                case PanHome:
                    b->pan_home();
                    break;
                case PanEnd:
                    b->pan_end();
                    break;
            }
        }
        settle(*b);
        const std::string what = std::to_string(c.moves.size()) + " moves to " + c.headings;
        EXPECT_EQ(b->column(), c.column) << what;
        EXPECT_EQ(text_at(kTop, kLeft, 13), c.headings) << what;
        // Reads the attribute at the position the browser reports, so the highlight and cell_col()
        // have to agree after a pan.
        EXPECT_EQ(attr_at(b->cell_row(), b->cell_col()), 0x4E) << what;
    }
}

TEST_F(BrowserTest, StabilisingStopsForAWaitingKeyAndLeavesIt) {
    Table& t = make_table(3);
    auto b = make_browser(t, 14, name_and_number(t));
    screen().fill(0, 0, 24, 79, 'x', 0x07);
    // The key reaches the emulated keyboard only as the machine runs, so the loop below idles
    // until it is there. Otherwise stabilize() could finish before the key arrived.
    type({key::kEnter});
    while (!key_waiting()) m().cpu().idle();
    EXPECT_FALSE(stabilize(*b));
    EXPECT_EQ(text_at(4, 1, 2), "xx") << "the rows wait";
    // Taking the key out is also what lets the next stabilize() run to its end.
    EXPECT_EQ(key_poll(), key::kEnter) << "the key stays in the keyboard";
    EXPECT_TRUE(stabilize(*b));
    EXPECT_EQ(text_at(4, 1, 2), "r1");

    // A changed record shows once its row is refreshed.
    t.put("NAME", Value::string("new"));
    // Nothing is marked for redrawing, so this succeeds and still leaves the old name on the
    // screen.
    EXPECT_TRUE(stabilize(*b));
    EXPECT_EQ(text_at(4, 1, 3), "r1 ");
    b->refresh_current();
    EXPECT_TRUE(stabilize(*b));
    EXPECT_EQ(text_at(4, 1, 3), "new");
}

TEST_F(BrowserTest, ATableWithoutRecordsShowsEmptyRows) {
    Table& t = make_table(0);
    auto b = make_browser(t, 14, name_and_number(t));
    // There is no record to move to, so the hit is reported at once, before anything has been
    // drawn.
    b->down();
    EXPECT_TRUE(b->hit_bottom());
    // Going to the bottom must also work without a last record, leaving the table at end of file.
    b->go_bottom();
    settle(*b);
    EXPECT_EQ(text_at(4, 1, 14), "       \xB3      ");
    EXPECT_TRUE(t.eof());
}

}  // namespace
