/*
 * Tests the DOS file services on real host files, first through the DosFiles object and then
 * through interrupt 21h. The fixture gives each test a fresh scratch directory and removes it
 * afterwards. Calls on the object return a value with an error code. Through the interrupt, names
 * and data must first be placed in the machine's memory, results come back in registers, and a set
 * carry flag marks failure.
 */
#include "pc/dos_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pc/regs.h"
#include "support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;
using pc::DosFiles;

class DosFilesTest : public testsupport::MachineTest {
  protected:
    void SetUp() override {
        boot();
        // The process id keeps test runs going on at the same time out of each other's directory.
        // Leftovers from an earlier process with the same id are cleared before use.
        dir_ = fs::temp_directory_path() / ("dosfiles-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        fs::remove_all(dir_);
        MachineTest::TearDown();
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // The stream is a temporary, so the file is closed, with its full size on disk, by the end of
    // the statement.
    void touch(const std::string& name, size_t size = 0) {
        std::ofstream(path(name), std::ios::binary) << std::string(size, 'x');
    }
    // The record carries the search from one call to the next, so the same one goes to find_next.
    // An error of either kind ends the loop: a missing directory gives an empty list just like no
    // match. The default attribute asks for neither hidden files nor directories.
    std::vector<std::string> find_all(const std::string& spec, uint8_t attr = 1) {
        std::vector<std::string> names;
        pc::FindRecord r;
        for (uint16_t e = pc::dos_files().find_first(spec, attr, r); e == 0;
             e = pc::dos_files().find_next(r))
            names.push_back(r.name);
        return names;
    }
    fs::path dir_;
};

// Case is ignored, "*.*" also takes names without a dot, and a trailing ".*" may match nothing, so
// "A?C.*" takes "abc". A question mark inside the name needs a character: "A?C" does not take
// "ac".
TEST(Wildcard, DosStyleMatches) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "README", true},
        {"*.*", "a.b.c", true},
        {"*.TXT", "notes.txt", true},
        {"*.txt", "notes.txt.bak", false},
        {"A?C.*", "abc.doc", true},
        {"A?C.*", "abc", true},
        {"A?C", "ac", false},
        {"*", "my file.txt", true},
        {"my*file*", "my big file.txt", true},
        {"data.bin", "DATA.BIN", true},
        {"data.bin", "data.bin2", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DosFiles::wildcard_match(c.pattern, c.name), c.match)
            << c.pattern << " " << c.name;
}

TEST_F(DosFilesTest, CreateWriteSeekReadCloseThroughHostApi) {
    DosFiles& f = pc::dos_files();
    auto h = f.create(path("a.bin"));
    ASSERT_TRUE(h.ok());
    EXPECT_GE(h.value, uint32_t(DosFiles::kFirstHandle));
    const uint8_t data[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(f.write(uint16_t(h.value), data, 5).value, 5u);
    // Origin 2 counts from the end and origin 0 from the start; the value returned is the new
    // position.
    EXPECT_EQ(f.seek(uint16_t(h.value), 0, 2).value, 5u);
    EXPECT_EQ(f.seek(uint16_t(h.value), 1, 0).value, 1u);
    uint8_t back[8] = {};
    // Reading from position 1 of a five-byte file gives the four bytes left, not the eight asked
    // for, and that is no error.
    EXPECT_EQ(f.read(uint16_t(h.value), back, 8).value, 4u);
    EXPECT_EQ(back[0], 2);
    // A write of zero bytes cuts the file where the position is.
    f.seek(uint16_t(h.value), 3, 0);
    EXPECT_TRUE(f.write(uint16_t(h.value), data, 0).ok());
    EXPECT_TRUE(f.close(uint16_t(h.value)).ok());
    EXPECT_EQ(fs::file_size(path("a.bin")), 3u);
    // The handle died with the first close, so a second close must be refused rather than
    // repeated.
    EXPECT_EQ(f.close(uint16_t(h.value)).error, pc::DOSERR_INVALID_HANDLE);
    EXPECT_EQ(f.open(path("missing"), 0).error, pc::DOSERR_FILE_NOT_FOUND);
    // A missing directory on the way is told apart from a missing file at the end of the path.
    EXPECT_EQ(f.create(path("nodir/x")).error, pc::DOSERR_PATH_NOT_FOUND);
}

TEST_F(DosFilesTest, CreateWithoutFollowRefusesSymlink) {
    touch("target");
    fs::create_symlink(path("target"), path("link"));
    // The second argument asks create to refuse a link as the last part of the path instead of
    // opening what it points to.
    EXPECT_EQ(pc::dos_files().create(path("link"), true).error, pc::DOSERR_ACCESS_DENIED);
    EXPECT_EQ(fs::file_size(path("target")), 0u);
}

TEST_F(DosFilesTest, HandlesRunOutAndResetClosesThem) {
    DosFiles& f = pc::dos_files();
    touch("a");
    // Opening one file again and again takes a new handle each time. They are left open on
    // purpose, for reset to close.
    for (int i = 0; i < DosFiles::kMaxHandles; ++i) ASSERT_TRUE(f.open(path("a"), 0).ok()) << i;
    EXPECT_EQ(f.open(path("a"), 0).error, pc::DOSERR_TOO_MANY_FILES);
    f.reset();
    EXPECT_EQ(f.open_handles(), 0);
}

TEST_F(DosFilesTest, FindsByWildcardInNameOrderWithAttributes) {
    // Created out of order, so the sorted result below cannot come from the order of creation.
    touch("b.txt", 10);
    touch("a.txt", 1500);
    touch("with space.txt");
    touch("c.doc");
    touch(".hidden.txt");
    fs::create_directory(path("sub.txt"));
    EXPECT_EQ(find_all(path("*.txt")),
              (std::vector<std::string>{"a.txt", "b.txt", "with space.txt"}));
    // The attribute mask adds to the plain files: the leading dot makes a file hidden and sub.txt
    // is a directory, so both appear only when asked for.
    EXPECT_EQ(
        find_all(path("*.txt"), pc::ATTR_HIDDEN | pc::ATTR_DIRECTORY),
        (std::vector<std::string>{".hidden.txt", "a.txt", "b.txt", "sub.txt", "with space.txt"}));
    pc::FindRecord r;
    // The name is looked up without regard to case, so A.TXT finds the 1500-byte a.txt.
    ASSERT_EQ(pc::dos_files().find_first(path("A.TXT"), 1, r), 0);
    EXPECT_EQ(r.size, 1500u);
    EXPECT_EQ(r.attribute & pc::ATTR_DIRECTORY, 0);
    EXPECT_EQ(pc::dos_files().find_first(path("*.zip"), 1, r), pc::DOSERR_FILE_NOT_FOUND);
    EXPECT_EQ(pc::dos_files().find_first(path("none/*.*"), 1, r), pc::DOSERR_PATH_NOT_FOUND);
}

// The same services through interrupt 21h with names, buffers and the
// disk transfer area in the PC's memory.
TEST_F(DosFilesTest, Int21FileServicesAndSearch) {
    pc::Memory& mem = m().memory();
    // Registers are passed by value and returned changed; a caller has to assign the result to see
    // it.
    auto int21 = [&](pc::Regs r) {
        m().cpu().int86(0x21, r);
        return r;
    };
    const uint16_t seg = 0x3000;
    std::string name = path("int21.bin");
    // Runs one step past the last character to write the terminating 0. Segment 3000h starts at
    // linear address 30000h.
    for (size_t i = 0; i <= name.size(); ++i)
        mem.poke8(0x30000 + uint32_t(i), i < name.size() ? name[i] : 0);

    pc::Regs r;
    r.ax = 0x3C00;
    r.ds = seg;
    r.dx = 0;
    r = int21(r);
    ASSERT_FALSE(r.carry());
    uint16_t handle = r.ax;
    // Each byte holds its offset modulo 256, so the byte at file offset 256 is 0 again and the
    // next is 1.
    for (int i = 0; i < 300; ++i) mem.poke8(0x31000 + uint32_t(i), uint8_t(i));
    pc::Regs w;
    w.ax = 0x4000;
    w.bx = handle;
    w.cx = 300;
    w.ds = 0x3100;
    w = int21(w);
    EXPECT_FALSE(w.carry());
    EXPECT_EQ(w.ax, 300);
    pc::Regs s;
    // Function 42h with AL 0 seeks from the start. The offset goes in as CX:DX and the new
    // position comes back as DX:AX, here 0 and 256.
    s.ax = 0x4200;
    s.bx = handle;
    s.cx = 0;
    s.dx = 256;
    s = int21(s);
    EXPECT_EQ(s.ax, 256);
    EXPECT_EQ(s.dx, 0);
    pc::Regs rd;
    rd.ax = 0x3F00;
    rd.bx = handle;
    rd.cx = 100;
    rd.ds = 0x3200;
    rd = int21(rd);
    // 300 - 256 = 44 bytes are left, so fewer than the 100 asked for come back.
    EXPECT_EQ(rd.ax, 44);
    EXPECT_EQ(mem.peek8(0x32000), 0);  // byte 256 of the file
    EXPECT_EQ(mem.peek8(0x32001), 1);
    pc::Regs c;
    c.ax = 0x3E00;
    c.bx = handle;
    EXPECT_FALSE(int21(c).carry());

    touch("a very long host name.txt");
    pc::Regs dta;
    dta.ax = 0x1A00;
    dta.ds = 0x3400;
    dta.dx = 0;
    // Sets the transfer area to 3400:0000. The searches below write their result there, with the
    // size at offset 26 and the name at offset 30.
    int21(dta);
    std::string spec = path("*.*");
    // The search pattern is shorter than the file name stored here before, and its terminating 0
    // cuts off the old tail.
    for (size_t i = 0; i <= spec.size(); ++i)
        mem.poke8(0x30000 + uint32_t(i), i < spec.size() ? spec[i] : 0);
    pc::Regs f;
    f.ax = 0x4E00;
    f.cx = 0;
    f.ds = seg;
    f.dx = 0;
    f = int21(f);
    ASSERT_FALSE(f.carry());
    // The long host name sorts ahead of int21.bin and matches the pattern too, yet it is not the
    // one reported.
    EXPECT_EQ(mem.read_string(0x34000 + 30), "int21.bin");
    EXPECT_EQ(mem.peek32(0x34000 + 26), 300u);
    pc::Regs n;
    n.ax = 0x4F00;
    n = int21(n);  // the long name does not fit the 8.3 field and is passed over
    EXPECT_TRUE(n.carry());
    EXPECT_EQ(n.ax, pc::DOSERR_NO_MORE_FILES);
}

}  // namespace
