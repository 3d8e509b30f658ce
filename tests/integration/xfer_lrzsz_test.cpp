// Transfers against Debian's lrzsz (sx, rx, sb, rb) on the far end of COM1,
// run over `exec:` on a pseudo-terminal, in both directions.
//
// lrzsz's own habits are allowed for, not mistaken for our faults: its
// receivers wait about a second before their first request, they flush
// their input after each ACK (a block in flight can be thrown away, which
// costs one of their time-outs, shortened here with -t), and at exit they
// flush the line, which can lose their last ACK or the sender's end-of-batch
// header. So a batch we receive from sb may end with PXCNOCARRIER (carrier
// watch is on, and the line drops when sb exits) once every file is in.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "api/registry.h"
#include "codes/result_codes.h"
#include "support/far_end_fixture.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using runtime::Value;
using namespace codes;

using testsupport::random_data;
using testsupport::read_file;
using testsupport::shell_quoted;
using testsupport::write_file;

class LrzszTest : public testsupport::FarEndTest {
  protected:
    void start(const std::string& command) {
        FarEndTest::start(command);
        api::call("PXSETTRANS", {Value::integer(0), Value::integer(10)});
    }
    int16_t run(const char* fn, const std::string& name) {
        return api::call(fn, {Value::integer(0), Value::string(name)}).as_integer();
    }
};

// A received single file is the data, then padding up to the block.
void expect_padded(const Bytes& got, const Bytes& data, uint8_t pad, const std::string& what) {
    ASSERT_GE(got.size(), data.size()) << what;
    EXPECT_EQ(got.size() % 128, 0u) << what;
    EXPECT_LT(got.size() - data.size(), data.size() % 1024 == 0 && !data.empty() ? 1u : 1024u)
        << what;
    EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin())) << what;
    EXPECT_TRUE(std::all_of(got.begin() + long(data.size()), got.end(), [&](uint8_t b) {
        return b == pad;
    })) << what;
}

const size_t kSizes[] = {0, 1, 127, 128, 129, 1023, 1024, 1025, 1100};

// Sanitizer builds run the same paths with less data to keep the suite short.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
constexpr size_t kLarge = 1 << 20;
#else
constexpr bool kSanitized = false;
constexpr size_t kLarge = 4 << 20;
#endif

// The engines that share a block plan with a case above get the edge sizes.
const size_t kEdgeSizes[] = {0, 128, 1100};

struct SendCase {
    const char* fn;
    const char* peer;  // lrzsz receiver
    bool all_sizes;
};

TEST_F(LrzszTest, OursSendLrzszReceivesSingleFiles) {
    const SendCase cases[] = {
        {"PXTXMODEM", "rx -q -b -c -t 30", true},  // CRC
        {"PXTXMODEM", "rx -q -b -t 30", false},    // checksum
        {"PXTXMOD1K", "rx -q -b -c -t 30", true},
        {"PXTYMODEM", "rx -q -b -c -t 30", false},
    };
    for (const auto& c : cases) {
        const auto sizes = c.all_sizes || !kSanitized ? std::span<const size_t>(kSizes)
                                                      : std::span<const size_t>(kEdgeSizes);
        for (size_t n : sizes) {
            const std::string what =
                std::string(c.fn) + " to " + c.peer + ", " + std::to_string(n) + " bytes";
            Bytes data = random_data(n, uint32_t(n + 7));
            write_file(ours() / "f.bin", data);
            fs::remove(theirs() / "r.bin");
            start(std::string(c.peer) + " r.bin");
            EXPECT_EQ(run(c.fn, (ours() / "f.bin").string()), PXCSUCCESSFUL) << what;
            ASSERT_TRUE(peer_done()) << what;
            expect_padded(read_file(theirs() / "r.bin"), data, 0x00, what);
        }
    }
}

struct ReceiveCase {
    const char* fn;
    const char* peer;  // lrzsz sender
};

TEST_F(LrzszTest, LrzszSendsOursReceivesSingleFiles) {
    const ReceiveCase cases[] = {
        {"PXRXMODEM", "sx -q -b"},
        {"PXRXMOD1K", "sx -q -b -k"},
        {"PXRYMODEM", "sx -q -b -k"},
    };
    for (const auto& c : cases) {
        for (size_t n : kSizes) {
            const std::string what =
                std::string(c.fn) + " from " + c.peer + ", " + std::to_string(n) + " bytes";
            Bytes data = random_data(n, uint32_t(n + 11));
            write_file(theirs() / "f.bin", data);
            fs::remove(ours() / "r.bin");
            start(std::string(c.peer) + " f.bin");
            EXPECT_EQ(run(c.fn, (ours() / "r.bin").string()), PXCSUCCESSFUL) << what;
            expect_padded(read_file(ours() / "r.bin"), data, 0x1A, what);
        }
    }
}

// A batch of every size and a few names with spaces, both ways.
std::vector<std::pair<std::string, Bytes>> batch_files() {
    std::vector<std::pair<std::string, Bytes>> files;
    int i = 0;
    for (size_t n : kSizes)
        files.emplace_back("file " + std::to_string(n) + ".bin", random_data(n, uint32_t(++i)));
    files.emplace_back("plain.txt", random_data(3000, 99));
    return files;
}

TEST_F(LrzszTest, YmodemBatchBothWays) {
    auto files = batch_files();
    for (auto& [name, data] : files) write_file(ours() / name, data);
    start("rb -q -b -t 30");
    EXPECT_EQ(run("PXTYMODEMB", (ours() / "*").string()), PXCSUCCESSFUL);
    ASSERT_TRUE(peer_done());
    for (auto& [name, data] : files) EXPECT_EQ(read_file(theirs() / name), data) << name;

    for (const char* fn : {"PXRYMODEMB", "PXRYMODGB"}) {
        empty_ours();
        start("sb -q -b" + shell_names(files));
        int16_t result = run(fn, "");
        bool complete = true;
        for (auto& [name, data] : files) {
            EXPECT_EQ(read_file(ours() / name), data) << fn << " " << name;
            complete = complete && read_file(ours() / name) == data;
        }
        // sb's exit flush may eat the end-of-batch header; then the dropped
        // line ends the batch, after every file is in.
        EXPECT_TRUE(result == PXCSUCCESSFUL || (result == PXCNOCARRIER && complete))
            << fn << " " << result;
    }
}

TEST_F(LrzszTest, LargeRandomFileBothWays) {
    Bytes data = random_data(kLarge, 4);
    write_file(ours() / "big.bin", data);
    start("rb -q -b -t 30");
    EXPECT_EQ(run("PXTYMODEMB", (ours() / "big.bin").string()), PXCSUCCESSFUL);
    ASSERT_TRUE(peer_done());
    EXPECT_TRUE(read_file(theirs() / "big.bin") == data);

    fs::remove(ours() / "big.bin");
    fs::rename(theirs() / "big.bin", theirs() / "big2.bin");
    start("sb -q -b big2.bin");
    int16_t result = run("PXRYMODGB", "");
    EXPECT_TRUE(read_file(ours() / "big2.bin") == data);
    EXPECT_TRUE(result == PXCSUCCESSFUL || result == PXCNOCARRIER) << result;
}

struct KillCase {
    const char* fn;
    const char* peer;
    bool sending;
    const char* name;  // the file's name on the receiving side
};

// The far end killed mid-file, in every protocol lrzsz speaks and both
// directions: with carrier watch on, our engine ends within two seconds
// with PXCNOCARRIER.
TEST_F(LrzszTest, AFarEndKilledMidFileEndsTheTransferWithNoCarrier) {
    const Bytes data = random_data(kLarge, 13);
    write_file(ours() / "out.bin", data);
    write_file(theirs() / "out.bin", data);
    const KillCase cases[] = {
        {"PXTXMODEM", "rx -q -b -c r.bin", true, "r.bin"},
        {"PXTXMOD1K", "rx -q -b -c r.bin", true, "r.bin"},
        {"PXTYMODEM", "rx -q -b -c r.bin", true, "r.bin"},
        {"PXTYMODEMB", "rb -q -b", true, "out.bin"},
        {"PXRXMODEM", "sx -q -b out.bin", false, "r.bin"},
        {"PXRXMOD1K", "sx -q -b -k out.bin", false, "r.bin"},
        {"PXRYMODEM", "sx -q -b -k out.bin", false, "r.bin"},
        {"PXRYMODEMB", "sb -q -b -k out.bin", false, "out.bin"},
        // sb streams when asked with 'G' (sx does not; 1K-XMODEM-G meets
        // a second instance of ours instead).
        {"PXRYMODGB", "sb -q -b -k out.bin", false, "out.bin"},
    };
    for (const KillCase& c : cases) {
        const std::string what = std::string(c.fn) + " with " + c.peer;
        const fs::path growing = (c.sending ? theirs() : ours()) / c.name;
        fs::remove(growing);
        // rb, killed in an earlier case, left a piece of the file it received
        // under the name lrzsz sends from.
        if (!c.sending) write_file(theirs() / "out.bin", data);
        start(recording_pid(c.peer));
        const std::string name =
            c.sending ? (ours() / "out.bin").string()
            : std::string(c.fn) == "PXRYMODEMB" || std::string(c.fn) == "PXRYMODGB"
                ? ""
                : (ours() / c.name).string();
        const auto [result, after_kill] =
            run_killing_peer(growing, 16384, [&] { return run(c.fn, name); });
        const auto ms = after_kill.count();
        std::printf("%-11s %-22s ended %lld ms after the kill\n", c.fn, c.peer,
                    static_cast<long long>(ms));
        EXPECT_EQ(result, PXCNOCARRIER) << what;
        EXPECT_LT(ms, 2000) << what;
        EXPECT_LT(fs::file_size(growing), data.size()) << what << ": not killed mid-file";
    }
}

}  // namespace
