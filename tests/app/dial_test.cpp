// The dialing directory, the auto-dialler and the line actions, driven by
// their keys through the whole program against a scripted modem.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/dial_fixture.h"
#include "pc/line.h"
#include "term/state.h"

namespace {

using testsupport::DialTest;

// A key word has the scan code in its high byte and the character in its low byte, so Esc is 0x01
// and 0x1B, while the Alt keys, arrows and Del have a zero low byte. Letters given as 'd' or
// through typed() carry a zero scan code instead.
constexpr uint16_t kAltD = 0x2000, kAltR = 0x1300, kAltH = 0x2300, kAltB = 0x3000, kAltE = 0x1200,
                   kAltY = 0x1500, kEsc = 0x011B, kEnter = 0x1C0D, kSpace = 0x3920, kUp = 0x4800,
                   kDown = 0x5000, kRight = 0x4D00, kHome = 0x4700, kEnd = 0x4F00, kDel = 0x5300;

// Rows of the dial area under the directory, and its value columns.
constexpr int kNameRow = 14, kNumberRow = 15, kPassRow = 16, kLastCallRow = 17, kTimeLeftRow = 18;
// On kNumberRow the left column holds the number being called and the right one the wait in
// seconds.
constexpr int kLeftValue = 15, kRightValue = 70;

// Dials by D, Alt-R, M and the tagged rotation in turn and compares the whole run of bytes for
// each call, so macro text sent in the wrong call shows up as extra bytes.
TEST_F(DialTest, MacrosFollowOnlyADirectoryEntryOrTheTaggedRotation) {
    make_directory(3, {{"Board", "5550100", "027"}}, [](auto& f) {
        set(f, "FNALT0", "guest^M");
        set(f, "FNALT2", "a^mb");
        set(f, "FNALT7", "seven^M");
    });
    answers["5550100"] = {"CONNECT 2400"};
    answers["5550199"] = {"CONNECT"};
    std::vector<std::string> calls;  // what went out during each call
    bool blinking = false;
    std::string last_call;
    // Takes the bytes before pressing Alt-H, so the hang-up's own bytes land in the emptied
    // string, and the next dialling step clears them. The hang-up is needed between calls: the
    // scripted modem ignores ATDT while online and leaves that state only on "+++".
    auto call_done = [&] {
        calls.push_back(std::exchange(sent, {}));
        press({kAltH});
    };
    // The steps hold references to the locals above; that works because play() returns only after
    // the program has ended, while this frame still exists.
    auto steps = start();
    steps.insert(steps.end(), {
                                  {"no number yet", in_terminal(), [&] { press({kAltR}); }},
                                  {"the error box", showing("No Previous Number To Dial"),
                                   [&] { sent.clear(); }},
                                  {"D", in_terminal(),
                                   [&] {
                                       // Both keys are queued at once: Alt-D opens the directory
                                       // and 'd' then dials its current entry, record 1.
                                       press({kAltD, 'd'});
                                   }},
                                  {"connected", showing("Connected"),
                                   [&] {
                                       // Bit 7 of a text attribute is the blink bit. It has to be
                                       // read while "Connected" is up, since the dial area is gone
                                       // once the terminal is back.
                                       blinking = (attr_at(kNumberRow, kLeftValue) & 0x80) != 0;
                                       last_call = text_at(kLastCallRow, kLeftValue, 13);
                                   }},
                                  {"back from D", in_terminal(), call_done},
                                  {"Alt-R", in_terminal(),
                                   [&] {
                                       sent.clear();
                                       press({kAltR});
                                   }},
                                  {"redialled", showing("Connected"), [] {}},
                                  {"back from Alt-R", in_terminal(), call_done},
                                  {"M", in_terminal(),
                                   [&] {
                                       // The typed number has no directory entry behind it, so
                                       // there is no macro list to send.
                                       sent.clear();
                                       press({kAltD, 'm'});
                                       press(typed("5550199"));
                                       press({kEnter});
                                   }},
                                  {"typed number", showing("Connected"), [] {}},
                                  {"back from M", in_terminal(), call_done},
                                  {"tag and dial the tagged", in_terminal(),
                                   [&] {
                                       // Space tags the entry and Enter starts the rotation over
                                       // the tagged ones, here just this one.
                                       sent.clear();
                                       press({kAltD, kSpace, kEnter});
                                   }},
                                  {"tagged", showing("Connected"), [] {}},
                                  {"back from the rotation", in_terminal(), call_done},
                              });
    app::RunResult r = play(steps);
    EXPECT_EQ(r.status, 0) << r.message;
    EXPECT_TRUE(blinking);
    EXPECT_EQ(last_call, "CONNECT 2400 ") << "taken by the CONNECT row";
    // Stops the test before calls[3] is read if a call was missed.
    ASSERT_EQ(calls.size(), 4u);
    // Digits 0, 2 and 7 of the entry pick FNALT0, FNALT2 and FNALT7 in that order. "^M" goes out
    // as a carriage return, but the lower-case "^m" stays two plain characters.
    const std::string macros = "guest\ra^mbseven\r";
    EXPECT_EQ(calls[0], "ATDT5550100\r\r" + macros) << "D: the pause's CR, then 0, 2 and 7";
    EXPECT_EQ(calls[1], "ATDT5550100\r\r") << "Alt-R sends no macros";
    EXPECT_EQ(calls[2], "ATDT5550199\r\r") << "nor does a typed number";
    EXPECT_EQ(calls[3], "ATDT5550100\r\r" + macros) << "the rotation does";
}

// Response "40" belongs to an ERROR row, yet the call keeps waiting on it. That leaves time to
// press Del, shorten the wait with End, and follow the new value through a timeout, a second
// series and a redial.
TEST_F(DialTest, FortyWaitsOnAndEndChangesTheWaitForTheRestOfTheRun) {
    make_directory(3, {{"Board", "5550100", "", true}});
    answers["5550100"] = {"40"};
    std::string time_left, notice_after_del, tag_after_del, response;
    std::vector<std::string> waits;  // "Wait For Connection" at each look
    auto wait_shown = [&] { waits.push_back(text_at(kNumberRow, kRightValue, 3)); };
    // Builds a ready check for the pass counter, which is right-aligned in three cells, so pass 2
    // is "  2".
    auto pass_is = [this](const char* n) {
        return [this, n] { return text_at(kPassRow, kLeftValue, 3) == n; };
    };
    auto steps = start();
    steps.insert(
        steps.end(),
        {
            {"D", in_terminal(),
             [&] {
                 press({kAltD, 'd'});
             }},
            {"40 shown", [&] { return text_at(kLastCallRow, kLeftValue, 2) == "40"; },
             [&] {
                 // The time saved here is the baseline for the next step, which becomes ready only
                 // when the cell differs from it, proving that the count runs on after Del.
                 response = text_at(kLastCallRow, kLeftValue, 13);
                 time_left = text_at(kTimeLeftRow, kLeftValue, 7);
                 press({kDel});
             }},
            {"still counting", [&] { return text_at(kTimeLeftRow, kLeftValue, 7) != time_left; },
             [&] {
                 // In a rotation Del takes the entry's tag away and moves on. This call was
                 // started with 'd', so both the number and the tag must be as before.
                 notice_after_del = text_at(kNumberRow, kLeftValue, 17);
                 tag_after_del = stored(1, "FCTAG");
                 press({kEnd, '5', kEnter});
             }},
            {"wait of 5", [&] { return text_at(kNumberRow, kRightValue, 3) == "  5"; },
             [&] { time_left = text_at(kTimeLeftRow, kLeftValue, 7); }},
            {"timed out", showing("TIMED OUT"), [] {}},
            {"second pass", pass_is("  2"),
             [&] {
                 // Pass 2 begins only after the shortened wait has run out, so this reading shows
                 // that the value outlives a single pass.
                 wait_shown();
                 press({kEsc});
             }},
            {"aborted", showing("Redial Aborted"), [] {}},
            {"back in the directory", showing("Scroll Up"), [&] { press({'d'}); }},
            {"a new series", pass_is("  1"),
             [&] {
                 wait_shown();
                 press({kEsc});
             }},
            {"leave the directory", showing("Scroll Up"), [&] { press({kEsc}); }},
            {"Alt-R", in_terminal(), [&] { press({kAltR}); }},
            {"boxed", [&] { return shows("Re-Dial") && text_at(kPassRow, kLeftValue, 3) == "  1"; },
             [&] {
                 // Alt-R puts up its own box over the terminal, with the wait in the same cell as
                 // in the directory.
                 wait_shown();
                 press({kEsc});
             }},
        });
    app::RunResult r = play(steps);
    EXPECT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(response, "40           ") << "shown, and the wait goes on";
    EXPECT_EQ(notice_after_del, "5550100          ") << "Del does nothing in a single call";
    EXPECT_EQ(tag_after_del, "\x10");
    // The upper limit is 90 times 0.0559, or 5.03 seconds; with the lower one it shows a count
    // restarted from the new wait and hardly begun. atof gives 0 for text that is no number, which
    // the lower limit rejects.
    EXPECT_LE(std::atof(time_left.c_str()), 5 * 18 * 0.0559);
    EXPECT_GT(std::atof(time_left.c_str()), 4.0);
    EXPECT_EQ(waits, (std::vector<std::string>{"  5", "  5", "  5"}))
        << "the next pass, the next series and Alt-R wait 5 seconds";
}

// Three of the four named entries are tagged, so 222 must not be dialled. The modem's differing
// answers take the rotation through busy, silence, no answer and a connection.
TEST_F(DialTest, TaggedEntriesAreCalledInRotation) {
    make_directory(5,
                   {{"One", "111", "", true},
                    {"Two", "222", "", false},
                    {"Three", "333", "", true},
                    {"Four", "444", "1", true}},
                   [](auto& f) { set(f, "FNALT1", "four^M"); });
    // 333 is left out on purpose: the modem then says nothing, and the call stays open until Del
    // is pressed. The single answer for 111 repeats on later dials, while 444 connects on its
    // second.
    answers["111"] = {"BUSY"};
    answers["444"] = {"NO ANSWER", "CONNECT 9600"};
    std::vector<std::string> first_rotation, tags;
    std::string sent_then;
    size_t dials_before_esc = 0;
    auto steps = start();
    steps.insert(steps.end(),
                 {
                     {"Enter", in_terminal(),
                      [&] {
                          press({kAltD, kEnter});
                      }},
                     {"333 silent", [&] { return dialled.size() == 2 && shows("Three"); },
                      [&] { press({kDel}); }},
                     {"connected", in_terminal(),
                      [&] {
                          // Copied now because later steps go on adding to both dialled and sent.
                          first_rotation = dialled;
                          sent_then = sent;
                          for (uint32_t n = 1; n <= 4; ++n) tags.push_back(stored(n, "FCTAG"));
                          press({kAltH});
                      }},
                     {"untag the first, then Enter and Esc at once", in_terminal(),
                      [&] {
                          // Must be counted before the keys go in. Four is still tagged, so Enter
                          // has an entry to dial, and only the Esc queued right behind it keeps
                          // the count unchanged.
                          dials_before_esc = dialled.size();
                          press({kAltD, kHome, kSpace, kEnter, kEsc});
                      }},
                     {"left the directory", in_terminal(),
                      [&] {
                          // 'c' clears the tag that Four still has; without it Enter would dial
                          // 444 instead of reporting that none is tagged.
                          press({kAltD, 'c', kEnter});
                      }},
                     {"none tagged", showing("No Tagged Entries Found"), [] {}},
                     {"message gone", [&] { return !shows("No Tagged Entries Found"); },
                      [&] { press({kEsc}); }},
                 });
    app::RunResult r = play(steps);
    EXPECT_EQ(r.status, 0) << r.message;
    // The second round goes from 111 straight to 444, because Del took 333 out of the rotation.
    EXPECT_EQ(first_rotation, (std::vector<std::string>{"111", "333", "444", "111", "444"}))
        << "busy, removed with Del, no answer, busy, connected";
    // Del cleared the tag in the table itself, while the busy entry and the connected one keep
    // theirs.
    EXPECT_EQ(tags, (std::vector<std::string>{"\x10", " ", " ", "\x10"}));
    EXPECT_NE(sent_then.find("four\r"), std::string::npos) << "the entry's macro";
    EXPECT_EQ(dialled.size(), dials_before_esc) << "Esc between entries dials nothing";
}

// With no entry below the last one, Space must set the tag without moving the bar off the list.
TEST_F(DialTest, SpaceOnTheLastEntryTagsItAndStaysThere) {
    make_directory(3, {});
    std::string tag_cell, tag_stored;
    uint8_t last_row = 0, row_before = 0;
    auto steps = start();
    steps.insert(steps.end(), {
                                  {"tag the last", in_terminal(),
                                   [&] {
                                       press({kAltD, kEnd, kSpace});
                                   }},
                                  {"tagged", [&] { return text_at(5, 3, 1) == "\x10"; },
                                   [&] {
                                       // Record 3 is on screen row 5, and its tag sits in the last
                                       // of the three cells read, hence two blanks first.
                                       tag_cell = text_at(5, 1, 3);
                                       tag_stored = stored(3, "FCTAG");
                                       last_row = attr_at(5, 7);
                                       row_before = attr_at(4, 7);
                                       press({kEsc});
                                   }},
                              });
    app::RunResult r = play(steps);
    EXPECT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(tag_cell, "  \x10");
    EXPECT_EQ(tag_stored, "\x10");
    // In the attribute the high digit is the background: 3 marks the current entry, 1 the others.
    EXPECT_EQ(last_row, 0x3F) << "the last entry is still the current one";
    EXPECT_EQ(row_before, 0x1F);
}

// Edits record 1 cell by cell and record 2 as a whole, then erases record 1. The edits come first
// so that the erased values differ from what was there.
TEST_F(DialTest, RevisedAndErasedEntriesAreStored) {
    make_directory(3, {{"Old", "5550100", "9"}});
    auto steps = start();
    steps.insert(
        steps.end(),
        {
            {"revise cells", in_terminal(),
             [&] {
                 press({kAltD, kRight, 'r'});
                 press(typed("Board"));
                 press({kEnter, kRight, 'r'});
                 press(typed("5551234"));
                 press({kEnter, kRight, 'r', kDown, kEnter, kRight, 'r', kDown, kDown, kEnter});
             }},
            {"revise the second entry", showing("Board"),
             [&] {
                 // Inside the directory Alt-R revises the whole entry instead of redialling. After
                 // name and phone come four choices: Up gives baud 2000, a bare Enter keeps parity
                 // 0, Up gives 7 data bits and Down 2 stop bits.
                 press({kDown, kAltR});
                 press(typed("Two"));
                 press({kEnter});
                 press(typed("222"));
                 press({kEnter, kUp, kEnter, kEnter, kUp, kEnter, kDown, kEnter});
                 // Enter takes macro 0, two Downs and Enter take macro 2, and Esc ends the choice,
                 // which leaves "02".
                 press({'s', kEnter, kDown, kDown, kEnter, kEsc});
             }},
            {"erase the first after a no", showing("Two"),
             [&] {
                 // The first 'e' is answered with 'n' and must change nothing; the second is
                 // confirmed.
                 press({kUp, 'e', 'n', 'e', 'y'});
             }},
            {"erased", [&] { return !shows("Board"); }, [&] { press({kEsc}); }},
        });
    app::RunResult r = play(steps);
    EXPECT_EQ(r.status, 0) << r.message;
    // Reads the file after the program has ended, so the checks cover what reached the disk, not
    // what was on screen.
    auto rows = testsupport::dbfread(directory_path());
    ASSERT_EQ(rows.size(), 3u);
    // Erasing keeps the record and puts back the values of a new entry, with dots filling name and
    // phone.
    EXPECT_EQ(rows[0]["FCNAME"], std::string(20, '.'));
    EXPECT_EQ(rows[0]["FCPHONE"], std::string(22, '.'));
    EXPECT_EQ(rows[0]["FNBAUD"], "2400");
    EXPECT_EQ(rows[0]["FNPARITY"], "0");
    EXPECT_EQ(rows[0]["FCMACROS"], "");
    EXPECT_EQ(rows[1]["FCNAME"], "Two");
    EXPECT_EQ(rows[1]["FCPHONE"], "222");
    EXPECT_EQ(rows[1]["FNBAUD"], "2000");
    EXPECT_EQ(rows[1]["FNPARITY"], "0");
    EXPECT_EQ(rows[1]["FNWORD"], "7");
    EXPECT_EQ(rows[1]["FNSTOP"], "2");
    EXPECT_EQ(rows[1]["FCMACROS"], "02");
}

// Notices are short-lived, so a step reads each while it is up and the following one waits for it
// to go before pressing another key.
TEST_F(DialTest, LineActionsBreakEchoAutoAnswerAndHangUp) {
    make_directory(3, {});
    std::string break_notice, echo_notice, answer_notice, hangup_notice;
    bool breaking = false;
    // Neither 0 nor 1, so a step that did not run cannot pass as a real echo state.
    int echo_before = -1, echo_after = -1;
    auto steps = start();
    steps.insert(steps.end(),
                 {
                     {"Alt-B", in_terminal(), [&] { press({kAltB}); }},
                     {"breaking", [&] { return line->breaking(); },
                      [&] {
                          breaking = true;
                          break_notice = text_at(24, 1, 14);
                      }},
                     {"Alt-E", [&] { return !line->breaking() && in_terminal()(); },
                      [&] {
                          echo_before = term::term_state().echo;
                          press({kAltE});
                      }},
                     {"echo notice", showing("ECHO ON"), [&] { echo_notice = text_at(24, 1, 14); }},
                     {"Alt-Y", [&] { return !shows("ECHO ON") && in_terminal()(); },
                      [&] {
                          echo_after = term::term_state().echo;
                          // Drops whatever went out earlier, so the check at the end starts with
                          // the auto-answer command.
                          sent.clear();
                          press({kAltY});
                      }},
                     {"auto answer notice", showing("AUTO ANSWER ON"),
                      [&] { answer_notice = text_at(24, 1, 14); }},
                     {"Alt-H", [&] { return !shows("AUTO ANSWER ON") && in_terminal()(); },
                      [&] { press({kAltH}); }},
                     {"DTR down", [&] { return !(line->outputs() & pc::MCR_DTR); },
                      [&] { hangup_notice = text_at(24, 1, 14); }},
                     {"DTR up again", [&] { return (line->outputs() & pc::MCR_DTR) != 0; }, [] {}},
                 });
    app::RunResult r = play(steps);
    EXPECT_EQ(r.status, 0) << r.message;
    EXPECT_TRUE(breaking);
    EXPECT_EQ(break_notice, "*** BREAK *** ");
    // One change for the break going on and one for it going off, so a single break was sent.
    EXPECT_EQ(line->break_changes(), 2);
    EXPECT_EQ(echo_before, 0);
    EXPECT_EQ(echo_after, 1);
    // Notices are centred in 14 cells with the odd blank on the right: 7 characters leave 3 before
    // and 4 after.
    EXPECT_EQ(echo_notice, "   ECHO ON    ");
    EXPECT_EQ(answer_notice, "AUTO ANSWER ON");
    EXPECT_EQ(hangup_notice, "DISCONNECTING ");
    // The expected text is 15 bytes and substr asks for 16, so a further byte collected after the
    // hang-up would fail too.
    EXPECT_EQ(sent.substr(0, 16), "ATS0=1\r+++ATH0\r") << "escape, then on hook, then DTR";
}

}  // namespace
