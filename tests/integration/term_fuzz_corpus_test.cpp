// Replays the committed fuzz corpora of the emulators' receive paths: every
// input must leave the screen outside its window as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/emulator_harness.h"
#include "support/machine_fixture.h"

namespace {

using testsupport::Emulator;

// Runs the same test once per emulator. The machine is booted and put in mode 3 once for each of
// them, not for each input, so all files of one corpus are replayed on the same machine.
class FuzzCorpusTest : public testsupport::MachineTest,
                       public ::testing::WithParamInterface<Emulator> {
  protected:
    void SetUp() override {
        boot();
        term::scr_set_mode(3);
    }
};

TEST_P(FuzzCorpusTest, EveryInputStaysInsideItsWindow) {
    // Each emulator has its own corpus directory, "term_" followed by its name. A missing one
    // stops the test here, before the iterator would throw.
    const std::filesystem::path dir = std::filesystem::path(CORVANA_SOURCE_DIR) / "fuzz" /
                                      "corpus" / (std::string("term_") + emulator_name(GetParam()));
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
        // An empty string means that nothing was wrong; otherwise the text returned is shown
        // together with the path of the input.
        EXPECT_EQ(testsupport::run_confined(GetParam(), data.data(), data.size()), "")
            << entry.path();
        ++inputs;
    }
    // Without this, an empty directory would pass with nothing replayed.
    EXPECT_GT(inputs, 0);
}

INSTANTIATE_TEST_SUITE_P(Emulators, FuzzCorpusTest,
                         ::testing::Values(Emulator::Tty, Emulator::Ansi, Emulator::Vt100,
                                           Emulator::Vt52),
                         [](const auto& info) { return std::string(emulator_name(info.param)); });

}  // namespace
