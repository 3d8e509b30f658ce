/*
 * Keeps one buffered record per open table and finds tables by area number or by alias, ignoring
 * case. Moves end in go_to, which settles recno_ and eof_ and reloads record_; field reads are cut
 * from that buffer, while put writes the file first and the buffer after it. WorkAreas owns the
 * tables, so a Table reference is good only until its area is closed or used again. Errors found
 * here leave through fail, which does not return.
 */
#include "runtime/work_areas.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "runtime/errors.h"
#include "runtime/text.h"

namespace runtime {

namespace {

constexpr const char* kSubsystem = "DBF";

// The throw keeps the noreturn promise should raise come back; callers rely on it when they use a
// pointer right after its null check.
[[noreturn]] void fail(const RuntimeError& e) {
    raise(e);
    throw e;
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::toupper((unsigned char)c));
    return out;
}

}  // namespace

Table::Table(const std::string& path, std::string alias) : file_(path), alias_(std::move(alias)) {
    go_to(1);
}

void Table::load() {
    record_ = file_.read_record(eof_ ? 0 : recno_);
}

// Clears bof_ on each call, so skip must set the flag after calling this, not before. The end
// position is one past the last record: 6 in a table of 5, 1 in an empty one.
void Table::go_to(uint32_t n) {
    bof_ = false;
    if (n >= 1 && n <= reccount()) {
        recno_ = n;
        eof_ = false;
    } else {
        recno_ = reccount() + 1;
        eof_ = true;
    }
    load();
}

void Table::go_top() {
    go_to(1);
}

void Table::go_bottom() {
    go_to(reccount() == 0 ? 1 : reccount());
}

void Table::skip(int32_t n) {
    // Summed in 64 bits so that no step can wrap. In a table of 5, skip(-3) from record 3 gives 0
    // and lands on record 1 with bof_ set; skip(10) gives 13, cut to 6, the end position.
    int64_t target = int64_t(recno_) + n;
    if (reccount() == 0) {
        go_to(1);
        bof_ = n < 0;
        return;
    }
    if (target < 1) {
        go_to(1);
        bof_ = true;
        return;
    }
    go_to(uint32_t(std::min<int64_t>(target, int64_t(reccount()) + 1)));
}

const DbfField& Table::field_of(std::string_view name, const char* operation) const {
    const DbfField* f = file_.field(name);
    if (f == nullptr)
        fail(RuntimeError(kSubsystem, ErrorKind::NoField, "Field does not exist",
                          std::string(operation) + " " + alias_ + "->" + upper(name),
                          file_.path()));
    return *f;
}

std::string Table::get_text(std::string_view name) const {
    const DbfField& f = field_of(name, "read");
    return record_.substr(f.offset, f.width);
}

int32_t Table::get_number(std::string_view name) const {
    const DbfField& f = field_of(name, "read");
    if (f.type != 'N' && f.type != 'F')
        fail(RuntimeError(kSubsystem, ErrorKind::DataType, "Field is not numeric",
                          "read " + alias_ + "->" + f.name, file_.path()));
    std::string text = trim(record_.substr(f.offset, f.width));
    if (text.empty()) return 0;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // dBASE reads a number it cannot make sense of as zero.
    if (*end != '\0' || !std::isfinite(v) || std::fabs(v) > 2147483647.0) return 0;
    // Halves round away from zero, so 12.5 reads as 13 and -12.5 as -13; the range check above
    // keeps the result within 32 bits.
    return int32_t(std::lround(v));
}

Value Table::get(std::string_view name) const {
    const DbfField& f = field_of(name, "read");
    if (f.type != 'N' && f.type != 'F') return Value::string(record_.substr(f.offset, f.width));
    int32_t n = get_number(name);
    if (n >= INT16_MIN && n <= INT16_MAX) return Value::integer(int16_t(n));
    return Value::long_(n);
}

// Checks and formats before the first change, so a value refused for its type or width leaves both
// the file and record_ as they were. The end-of-file check is the last one, so a wrong type is
// reported ahead of a missing record.
void Table::put(std::string_view name, const Value& v) {
    const DbfField& f = field_of(name, "write");
    std::string bytes;
    if (f.type == 'N' || f.type == 'F') {
        if (!v.deref().is_numeric())
            fail(RuntimeError(kSubsystem, ErrorKind::DataType, "Data type error",
                              "write " + alias_ + "->" + f.name, file_.path()));
        auto formatted = dbf_format_number(f, double(v.as_long()));
        if (!formatted)
            fail(RuntimeError(kSubsystem, ErrorKind::DataWidth,
                              "Number " + std::to_string(v.as_long()) + " does not fit the field",
                              "write " + alias_ + "->" + f.name, file_.path()));
        bytes = *formatted;
    } else if (f.type == 'C') {
        if (v.deref().kind() != Value::Kind::String)
            fail(RuntimeError(kSubsystem, ErrorKind::DataType, "Data type error",
                              "write " + alias_ + "->" + f.name, file_.path()));
        bytes = dbf_format_text(f, v.as_string());
    } else {
        fail(RuntimeError(kSubsystem, ErrorKind::DataType, "Field type is not written",
                          "write " + alias_ + "->" + f.name, file_.path()));
    }
    if (eof_)
        fail(RuntimeError(kSubsystem, ErrorKind::Write, "No current record",
                          "write " + alias_ + "->" + f.name, file_.path()));
    file_.write_field(recno_, f, bytes);
    // Keeps the buffer in step with the file, so a get after this put sees the new value without a
    // reload.
    record_.replace(f.offset, f.width, bytes);
}

void Table::require_field(std::string_view name, char type) const {
    const DbfField* f = file_.field(name);
    if (f == nullptr)
        fail(RuntimeError(kSubsystem, ErrorKind::NoField, "Table lacks the field " + upper(name),
                          "USE", file_.path()));
    if (f->type != type)
        fail(RuntimeError(kSubsystem, ErrorKind::DataType,
                          "Field " + f->name + " has type " + f->type + ", not " + type, "USE",
                          file_.path()));
}

// Closes the area before the alias search, so an area can be reopened under the alias it already
// had. The old table is therefore gone even when the alias is refused or the new table fails to
// open.
Table& WorkAreas::use(int area, const std::string& path, const std::string& alias) {
    close(area);
    int other = area_of(alias);
    if (other != 0)
        fail(RuntimeError(kSubsystem, ErrorKind::NoAlias, "Alias already in use", "USE " + alias,
                          path));
    auto table = std::make_unique<Table>(path, alias);
    Table& t = *table;
    areas_[area] = std::move(table);
    return t;
}

// Leaves selected_ alone: after the selected area is closed, current() fails until a table is
// opened there or another area is selected.
void WorkAreas::close(int area) {
    areas_.erase(area);
}

void WorkAreas::close_all() {
    areas_.clear();
}

void WorkAreas::select(int area) {
    selected_ = area;
}

void WorkAreas::select(std::string_view alias) {
    int area = area_of(alias);
    if (area == 0)
        fail(RuntimeError(kSubsystem, ErrorKind::NoAlias, "Alias does not exist",
                          "SELECT " + std::string(alias)));
    selected_ = area;
}

// Zero means not found, which works only while areas are numbered from 1.
int WorkAreas::area_of(std::string_view alias) const {
    std::string key = upper(alias);
    for (const auto& [area, t] : areas_)
        if (upper(t->alias()) == key) return area;
    return 0;
}

Table& WorkAreas::current() {
    auto it = areas_.find(selected_);
    if (it == areas_.end())
        fail(RuntimeError(kSubsystem, ErrorKind::NoTable, "Work area not in use",
                          "area " + std::to_string(selected_)));
    return *it->second;
}

Table& WorkAreas::alias(std::string_view name) {
    int area = area_of(name);
    if (area == 0)
        fail(RuntimeError(kSubsystem, ErrorKind::NoAlias, "Alias does not exist",
                          std::string(name)));
    // The lookup inserts nothing, since area_of has just found this area in the map.
    return *areas_[area];
}

bool WorkAreas::is_open(std::string_view alias) const {
    return area_of(alias) != 0;
}

WorkAreas& tables() {
    static WorkAreas areas;
    return areas;
}

}  // namespace runtime
