/*
 * Checks the settings and directory tables the build puts in its data directory, and the
 * make_table tool from the same build. Each table is opened through a work area and compared field
 * by field, then read again from disk with testsupport::dbfread, so that two ways of reading must
 * agree on the values sampled. The last test feeds the tool broken sources in a scratch directory
 * and expects a message, a failing exit status and no output table.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/table_test_support.h"
#include "runtime/work_areas.h"

namespace {

using runtime::Value;
namespace fs = std::filesystem;

// The build directory is taken from the path of the program binary, so the tables and the tool
// tested belong to the same build as that binary.
const fs::path kBuild = fs::path(CORVANA_BINARY).parent_path();
const std::string kSettings = (kBuild / "data" / "PXDeFalt.dbf").string();
const std::string kDirectory = (kBuild / "data" / "PXDial.dbf").string();

TEST(ShippedTables, SettingsHoldTheDefaults) {
    runtime::WorkAreas areas;
    auto& t = areas.use(1, kSettings, "PXDeFalt");
    ASSERT_EQ(t.reccount(), 1u);
    struct Case {
        const char* field;
        int32_t value;
    } numbers[] = {{"FNTERM", 2},    {"FNBOARD", 1},  {"FNMAXROW", 24}, {"FNPORT", 0},
                   {"FNBAUD", 2400}, {"FNPARITY", 0}, {"FNWORD", 8},    {"FNSTOP", 1}};
    for (const auto& c : numbers) EXPECT_EQ(t.get_number(c.field), c.value) << c.field;
    const int irq[] = {4, 3, 5, 7, 5, 7, 5, 7};
    const int base[] = {1016, 760, 1000, 744, 1000, 744, 1000, 744};
    // The fields are numbered from 1 and the arrays from 0: FNIRQ1 is compared with irq[0], 4, and
    // FNBASEIO1 with base[0], 1016. That address has four digits, hence the minimum width of 4.
    for (int i = 1; i <= 8; ++i) {
        EXPECT_EQ(t.get_number("FNIRQ" + std::to_string(i)), irq[i - 1]);
        EXPECT_EQ(t.get_number("FNBASEIO" + std::to_string(i)), base[i - 1]);
        EXPECT_GE(t.file().field("FNBASEIO" + std::to_string(i))->width, 4);
    }
    EXPECT_GE(t.file().field("FNBAUD")->width, 6) << "must hold 115200";
    std::string modem = t.get_text("FCMODEM");
    // Cuts the trailing blanks before comparing. For "ATZ" and padding, the last non-blank is at
    // 2, so three characters are kept; an all-blank field gives npos + 1, which wraps to 0 and
    // yields an empty string.
    EXPECT_EQ(modem.substr(0, modem.find_last_not_of(' ') + 1), "ATZ");
    for (int i = 0; i <= 9; ++i)
        EXPECT_EQ(t.get_text("FNALT" + std::to_string(i)).find_first_not_of(' '),
                  std::string::npos);

    auto recs = testsupport::dbfread(kSettings);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0]["FCMODEM"], "ATZ");
    EXPECT_EQ(recs[0]["FNBASEIO1"], "1016");
}

TEST(ShippedTables, DirectoryHasThirtyEntriesWithErasedOnesAsDefined) {
    runtime::WorkAreas areas;
    auto& t = areas.use(2, kDirectory, "PXDial");
    EXPECT_GE(t.reccount(), 30u);
    EXPECT_EQ(t.file().field("FCTAG")->width, 1);
    EXPECT_EQ(t.file().field("FCMACROS")->width, 10);
    int erased = 0, useful = 0;
    for (t.go_top(); !t.eof(); t.skip()) {
        std::string name = t.get_text("FCNAME"), phone = t.get_text("FCPHONE");
        EXPECT_EQ(t.get_text("FCTAG"), " ");
        EXPECT_EQ(t.get_text("FCMACROS"), std::string(10, ' '));
        // An entry counts as erased when its name is dots over its full length, whatever the width
        // of the field. Its phone must then be all dots too, and its line settings the defaults
        // below.
        if (name == std::string(name.size(), '.')) {
            ++erased;
            EXPECT_EQ(phone, std::string(phone.size(), '.')) << "entry " << t.recno();
            EXPECT_EQ(t.get_number("FNBAUD"), 2400);
            EXPECT_EQ(t.get_number("FNPARITY"), 0);
            EXPECT_EQ(t.get_number("FNWORD"), 8);
            EXPECT_EQ(t.get_number("FNSTOP"), 1);
        } else {
            ++useful;
            EXPECT_NE(phone.find_first_not_of(". "), std::string::npos) << "entry " << t.recno();
        }
    }
    EXPECT_GE(erased, 1);
    EXPECT_GE(useful, 1);
    auto recs = testsupport::dbfread(kDirectory);
    ASSERT_EQ(recs.size(), t.reccount());
    EXPECT_EQ(recs[0]["FCNAME"], "Loopback test");
}

TEST(TableGenerator, BadSourcesNameTheirLineAndLeaveNoTable) {
    testsupport::ScratchDir dir;
    const std::string tool = (kBuild / "tools" / "make_table").string();
    struct Case {
        const char* source;
        const char* message;
    } cases[] = {
        {"field A C 2\nrow abc\n", ":2: \"abc\" is wider than field A"},
        {"field A C 2\nfield B N 3\nrow a\n", ":3: row has 1 cells for 2 fields"},
        {"field N N 2\nrow 123\n", "no number that fits field N"},
        {"field A C 2\nrecord\nB = x\n", ":3: no field B"},
        {"field A Q 2\n", "only C and N"},
        {"# nothing\n", "no fields"},
    };
    for (const auto& c : cases) {
        testsupport::spit(dir.file("t.txt"), c.source);
        std::string cmd = tool + " " + dir.file("t.txt") + " " + dir.file("t.dbf") + " 2>&1";
        auto [out, status] = testsupport::run_shell(cmd);
        // A status of -1 would also pass the "not 0" check, so it is ruled out first.
        ASSERT_NE(status, -1);
        EXPECT_NE(status, 0) << c.source;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        // The scratch directory is shared by the cases, so a table left behind by one would fail
        // the later ones as well.
        EXPECT_FALSE(fs::exists(dir.file("t.dbf"))) << c.source;
    }
}

}  // namespace
