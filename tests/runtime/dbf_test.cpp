/*
 * Creates small dBASE III tables in a scratch directory and opens them through work areas to test
 * reading, writing, moving, locking and refusal of damaged files. The fixture writes a fresh
 * sample table before each test, so a test may change or overwrite it. Results are checked twice
 * over where it matters: through the open table, and through the bytes or records read back from
 * disk. Errors are caught by error_of and compared by kind.
 */
#include <gtest/gtest.h>

#include <functional>

#include "runtime/dbf_file.h"
#include "runtime/errors.h"
#include "runtime/table_test_support.h"
#include "runtime/work_areas.h"

namespace {

using runtime::DbfDefinition;
using runtime::DbfField;
using runtime::ErrorKind;
using runtime::RuntimeError;
using runtime::Value;
using runtime::WorkAreas;
using testsupport::ScratchDir;

// A record takes 1 flag byte plus 10 + 6 + 1 + 6, so 24 bytes, and the file is a 161-byte header,
// 3 * 24 bytes of records and an end mark: 234 bytes. The damage cases below rely on these sizes
// and on this field order.
DbfDefinition sample() {
    DbfDefinition d;
    d.fields = {
        {"FCNAME", 'C', 10, 0}, {"FNBAUD", 'N', 6, 0}, {"FCTAG", 'C', 1, 0}, {"FNRATE", 'N', 6, 2}};
    d.rows = {{"Alpha", "2400", " ", "1.5"}, {"  Beta", "115200", "\x10", ""}, {"", "", "", ""}};
    return d;
}

// Runs f and returns the runtime error it raised.
RuntimeError error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const RuntimeError& e) {
        return e;
    }
    // The failure is recorded without stopping, and a placeholder error is returned so that the
    // caller's own checks can still run.
    ADD_FAILURE() << "no runtime error";
    return RuntimeError("", ErrorKind::Argument, "none");
}

class DbfTest : public ::testing::Test {
  protected:
    void SetUp() override { runtime::dbf_create(path, sample()); }
    // The order of these members matters: path is initialised from dir, and areas, declared last,
    // is destroyed first, while the directory object still exists.
    ScratchDir dir;
    std::string path = dir.file("T.dbf");
    WorkAreas areas;
};

TEST_F(DbfTest, ReadsFieldsWithTheirStoredPaddingAndNumbers) {
    auto& t = areas.use(1, path, "T");
    EXPECT_EQ(t.reccount(), 3u);
    EXPECT_EQ(t.recno(), 1u);
    EXPECT_EQ(t.get("fcname"), Value::string("Alpha     "));
    EXPECT_EQ(t.get("FNBAUD"), Value::integer(2400));
    t.go_to(2);
    EXPECT_EQ(t.get_text("FCNAME"), "  Beta    ") << "leading blanks are part of the text";
    // 115200 does not fit in 16 bits, so the same field gives a long here and an integer for 2400.
    EXPECT_EQ(t.get("FNBAUD"), Value::long_(115200));
    EXPECT_EQ(t.get_text("FCTAG"), "\x10");
    t.go_to(3);
    EXPECT_EQ(t.get("FNBAUD"), Value::integer(0)) << "a blank number reads 0";
}

TEST_F(DbfTest, WritesArePaddedOrCutAndReachTheFileWhileItIsOpen) {
    auto& t = areas.use(1, path, "T");
    t.go_to(2);
    // Cut to the field's ten places, "A name far"; the empty string written to FCTAG below becomes
    // one blank.
    t.put("FCNAME", Value::string("A name far too long"));
    t.put("FNBAUD", Value::long_(57600));
    t.put("FCTAG", Value::string(""));
    t.go_to(1);
    t.put("FCNAME", Value::string("x"));
    t.put("FNBAUD", Value::integer(-300));

    // The file is read by a separate reader with no close before it, so writes must already have
    // reached the file.
    auto recs = testsupport::dbfread(path);  // the table is still open and locked
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0]["FCNAME"], "x");
    EXPECT_EQ(recs[0]["FNBAUD"], "-300");
    EXPECT_EQ(recs[0]["FNRATE"], "1.5");
    EXPECT_EQ(recs[1]["FCNAME"], "A name far");
    EXPECT_EQ(recs[1]["FNBAUD"], "57600");
    EXPECT_EQ(recs[1]["FCTAG"], "");
    // This reader reports a blank number as None, whereas get turns it into 0.
    EXPECT_EQ(recs[2]["FNBAUD"], "None");

    t.go_to(2);
    EXPECT_EQ(t.get_text("FCNAME"), "A name far");
    EXPECT_EQ(t.get_text("FCTAG"), " ");
}

TEST_F(DbfTest, RefusedWritesChangeNothing) {
    auto& t = areas.use(1, path, "T");
    // Taken after the open, so the comparison at the end covers the refused writes and nothing
    // else.
    std::string before = testsupport::slurp(path);
    struct Case {
        const char* field;
        Value value;
        ErrorKind kind;
    } cases[] = {
        {"FNBAUD", Value::long_(1234567), ErrorKind::DataWidth},
        {"FNBAUD", Value::string("12"), ErrorKind::DataType},
        {"FCNAME", Value::integer(1), ErrorKind::DataType},
        {"FCNONE", Value::string("x"), ErrorKind::NoField},
    };
    // 1234567 needs seven places where FNBAUD has six; the write is refused, unlike text, which is
    // cut to fit.
    for (const auto& c : cases) {
        auto e = error_of([&] { t.put(c.field, c.value); });
        EXPECT_EQ(e.kind(), c.kind) << c.field << ": " << e.headline();
        EXPECT_EQ(e.subsystem(), "DBF");
    }
    // Record 99 of 3 puts the table at end of file, where there is no stored record to write to.
    t.go_to(99);
    EXPECT_TRUE(t.eof());
    EXPECT_EQ(error_of([&] { t.put("FCNAME", Value::string("x")); }).kind(), ErrorKind::Write);
    EXPECT_EQ(testsupport::slurp(path), before);
}

TEST_F(DbfTest, RecordPointerMovesAsDbaseDoes) {
    auto& t = areas.use(1, path, "T");
    t.skip(2);
    EXPECT_EQ(t.recno(), 3u);
    EXPECT_FALSE(t.eof());
    t.skip();
    EXPECT_TRUE(t.eof());
    // The phantom record is numbered one past the last, here 3 + 1 = 4, however it was reached by
    // skipping.
    EXPECT_EQ(t.recno(), 4u);
    EXPECT_EQ(t.get_text("FCNAME"), "          ") << "the phantom record reads blank";
    // Moving back beyond the start sets bof but leaves the pointer on record 1, not on a number
    // below it.
    t.skip(-10);
    EXPECT_TRUE(t.bof());
    EXPECT_EQ(t.recno(), 1u);
    t.go_bottom();
    EXPECT_EQ(t.recno(), 3u);
    t.go_to(0);
    EXPECT_TRUE(t.eof());
}

TEST_F(DbfTest, ExclusiveOpenTellsASecondUserTheTableIsInUse) {
    areas.use(1, path, "T");
    // Both users live in one process, so the lock has to work between two opens of the same file
    // and not just between processes.
    WorkAreas other;  // as another program would
    auto e = error_of([&] { other.use(1, path, "T"); });
    EXPECT_EQ(e.kind(), ErrorKind::Shared);
    EXPECT_EQ(e.dos_error(), 32);
    EXPECT_NE(e.headline().find("in use"), std::string::npos) << e.headline();
    // Closing must give up the lock, or the second open below would fail again.
    areas.close_all();
    EXPECT_NO_THROW(other.use(1, path, "T"));
}

TEST_F(DbfTest, AliasesAndAreas) {
    ScratchDir d2;
    runtime::dbf_create(d2.file("U.dbf"), sample());
    areas.use(1, path, "PXDeFalt");
    areas.use(2, d2.file("U.dbf"), "PXDial");
    areas.select("pxdefalt");
    EXPECT_EQ(areas.selected(), 1);
    areas.select("PXDIAL");
    // Compares addresses: the selected area and the alias must lead to the same table object, not
    // to two equal ones.
    EXPECT_EQ(&areas.current(), &areas.alias("PXDial"));
    EXPECT_EQ(error_of([&] { areas.select("NOPE"); }).kind(), ErrorKind::NoAlias);
    // The path is still open in area 1 as well, yet the error is NoAlias and not Shared: a name
    // already taken is reported ahead of the sharing conflict.
    EXPECT_EQ(error_of([&] { areas.use(3, path, "PXDial"); }).kind(), ErrorKind::NoAlias);
    // Selecting an empty area is allowed; the error comes when its table is asked for.
    areas.select(5);
    EXPECT_EQ(error_of([&] { areas.current(); }).kind(), ErrorKind::NoTable);
    areas.alias("PXDial").require_field("FNBAUD", 'N');
    EXPECT_EQ(error_of([&] { areas.alias("PXDial").require_field("FCPHONE", 'C'); }).kind(),
              ErrorKind::NoField);
    EXPECT_EQ(error_of([&] { areas.alias("PXDial").require_field("FCNAME", 'N'); }).kind(),
              ErrorKind::DataType);
}

TEST_F(DbfTest, MissingFileIsAnOpenErrorWithItsDosNumber) {
    auto e = error_of([&] { areas.use(1, dir.file("none.dbf"), "X"); });
    EXPECT_EQ(e.kind(), ErrorKind::Open);
    EXPECT_EQ(e.dos_error(), 2);
    // The whole line is compared, so the wording, the spacing and the number 21 for an open error
    // are fixed by this test.
    EXPECT_EQ(e.headline(),
              "Error DBF/21  Open error: USE: " + dir.file("none.dbf") + "  (DOS error 2)");
}

TEST_F(DbfTest, DamagedFilesAreRefusedAndLeftAsTheyWere) {
    const std::string good = testsupport::slurp(path);
    // Each damage keeps the first `keep` bytes (all when 0), then overwrites
    // bytes at offsets, then appends bytes.
    struct Case {
        const char* what;
        size_t keep;
        // Offsets follow the dBASE III layout: record count at 4, header length at 8, record
        // length at 10, both lengths low byte first, then 32-byte field descriptors from 32 on,
        // with the type at 11 and the width at 16 within each. The terminator follows four
        // descriptors, at 32 + 4 * 32 = 160.
        std::vector<std::pair<size_t, std::string>> patches;
        std::string append = {};
    } cases[] = {
        {"empty", 0, {}},
        {"header only", 20, {}},
        {"truncated records", good.size() - 10, {}},
        {"not dBASE III", 0, {{0, "\x30"}}},
        {"record count too large", 0, {{4, "\x64"}}},
        {"header length beyond the file", 0, {{8, "\xFF\x7F"}}},
        {"no terminator", 0, {{32 + 4 * 32, "X"}}},
        {"record length off", 0, {{10, std::string(1, char(good[10] + 1))}}},
        {"unknown field type", 0, {{32 + 11, "Q"}}},
        {"zero width", 0, {{32 + 16, std::string(1, '\0')}}},
        {"nameless field", 0, {{32, std::string(1, '\0')}}},
        {"duplicate field", 0, {{64, "FCNAME"}}},
        // Four fields need a header of 32 + 4 * 32 + 1 = 161 bytes.
        {"header length one past the descriptors", 0, {{8, "\xA2"}}},
        {"header length one short of the terminator", 0, {{8, "\xA0"}}},
        {"one descriptor fewer than the header holds", 0, {{32 + 3 * 32, "\x0D"}}},
        {"record count short of the records", 0, {{4, "\x02"}}},
        {"bytes after the end-of-file mark", 0, {}, "xyz"},
        {"a record's worth in place of the end-of-file mark",
         good.size() - 1,
         {},
         std::string(24, ' ')},
    };
    for (const auto& c : cases) {
        // A keep of 0 means the whole file, so the empty file cannot be described by keep and is
        // picked out by its name.
        std::string bad = std::string(c.what) == "empty" ? std::string() : good;
        if (c.keep) bad.resize(c.keep);
        // Replaces as many bytes as it puts in, so a patch leaves the file size alone and the
        // damage lies in the contents.
        for (const auto& [at, bytes] : c.patches) bad.replace(at, bytes.size(), bytes);
        // In the last case 233 bytes are kept and 24 blanks added, which is exactly 161 + 4 * 24:
        // the size suits four records while the header still counts three.
        bad += c.append;
        testsupport::spit(path, bad);
        auto e = error_of([&] { areas.use(1, path, "T"); });
        EXPECT_TRUE(e.kind() == ErrorKind::Corruption) << c.what << ": " << e.headline();
        EXPECT_NE(e.headline().find(path), std::string::npos) << c.what;
        EXPECT_EQ(testsupport::slurp(path), bad) << c.what << ": the file was changed";
        // A refused open must not leave the alias behind, since the next case opens area 1 under
        // the same name.
        EXPECT_FALSE(areas.is_open("T"));
    }
}

TEST_F(DbfTest, EndOfFileMarkMayBeMissing) {
    std::string table = testsupport::slurp(path);
    // The last byte is the end-of-file mark; without it the file ends right after record 3, which
    // must still be readable.
    table.pop_back();
    testsupport::spit(path, table);
    runtime::Table& t = areas.use(1, path, "T");
    t.go_to(3);
    EXPECT_EQ(t.get("FCNAME"), Value::string(std::string(10, ' ')));
}

TEST(DbfCreate, RefusesValuesThatDoNotFitAndLeavesNoFile) {
    ScratchDir dir;
    struct Case {
        const char* what;
        DbfDefinition def;
    } cases[] = {
        {"text too wide", {{{"A", 'C', 2, 0}}, {{"abc"}}}},
        {"number too wide", {{{"N", 'N', 2, 0}}, {{"123"}}}},
        {"not a number", {{{"N", 'N', 4, 0}}, {{"12x"}}}},
        {"row too short", {{{"A", 'C', 2, 0}, {"B", 'C', 2, 0}}, {{"a"}}}},
        {"name too long", {{{"ELEVENCHARS", 'C', 2, 0}}, {}}},
    };
    // The definitions break one limit each; ELEVENCHARS, for instance, has 11 characters where a
    // field name may have 10.
    for (auto& c : cases) {
        EXPECT_THROW(runtime::dbf_create(dir.file("x.dbf"), c.def), std::runtime_error) << c.what;
        EXPECT_FALSE(std::filesystem::exists(dir.file("x.dbf"))) << c.what;
        // Looks for the temporary name too, so a refused create may not leave a half-written table
        // under either name.
        EXPECT_FALSE(std::filesystem::exists(dir.file("x.dbf.tmp"))) << c.what;
    }
}

}  // namespace
