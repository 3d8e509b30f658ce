// The file viewer (Alt-V) in the program on a stepped machine.
#include "app/file_viewer.h"

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "runtime/screen.h"

namespace {

using testsupport::spit;

// Drives the viewer through app::run with scripted keys and compares the rows it draws. The tests
// create files in the scratch directory, type their full paths into the name field and sample the
// screen between keys. One covers the size limit and paging, the other the return to the name
// field after an error. Each script has to close the viewer before Alt-X and Y, which end the run.
constexpr uint16_t kSpace = 0x3920, kAltV = 0x2F00, kAltX = 0x2D00, kY = 0x1559, kEnter = 0x1C0D,
                   kEsc = 0x011B, kPgDn = 0x5100;

class FileViewerTest : public testsupport::AppTest {
  protected:
    static std::vector<uint16_t> typed(const std::string& text) {
        std::vector<uint16_t> keys;
        // The cast through uint8_t keeps a character above 127 from being sign-extended into the
        // scan-code byte.
        for (char c : text) keys.push_back(uint16_t(uint8_t(c)));
        keys.push_back(kEnter);
        return keys;
    }
    std::string error_row() { return text_at(11, 1, 78); }
};

TEST_F(FileViewerTest, AFileOfTheLimitIsShownAndPagedOneByteMoreIsRefused) {
    make_tables();
    std::string text;
    for (int i = 0; text.size() < app::kViewLimit; ++i) text += "line " + std::to_string(i) + "\n";
    // The loop stops at or past the limit, so the text is cut to exactly kViewLimit bytes; the
    // second file then exceeds it by one.
    text.resize(app::kViewLimit);
    spit(dir.file("limit.txt"), text);
    spit(dir.file("over.txt"), text + "x");
    const std::string limit = dir.file("limit.txt"), over = dir.file("over.txt");
    std::string asked, title, first, after_pgdn, status, refused;
    script({{4.0, {}, {kSpace}},
            {6.0, {}, {kAltV}},
            {6.5, [&] { asked = text_at(0, 5, 24) + "|" + text_at(1, 6, 18); }, typed(limit)},
            {7.0,
             [&] {
                 // The width is the name plus three: the corner, a blank before the name and a
                 // blank after it.
                 title = text_at(0, 0, int(limit.size()) + 3);
                 first = text_at(1, 1, 10);
                 status = text_at(24, 0, 80);
             },
             {kPgDn}},
            {7.5, [&] { after_pgdn = text_at(1, 1, 10); }, {kEsc}},
            {8.0, {}, {kAltV}},
            {8.5, {}, typed(over)},
            {9.0, [&] { refused = error_row(); }, {kEsc}},
            {12.0, {}, {kAltX, kY}}});
    app::RunResult r = app::run();
    EXPECT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(asked,
              "\xD5 View File \xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD|"
              "Enter File Name : ");
    EXPECT_EQ(title, "\xD5 " + limit + " ");
    EXPECT_EQ(first, "line 0    ");
    EXPECT_EQ(after_pgdn, "line 22   ") << "a page is the 22 rows of the window";
    EXPECT_EQ(status, runtime::centre("Ctrl-PgUp: Top of file    PgUp: Previous page    PgDn: "
                                      "Next page    Esc: Exit",
                                      80));
    EXPECT_EQ(refused,
              runtime::centre(runtime::pad_right(over, 46) + " Is To Large To Fit In Memory", 78));
}

TEST_F(FileViewerTest, AMissingFileIsNamedAndTheNameAskedAgainUntilABlankOne) {
    make_tables();
    const std::string missing = dir.file("none.txt");
    std::string said, field_after;
    // Esc closes the error box, after which the field is sampled blank. Enter on that blank field
    // leaves the viewer, so Alt-X reaches the terminal.
    script({{4.0, {}, {kSpace}},
            {6.0, {}, {kAltV}},
            {6.5, {}, typed(missing)},
            {7.0, [&] { said = error_row(); }, {kEsc}},
            {7.5, [&] { field_after = text_at(1, 24, 46); }, {kEnter}},
            {8.5, {}, {kAltX, kY}}});
    app::RunResult r = app::run();
    EXPECT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(said, runtime::centre(runtime::pad_right(missing, 46) + " Not Found", 78));
    EXPECT_EQ(field_after, std::string(46, ' ')) << "asked again with a blank field";
}

}  // namespace
