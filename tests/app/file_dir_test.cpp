// The file directory on a stepped machine: the specification box, the pick
// list of the matching host files and the name it leaves in cFileName, from
// the terminal and from inside the transfer's file-name field.
#include "app/file_dir.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <ctime>

#include "app/file_viewer.h"
#include "app/front_end_fixture.h"
#include "app/main_loop.h"
#include "runtime/tone.h"

namespace {

using namespace app;
using runtime::screen;
namespace key = runtime::key;
namespace fs = std::filesystem;

// Checks the file directory from the formatting of one line up to its use inside other screens.
// The fixture fills a scratch directory with files of known size and time, and the tests type a
// specification, move in the pick list and compare cFileName and the screen. Peek keys placed
// among the typed ones sample a box while it waits for input, and a tone hook collects error
// boxes. dos_date and dos_time build the packed values for the line test; the date holds years
// from 1980, so 31 January 1992 is 12 << 9 | 1 << 5 | 31 = 6207.
uint16_t dos_date(int year, int month, int day) {
    return uint16_t((year - 1980) << 9 | month << 5 | day);
}
// Seconds are stored halved, so an odd second is lost; the times in these tests use even seconds.
// 11:07:02 packs as 11 << 11 | 7 << 5 | 1 = 22753.
uint16_t dos_time(int hour, int minute, int second) {
    return uint16_t(hour << 11 | minute << 5 | second / 2);
}

class FileDirTest : public testsupport::FrontEndTest {
  protected:
    void SetUp() override {
        // Has to come first: it makes the scratch directory current, and the relative names below
        // are created there.
        FrontEndTest::SetUp();
        // The 500 Hz tone marks the moment an error box is on the screen, so its title and text
        // are copied then. An empty messages list thus means that no such tone sounded.
        runtime::set_tone_hook([this](int hz, uint32_t) {
            if (hz == 500)
                messages.push_back(text_at(10, 0, 8) + runtime::trim(text_at(11, 1, 78)));
        });
        // The files are created out of order, with an upper-case initial and a name over twelve
        // characters among them, so that sorting and shortening show in the list.
        make("zeta.bin", 10, 1992, 1, 31, 11, 7, 2);
        make("alpha.bin", 2000, 2024, 12, 5, 23, 59, 58);
        make("Mid.txt", 0, 1999, 7, 4, 0, 0, 0);
        make("a-very-long-name.bin", 3, 2001, 2, 3, 4, 5, 6);
        fs::create_directory("sub");
        // A directory whose name matches *.bin. If it were listed it would sort before one.bin,
        // and Down, Enter on sub\*.bin would no longer give two.bin.
        fs::create_directory("sub/dir.bin");
        make("sub/two.bin", 2, 2000, 1, 1, 1, 1, 2);
        make("sub/one.bin", 1, 2000, 1, 1, 1, 1, 2);
        make("sub/two.txt", 1, 2000, 1, 1, 1, 1, 2);
        // Matches *.* by pattern but is expected to be absent from the list.
        make(".hidden.bin", 1, 2000, 1, 1, 1, 1, 2);
        // A marker: a test that finds it again knows the name was left alone.
        s.cFileName = "before";
        // The dots make a box area that was not restored visible.
        screen().fill(0, 0, 23, 79, '.', 0x07);
    }
    void TearDown() override {
        // The hook captures this fixture, so it is removed before the fixture goes away.
        runtime::set_tone_hook({});
        FrontEndTest::TearDown();
    }

    static void make(const std::string& name, size_t size, int year, int month, int day, int hour,
                     int minute, int second) {
        testsupport::spit(name, std::string(size, 'd'));
        struct tm t {};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        // Lets mktime decide whether summer time applies. With 0 here, Mid.txt, dated in July,
        // would be listed an hour off in a zone that has it.
        t.tm_isdst = -1;
        const time_t when = mktime(&t);
        struct utimbuf times {
            when, when
        };
        ASSERT_EQ(utime(name.c_str(), &times), 0) << name;
    }

    // The box's rows from (8, 20), 45 columns each.
    std::vector<std::string> pick_box() {
        std::vector<std::string> rows;
        // Row 8 is the top border and row 17 holds the hint, so these eleven strings cover the box
        // and the row below the hint.
        for (int r = 8; r <= 18; ++r) rows.push_back(text_at(r, 20, 45));
        return rows;
    }

    // The keys of the specification, Enter, and the keys in the pick list.
    std::vector<uint16_t> choose(const std::string& spec, std::vector<uint16_t> in_list) {
        std::vector<uint16_t> keys = keys_of(spec);
        keys.push_back(key::kEnter);
        keys.insert(keys.end(), in_list.begin(), in_list.end());
        return keys;
    }

    std::vector<std::string> messages;
};

// The line is 43 columns wide: 12 for the name, a blank, 10 for the size, then the date and time
// with two blanks before each. The third case fills the widest size, 4294967295, and the last year
// the packed date can hold, 1980 + 127 = 2107. A thirteenth character cuts the name to eleven and
// a tilde.
TEST(DirectoryLine, ShowsNameSizeDateAndTimeInTheirColumns) {
    struct Case {
        runtime::FileEntry file;
        const char* line;
    } cases[] = {
        {{"README.TXT", 1234, dos_date(1992, 1, 31), dos_time(11, 7, 2)},
         "README.TXT         1234  01/31/92  11:07:02"},
        {{"x", 0, dos_date(2000, 2, 29), dos_time(0, 0, 0)},
         "x                     0  02/29/00  00:00:00"},
        {{"twelve.chars", 4294967295u, dos_date(2107, 12, 31), dos_time(23, 59, 58)},
         "twelve.chars 4294967295  12/31/07  23:59:58"},
        {{"thirteen.char", 7, dos_date(1980, 1, 1), dos_time(12, 0, 0)},
         "thirteen.ch~          7  01/01/80  12:00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(directory_line(c.file), c.line) << c.file.name;
        EXPECT_EQ(directory_line(c.file).size(), 43u) << c.file.name;
    }
}

TEST(HostPath, BackslashesSeparateDirectoriesAsSlashesDo) {
    EXPECT_EQ(host_path("DATA\\*.BIN"), "DATA/*.BIN");
    EXPECT_EQ(host_path("/tmp/a\\b/c.txt"), "/tmp/a/b/c.txt");
    EXPECT_EQ(host_path("plain.txt"), "plain.txt");
}

TEST_F(FileDirTest, ListsTheMatchingFilesSortedAndTheChoiceIsTheName) {
    std::vector<std::vector<std::string>> looks;
    uint8_t hint_colour = 0;
    peek([&] {
        looks.push_back(pick_box());
        // The two rows of the specification box go in front, which shifts the pick list by one:
        // box[1] is screen row 8, box[2] the first file. The second of the two rows begins at
        // offset 68 + 1 = 69.
        looks.back().insert(looks.back().begin(), text_at(4, 2, 68) + "|" + text_at(5, 2, 68));
        hint_colour = attr_at(17, 30);
    });
    // Enter on the untouched field takes *.* as the specification. The list then starts on
    // Mid.txt, and two Downs reach alpha.bin.
    type({kPeek, key::kEnter, kPeek, key::kDown, key::kDown, key::kEnter});
    PXFILEDIR(s);
    ASSERT_EQ(looks.size(), 2u);
    const std::string spec_rows = looks[0][0];
    EXPECT_EQ(spec_rows.substr(0, 36), "\xD5 Enter File Specs or <CR> for *.* \xCD");
    EXPECT_EQ(spec_rows.substr(69, 26), "\xB3Please Enter File Spec : ");

    const std::vector<std::string>& box = looks[1];
    EXPECT_EQ(box[1].substr(0, 18), "\xD5 Directory: *.* \xCD");
    // The order is by character code: the capital M comes before the small letters, and the hyphen
    // in a-very before the l in alpha.
    const char* lines[] = {
        "Mid.txt               0  07/04/99  00:00:00",
        "a-very-long~          3  02/03/01  04:05:06",
        "alpha.bin          2000  12/05/24  23:59:58",
        "zeta.bin             10  01/31/92  11:07:02",
    };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(box[i + 2], "\xB3" + std::string(lines[i]) + "\xB3") << i;
    EXPECT_EQ(box[6], "\xB3" + std::string(43, ' ') + "\xB3") << "no more files";
    EXPECT_EQ(box[9], "\xC6" + std::string(43, '\xCD') + "\xB5");
    EXPECT_EQ(box[10], "\xB3" + runtime::centre(" ESC to EXit  or  ENTER to Choose ", 43) + "\xB3");
    EXPECT_EQ(hint_colour, 0x3E) << "in the box-title colour";

    EXPECT_EQ(s.cFileName, "alpha.bin") << "no directory part: the bare name";
    EXPECT_EQ(text_at(4, 0, 80), std::string(80, '.'));
    EXPECT_EQ(text_at(8, 0, 80), std::string(80, '.')) << "both areas are restored";
    EXPECT_EQ(text_at(18, 0, 80), std::string(80, '.'));
    EXPECT_TRUE(messages.empty());
}

// The directory part is kept with the separator that was typed, blanks around the specification
// are dropped, and matching ignores case, so A-VERY* finds the lower-case name.
TEST_F(FileDirTest, TheDirectoryPartOfTheSpecificationStaysBeforeTheChosenName) {
    struct Case {
        const char* spec;
        std::vector<uint16_t> keys;
        const char* title;
        const char* chosen;
    } cases[] = {
        {"sub\\*.bin", {key::kDown, key::kEnter}, " Directory: sub\\*.bin ", "sub\\two.bin"},
        {"  sub/t*  ", {key::kEnter}, " Directory: sub/t* ", "sub/two.bin"},
        {"*.txt", {key::kEnter}, " Directory: *.txt ", "Mid.txt"},
        {"A-VERY*", {key::kEnter}, " Directory: A-VERY* ", "a-very-long-name.bin"},
    };
    for (const auto& c : cases) {
        std::string title;
        // Column 21 is just inside the corner, and the width follows the expected title.
        peek([&] { title = text_at(8, 21, int(strlen(c.title))); });
        std::vector<uint16_t> keys = choose(c.spec, {kPeek});
        keys.insert(keys.end(), c.keys.begin(), c.keys.end());
        type(keys);
        PXFILEDIR(s);
        EXPECT_EQ(title, c.title) << c.spec;
        EXPECT_EQ(s.cFileName, c.chosen) << c.spec;
    }
    // An absolute directory is a host path as well.
    type(choose(dir.path() + "/z*", {key::kEnter}));
    PXFILEDIR(s);
    EXPECT_EQ(s.cFileName, dir.path() + "/zeta.bin");
    EXPECT_TRUE(messages.empty());
}

TEST_F(FileDirTest, NoMatchingFileIsAnErrorAndChangesNothing) {
    // The three ways to match nothing: a pattern without a match, a directory that does not exist,
    // and the name of a directory instead of a file.
    for (const char* spec : {"*.zip", "nodir\\*.*", "sub"}) {
        messages.clear();
        type(choose(spec, {}));
        PXFILEDIR(s);
        EXPECT_EQ(messages,
                  std::vector<std::string>{"\xD5 Error "
                                           "No Files Found For File Specification Entered"})
            << spec;
        EXPECT_EQ(s.cFileName, "before") << spec;
        EXPECT_EQ(text_at(10, 0, 80), std::string(80, '.')) << spec;
    }
}

TEST_F(FileDirTest, EscChangesNothingAndAltFInsideItOpensNoSecondBox) {
    int specs_seen = 0;
    // Counts the peeks that find the prompt, so one peek in one box gives 1.
    peek([&] { specs_seen += text_at(5, 3, 25) == "Please Enter File Spec : "; });
    type({key::kAltF, kPeek, key::kEsc});
    PXFILEDIR(s);
    EXPECT_EQ(specs_seen, 1);
    // Moving the bar before Esc shows that the highlighted file is not taken over by itself.
    type(choose("*.*", {key::kDown, key::kEsc}));
    PXFILEDIR(s);
    EXPECT_EQ(s.cFileName, "before");
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(text_at(4, 0, 80), std::string(80, '.'));
    EXPECT_EQ(text_at(8, 0, 80), std::string(80, '.'));
}

TEST_F(FileDirTest, AltFInTheFileNameFieldPutsTheChoiceInTheField) {
    std::string field;
    peek([&] { field = text_at(1, 24, 46); });
    std::vector<uint16_t> keys{'q', key::kAltF};
    // End goes to the last of one.bin and two.bin.
    for (uint16_t k : choose("sub\\*.bin", {key::kEnd, key::kEnter})) keys.push_back(k);
    // The peek comes after the list has closed and before Enter accepts the field, so it sees the
    // chosen name in place.
    keys.insert(keys.end(), {kPeek, key::kEnter});
    type(keys);
    // Two CAN characters from the far end stop the transfer, so the call returns without a real
    // receiver.
    at_seconds(1.0, [&] { line->send("\x18\x18"); });
    EXPECT_EQ(FILETRANSF(s, 0, 5, key::kPgUp, 1), -484) << "the chosen file was sent";
    EXPECT_EQ(field, runtime::pad_right("sub\\two.bin", 46));
    EXPECT_EQ(s.cFileName, "sub/two.bin") << "the transfer's host path";
}

TEST_F(FileDirTest, AltFInTheViewersNameFieldOpensTheChosenFile) {
    testsupport::spit("sub/two.txt", "the text of two");
    std::string field, shown;
    peek([&] {
        // The callback serves two peeks: the first finds field empty and fills it with 46 columns,
        // so the second goes to the viewer's text.
        if (field.empty())
            field = text_at(1, 24, 46);
        else
            shown = text_at(1, 1, 15);
    });
    std::vector<uint16_t> keys{key::kAltF};
    for (uint16_t k : choose("sub\\*.txt", {key::kEnter})) keys.push_back(k);
    keys.insert(keys.end(), {kPeek, key::kEnter, kPeek, key::kEsc});
    type(keys);
    VIEWFILE(s, 0, 5);
    EXPECT_EQ(field, runtime::pad_right("sub\\two.txt", 46));
    EXPECT_EQ(shown, "the text of two");
}

TEST_F(FileDirTest, AltFFromTheTerminalOpensTheDirectory) {
    Session session;
    // The action works on this copy, so the chosen name is read from session.state and not from s.
    session.state = s;
    type(choose("z*", {key::kEnter}));
    dispatch(session, standard_actions(), key::kAltF);
    EXPECT_EQ(session.state.cFileName, "zeta.bin");
}

}  // namespace
