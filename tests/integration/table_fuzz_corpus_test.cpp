// Replays the committed fuzz corpus of the table reader: every input is
// refused or read whole, and the write touches only its field.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/table_fuzz.h"

namespace {

TEST(TableFuzzCorpusTest, EveryInputIsRefusedOrReadWhole) {
    const std::filesystem::path dir =
        std::filesystem::path(CORVANA_SOURCE_DIR) / "fuzz" / "corpus" / "table_read";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    testsupport::TableFuzz fuzz;
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(fuzz.run(data.data(), data.size()), "") << entry.path();
        ++inputs;
    }
    EXPECT_GT(inputs, 0) << dir;
}

}  // namespace
