/*
 * Opens, checks, reads and changes dBASE III tables, and makes new ones. The constructor locks the
 * file and compares its header with its fields and size, so that read_record() and write_field()
 * can work out file positions from header_length_, record_length_ and the field offsets alone.
 * Fields are overwritten in place, after the date in the header has been stamped. dbf_create()
 * instead builds the whole table in memory and puts it in place by a rename. Failures on an opened
 * table are RuntimeErrors passed to raise(); dbf_create() throws plain std::runtime_error.
 */
#include "runtime/dbf_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "runtime/errors.h"

namespace runtime {

namespace {

constexpr const char* kSubsystem = "DBF";
constexpr size_t kHeaderSize = 32;
constexpr size_t kDescriptorSize = 32;
constexpr uint8_t kTerminator = 0x0D;
constexpr uint8_t kEndOfFile = 0x1A;
constexpr size_t kMaxFields = 128;

// Numbers in the file have their lowest byte first. Putting them together byte by byte works on
// any host byte order and at any alignment: 0x41 0x01 is 0x0141.
uint16_t get16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

bool upper_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper((unsigned char)a[i]) != std::toupper((unsigned char)b[i])) return false;
    return true;
}

// Fills three bytes at p with the local date; the year 2024 is stored as 124.
void stamp_today(uint8_t* p) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    p[0] = uint8_t(tm.tm_year);  // years since 1900
    p[1] = uint8_t(tm.tm_mon + 1);
    p[2] = uint8_t(tm.tm_mday);
}

// pwrite may write less than asked, so the loop goes on from where it stopped. A result of zero
// counts as failure, as it would otherwise loop for ever. After false, part of the data may
// already be in the file.
bool write_all(int fd, const void* data, size_t size, off_t at) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::pwrite(fd, p, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
        at += n;
    }
    return true;
}

[[noreturn]] void fail(const RuntimeError& e) {
    raise(e);
    throw e;
}

}  // namespace

// A constructor that throws gets no destructor call, so each failing path after the open closes
// the descriptor itself.
DbfFile::DbfFile(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        // Saved at once, because building the error may change errno.
        int err = errno;
        fail(RuntimeError(kSubsystem, ErrorKind::Open, "Open error", "USE", path)
                 .with_dos_error(dos_error_from_errno(err)));
    }
    // LOCK_NB makes a held lock fail immediately instead of waiting. The lock belongs to this
    // opening of the file, so a second DbfFile on the same table is refused even within one
    // program.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd_);
        fd_ = -1;
        fail(RuntimeError(kSubsystem, ErrorKind::Shared,
                          err == EWOULDBLOCK ? "Table in use by another program" : "Lock error",
                          "USE", path)
                 .with_dos_error(dos_error_from_errno(err)));
    }
    // The size is taken after the lock, so another program that respects the lock cannot change it
    // before the header is checked.
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        fail(RuntimeError(kSubsystem, ErrorKind::Open, "Not a table file", "USE", path)
                 .with_dos_error(5));
    }
    try {
        parse_header(uint64_t(st.st_size));
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
}

DbfFile::~DbfFile() {
    if (fd_ >= 0) ::close(fd_);  // closing also releases the lock
}

void DbfFile::fail_damaged(const std::string& why) const {
    fail(RuntimeError(kSubsystem, ErrorKind::Corruption, "Damaged table (" + why + ")", "USE",
                      path_));
}

// Fills the counts and fields_ from the header, and refuses the table at the first thing that does
// not fit.
void DbfFile::parse_header(uint64_t file_size) {
    if (file_size < kHeaderSize + 1) fail_damaged("shorter than a header");
    // The header length is a 16-bit number, so 0xFFFF bytes hold the longest possible header.
    std::vector<uint8_t> head(size_t(std::min<uint64_t>(file_size, 0xFFFF)));
    if (::pread(fd_, head.data(), head.size(), 0) != ssize_t(head.size()))
        fail(RuntimeError(kSubsystem, ErrorKind::Read, "Read error", "USE", path_));

    // Only the low three bits are compared, so 0x83, a table with a memo file, passes as well as
    // 0x03.
    if ((head[0] & 0x07) != 0x03) fail_damaged("not a dBASE III table");
    record_count_ = get32(&head[4]);
    header_length_ = get16(&head[8]);
    record_length_ = get16(&head[10]);
    // The least is one field: 32 + 32 + 1 = 65 bytes. The upper limit keeps the reads below inside
    // head.
    if (header_length_ < kHeaderSize + kDescriptorSize + 1 || header_length_ > head.size())
        fail_damaged("header length " + std::to_string(header_length_) + " out of range");

    size_t pos = kHeaderSize;
    uint32_t offset = 1;  // the deleted flag comes first
    while (head[pos] != kTerminator) {
        // Asks for room for this descriptor and one byte more, so that head[pos] in the next loop
        // test still lies within the header.
        if (pos + kDescriptorSize + 1 > header_length_ || fields_.size() == kMaxFields)
            fail_damaged("no end to the field descriptors");
        const uint8_t* d = &head[pos];
        DbfField f;
        // A name may fill all 11 bytes without a closing zero, hence strnlen.
        size_t len = strnlen(reinterpret_cast<const char*>(d), 11);
        f.name.assign(reinterpret_cast<const char*>(d), len);
        f.type = char(d[11]);
        f.width = d[16];
        f.decimals = d[17];
        f.offset = uint16_t(offset);
        bool name_ok = !f.name.empty();
        for (char c : f.name)
            if (!(std::isalnum((unsigned char)c) || c == '_')) name_ok = false;
        if (!name_ok) fail_damaged("field " + std::to_string(fields_.size() + 1) + " has no name");
        for (char& c : f.name) c = char(std::toupper((unsigned char)c));
        // strchr also finds the zero that ends its string, so a zero type needs a test of its own.
        if (std::strchr("CNLDMF", f.type) == nullptr || f.type == '\0')
            fail_damaged("field " + f.name + " has an unknown type");
        if (f.width == 0 ||
            ((f.type == 'N' || f.type == 'F') && (f.width > 20 || f.decimals >= f.width)))
            fail_damaged("field " + f.name + " has a bad width");
        // Looked up before the field is added, as it would otherwise find itself.
        if (field(f.name) != nullptr) fail_damaged("field " + f.name + " appears twice");
        offset += f.width;
        fields_.push_back(std::move(f));
        pos += kDescriptorSize;
    }
    if (fields_.empty()) fail_damaged("no fields");
    // The records start right after the terminator: a header length that
    // says otherwise would have every record read from the wrong place.
    if (pos + 1 != header_length_)
        fail_damaged("header length " + std::to_string(header_length_) + " does not match its " +
                     std::to_string(fields_.size()) + " fields");
    // By now offset is the deleted flag plus all widths: fields of 10 and 5 give 16.
    if (offset != record_length_)
        fail_damaged("record length " + std::to_string(record_length_) +
                     " does not match its fields");
    // Worked out in 64 bits, since count times length can exceed 32. A header of 97 bytes and
    // three records of 16 need 145, so the file must have 145 bytes, or 146 with the mark last.
    uint64_t needed = uint64_t(header_length_) + uint64_t(record_count_) * record_length_;
    if (needed > file_size)
        fail_damaged("truncated: " + std::to_string(record_count_) + " records need " +
                     std::to_string(needed) + " bytes, the file holds " +
                     std::to_string(file_size));
    // Past the records there is room for the end-of-file mark and nothing
    // else; more is a record count that has lost records.
    if (file_size > needed + 1 || (file_size == needed + 1 && !ends_with_mark(file_size)))
        fail_damaged(std::to_string(record_count_) + " records need " + std::to_string(needed) +
                     " bytes, the file holds " + std::to_string(file_size));
}

// A failed read counts as no mark. file_size must be at least 1.
bool DbfFile::ends_with_mark(uint64_t file_size) const {
    uint8_t last = 0;
    return ::pread(fd_, &last, 1, off_t(file_size - 1)) == 1 && last == kEndOfFile;
}

// Compares without regard to case and returns nullptr for an unknown name. The pointer leads into
// fields_, so it must not be used after the table is gone.
const DbfField* DbfFile::field(std::string_view name) const {
    for (const DbfField& f : fields_)
        if (upper_equal(f.name, name)) return &f;
    return nullptr;
}

// Returns the raw bytes, the deleted flag first and each field at its offset. A number outside 1
// to record_count_ gives a record of blanks, not an error.
std::string DbfFile::read_record(uint32_t n) const {
    std::string rec(record_length_, ' ');
    if (n < 1 || n > record_count_) return rec;
    // Widened before the multiplication so that large tables do not overflow 32 bits. With a
    // header of 97 and records of 16, record 3 starts at 97 + 2 * 16 = 129.
    off_t at = off_t(header_length_) + off_t(n - 1) * record_length_;
    ssize_t got = ::pread(fd_, rec.data(), rec.size(), at);
    if (got != ssize_t(rec.size()))
        fail(RuntimeError(kSubsystem, ErrorKind::Read, "Read error", "record " + std::to_string(n),
                          path_));
    return rec;
}

void DbfFile::stamp_date() {
    uint8_t date[3];
    stamp_today(date);
    // The date takes the three bytes after the version byte.
    if (!write_all(fd_, date, sizeof date, 1))
        fail(RuntimeError(kSubsystem, ErrorKind::Write, "Write error", "header", path_));
    // Set only after a successful write, so a failed stamp is tried again at the next change.
    stamped_ = true;
}

// Changes one field of an existing record; it cannot add records. The bytes must already have the
// field's exact width, as dbf_format_text() and dbf_format_number() deliver them.
void DbfFile::write_field(uint32_t n, const DbfField& f, std::string_view bytes) {
    if (n < 1 || n > record_count_)
        fail(RuntimeError(kSubsystem, ErrorKind::Write, "No record to write to", f.name, path_));
    // Longer bytes would run into the next field or record, shorter ones would leave old
    // characters behind.
    if (bytes.size() != f.width)
        fail(RuntimeError(kSubsystem, ErrorKind::DataWidth, "Data width error", f.name, path_));
    if (!stamped_) stamp_date();
    off_t at = off_t(header_length_) + off_t(n - 1) * record_length_ + f.offset;
    // fdatasync makes the change reach the disk before the caller goes on.
    if (!write_all(fd_, bytes.data(), bytes.size(), at) || ::fdatasync(fd_) != 0)
        fail(RuntimeError(kSubsystem, ErrorKind::Write, "Write error", f.name, path_));
}

// Cuts a longer text without a word, so a caller that minds the loss must check the width first.
std::string dbf_format_text(const DbfField& f, std::string_view text) {
    std::string out(text.substr(0, f.width));
    out.resize(f.width, ' ');
    return out;
}

// Right-aligns the number in the field and returns nothing if it is not finite or does not fit.
// With width 5 and 2 decimals, 12.5 gives "12.50", while 123.456 would need the six characters of
// "123.46" and is refused.
std::optional<std::string> dbf_format_number(const DbfField& f, double value) {
    if (!std::isfinite(value)) return std::nullopt;
    char buf[64];
    int len = std::snprintf(buf, sizeof buf, "%*.*f", int(f.width), int(f.decimals), value);
    // snprintf returns the length the number needs, even where buf cut it short, so this test sees
    // numbers of any size.
    if (len < 0 || len > int(f.width)) return std::nullopt;
    return std::string(buf, size_t(len));
}

// Takes the definition by value because it fills in the offsets. Fields and rows are checked
// before a file is touched.
void dbf_create(const std::string& path, DbfDefinition def) {
    if (def.fields.empty()) throw std::runtime_error("a table needs at least one field");
    if (def.fields.size() > kMaxFields) throw std::runtime_error("too many fields");
    uint32_t offset = 1;
    for (DbfField& f : def.fields) {
        // Ten characters leave the last of the 11 name bytes zero.
        if (f.name.empty() || f.name.size() > 10)
            throw std::runtime_error("field name \"" + f.name + "\" must have 1 to 10 characters");
        if (f.type != 'C' && f.type != 'N')
            throw std::runtime_error("field " + f.name + ": only C and N fields are made");
        if (f.width == 0 || (f.type == 'N' && (f.width > 20 || f.decimals >= f.width)))
            throw std::runtime_error("field " + f.name + ": bad width");
        f.offset = uint16_t(offset);
        offset += f.width;
    }
    if (offset > 0xFFFF) throw std::runtime_error("records too long");

    std::string data;
    size_t header_length = kHeaderSize + kDescriptorSize * def.fields.size() + 1;
    // Zeros fill the unused header bytes and the rest of each name.
    data.resize(header_length, '\0');
    // Points into data, so it is good only until the rows below make data grow.
    auto* h = reinterpret_cast<uint8_t*>(data.data());
    h[0] = 0x03;
    stamp_today(&h[1]);
    put32(&h[4], uint32_t(def.rows.size()));
    put16(&h[8], uint16_t(header_length));
    put16(&h[10], uint16_t(offset));
    for (size_t i = 0; i < def.fields.size(); ++i) {
        uint8_t* d = &h[kHeaderSize + kDescriptorSize * i];
        const DbfField& f = def.fields[i];
        std::memcpy(d, f.name.data(), f.name.size());
        d[11] = uint8_t(f.type);
        d[16] = f.width;
        d[17] = f.decimals;
    }
    h[header_length - 1] = kTerminator;

    for (size_t r = 0; r < def.rows.size(); ++r) {
        const auto& row = def.rows[r];
        if (row.size() != def.fields.size())
            throw std::runtime_error("row " + std::to_string(r + 1) + " has " +
                                     std::to_string(row.size()) + " values for " +
                                     std::to_string(def.fields.size()) + " fields");
        // The deleted flag; a blank marks a record that is not deleted.
        data += ' ';
        for (size_t i = 0; i < row.size(); ++i) {
            const DbfField& f = def.fields[i];
            if (f.type == 'C') {
                // Checked here because dbf_format_text() would cut the text silently.
                if (row[i].size() > f.width)
                    throw std::runtime_error("row " + std::to_string(r + 1) + ": \"" + row[i] +
                                             "\" is wider than field " + f.name);
                data += dbf_format_text(f, row[i]);
                continue;
            }
            if (row[i].empty()) {
                data.append(f.width, ' ');  // a blank number, as a new record has
                continue;
            }
            char* end = nullptr;
            // strtod sets errno on a range error but does not clear it on success.
            errno = 0;
            double v = std::strtod(row[i].c_str(), &end);
            auto formatted = dbf_format_number(f, v);
            // The end test refuses text left after the number, such as "12x"; an empty result
            // covers infinities and numbers too wide for the field.
            if (*end != '\0' || errno != 0 || !formatted)
                throw std::runtime_error("row " + std::to_string(r + 1) + ": \"" + row[i] +
                                         "\" is no number that fits field " + f.name);
            data += *formatted;
        }
    }
    data += char(kEndOfFile);

    // Beside the target, so that the rename stays in one file system and replaces an older table
    // in a single step. Until then a failure leaves that table as it was.
    std::string temp = path + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error(temp + ": " + std::strerror(errno));
    bool ok = write_all(fd, data.data(), data.size(), 0) && ::fsync(fd) == 0;
    // Saved before close, which may change errno.
    int err = errno;
    ::close(fd);
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        // With the writing done, the failure was the rename's, so its errno is the one to report.
        if (ok) err = errno;
        ::unlink(temp.c_str());
        throw std::runtime_error(path + ": " + std::strerror(err));
    }
}

}  // namespace runtime
