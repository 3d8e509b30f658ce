// Drives the table reader with arbitrary file bytes and checks what it
// does with them. Shared by the fuzz target and the corpus replay.
//
// The input is written as a table file and opened; a damaged file must be
// refused with a runtime error. An opened one has every field of every
// record read, then the first field of the first record written back: the
// file keeps its size, and nothing changes but that field and the date of
// the last update in the header.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "runtime/errors.h"
#include "runtime/work_areas.h"

namespace testsupport {

class TableFuzz {
  public:
    TableFuzz() {
        root_ = std::filesystem::temp_directory_path() / ("table-fuzz-" + std::to_string(getpid()));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
    }
    ~TableFuzz() { std::filesystem::remove_all(root_); }
    TableFuzz(const TableFuzz&) = delete;
    TableFuzz& operator=(const TableFuzz&) = delete;

    // "" when the reader held, else what went wrong.
    std::string run(const uint8_t* data, size_t size) {
        const std::string input(reinterpret_cast<const char*>(data), size);
        const std::string path = (root_ / "T.dbf").string();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << input;
        size_t field_at = 0, field_width = 0;
        try {
            runtime::Table table(path, "T");
            for (uint32_t n = 1; n <= table.reccount(); ++n) {
                table.go_to(n);
                for (const runtime::DbfField& f : table.file().fields()) table.get(f.name);
            }
            if (table.reccount() == 0) return {};
            table.go_to(1);
            const runtime::DbfField& first = table.file().fields().front();
            const size_t header = uint8_t(input[8]) | uint8_t(input[9]) << 8;
            field_at = header + first.offset;
            field_width = first.width;
            table.put(first.name, table.get(first.name));
        } catch (const runtime::RuntimeError&) {
            // A refusal; the writes below must still add up.
        } catch (const std::exception& e) {
            return std::string("exception: ") + e.what();
        }
        return unchanged_but(path, input, field_at, field_width);
    }

  private:
    static std::string unchanged_but(const std::string& path, const std::string& before,
                                     size_t field_at, size_t field_width) {
        std::ifstream in(path, std::ios::binary);
        const std::string after{std::istreambuf_iterator<char>(in), {}};
        if (after.size() != before.size()) return "the file changed its size";
        for (size_t i = 0; i < after.size(); ++i) {
            const bool date = i >= 1 && i <= 3 && field_width > 0;
            const bool field = i >= field_at && i < field_at + field_width;
            if (after[i] != before[i] && !date && !field)
                return "byte " + std::to_string(i) + " outside the field changed";
        }
        return {};
    }

    std::filesystem::path root_;
};

}  // namespace testsupport
