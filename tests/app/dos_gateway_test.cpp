// The DOS gateway (Alt-F4) and the runtime error handler in the program on a
// stepped machine.
#include "app/dos_gateway.h"

#include <gtest/gtest.h>

#include "api/port_table.h"
#include "api/registry.h"
#include "app/app_fixture.h"
#include "app/error_handler.h"
#include "modem/timers.h"
#include "runtime/screen.h"

namespace {

// Runs the program with scripted keys to check the shell behind Alt-F4, then raises runtime errors
// to check what the handler shows, closes and reports. A callback stands in for the program
// runner, so the screen, port and line are sampled at the moment the shell would be running. Two
// handler tests call CRITERROR on a hand-made Session, and the last reaches it through app::run.
// The handler's boxes share screen rows, so a periodic watch has to catch them while the call is
// in progress.
constexpr uint16_t kSpace = 0x3920, kAltF4 = 0x6B00, kAltX = 0x2D00, kY = 0x1559;

class DosGatewayTest : public testsupport::AppTest {
  protected:
    // The runner holds references to a test's locals and COMSPEC belongs to the whole process, so
    // both are undone before the base class tears the machine down.
    void TearDown() override {
        m().dos().set_program_runner({});
        unsetenv("COMSPEC");
        AppTest::TearDown();
    }
};

TEST_F(DosGatewayTest, TheShellRunsWithThePortClosedAndTheLineKeptThenThePortOpensAgain) {
    make_tables();
    struct During {
        std::string program, top_row;
        uint8_t attr = 0;
        // Starts as true, and line_outputs as 0, so that a runner that is not called fails the
        // checks below.
        bool port_open = true;
        uint8_t line_outputs = 0;
    } during;
    m().dos().set_program_runner([&](const std::string& program) -> std::optional<int> {
        during.program = program;
        during.top_row = text_at(0, 0, 40);
        during.attr = attr_at(5, 5);
        during.port_open = api::port_table().lookup(0) != nullptr;
        during.line_outputs = line->outputs();
        return 0;
    });
    std::string missing_box, nowhere_box;
    bool open_after = false;
    std::string sent_after;
    // Each entry gives a time, an action and the keys pressed after that action. COMSPEC is
    // therefore changed before the Alt-F4 of the same entry, and each box is read before the next
    // change. Taking the sent bytes at 15.0 drops earlier traffic, leaving the 'a' alone for 15.5.
    script({{4.0, {}, {kSpace}},
            {6.0, [] { setenv("COMSPEC", "", 1); }, {kAltF4}},
            {6.5,
             [&] {
                 missing_box = text_at(11, 1, 78);
                 setenv("COMSPEC", "/nonexistent/command.com", 1);
             },
             {}},
            {10.0, {}, {kAltF4}},
            {10.5,
             [&] {
                 nowhere_box = text_at(11, 1, 78);
                 setenv("COMSPEC", "/bin/sh", 1);
             },
             {}},
            {14.0, {}, {kAltF4}},
            {15.0,
             [&] {
                 open_after = api::port_table().lookup(0) != nullptr;
                 line->take_sent();
             },
             {'a'}},
            {15.5, [&] { sent_after = line->take_sent(); }, {kAltX, kY}}});
    app::RunResult r = app::run();
    EXPECT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(missing_box, runtime::centre(app::kMissingComspec, 78));
    EXPECT_EQ(nowhere_box, missing_box) << "a command processor that is not there";
    EXPECT_EQ(during.program, "/bin/sh");
    EXPECT_EQ(during.top_row, runtime::pad_right("Enter 'EXIT' to return to Corvana III", 40));
    EXPECT_EQ(during.attr, 0x07);
    EXPECT_FALSE(during.port_open);
    EXPECT_TRUE(during.line_outputs & pc::MCR_DTR) << "the line stays up while the shell runs";
    EXPECT_TRUE(open_after);
    EXPECT_EQ(sent_after, "a") << "the terminal works on the reopened port";
}

class ErrorHandlerTest : public testsupport::AppTest {};

TEST_F(ErrorHandlerTest, ClosesThePortDeletesTheTimersAndEndsWithTheReport) {
    make_tables();
    app::Session session;
    session.state.set_colours(true);
    session.state.set_board_calls();
    runtime::screen().set_colour(session.state.cStdColour);
    ASSERT_EQ(session.state.evaluate(session.state.cOpenCall).as_long(), 0);
    // The test opened the port itself through cOpenCall, so it also sets the flag that says so.
    session.state.lPortOpen = true;
    api::call("PXCRTTIMER", {runtime::Value::integer(1), runtime::Value::long_(1000)});
    ASSERT_NE(modem::timer_slot(1)->record, nullptr);
    std::vector<std::string> boxes;
    watch(0.25, [&] {
        std::string row = text_at(11, 1, 78);
        // The title test skips ticks without the box. Comparing with the last row stored keeps a
        // box seen on several ticks from being recorded twice.
        if (text_at(10, 0, 17) == "\xD5 Critical Error " && (boxes.empty() || boxes.back() != row))
            boxes.push_back(row);
    });
    std::vector<std::string> report;
    {
        // The two routines must be alive while CRITERROR runs, since the report lists them
        // innermost first: HOTKEYS, then MAIN.
        runtime::Routine outer("MAIN");
        runtime::Routine inner("HOTKEYS");
        runtime::RuntimeError e("DBF", runtime::ErrorKind::Write, "Write error", "REPLACE",
                                "PXDeFalt.dbf");
        try {
            app::CRITERROR(session, e);
            ADD_FAILURE() << "the handler let the program go on";
        } catch (const app::EndProgram& end) {
            EXPECT_EQ(end.status, 1);
            report = end.report;
        }
    }
    stop_watching();
    // The order matters: the ports are announced as closing before the timers are deleted.
    const std::vector<std::string> expected_boxes = {
        runtime::centre("An ERROR has occured, Closeing all COM ports...", 78),
        runtime::centre("An ERROR has occured, Deleting all timers...", 78)};
    EXPECT_EQ(boxes, expected_boxes);
    EXPECT_EQ(api::port_table().lookup(0), nullptr) << "the port is closed";
    EXPECT_EQ(modem::timer_slot(1)->record, nullptr) << "the timers are gone";
    ASSERT_EQ(report.size(), 3u);
    EXPECT_EQ(report[0], "Error DBF/24  Write error: REPLACE: PXDeFalt.dbf");
    // rfind with position 0 matches at the start alone, so this is a prefix test that leaves what
    // follows the bracket open.
    EXPECT_EQ(report[1].rfind("Called from HOTKEYS(", 0), 0u) << report[1];
    EXPECT_EQ(report[2].rfind("Called from MAIN(", 0), 0u) << report[2];
}

TEST_F(ErrorHandlerTest, ASharingFailureThatAllowsItGoesOn) {
    make_tables();
    app::Session session;
    session.state.set_colours(true);
    session.state.set_board_calls();
    runtime::RuntimeError shared("DBF", runtime::ErrorKind::Shared, "In use");
    // This call is the sole difference from not_allowed below: with it the handler returns true,
    // without it the same error ends the program.
    shared.allowing_default();
    EXPECT_TRUE(app::CRITERROR(session, shared));
    runtime::RuntimeError not_allowed("DBF", runtime::ErrorKind::Shared, "In use");
    EXPECT_THROW(app::CRITERROR(session, not_allowed), app::EndProgram);
}

TEST_F(ErrorHandlerTest, ADamagedTableAtStartUpGoesThroughTheHandler) {
    make_tables([](auto& f) {
        // Removes the field FNALT3 from the table's layout, so the program meets a table without a
        // field it needs.
        f.erase(
            std::remove_if(f.begin(), f.end(), [](auto& e) { return e.first.name == "FNALT3"; }),
            f.end());
    });
    bool boxed = false;
    // The flag latches: once the box has been seen, later ticks without it do not clear it.
    watch(0.25, [&] { boxed = boxed || text_at(10, 0, 17) == "\xD5 Critical Error "; });
    app::RunResult r = app::run();
    stop_watching();
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(boxed);
    ASSERT_GE(r.report.size(), 2u);
    EXPECT_NE(r.report[0].find("FNALT3"), std::string::npos) << r.report[0];
    EXPECT_EQ(r.report.back().rfind("Called from MAIN(", 0), 0u) << r.report.back();
}

}  // namespace
