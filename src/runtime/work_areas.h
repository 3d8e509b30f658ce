// Open tables in numbered work areas, reached by area or by alias, each
// with its record pointer. Reads and writes go to fields of the current
// record by name; every write is on the disk when the call returns.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/dbf_file.h"
#include "runtime/value.h"

namespace runtime {

class Table {
  public:
    Table(const std::string& path, std::string alias);

    const std::string& alias() const { return alias_; }
    const DbfFile& file() const { return file_; }

    uint32_t recno() const { return recno_; }
    uint32_t reccount() const { return file_.record_count(); }
    // Past the last record (also in a table without records).
    bool eof() const { return eof_; }
    // A move went before the first record.
    bool bof() const { return bof_; }
    bool deleted() const { return !eof_ && record_[0] == '*'; }

    // Moves to record n; a number outside the table leaves the pointer at
    // the end-of-file position, as dBASE does.
    void go_to(uint32_t n);
    void go_top();
    void go_bottom();
    void skip(int32_t n = 1);

    // The field of the current record: C fields as their stored text with
    // its padding, N fields as numbers (integers when they fit 16 bits).
    // At end of file every field reads blank or zero.
    Value get(std::string_view field) const;
    std::string get_text(std::string_view field) const;
    int32_t get_number(std::string_view field) const;

    // Stores a value into a field of the current record and onto the disk.
    // Texts are padded or cut to the width; a number too wide for its field
    // is an error and changes nothing.
    void put(std::string_view field, const Value& v);

    // Raises an error unless the table has this field with this type.
    void require_field(std::string_view field, char type) const;

  private:
    const DbfField& field_of(std::string_view name, const char* operation) const;
    void load();

    DbfFile file_;
    std::string alias_;
    uint32_t recno_ = 1;
    bool eof_ = true;
    bool bof_ = false;
    std::string record_;
};

class WorkAreas {
  public:
    // Opens a table exclusively in work area `area` (1-based) under an alias,
    // closing what that area held; positioned on record 1.
    Table& use(int area, const std::string& path, const std::string& alias);
    void close(int area);
    void close_all();

    void select(int area);
    // Selects the area that holds the alias; raises an error for an unknown one.
    void select(std::string_view alias);
    int selected() const { return selected_; }

    // The table of the selected area; raises an error when the area is empty.
    Table& current();
    // The table open under the alias, without changing the selection.
    Table& alias(std::string_view name);
    bool is_open(std::string_view alias) const;

  private:
    int area_of(std::string_view alias) const;

    std::map<int, std::unique_ptr<Table>> areas_;
    int selected_ = 1;
};

// The program's work areas.
WorkAreas& tables();

}  // namespace runtime
