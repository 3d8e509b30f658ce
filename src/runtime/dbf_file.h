// A dBASE III table file: header, field descriptors and fixed-width records.
//
// The file is opened for reading and writing and locked exclusively for as
// long as it is open, so a second program that tries to open it is told that
// it is in use. Every write goes to the file with pwrite and is flushed to
// the disk with fdatasync before the call returns. A file whose structure
// does not add up is refused at open and never written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

struct DbfField {
    std::string name;  // upper case, at most 10 characters
    char type = 'C';   // C, N, L, D or M
    uint8_t width = 0;
    uint8_t decimals = 0;
    uint16_t offset = 0;  // from the start of the record, after the deleted flag
};

class DbfFile {
  public:
    // Opens and locks the table; raises a runtime error (subsystem "DBF")
    // for a file that is missing, locked, unwritable or damaged.
    explicit DbfFile(const std::string& path);
    ~DbfFile();
    DbfFile(const DbfFile&) = delete;
    DbfFile& operator=(const DbfFile&) = delete;

    const std::string& path() const { return path_; }
    uint32_t record_count() const { return record_count_; }
    uint16_t record_length() const { return record_length_; }
    const std::vector<DbfField>& fields() const { return fields_; }
    // The field of that name, without regard to case; null when absent.
    const DbfField* field(std::string_view name) const;

    // The stored bytes of record n (1-based), deleted flag first.
    std::string read_record(uint32_t n) const;
    // Replaces the bytes of one field of record n on the disk.
    void write_field(uint32_t n, const DbfField& f, std::string_view bytes);

  private:
    [[noreturn]] void fail_damaged(const std::string& why) const;
    void parse_header(uint64_t file_size);
    bool ends_with_mark(uint64_t file_size) const;
    void stamp_date();

    std::string path_;
    int fd_ = -1;
    uint16_t header_length_ = 0;
    uint16_t record_length_ = 0;
    uint32_t record_count_ = 0;
    std::vector<DbfField> fields_;
    bool stamped_ = false;
};

// A table's layout and contents, for making new table files.
struct DbfDefinition {
    std::vector<DbfField> fields;                // offsets are filled in by dbf_create
    std::vector<std::vector<std::string>> rows;  // one text per field, padded or aligned here
};

// Writes a new table file: to a temporary name first, then renamed over
// path, so that a failure leaves no half-written table. Throws
// std::runtime_error with a readable reason.
void dbf_create(const std::string& path, DbfDefinition def);

// The stored form of a value in a field: texts padded or cut to the width,
// numbers right-aligned with the field's decimals. Returns nothing when a
// number does not fit.
std::string dbf_format_text(const DbfField& f, std::string_view text);
std::optional<std::string> dbf_format_number(const DbfField& f, double value);

}  // namespace runtime
