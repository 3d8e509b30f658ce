// Replays the committed fuzz corpora of the transfer receivers: no input may
// leave a file outside the work directory or memory unreturned.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/machine_fixture.h"
#include "support/receiver_fuzz.h"

namespace {

class ReceiverCorpusTest : public testsupport::MachineTest {
  protected:
    void SetUp() override { boot(); }
};

// Each corpus with the receivers its fuzz target drives.
struct Corpus {
    const char* dir;
    std::span<const testsupport::ReceiverEngine> engines;
};

TEST_F(ReceiverCorpusTest, EveryInputEndsCleanly) {
    const Corpus corpora[] = {{"xfer_receive", testsupport::kXmodemReceivers},
                              {"zmodem_receive", testsupport::kZmodemReceiver}};
    const auto cwd = std::filesystem::current_path();
    for (const Corpus& c : corpora) {
        const std::filesystem::path dir =
            std::filesystem::path(CORVANA_SOURCE_DIR) / "fuzz" / "corpus" / c.dir;
        ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
        int inputs = 0;
        {
            testsupport::ReceiverFuzz fuzz(c.engines);
            for (const auto& entry : std::filesystem::directory_iterator(dir)) {
                std::ifstream in(entry.path(), std::ios::binary);
                std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
                EXPECT_EQ(fuzz.run(m(), data.data(), data.size()), "") << entry.path();
                ++inputs;
            }
        }
        std::filesystem::current_path(cwd);
        EXPECT_GT(inputs, 0) << dir;
    }
}

}  // namespace
