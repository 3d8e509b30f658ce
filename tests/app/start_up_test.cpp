// Start-up of the whole program on a stepped machine: the table checks and
// the ways it ends before the terminal.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "api/port_table.h"
#include "app/app_fixture.h"
#include "app/session.h"
#include "runtime/screen.h"
#include "runtime/work_areas.h"
#include "serial/port_block.h"

namespace {

using testsupport::slurp;
using testsupport::spit;

// Adds a watcher for the error box to the program fixture. The box is gone by the time app::run()
// returns, so its text has to be caught while the program is still running.
class StartUpTest : public testsupport::AppTest {
  protected:
    // Runs the program, keeping what the error box's message row showed.
    app::RunResult run_watching_box() {
        // A test may call this several times, and a row left from an earlier run would hide a box
        // that did not appear.
        box_row.clear();
        watch(0.05, [this] {
            std::string row = text_at(11, 0, 80);
            // The box is as wide as the screen, so its border in column 0 tells it from other
            // contents of row 11. If several boxes appear, the last one is kept.
            if (row[0] == '\xB3') box_row = row;
        });
        app::RunResult r = app::run();
        // The watcher uses members of this fixture and is not needed once the program has ended.
        stop_watching();
        return r;
    }
    std::string box_row;
};

// Outer blanks are dropped and a slash is added only where none is there. A value that is empty or
// all blanks gives no prefix at all, so file names are then relative to the current directory.
TEST_F(StartUpTest, DataDirectoryComesFromPxtermWithOneSeparator) {
    struct Case {
        const char* pxterm;  // null: unset
        const char* dir;
    } cases[] = {{"/data/corvana", "/data/corvana/"},
                 {"/data/corvana/", "/data/corvana/"},
                 {"  /data/corvana  ", "/data/corvana/"},
                 {"", ""},
                 {"   ", ""},
                 {nullptr, ""}};
    for (const auto& c : cases) {
        if (c.pxterm)
            setenv("PXTERM", c.pxterm, 1);
        else
            unsetenv("PXTERM");
        EXPECT_EQ(app::data_directory(), c.dir) << (c.pxterm ? c.pxterm : "(unset)");
    }
    // Without PXTERM the settings directory of the run counts; an empty
    // PXTERM still means the current directory.
    unsetenv("PXTERM");
    EXPECT_EQ(app::data_directory("/home/u/.config/corvana"), "/home/u/.config/corvana/");
    setenv("PXTERM", "", 1);
    EXPECT_EQ(app::data_directory("/home/u/.config/corvana"), "");
}

// The dialling directory is looked for before the settings, so PXDeFalt.dbf is named only in the
// case where PXDial.dbf has been created. The last case needs a current directory without a
// PXDial.dbf.
TEST_F(StartUpTest, MissingTablesEndTheProgramDirectoryFirst) {
    const std::string d = dir.path();
    struct Case {
        std::string pxterm;
        bool with_directory;
        std::string message;
    } cases[] = {
        {d, false, "Missing " + d + "/PXDial.dbf file..."},
        {d + "/", false, "Missing " + d + "/PXDial.dbf file..."},
        {d, true, "Missing " + d + "/PXDeFalt.dbf file..."},
        {"", false, "Missing PXDial.dbf file..."},
    };
    for (const auto& c : cases) {
        // Each case starts without the directory table, whatever the one before it created.
        std::filesystem::remove(directory_path());
        if (c.with_directory) runtime::dbf_create(directory_path(), testsupport::directory_table());
        setenv("PXTERM", c.pxterm.c_str(), 1);
        // The dots stand for the screen before the program; finding them on row 11 afterwards
        // shows that the box restored what it covered.
        runtime::screen().fill(0, 0, 24, 79, '.', 0x07);
        app::RunResult r = run_watching_box();
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(box_row, "\xB3" + runtime::centre(c.message, 78) + "\xB3");
        EXPECT_EQ(text_at(11, 0, 80), std::string(80, '.')) << "the screen before is back";
    }
}

// A machine with none of its COM ports fitted. The tables are still complete, so the program gets
// past the table checks and ends at the search for ports.
class NoPortsTest : public StartUpTest {
  protected:
    pc::MachineConfig machine_config() override {
        pc::MachineConfig c = testsupport::stepped_config();
        for (auto& port : c.com) port.fitted = false;
        return c;
    }
};

TEST_F(NoPortsTest, NoAnsweringPortEndsTheProgram) {
    make_tables();
    std::string before = slurp(settings_path());
    app::RunResult r = run_watching_box();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.message, "No COM Ports Detected On This Machine..");
    EXPECT_NE(box_row.find("No COM Ports Detected On This Machine.."), std::string::npos);
    EXPECT_EQ(slurp(settings_path()), before);
    EXPECT_FALSE(runtime::tables().is_open("PXDeFalt"));
    // A separate set of work areas opens the same table, which would throw if the ended run still
    // held its lock.
    runtime::WorkAreas again;
    EXPECT_NO_THROW(again.use(1, settings_path(), "PXDeFalt")) << "the lock went with the program";
}

TEST_F(StartUpTest, DamagedOrForeignTablesEndWithAClearMessageAndStayAsTheyWere) {
    using Fields = std::vector<std::pair<runtime::DbfField, std::string>>;
    // A case spoils the tables in one of two ways: `change` edits the settings fields before the
    // file is written, so the file is well formed but has the wrong structure, while `damage`
    // works on the finished files.
    struct Case {
        const char* what;
        std::function<void(Fields&)> change;
        std::function<void(const std::string& settings, const std::string& directory)> damage;
        const char* names;  // the message names this
    } cases[] = {
        {"settings cut inside the header",
         {},
         [](const std::string& settings, const std::string&) {
             // A DBF header starts with 32 bytes followed by 32 for each field, so 40 bytes end
             // within the first field description.
             spit(settings, slurp(settings).substr(0, 40));
         },
         "PXDeFalt.dbf"},
        {"directory cut inside a record",
         {},
         [](const std::string&, const std::string& directory) {
             std::string b = slurp(directory);
             spit(directory, b.substr(0, b.size() - 30));
         },
         "PXDial.dbf"},
        {"settings with a nonsense header length",
         {},
         [](const std::string& settings, const std::string&) {
             std::string b = slurp(settings);
             // Bytes 8 and 9 are the header length, low byte first: FFh and 7Fh make 32767.
             b[8] = '\xFF';
             b[9] = '\x7F';
             spit(settings, b);
         },
         "PXDeFalt.dbf"},
        {"settings without FNBAUD",
         [](Fields& f) { std::erase_if(f, [](auto& p) { return p.first.name == "FNBAUD"; }); },
         {},
         "FNBAUD"},
        {"settings with FNPORT as text",
         [](Fields& f) {
             for (auto& p : f)
                 if (p.first.name == "FNPORT") p.first.type = 'C';
         },
         {},
         "FNPORT"},
        {"directory without FCPHONE",
         {},
         [](const std::string&, const std::string& directory) {
             runtime::DbfDefinition d = testsupport::directory_table();
             // The third column is taken out of the definition and of each row alike, so the file
             // stays consistent and only the missing field can be the cause of the error.
             d.fields.erase(d.fields.begin() + 2);
             for (auto& row : d.rows) row.erase(row.begin() + 2);
             runtime::dbf_create(directory, d);
         },
         "FCPHONE"},
        {"settings without a record",
         {},
         [](const std::string& settings, const std::string&) {
             std::string b = slurp(settings);
             // The casts to uint8_t matter because char may be signed, and a byte of 80h or more
             // would otherwise spoil the sum.
             uint16_t header = uint16_t(uint8_t(b[8]) | uint8_t(b[9]) << 8);
             b = b.substr(0, header);
             // Bytes 4 to 7 are the record count. It is set to 0 to match the cut file, which
             // makes this an empty table and not a truncated one.
             b[4] = b[5] = b[6] = b[7] = 0;
             spit(settings, b);
         },
         "PXDeFalt.dbf"},
        {"a text file",
         {},
         [](const std::string&, const std::string& directory) {
             spit(directory, "name,phone\nhome,5550100\n");
         },
         "PXDial.dbf"},
    };
    for (const auto& c : cases) {
        make_tables(c.change);
        if (c.damage) c.damage(settings_path(), directory_path());
        // The bytes are taken after the damage, so the comparison below shows that the program
        // neither repaired nor rewrote the files.
        std::string settings_bytes = slurp(settings_path());
        std::string directory_bytes = slurp(directory_path());
        app::RunResult r = app::run();
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_NE(r.message.find(c.names), std::string::npos) << c.what << ": " << r.message;
        // The message has to fit on one line, as the error box has a single message row.
        EXPECT_EQ(r.message.find('\n'), std::string::npos) << c.what;
        EXPECT_EQ(slurp(settings_path()), settings_bytes) << c.what;
        EXPECT_EQ(slurp(directory_path()), directory_bytes) << c.what;
        EXPECT_FALSE(runtime::tables().is_open("PXDeFalt")) << c.what;
    }
}

}  // namespace

namespace {

TEST_F(StartUpTest, RunOptionsLayOverTheSettingsForThisRunOnly) {
    // Gives the run a set-up string to hold back; with an empty one the check of no_init would
    // prove nothing.
    make_tables([](auto& f) { set(f, "FCMODEM", "ATZ"); });
    const std::string stored = slurp(settings_path());
    app::RunOptions o;
    o.term_type = 3;
    o.baud = 19200;
    o.parity = 'O';
    o.word_length = 8;
    o.stop_bits = 1;
    o.flow = app::RunOptions::Flow::RtsCts;
    o.no_init = true;
    std::string status;
    uint16_t flow = 0;
    pc::LineFrame frame;
    script({{4.0, {}, {0x3920}},
            {6.0,
             [&] {
                 status = text_at(24, 0, 48);
                 frame = line->frame();
                 // Without an open port, flow stays 0 and the RTS/CTS check below fails instead of
                 // the test crashing here.
                 if (auto* b = api::port_table().lookup(0)) flow = b->flow.load();
             },
             {0x2D00, 0x1559}}});
    app::RunResult r = app::run(o);
    EXPECT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(status, " Alt-Z FOR HELP \xB3 VT-100 \xB3  19200 O81 \xB3 COM1  \xB3 ");
    EXPECT_EQ(frame, (pc::LineFrame{19200, 6, 8, 'O', 1}));
    EXPECT_TRUE(flow & serial::FL_RTSCTS);
    EXPECT_FALSE(flow & serial::FL_XONXOFF);
    EXPECT_EQ(line->sent().find("ATZ"), std::string::npos) << "--no-init sends no set-up string";
    EXPECT_EQ(slurp(settings_path()), stored) << "nothing of it is stored";
}

struct BadSetting {
    const char* field;
    const char* value;
    const char* status;  // the status line as it shows the shipped default
};

class BadSettingTest : public StartUpTest, public ::testing::WithParamInterface<BadSetting> {};

// An out-of-range value does not stop the program: the run uses a default for that field, names
// the field and its value in a box, and leaves the table as it is. The box and the status row are
// caught during the run and compared after it.
TEST_P(BadSettingTest, RunsWithTheShippedDefaultAndANotice) {
    const BadSetting& c = GetParam();
    const std::string what = std::string(c.field) + " " + c.value;
    make_tables([&](auto& f) { set(f, c.field, c.value); });
    const std::string stored = slurp(settings_path());
    std::string notice, status;
    watch(0.05, [&] {
        std::string row = text_at(11, 0, 80);
        // Keeps the first box only, so a later one cannot replace the notice.
        if (row[0] == '\xB3' && notice.empty()) notice = row;
    });
    // The notice stays for three seconds, then the title screens come.
    script({{7.0, {}, {0x3920}}, {9.0, [&] { status = text_at(24, 0, 48); }, {0x2D00, 0x1559}}});
    app::RunResult r = app::run();
    stop_watching();
    EXPECT_EQ(r.status, 0) << r.message;
    EXPECT_NE(notice.find("Settings out of range, defaults used: " + what + " -> "),
              std::string::npos)
        << notice;
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(slurp(settings_path()), stored) << "the table was changed";
}

// The tables of the tests hold ANSI, 9600 bit/s, E72 and standard ports.
constexpr const char* kAnsi9600 = " Alt-Z FOR HELP \xB3 ANSI   \xB3   9600 E72 \xB3 COM1  \xB3 ";
// Only the bad field is replaced. A bad FNBAUD falls back to the shipped 2400 and not to the 9600
// of the test tables, while E72 stays. The two FNMAXROW cases find the status line on row 24, so
// their default is 25 lines.
INSTANTIATE_TEST_SUITE_P(
    StartUp, BadSettingTest,
    ::testing::Values(BadSetting{"FNTERM", "7", kAnsi9600}, BadSetting{"FNTERM", "0", kAnsi9600},
                      BadSetting{"FNBOARD", "4", kAnsi9600},
                      BadSetting{"FNMAXROW", "30", kAnsi9600},
                      BadSetting{"FNMAXROW", "0", kAnsi9600},
                      BadSetting{"FNBAUD", "1234",
                                 " Alt-Z FOR HELP \xB3 ANSI   \xB3   2400 E72 \xB3 COM1  \xB3 "}));

TEST(RunOptionsCheck, SpeedsAndParitiesOfTheProgramOnly) {
    app::RunOptions o;
    // Options that are not set are no error.
    EXPECT_EQ(app::check_options(o), "");
    o.baud = 9600;
    o.parity = 'M';
    EXPECT_EQ(app::check_options(o), "");
    o.baud = 1234;
    EXPECT_EQ(app::check_options(o), "--baud 1234 is not a speed the program offers");
    // The speed is made valid again, so that the parity alone can cause the last message.
    o.baud = 115200;
    o.parity = 'X';
    EXPECT_NE(app::check_options(o), "");
}

}  // namespace
