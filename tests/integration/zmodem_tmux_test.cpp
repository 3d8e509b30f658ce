// ZMODEM from the terminal as a user meets it in the real program under
// tmux: sz and rz typed at a shell at the far end start the transfers by
// themselves, and PgUp sends to an rz as for the other protocols.
#include <string>

#include "transfer_program.h"

namespace {

using namespace transfertest;

class ZmodemTmuxTest : public FarShellTest {};

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST_F(ZmodemTmuxTest, SzAndRzAtTheFarEndStartTransfersByThemselvesAndPgUpSendsToRz) {
    const std::string down = random_bytes(30000, 31), spaced = random_bytes(1025, 32),
                      up = random_bytes(20000, 33), b1 = random_bytes(1, 34),
                      b2 = random_bytes(4096, 35);
    make_file(theirs() / "down.bin", down);
    make_file(theirs() / "two words.bin", spaced);
    make_file(ours() / "up.bin", up);
    make_file(ours() / "b1.dat", b1);
    make_file(ours() / "b 2.dat", b2);
    start_far_shell(1);
    if (HasFatalFailure()) return;

    // sz: the receive starts without a key, and the terminal goes on with
    // the shell's next prompt.
    const size_t prompts = count_of(p().screen(), "far$");
    at_far_end("sz down.bin 'two words.bin'", "");
    EXPECT_EQ(p().last_message(), "PXCSUCCESSFUL");
    EXPECT_TRUE(slurp((ours() / "down.bin").string()) == down) << "down.bin differs";
    EXPECT_TRUE(slurp((ours() / "two words.bin").string()) == spaced) << "two words.bin differs";
    EXPECT_TRUE(testsupport::wait_until([&] { return count_of(p().screen(), "far$") > prompts; }))
        << p().screen();

    // rz alone: the name question comes by itself; Esc cancels that rz, and
    // the next one gets its file.
    at_far_end("rz", "");
    ASSERT_TRUE(p().shows("Enter File Name :")) << p().screen();
    EXPECT_NE(p().screen().find(" ZMODEM "), std::string::npos) << p().screen();
    p().keys("Escape");
    EXPECT_TRUE(testsupport::wait_until([&] { return far_child(shell_pid()) == 0; }, 5s))
        << "rz still waits: " << p().screen();
    at_far_end("rz", "");
    ASSERT_TRUE(p().shows("Enter File Name :")) << p().screen();
    p().type("up.bin");
    p().keys("Enter");
    EXPECT_EQ(p().last_message(), "PXCSUCCESSFUL");
    EXPECT_TRUE(slurp((theirs() / "up.bin").string()) == up) << "up.bin differs";

    // rz, then PgUp before it asks: ZMODEM from the menu, and a specification.
    at_far_end("rz", "PPage");
    ASSERT_TRUE(p().choose(8, "b*.dat")) << p().screen();
    EXPECT_EQ(p().last_message(), "PXCSUCCESSFUL");
    EXPECT_TRUE(slurp((theirs() / "b1.dat").string()) == b1) << "b1.dat differs";
    EXPECT_TRUE(slurp((theirs() / "b 2.dat").string()) == b2) << "b 2.dat differs";

    EXPECT_TRUE(p().leave()) << p().screen();
}

}  // namespace
