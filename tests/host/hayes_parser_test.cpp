/*
 * Feeds byte strings to a modem command parser, one byte at a time, and compares the terminal
 * text, the actions and the settings that result. Most parser tests start from a parser with echo
 * off, so that the collected text holds answers alone. Result formatting, dial strings, the
 * address book and the escape guard are called directly, without a parser. Settings live in the
 * parser and outlast a line, so tests that go on to a further line depend on what the earlier one
 * left behind.
 */
#include "host/hayes_parser.h"

#include <gtest/gtest.h>

#include <random>

#include "host/address_book.h"
#include "host/hayes_escape.h"

namespace {

using host::hayes::Action;
using host::hayes::CommandParser;
using host::hayes::DialTarget;
using host::hayes::Result;
using Kind = Action::Kind;

struct Fed {
    std::string text;
    std::vector<Action> actions;
    // Set as soon as one byte reports a pending result and kept for the rest of the input, so
    // later bytes cannot hide it.
    bool pending = false;
};

// Joins the output of all bytes in order. The parser is taken by reference, so its settings and
// any half-read line carry over to the next call.
Fed feed(CommandParser& p, std::string_view bytes) {
    Fed f;
    for (char c : bytes) {
        auto out = p.feed(uint8_t(c));
        f.text += out.to_terminal;
        for (auto& a : out.actions) f.actions.push_back(a);
        f.pending = f.pending || out.result_pending;
    }
    return f;
}

// Echo is on by default and would put the typed bytes in front of each answer.
CommandParser quiet_echo() {
    CommandParser p;
    p.settings().echo = false;
    return p;
}

TEST(HayesParser, CommandLinesAndTheirAnswers) {
    struct Case {
        const char* input;
        const char* answer;
    };
    // 302 characters stand before the CR. The string needs a name here because the table keeps
    // only its c_str() pointer, which must stay valid through the loop.
    const std::string overlong = "AT" + std::string(300, 'E') + "\r";
    const Case cases[] = {
        {"AT\r", "\r\nOK\r\n"},
        {"at\r", "\r\nOK\r\n"},
        {"aT e1 \r", "\r\nOK\r\n"},
        {"noise before At\r", "\r\nOK\r\n"},
        {"AAT\r", "\r\nOK\r\n"},
        {"ATV0\r", "0\r"},
        {"ATQ1\r", ""},
        {"ATS7=30S7?\r", "\r\n030\r\n\r\nOK\r\n"},
        {"ATS12?\r", "\r\n050\r\n\r\nOK\r\n"},
        {"ATS0=1&C0&D3X3M0L2\r", "\r\nOK\r\n"},
        {"ATI\r", "\r\nCorvana III built-in modem\r\n\r\nOK\r\n"},
        {"ATH1\r", "\r\nOK\r\n"},
        {"ATDT555;\r", "\r\nOK\r\n"},
        {"ATX\x08\x08\x08\x08V0\r", "0\r"},  // backspace takes back X and no further
        {"AT\x01\x7F\x1B\r", "\r\nOK\r\n"},  // control bytes in a line are dropped
        // Malformed: unknown letters, values and registers out of range.
        {"ATJ\r", "\r\nERROR\r\n"},
        {"ATE2\r", "\r\nERROR\r\n"},
        {"ATX5\r", "\r\nERROR\r\n"},
        {"ATH2\r", "\r\nERROR\r\n"},
        {"ATS13=1\r", "\r\nERROR\r\n"},
        {"ATS255?\r", "\r\nERROR\r\n"},
        {"ATS99999999999999999999=1\r", "\r\nERROR\r\n"},
        {"ATS0=256\r", "\r\nERROR\r\n"},
        {"ATS0=99999999999999999999\r", "\r\nERROR\r\n"},
        {"ATS0\r", "\r\nERROR\r\n"},
        {"ATS=3\r", "\r\nERROR\r\n"},
        {"ATS0!\r", "\r\nERROR\r\n"},
        {"AT&\r", "\r\nERROR\r\n"},
        {"AT&Z\r", "\r\nERROR\r\n"},
        {"AT&C2\r", "\r\nERROR\r\n"},
        {"AT&D4\r", "\r\nERROR\r\n"},
        {"ATZ9\r", "\r\nERROR\r\n"},
        {"ATE0 #\r", "\r\nERROR\r\n"},
        {overlong.c_str(), "\r\nERROR\r\n"},
    };
    // Each input runs twice, on separate parsers: once for its own answer, and once to see that
    // the line after it is read normally.
    for (const Case& c : cases) {
        CommandParser p = quiet_echo();
        EXPECT_EQ(feed(p, c.input).text, c.answer) << c.input;
        // The next line is read afresh after any of them.
        p = quiet_echo();
        feed(p, c.input);
        // The input may have changed how results look. After ATV0 the plain AT would answer "0\r",
        // and after ATQ1 nothing, so the defaults come back before the check.
        p.settings() = {};
        p.settings().echo = false;
        EXPECT_EQ(feed(p, "AT\r").text, "\r\nOK\r\n") << "after " << c.input;
    }
}

TEST(HayesParser, ErrorStopsTheLineButKeepsWhatCameBefore) {
    CommandParser p = quiet_echo();
    // V0 runs first, so the error for Y comes as the digit 4 and not as ERROR. V1 stands after Y
    // and is not run, which is why verbose stays false, while S7 keeps the 9.
    EXPECT_EQ(feed(p, "ATV0 S7=9 Y V1\r").text, "4\r");
    EXPECT_FALSE(p.settings().verbose);
    EXPECT_EQ(p.settings().reg(host::hayes::S_CARRIER_WAIT), 9);
}

TEST(HayesParser, EchoesInCommandStateUntilE0) {
    CommandParser p;
    // The CR is echoed before the line runs, so the text is the five typed bytes followed by the
    // answer. E0 takes effect from the next byte on.
    EXPECT_EQ(feed(p, "ATE0\r").text, "ATE0\r\r\nOK\r\n");
    EXPECT_EQ(feed(p, "AT\r").text, "\r\nOK\r\n");
}

TEST(HayesParser, ActionsComeInOrderAndEndTheLineWhereTheyMust) {
    CommandParser p = quiet_echo();
    // H0 and Z both leave the line readable, so one line gives two actions, in the order written.
    Fed f = feed(p, "ATH0Z\r");
    ASSERT_EQ(f.actions.size(), 2u);
    EXPECT_EQ(f.actions[0].kind, Kind::Hangup);
    EXPECT_EQ(f.actions[1].kind, Kind::Reset);
    EXPECT_FALSE(f.pending);

    p = quiet_echo();
    // X3 runs as a setting, then D takes the rest of the line as its dial string. No text comes
    // back, and pending tells the caller that a result is still owed.
    f = feed(p, "ATX3 DT 127.0.0.1:2323\r");
    ASSERT_EQ(f.actions.size(), 1u);
    EXPECT_EQ(f.actions[0].kind, Kind::Dial);
    EXPECT_EQ(f.actions[0].target.host, "127.0.0.1");
    EXPECT_EQ(f.actions[0].target.port, 2323);
    EXPECT_TRUE(f.pending);
    EXPECT_EQ(f.text, "") << "the dial's result is the modem's to give";

    // V0 after A would clear verbose if it were run, so verbose still being true shows that A
    // ended the line.
    for (auto [line, kind] : {std::pair{"ATA V0\r", Kind::Answer}, {"ATO\r", Kind::Online}}) {
        p = quiet_echo();
        f = feed(p, line);
        ASSERT_EQ(f.actions.size(), 1u) << line;
        EXPECT_EQ(f.actions[0].kind, kind);
        EXPECT_TRUE(p.settings().verbose) << "the rest of the line is not read";
    }
}

TEST(HayesParser, RepeatRunsTheLastLineAgain) {
    CommandParser p = quiet_echo();
    feed(p, "ATS0=1DT555\r");
    // The first line's actions went into a separate Fed that was dropped, so the one dial counted
    // here comes from A/ alone.
    Fed f = feed(p, "A/");
    ASSERT_EQ(f.actions.size(), 1u);
    EXPECT_EQ(f.actions[0].target.number, "555");
    // A/ needs no CR, and a fresh parser repeats an empty line.
    CommandParser fresh = quiet_echo();
    EXPECT_EQ(feed(fresh, "A/").text, "\r\nOK\r\n");
}

TEST(HayesParser, ResetAndFactoryDefaults) {
    CommandParser p = quiet_echo();
    feed(p, "ATV0Q0S0=3&C0X0\r");
    // The answer is verbose although V0 was in force when the line was typed: the defaults are
    // restored before the result is formatted. The line itself is not echoed, because echo was
    // still off while its bytes came in.
    Fed f = feed(p, "AT&F\r");
    EXPECT_EQ(f.text, "\r\nOK\r\n");
    EXPECT_TRUE(f.actions.empty()) << "&F keeps a connection";
    EXPECT_EQ(p.settings().reg(host::hayes::S_ANSWER_RINGS), 0);
    EXPECT_EQ(p.settings().carrier_mode, 1);
    EXPECT_EQ(p.settings().x_level, 4);
    EXPECT_TRUE(p.settings().echo);
}

TEST(HayesParser, CarriageReturnCanBeMovedWithS3) {
    CommandParser p = quiet_echo();
    // 33 is the code of '!'. The line that sets S3 is still ended by CR, but its answer is already
    // framed with the new character.
    EXPECT_EQ(feed(p, "ATS3=33\r").text, "!\nOK!\n");
    EXPECT_EQ(feed(p, "AT\r!").text, "!\nOK!\n") << "CR is just a byte now";
}

TEST(HayesParser, ResultsByVerbosityAndXLevel) {
    struct Case {
        Result r;
        uint8_t x;
        bool verbose;
        uint32_t speed;
        const char* text;
    };
    // The X level decides which results are told apart. CONNECT carries its speed from X1 up, and
    // X0 gives the bare form. BUSY shows at X3 and X4 and turns into NO CARRIER at X2. NO DIALTONE
    // shows at X2 and X4 but not at X3. A speed without a digit code of its own, such as 3000,
    // falls back to 1.
    const Case cases[] = {
        {Result::Connect, 4, true, 2400, "\r\nCONNECT 2400\r\n"},
        {Result::Connect, 0, true, 2400, "\r\nCONNECT\r\n"},
        {Result::Connect, 1, false, 2400, "10\r"},
        {Result::Connect, 0, false, 2400, "1\r"},
        {Result::Connect, 4, false, 115200, "19\r"},
        {Result::Connect, 4, false, 3000, "1\r"},
        {Result::Busy, 4, true, 0, "\r\nBUSY\r\n"},
        {Result::Busy, 3, false, 0, "7\r"},
        {Result::Busy, 2, true, 0, "\r\nNO CARRIER\r\n"},
        {Result::NoDialtone, 2, true, 0, "\r\nNO DIALTONE\r\n"},
        {Result::NoDialtone, 3, true, 0, "\r\nNO CARRIER\r\n"},
        {Result::NoDialtone, 4, false, 0, "6\r"},
        {Result::NoAnswer, 4, true, 0, "\r\nNO ANSWER\r\n"},
        {Result::NoAnswer, 1, false, 0, "3\r"},
        {Result::Ring, 0, true, 0, "\r\nRING\r\n"},
        {Result::NoCarrier, 0, false, 0, "3\r"},
    };
    for (const Case& c : cases) {
        host::hayes::Settings s;
        s.x_level = c.x;
        s.verbose = c.verbose;
        EXPECT_EQ(host::hayes::format_result(c.r, s, c.speed), c.text)
            << int(c.r) << " X" << int(c.x) << " V" << c.verbose;
    }
    // Quiet mode silences RING as well, not just the answers to commands.
    host::hayes::Settings quiet;
    quiet.quiet = true;
    EXPECT_EQ(host::hayes::format_result(Result::Ring, quiet), "");
}

TEST(HayesParser, DialStrings) {
    using K = DialTarget::Kind;
    struct Case {
        const char* dial;
        K kind;
        const char* host_or_number;
        uint16_t port;
        int pauses;
    };
    // The strings are what follows D. A leading T or P is optional and is stripped, yet the t of
    // "telnet:" is not taken for one. Anything that is not a valid endpoint becomes a number:
    // spaces and punctuation such as dashes go, letters turn to capitals, and commas are counted
    // as pauses. "box:0" and "box:65536" land there because their ports are out of range, so port
    // stays 0.
    const Case cases[] = {
        {"T127.0.0.1:5000", K::Tcp, "127.0.0.1", 5000, 0},
        {"127.0.0.1:5000", K::Tcp, "127.0.0.1", 5000, 0},
        {"Tpi.local:23", K::Tcp, "pi.local", 23, 0},
        {"T[::1]:80", K::Tcp, "::1", 80, 0},
        {"Ttelnet:bbs.example.org:23", K::Telnet, "bbs.example.org", 23, 0},
        {"telnet:bbs:2323", K::Telnet, "bbs", 2323, 0},
        {"T 555-1234", K::Number, "5551234", 0, 0},
        {"P9,,555 (12) 34", K::Number, "95551234", 0, 2},
        {"T1-800-BBS", K::Number, "1800BBS", 0, 0},
        {"Tbox:0", K::Number, "BOX:0", 0, 0},
        {"Tbox:65536", K::Number, "BOX:65536", 0, 0},
        {"", K::Number, "", 0, 0},
    };
    for (const Case& c : cases) {
        DialTarget t = host::hayes::parse_dial(c.dial);
        EXPECT_EQ(t.kind, c.kind) << c.dial;
        EXPECT_EQ(c.kind == K::Number ? t.number : t.host, c.host_or_number) << c.dial;
        EXPECT_EQ(t.port, c.port) << c.dial;
        EXPECT_EQ(t.pauses, c.pauses) << c.dial;
    }
}

TEST(HayesParser, SurvivesArbitraryBytes) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> byte(0, 255), alpha(0, 9);
    // Ten characters and the closing NUL. The index is taken modulo 10, which leaves the NUL out;
    // about six bytes in ten come from here and the others are arbitrary.
    const char common[] = "AT+SD=?&0\r";
    for (int round = 0; round < 200; ++round) {
        CommandParser p;
        for (int i = 0; i < 2000; ++i) {
            // Mostly command characters, so that lines get parsed deep.
            uint8_t b = alpha(rng) < 6 ? uint8_t(common[byte(rng) % 10]) : uint8_t(byte(rng));
            auto out = p.feed(b);
            for (auto& a : out.actions) {
                if (a.kind == Kind::Dial) {
                    EXPECT_LE(a.target.number.size(), CommandParser::kMaxLine);
                }
            }
        }
        // Whatever happened, a fresh line still works once echo and codes are back.
        p.reset_line();
        // Random input may have moved the line end with S3 or turned results off, and either would
        // make the plain AT below fail.
        p.settings() = {};
        p.settings().echo = false;
        EXPECT_EQ(feed(p, "AT\r").text, "\r\nOK\r\n");
    }
}

TEST(AddressBook, EntriesAndWhatIsSkipped) {
    // Three of the lines are entries. The others are a comment, a blank line, a number without an
    // endpoint, an endpoint without a port, and a line with a second endpoint. Keys are reduced as
    // dialled numbers are, so "1-800-BBS" is stored as "1800BBS".
    auto book = host::parse_address_book(
        "# number endpoint\n"
        "555-1234   bbs.example.org:23\n"
        "\n"
        "   1-800-BBS\ttelnet:127.0.0.1:2323   # the board\n"
        "nohost\n"
        "42 not-an-endpoint\n"
        "43 a:1 b:2\n"
        "(9) 12:80\n");
    ASSERT_EQ(book.size(), 3u);
    EXPECT_EQ(book[0].key, "5551234");
    EXPECT_EQ(book[0].endpoint.host, "bbs.example.org");
    EXPECT_EQ(book[1].key, "1800BBS");
    EXPECT_EQ(book[1].endpoint.kind, DialTarget::Kind::Telnet);
    EXPECT_EQ(book[1].endpoint.port, 2323);
    EXPECT_EQ(book[2].key, "9");
    EXPECT_EQ(book[2].endpoint.host, "12");
}

TEST(EscapeGuard, NeedsSilenceAroundThreeQuickEscapeCharacters) {
    const int64_t G = 1000;  // guard time
    struct Step {
        char byte;
        int64_t at;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int64_t check_at;
        bool escapes;
    };
    // The silence before is counted from start(0) or from the last byte, and a wait of exactly G
    // is enough: the last plus at 1200 completes at 2200, not at 2199. A plus at 2100 comes 1100
    // after the one at 1000, too late to continue it, but that same gap lets it count as the first
    // of a new three.
    const Case cases[] = {
        {"clean", {{'+', 1000}, {'+', 1100}, {'+', 1200}}, 2200, true},
        {"too soon after the last byte check",
         {{'+', 1000}, {'+', 1100}, {'+', 1200}},
         2199,
         false},
        {"no silence before", {{'x', 500}, {'+', 1000}, {'+', 1100}, {'+', 1200}}, 5000, false},
        {"pluses too far apart", {{'+', 1000}, {'+', 2100}, {'+', 2200}}, 9000, false},
        {"slow plus starts over", {{'+', 1000}, {'+', 2100}, {'+', 2200}, {'+', 2300}}, 3300, true},
        {"data after", {{'+', 1000}, {'+', 1100}, {'+', 1200}, {'a', 1300}}, 9000, false},
        {"four pluses", {{'+', 1000}, {'+', 1100}, {'+', 1200}, {'+', 1300}}, 9000, false},
        {"other byte", {{'-', 1000}, {'-', 1100}, {'-', 1200}}, 9000, false},
    };
    for (const Case& c : cases) {
        host::hayes::EscapeGuard g;
        g.start(0);
        for (Step s : c.steps) g.data(uint8_t(s.byte), s.at, '+', G);
        EXPECT_EQ(g.complete(c.check_at), c.escapes) << c.name;
    }
    host::hayes::EscapeGuard g;
    g.start(0);
    for (int64_t t : {1000, 1001, 1002}) g.data('+', t, '+', G);
    // The last character came at 1002, so the guard time ends at 1002 + 1000. Completing uses the
    // escape up, and asking again gives false.
    EXPECT_EQ(g.due_ns(), 2002);
    EXPECT_TRUE(g.complete(2002));
    EXPECT_FALSE(g.complete(3000)) << "once";
    // An escape character above 127 turns the escape off.
    g.start(0);
    for (int64_t t : {1000, 1001, 1002}) g.data(200, t, 200, G);
    EXPECT_FALSE(g.complete(9000));
}

}  // namespace
