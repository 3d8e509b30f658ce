// File transfers as a user makes them in the real program under tmux: a
// shell at the far end of COM1 runs lrzsz (sx, sb, rx, rb) in a directory
// of its own, the user types the command there, then PgDn or PgUp, picks
// the protocol and names the file or picks it with Alt-F. The G protocols,
// which lrzsz does not send, run between two of ours linked by a socket.
//
// The far end's terminal has XON/XOFF off (stty -ixon): rx and rb keep the
// tty's flow control while they receive, and a shell's sane tty would take
// the DC1 and DC3 bytes out of the binary data. rx and rb also flush their
// input after each ACK, which now and then throws away a block of ours in
// flight and costs a time-out: the files we send are of a few blocks.
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <string>
#include <vector>

#include "transfer_program.h"

namespace {

using namespace transfertest;

// Large enough to watch the box fill; sanitizer builds move it more slowly.
#ifdef CORVANA_SANITIZED
constexpr size_t kWatchSize = 1 << 20;
#else
constexpr size_t kWatchSize = 2 << 20;
#endif

class TransferTmuxTest : public FarShellTest {};

TEST_F(TransferTmuxTest, EveryLrzszProtocolBothWaysFromTheTerminal) {
    // What we send, in a directory of its own for the file directory's
    // list.
    fs::create_directories(ours() / "up");
    const std::string x = random_bytes(384, 1), y = random_bytes(2048, 2),
                      k = random_bytes(3072, 3), b1 = random_bytes(1000, 4),
                      b2 = random_bytes(1500, 5);
    make_file(ours() / "up" / "x.bin", x);
    make_file(ours() / "up" / "y.bin", y);
    make_file(ours() / "up" / "k.bin", k);
    make_file(ours() / "up" / "b1.dat", b1);
    make_file(ours() / "up" / "b2.dat", b2);
    make_file(ours() / "up" / "note.txt", "typed\nlines\n");
    // What the far end sends.
    const std::string sx = random_bytes(10240, 11), sk = random_bytes(20480, 12),
                      s1k = random_bytes(8192, 13), sb1 = random_bytes(1, 14),
                      sb2 = random_bytes(4097, 15);
    make_file(theirs() / "sx.bin", sx);
    make_file(theirs() / "sk.bin", sk);
    make_file(theirs() / "s1k.bin", s1k);
    make_file(theirs() / "sb1.dat", sb1);
    make_file(theirs() / "sb2.dat", sb2);
    make_file(theirs() / "text.txt", "first line\nsecond line\n");
    start_far_shell(1);
    if (HasFatalFailure()) return;

    // XMODEM up, the name picked from the file directory inside the
    // file-name field.
    at_far_end("rx -c -t 30 x.bin", "PPage");
    ASSERT_TRUE(p().shows("Protocols")) << p().screen();
    p().keys("Enter");
    ASSERT_TRUE(p().shows("Enter File Name :")) << p().screen();
    p().keys("M-f");
    ASSERT_TRUE(p().shows("Please Enter File Spec :")) << p().screen();
    p().type("up\\*.bin");
    p().keys("Enter");
    ASSERT_TRUE(p().shows("ESC to EXit  or  ENTER to Choose")) << p().screen();
    const std::string listing = p().screen();
    EXPECT_NE(listing.find("Directory: up\\*.bin"), std::string::npos) << listing;
    const size_t at_k = listing.find("k.bin              3072  02/03/01  04:05:06");
    const size_t at_x = listing.find("x.bin               384  02/03/01  04:05:06");
    const size_t at_y = listing.find("y.bin              2048  02/03/01  04:05:06");
    ASSERT_NE(at_k, std::string::npos) << listing;
    EXPECT_LT(at_k, at_x) << "sorted by name: " << listing;
    EXPECT_LT(at_x, at_y) << "sorted by name: " << listing;
    EXPECT_EQ(listing.find("b1.dat"), std::string::npos) << "only the matching files";
    p().keys("Down Enter");
    ASSERT_TRUE(p().hides("ESC to EXit")) << p().screen();
    EXPECT_TRUE(p().shows("Enter File Name : up\\x.bin")) << p().screen();
    p().keys("Enter");
    EXPECT_EQ(p().last_message(), "PXCSUCCESSFUL");
    EXPECT_TRUE(slurp((theirs() / "x.bin").string()) == x) << "XMODEM up";

    struct Step {
        const char* far;
        const char* key;
        int protocol;
        const char* name;
    } steps[] = {
        {"rx -c -t 30 y.bin", "PPage", 2, "up/y.bin"},
        {"rx -c -t 30 k.bin", "PPage", 5, "up\\k.bin"},
        {"rb -t 30", "PPage", 3, "up/b*.dat"},
        {"sx sx.bin", "NPage", 1, "sx.bin"},
        {"sx -k sk.bin", "NPage", 2, "sk.bin"},
        {"sx -k s1k.bin", "NPage", 5, "s1k.bin"},
        {"sb sb1.dat sb2.dat", "NPage", 3, ""},
    };
    for (const Step& step : steps) {
        at_far_end(step.far, step.key);
        ASSERT_TRUE(p().choose(step.protocol, step.name)) << step.far << "\n" << p().screen();
        EXPECT_EQ(p().last_message(), "PXCSUCCESSFUL") << step.far;
    }
    const std::pair<fs::path, const std::string&> results[] = {
        {theirs() / "y.bin", y},   {theirs() / "k.bin", k},   {theirs() / "b1.dat", b1},
        {theirs() / "b2.dat", b2}, {ours() / "sx.bin", sx},   {ours() / "sk.bin", sk},
        {ours() / "s1k.bin", s1k}, {ours() / "sb1.dat", sb1}, {ours() / "sb2.dat", sb2},
    };
    for (const auto& [path, data] : results)
        EXPECT_TRUE(slurp(path.string()) == data) << path.filename() << " differs";

    // ASCII up into cat, and a capture of cat's output that Esc ends.
    at_far_end("cat > note.txt", "PPage");
    ASSERT_TRUE(p().choose(4, "up/note.txt")) << p().screen();
    EXPECT_EQ(p().last_message(), "PXCSUCCESSFUL");
    p().keys("C-d");
    EXPECT_TRUE(testsupport::wait_until([&] {
        return slurp((theirs() / "note.txt").string()) == "typed\nlines\n";
    })) << slurp((theirs() / "note.txt").string());
    at_far_end("sleep 1; cat text.txt", "NPage");
    ASSERT_TRUE(p().choose(4, "capture.txt")) << p().screen();
    ASSERT_TRUE(p().shows("ASCII File Transfer, Press ESC To Exit")) << p().screen();
    ASSERT_TRUE(p().shows("second line")) << "echoed as it comes: " << p().screen();
    p().keys("Escape");
    EXPECT_EQ(p().last_message(), "PXCLOCALABORT");
    EXPECT_NE(slurp((ours() / "capture.txt").string()).find("first line\r\nsecond line\r\n"),
              std::string::npos)
        << slurp((ours() / "capture.txt").string());

    EXPECT_TRUE(p().leave()) << p().screen();
}

TEST_F(TransferTmuxTest, TheBoxDuringALargeDownloadAndTheLineForOneCutOffByKillingTheFarEnd) {
    const std::string big = random_bytes(kWatchSize, 6);
    make_file(theirs() / "big.dat", big);
    make_file(theirs() / "cut.dat", random_bytes(16 << 20, 7));
    start_far_shell(4);
    if (HasFatalFailure()) return;

    at_far_end("sb -k big.dat", "NPage");
    ASSERT_TRUE(p().choose(3, "")) << p().screen();
    std::vector<int> percents;
    const std::regex kPercent("% COMPLETE: (\\d+) %");
    bool box = false;
    testsupport::wait_until(
        [&] {
            const std::string s = p().screen();
            std::smatch m;
            if (std::regex_search(s, m, kPercent)) percents.push_back(std::stoi(m[1]));
            box = box || (s.find("PROTOCOL: YMODEM BATCH") != std::string::npos &&
                          s.find("FILE NAME: big.dat") != std::string::npos &&
                          s.find("TRANSFER DIRECTION: Receiving") != std::string::npos);
            return s.find("Transfer Complete") != std::string::npos ||
                   s.find("Last Message") != std::string::npos;
        },
        60s);
    EXPECT_TRUE(box);
    EXPECT_TRUE(
        std::any_of(percents.begin(), percents.end(), [](int v) { return v > 0 && v < 100; }))
        << "seen: " << testing::PrintToString(percents);
    EXPECT_EQ(p().last_message(), "PXCSUCCESSFUL");
    EXPECT_TRUE(slurp((ours() / "big.dat").string()) == big) << "the large file";

    // The line display, chosen in the system menu, for a download cut off
    // by killing the program at the far end.
    p().keys("M-s");
    ASSERT_TRUE(p().shows("Transfer Display Type")) << p().screen();
    p().keys("t");
    ASSERT_TRUE(p().shows("Line Status Display")) << p().screen();
    p().keys("l");
    ASSERT_TRUE(p().hides("Line Status Display")) << p().screen();
    p().keys("Escape");
    ASSERT_TRUE(p().hides("System Menu")) << p().screen();
    at_far_end("sb -k cut.dat", "NPage");
    ASSERT_TRUE(p().choose(3, "")) << p().screen();
    const std::regex kLine("\n cut[.]dat +\xE2\x94\x82 *[0-9]+ +\xE2\x94\x82");
    ASSERT_TRUE(testsupport::wait_until([&] { return std::regex_search(p().screen(), kLine); }))
        << "the line display on the status row: " << p().screen();
    EXPECT_EQ(p().screen().find("FILE NAME:"), std::string::npos) << "and no box";
    const pid_t sb = far_child(shell_pid());
    ASSERT_GT(sb, 0);
    kill(sb, SIGKILL);
    const std::string cut_off = p().last_message();
    EXPECT_NE(cut_off, "PXCSUCCESSFUL");
    EXPECT_EQ(cut_off.rfind("PXC", 0), 0u) << cut_off;
    p().type("echo al''ive");
    p().keys("Enter");
    EXPECT_TRUE(p().shows("\nalive")) << "the terminal goes on: " << p().screen();
    EXPECT_TRUE(p().leave()) << p().screen();
}

TEST_F(TransferTmuxTest, CarrierWatchFromTheCommandLineEndsADownloadWhoseSenderDies) {
    make_file(theirs() / "cut.dat", random_bytes(16 << 20, 8));
    const fs::path sender = root_ / "sender.pid";
    program_.emplace("watch", ours(),
                     "exec:cd " + shell_quoted(theirs().string()) + " && echo $$ > " +
                         shell_quoted(sender.string()) + " && stty -ixon && exec sb -k cut.dat",
                     1, "--carrier-watch");
    ASSERT_TRUE(p().ready()) << p().screen();
    p().press("NPage");
    ASSERT_TRUE(p().choose(3, "")) << p().screen();
    ASSERT_TRUE(testsupport::wait_until([&] {
        return fs::exists(ours() / "cut.dat") && fs::file_size(ours() / "cut.dat") > 0;
    })) << p().screen();
    // The far end is the line's own program: its end drops the carrier.
    kill(std::stoi(slurp(sender.string())), SIGKILL);
    EXPECT_EQ(p().last_message(), "PXCNOCARRIER");
    EXPECT_TRUE(p().leave()) << p().screen();
}

TEST_F(TransferTmuxTest, TheGProtocolsBetweenTwoOfOursBothWays) {
    const fs::path a = root_ / "a", b = root_ / "b";
    const std::string socket = (root_ / "link").string();
    const std::string ga = random_bytes(16384, 21), gb = random_bytes(8192, 22),
                      ya1 = random_bytes(1, 23), ya2 = random_bytes(70001, 24),
                      yb = random_bytes(3333, 25);
    fs::create_directories(a);
    fs::create_directories(b);
    make_file(a / "ga.bin", ga);
    make_file(b / "gb.bin", gb);
    make_file(a / "ya1.dat", ya1);
    make_file(a / "ya2.dat", ya2);
    make_file(b / "yb.dat", yb);
    Program pa("a", a, "socket:listen:" + socket, 4);
    ASSERT_TRUE(pa.shows("Press Any Key To Continue")) << pa.screen();
    Program pb("b", b, "socket:" + socket, 4);
    ASSERT_TRUE(pa.ready()) << pa.screen();
    ASSERT_TRUE(pb.ready()) << pb.screen();

    struct Case {
        Program& sender;
        Program& receiver;
        int protocol;
        const char* send_name;
        const char* receive_name;
    } cases[] = {
        {pa, pb, 6, "ga.bin", "ga.bin"},
        {pb, pa, 6, "gb.bin", "gb.bin"},
        {pa, pb, 7, "ya*.dat", ""},
        {pb, pa, 7, "yb.dat", ""},
    };
    for (const Case& c : cases) {
        c.sender.press("PPage");
        ASSERT_TRUE(c.sender.choose(c.protocol, c.send_name)) << c.sender.screen();
        c.receiver.press("NPage");
        ASSERT_TRUE(c.receiver.choose(c.protocol, c.receive_name)) << c.receiver.screen();
        // Both boxes come up at about the same time and each stays a moment.
        std::string sent, received;
        testsupport::wait_until(
            [&] {
                if (sent.empty()) sent = c.sender.message_now();
                if (received.empty()) received = c.receiver.message_now();
                return !sent.empty() && !received.empty();
            },
            60s);
        EXPECT_EQ(sent, "PXCSUCCESSFUL") << c.send_name;
        EXPECT_EQ(received, "PXCSUCCESSFUL") << c.send_name;
        c.sender.hides("Last Message");
        c.receiver.hides("Last Message");
    }
    const std::pair<fs::path, const std::string&> results[] = {
        {b / "ga.bin", ga},   {a / "gb.bin", gb}, {b / "ya1.dat", ya1},
        {b / "ya2.dat", ya2}, {a / "yb.dat", yb},
    };
    for (const auto& [path, data] : results)
        EXPECT_TRUE(slurp(path.string()) == data) << path << " differs";
    EXPECT_TRUE(pb.leave()) << pb.screen();
    EXPECT_TRUE(pa.leave()) << pa.screen();
}

}  // namespace
