// The whole program on a stepped machine: title screens, the terminal on a
// scripted line, the main menu, leaving; and the port probe at start-up.
#include <gtest/gtest.h>

#include "api/port_table.h"
#include "app/app_fixture.h"
#include "runtime/screen.h"
#include "runtime/work_areas.h"

namespace {

using testsupport::dbfread;

// Runs the complete program against a scripted line and checks its screens, the bytes it sends,
// the line settings and the stored settings record. The first test walks from the title through
// terminal and menu to the exit, with a simulated modem answering the start-up command. The other
// two damage the stored port settings so that the start-up probe has to choose a port. One ends
// with that port in use and stored, the other with a port that cannot be opened and a record left
// unchanged.
constexpr uint16_t kSpace = 0x3920, kAltZ = 0x2C00, kAltX = 0x2D00, kEsc = 0x011B, kDown = 0x5000,
                   kY = 0x1559, kH = 0x2368, kI = 0x1769;

class ProgramTest : public testsupport::AppTest {
  protected:
    // The modem's side of the cable: its echo and answer to a command.
    void answer_modem() {
        watch(0.05, [this] {
            std::string sent = line->sent();
            // The sent bytes are read without being removed, so ATZ stays in them on later ticks;
            // the flag limits the modem to one answer.
            if (!answered && sent.find("ATZ\r") != std::string::npos) {
                line->send("ATZ\r\r\nOK\r\n");
                answered = true;
            }
        });
    }
    std::string status_row() { return text_at(24, 0, 80); }

    bool answered = false;
};

TEST_F(ProgramTest, RunsFromTheTitleThroughTheTerminalAndMenuToExit) {
    make_tables([](auto& f) { set(f, "FCMODEM", "ATZ"); });
    // Gives the screen a known content before the start, to be compared with what the program puts
    // back at the end.
    runtime::screen().fill(0, 0, 24, 79, '.', 0x07);
    answer_modem();
    std::string title, maker, disclaimer, terminal, status, typed, menu_top, help1, help2,
        after_menu, quit;
    pc::LineFrame frame;
    // The samples are taken before the keys of the same entry, so each one shows the screen the
    // key is about to leave. The frame is read at 6.0, while the port is still open.
    script({
        {0.5, [&] { title = text_at(1, 2, 7); }, {}},
        {2.0, [&] { maker = text_at(5, 60, 16) + "|" + text_at(7, 60, 16); }, {}},
        {4.0,
         [&] { disclaimer = text_at(3, 0, 80) + text_at(9, 0, 80) + text_at(20, 0, 80); },
         {kSpace}},
        {6.0,
         [&] {
             terminal = text_at(0, 0, 3) + "|" + text_at(1, 0, 2);
             status = status_row();
             frame = line->frame();
         },
         {kH, kI}},
        {7.0, [&] { typed = line->sent(); }, {kAltZ}},
        {7.5, [&] { menu_top = text_at(0, 0, 46), help1 = status_row(); }, {kDown}},
        {8.0, [&] { help2 = status_row(); }, {kEsc}},
        {8.5, [&] { after_menu = text_at(0, 0, 3) + "|" + status_row(); }, {kAltX}},
        {9.0, [&] { quit = text_at(3, 2, 24); }, {kY}},
    });
    app::RunResult r = app::run();
    stop_watching();
    EXPECT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(r.message, "");

    EXPECT_EQ(title, " \xDB\xDB\xDB\xDB\xDB ") << "the name in block letters";
    EXPECT_EQ(maker, "Brightlane      |Terminal Program");
    EXPECT_EQ(disclaimer, runtime::centre("C O R V A N A   III", 80) +
                              runtime::centre("DISCLAIMER", 80) +
                              runtime::centre("Press Any Key To Continue", 80));
    // The echo ends in a return and the answer starts with a return and line feed, so ATZ stays on
    // row 0 and OK lands on row 1.
    EXPECT_EQ(terminal, "ATZ|OK") << "the modem's answer shows in the terminal";
    EXPECT_EQ(status.substr(0, 48), " Alt-Z FOR HELP \xB3 ANSI   \xB3   9600 E72 \xB3 COM1  \xB3 ");
    // The 12 is the UART's divisor: 115200 / 9600.
    EXPECT_EQ(frame, (pc::LineFrame{9600, 12, 7, 'E', 2}));
    EXPECT_EQ(typed, "ATZ\rhi") << "typed keys reach the line";
    EXPECT_EQ(menu_top.substr(0, 12), "\xD5 Main Menu ");
    EXPECT_EQ(help1, runtime::centre("Exit Corvana III to Dos", 80));
    EXPECT_EQ(help2, runtime::centre("Clear terminal screen", 80));
    // Both the first row and the whole status row must equal what was there before Alt-Z.
    EXPECT_EQ(after_menu, "ATZ|" + status) << "Esc leaves the menu with nothing done";
    EXPECT_EQ(quit, "\xB3 Exit TO DOS? (Y/N) N \xB3");

    EXPECT_EQ(text_at(0, 0, 80), std::string(80, '.')) << "the screen before the program is back";
    EXPECT_EQ(text_at(24, 0, 80), std::string(80, '.'));
    EXPECT_EQ(api::port_table().lookup(0), nullptr) << "the port is closed";
    EXPECT_FALSE(runtime::tables().is_open("PXDial"));
}

TEST_F(ProgramTest, ProbeStoresTheLowestAnsweringPortAt2400N81) {
    // COM5's stored address has no UART; COM1's stored address is lost.
    make_tables([](auto& f) {
        set(f, "FNPORT", "4");
        set(f, "FNBASEIO5", "0");
        set(f, "FNBASEIO1", "0");
    });
    testsupport::ReadRecords stored;
    std::string status, sent;
    // No key is sent before 20.0, so the title screens have to pass by themselves. The late time
    // also leaves room for the probe.
    script({{20.0,
             [&] {
                 stored = dbfread(settings_path());  // while the program has it open
                 status = status_row();
                 sent = line->sent();
             },
             {kAltX, kY}}});
    app::RunResult r = app::run();
    EXPECT_EQ(r.status, 0) << r.message;
    ASSERT_EQ(stored.size(), 1u);
    auto& rec = stored[0];
    // Ports are stored counting from 0: the 4 set above was COM5, and 0 is COM1.
    EXPECT_EQ(rec["FNPORT"], "0");
    EXPECT_EQ(rec["FNBAUD"], "2400");
    EXPECT_EQ(rec["FNPARITY"], "0");
    EXPECT_EQ(rec["FNWORD"], "8");
    EXPECT_EQ(rec["FNSTOP"], "1");
    // The addresses are stored in decimal: 1016 is 0x3F8, 760 is 0x2F8 and 1000 is 0x3E8. The 0
    // set for COM1 above has been replaced by the address found.
    EXPECT_EQ(rec["FNBASEIO1"], "1016");
    EXPECT_EQ(rec["FNBASEIO2"], "760");
    EXPECT_EQ(rec["FNBASEIO3"], "1000");
    EXPECT_EQ(rec["FNBASEIO5"], "0") << "the probe looks at COM1-COM4 only";
    EXPECT_EQ(status.substr(0, 48), " Alt-Z FOR HELP \xB3 ANSI   \xB3   2400 N81 \xB3 COM1  \xB3 ");
    EXPECT_EQ(sent, "") << "a blank modem string sends nothing";
}

TEST_F(ProgramTest, AProbedPortThatStillWillNotOpenEndsTheProgram) {
    // COM1 answers the probe but has no interrupt line to open with.
    make_tables([](auto& f) { set(f, "FNIRQ1", "0"); });
    app::RunResult r = app::run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.message, "Cannot Open COM1: PXCNOINTSPECIFIED");
    auto rec = dbfread(settings_path());
    ASSERT_EQ(rec.size(), 1u);
    // A successful probe would have stored 2400 here and 0 for the parity, as in the test above.
    EXPECT_EQ(rec[0]["FNBAUD"], "9600")
        << "the line settings are kept for a port that never opened";
    EXPECT_EQ(rec[0]["FNPARITY"], "24");
}

}  // namespace
