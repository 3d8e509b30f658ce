/*
 * Carries out DOS file calls with POSIX calls on host files. A DOS handle is a slot number plus 5
 * in a table of descriptors: new_handle() fills a slot, fd_of() maps the handle back, close()
 * frees it. find_first() reads a directory into a sorted snapshot, which find_next() walks by the
 * id kept in the find record. One mutex guards handles and searches, and the private helpers
 * expect it to be held. FileServices moves names, data and results between registers, PC memory
 * and the shared DosFiles object, so both routes see the same handles.
 */
#include "pc/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>

#include "pc/dos.h"
#include "pc/machine.h"

namespace pc {

namespace {

// ENOENT may mean a missing file or a missing directory, so the caller says which. A call that
// creates the file passes DOSERR_PATH_NOT_FOUND, as there only the directory part can be at fault.
uint16_t dos_error(int err, uint16_t not_found = DOSERR_FILE_NOT_FOUND) {
    switch (err) {
        case ENOENT:
            return not_found;
        case ENOTDIR:
            return DOSERR_PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE:
            return DOSERR_TOO_MANY_FILES;
        case EBADF:
            return DOSERR_INVALID_HANDLE;
        default:
            return DOSERR_ACCESS_DENIED;
    }
}

DosResult failure(uint16_t error) {
    return DosResult{0, error};
}

void packed_time(time_t t, uint16_t& dos_time, uint16_t& dos_date) {
    struct tm tm {};
    localtime_r(&t, &tm);
    // The date has 7 bits for the year, so 2107 is 1980 + 127. Only the year is clamped; month and
    // day stay. 5 March 2024 packs as 44 << 9 | 3 << 5 | 5 = 5865h.
    int year = std::clamp(tm.tm_year + 1900, 1980, 2107);
    dos_time = uint16_t(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    dos_date = uint16_t((year - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
}

// Compares from the left and recurses at a star, trying the rest of the pattern at each remaining
// position. "a*b" against "axbb": the star tries "b" at "xbb", which differs, at "bb", which
// leaves a "b" over, and at "b", which matches.
bool match_from(const char* p, const char* n) {
    for (; *p; ++p) {
        if (*p == '*') {
            while (p[1] == '*') ++p;
            // A star at the end takes whatever is left, even nothing.
            if (!p[1]) return true;
            for (const char* s = n; *s; ++s)
                if (match_from(p + 1, s)) return true;
            return match_from(p + 1, n + std::char_traits<char>::length(n));
        }
        if (!*n) return false;
        // tolower() is undefined for negative values, which a plain char above 7Fh can be, hence
        // the casts. The comparison goes byte by byte, so a multi-byte UTF-8 character needs one
        // '?' for each byte.
        if (*p != '?' && std::tolower(uint8_t(*p)) != std::tolower(uint8_t(*n))) return false;
        ++n;
    }
    return !*n;
}

}  // namespace

DosFiles::~DosFiles() {
    reset();
}

bool DosFiles::wildcard_match(const std::string& pattern, const std::string& name) {
    // match_from() would insist on a dot, and a name such as "README" has none.
    if (pattern == "*.*") return true;
    if (match_from(pattern.c_str(), name.c_str())) return true;
    // "NAME.*" also finds "NAME", as the 8.3 search does with a blank extension.
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
        name.find('.') == std::string::npos)
        return match_from(pattern.substr(0, pattern.size() - 2).c_str(), name.c_str());
    return false;
}

// Gives -1 for the standard devices 0-4, for numbers past the table and for free slots. Handle 5
// is slot 0 and handle 44 is slot 39. The caller holds mutex_.
int DosFiles::fd_of(uint16_t handle) const {
    int i = int(handle) - kFirstHandle;
    if (i < 0 || i >= kMaxHandles || !used_[i]) return -1;
    return fds_[i];
}

// Takes over the descriptor: it goes into the lowest free slot, or is closed when the table is
// full, so callers have nothing to clean up.
DosResult DosFiles::new_handle(int fd) {
    for (int i = 0; i < kMaxHandles; ++i) {
        if (!used_[i]) {
            used_[i] = true;
            fds_[i] = fd;
            return DosResult{uint32_t(i + kFirstHandle), 0};
        }
    }
    ::close(fd);
    return failure(DOSERR_TOO_MANY_FILES);
}

DosResult DosFiles::create(const std::string& path, bool no_follow) {
    std::lock_guard lock(mutex_);
    // With O_NOFOLLOW a link at the end of the path makes open() fail with ELOOP, which
    // dos_error() reports as access denied.
    int flags = O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | (no_follow ? O_NOFOLLOW : 0);
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return failure(dos_error(errno, DOSERR_PATH_NOT_FOUND));
    return new_handle(fd);
}

namespace {

// A new empty file in the directory of `path`, named after it; -1 when none
// can be made.
int open_beside(const std::string& path, std::string& made) {
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The file lies in the same directory as `path` so that the later rename() stays within
        // one file system. The counter runs on across calls, so a name is not tried twice in a
        // row.
        made = path + ".part" + std::to_string(getpid()) + "-" + std::to_string(++counter);
        int fd = ::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Only a name already taken is worth another try. Other errors return at once, with errno
        // left for the caller.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

// lstat() sorts the name into three cases: missing, so it is made; a regular file with other
// names, so it is replaced by a new file; or a single file or followed link, which is opened,
// checked and only then emptied.
DosResult DosFiles::create_regular(const std::string& path, bool no_follow) {
    std::lock_guard lock(mutex_);
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0) {
        if (errno != ENOENT) return failure(dos_error(errno, DOSERR_PATH_NOT_FOUND));
        // O_EXCL: whatever appears under the name meanwhile is left alone.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) return failure(dos_error(errno, DOSERR_PATH_NOT_FOUND));
        return new_handle(fd);
    }
    const bool link = S_ISLNK(named.st_mode);
    if (link && no_follow) return failure(DOSERR_ACCESS_DENIED);
    if (!link && !S_ISREG(named.st_mode)) return failure(DOSERR_ACCESS_DENIED);
    // With two names a and b for one file, writing to a would change b too. The rename puts a new
    // file under a, while b keeps the old contents. The descriptor stays valid, since it belongs
    // to the file and not to its name.
    if (!link && named.st_nlink > 1) {
        std::string made;
        int fd = open_beside(path, made);
        if (fd < 0) return failure(dos_error(errno, DOSERR_PATH_NOT_FOUND));
        if (::rename(made.c_str(), path.c_str()) != 0) {
            // Saved first, because close() and unlink() may overwrite errno.
            int err = errno;
            ::close(fd);
            ::unlink(made.c_str());
            return failure(dos_error(err, DOSERR_PATH_NOT_FOUND));
        }
        return new_handle(fd);
    }
    // O_NONBLOCK: should something else be there by now, opening it must not
    // wait for a reader or a carrier; it is refused below.
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | (link ? 0 : O_NOFOLLOW));
    if (fd < 0) return failure(dos_error(errno, DOSERR_PATH_NOT_FOUND));
    struct stat opened {};
    // The name may have changed hands since lstat(), so the opened file itself is checked, and
    // device and inode must match. For a followed link `named` describes the link, not its target,
    // so that comparison is left out.
    bool same = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_nlink == 1 &&
                (link || (opened.st_dev == named.st_dev && opened.st_ino == named.st_ino));
    // Truncation waits for the check, so a refused file keeps its contents; for the same reason
    // the open above has no O_TRUNC. F_SETFL with 0 then takes O_NONBLOCK off again, giving
    // ordinary blocking reads and writes.
    if (!same || ::ftruncate(fd, 0) != 0 || ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        return failure(DOSERR_ACCESS_DENIED);
    }
    return new_handle(fd);
}

DosResult DosFiles::open(const std::string& path, uint8_t access) {
    std::lock_guard lock(mutex_);
    static constexpr int kModes[] = {O_RDONLY, O_WRONLY, O_RDWR};
    // Only the low three bits choose the mode; the rest are ignored. 42h opens for reading and
    // writing, while 3 to 7 are refused.
    if ((access & 7) > 2) return failure(DOSERR_INVALID_ACCESS);
    int fd = ::open(path.c_str(), kModes[access & 7] | O_CLOEXEC);
    if (fd < 0) return failure(dos_error(errno));
    // open() succeeds on a directory when only reading is asked for, so directories have to be
    // turned away here.
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return failure(DOSERR_ACCESS_DENIED);
    }
    return new_handle(fd);
}

DosResult DosFiles::close(uint16_t handle) {
    std::lock_guard lock(mutex_);
    int fd = fd_of(handle);
    if (fd < 0) return failure(DOSERR_INVALID_HANDLE);
    // The slot is freed whatever close() reports, because Linux releases the descriptor even on an
    // error. Trying again after EINTR could close a descriptor that another thread has just been
    // given.
    used_[handle - kFirstHandle] = false;
    if (::close(fd) != 0 && errno != EINTR) return failure(DOSERR_ACCESS_DENIED);
    return DosResult{};
}

DosResult DosFiles::read(uint16_t handle, uint8_t* buffer, uint32_t n) {
    std::lock_guard lock(mutex_);
    int fd = fd_of(handle);
    if (fd < 0) return failure(DOSERR_INVALID_HANDLE);
    uint32_t done = 0;
    // A single read() may return less than asked for, as from a pipe, so the loop goes on until n
    // bytes or the end of the file. A short count, or 0, is how the caller learns of the end.
    while (done < n) {
        ssize_t got = ::read(fd, buffer + done, n - done);
        if (got < 0 && errno == EINTR) continue;
        // Bytes already read count as a success; the error is reported only when nothing was read
        // before it.
        if (got < 0) return done ? DosResult{done, 0} : failure(dos_error(errno));
        if (got == 0) break;
        done += uint32_t(got);
    }
    return DosResult{done, 0};
}

DosResult DosFiles::write(uint16_t handle, const uint8_t* buffer, uint32_t n) {
    std::lock_guard lock(mutex_);
    int fd = fd_of(handle);
    if (fd < 0) return failure(DOSERR_INVALID_HANDLE);
    if (n == 0) {
        // With the position at 100, a 300-byte file is cut to 100 bytes. With the position past
        // the end, ftruncate() extends the file with zeros.
        off_t here = lseek(fd, 0, SEEK_CUR);
        if (here < 0 || ftruncate(fd, here) != 0) return failure(DOSERR_ACCESS_DENIED);
        return DosResult{};
    }
    uint32_t done = 0;
    while (done < n) {
        ssize_t put = ::write(fd, buffer + done, n - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)) break;
        if (put < 0) return done ? DosResult{done, 0} : failure(dos_error(errno));
        done += uint32_t(put);
    }
    return DosResult{done, 0};
}

DosResult DosFiles::seek(uint16_t handle, int32_t offset, uint8_t origin) {
    std::lock_guard lock(mutex_);
    int fd = fd_of(handle);
    if (fd < 0) return failure(DOSERR_INVALID_HANDLE);
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin > 2) return failure(DOSERR_INVALID_FUNCTION);
    // The offset is signed for each origin: -10 from the end of a 100-byte file gives 90. A
    // position before the start makes lseek() fail.
    off_t pos = lseek(fd, off_t(offset), kWhence[origin]);
    // DOS positions are 32 bits; a file beyond that cannot be worked with.
    if (pos < 0 || pos > off_t(0xFFFFFFFFu)) return failure(DOSERR_ACCESS_DENIED);
    return DosResult{uint32_t(pos), 0};
}

DosResult DosFiles::remove(const std::string& path) {
    std::lock_guard lock(mutex_);
    struct stat st {};
    // lstat() looks at the name itself, so a link to a directory is deleted as a link.
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return failure(DOSERR_ACCESS_DENIED);
    if (::unlink(path.c_str()) != 0) return failure(dos_error(errno));
    return DosResult{};
}

// The pointer leads into searches_ and holds only until that vector changes, so it must not
// outlive the caller's lock.
DosFiles::Search* DosFiles::search_by_id(uint32_t id) {
    for (auto& s : searches_)
        if (s.id == id) return &s;
    return nullptr;
}

uint16_t DosFiles::find_first(const std::string& spec, uint8_t attributes, FindRecord& out) {
    std::lock_guard lock(mutex_);
    size_t slash = spec.rfind('/');
    std::string dir = slash == std::string::npos ? "." : spec.substr(0, slash + 1);
    std::string pattern = slash == std::string::npos ? spec : spec.substr(slash + 1);
    if (pattern.empty()) return DOSERR_NO_MORE_FILES;

    DIR* d = opendir(dir.c_str());
    if (!d)
        return errno == ENOENT || errno == ENOTDIR ? DOSERR_PATH_NOT_FOUND : DOSERR_ACCESS_DENIED;
    Search s;
    s.id = next_search_++;
    // Id 0 is skipped when the counter wraps, because a find record that was never filled in holds
    // 0 and must match no search.
    if (next_search_ == 0) next_search_ = 1;
    s.directory = dir;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == ".." || !wildcard_match(pattern, name)) continue;
        struct stat st {};
        // Links are followed, so one to a directory is listed as a directory, and one whose target
        // is gone is skipped.
        if (fstatat(dirfd(d), e->d_name, &st, 0) != 0) continue;
        FindRecord r;
        r.search = s.id;
        if (S_ISDIR(st.st_mode)) {
            r.attribute = ATTR_DIRECTORY;
        } else if (S_ISREG(st.st_mode)) {
            r.attribute = ATTR_ARCHIVE;
            if (faccessat(dirfd(d), e->d_name, W_OK, 0) != 0) r.attribute |= ATTR_READ_ONLY;
        } else {
            continue;  // devices, pipes and sockets are not files to DOS
        }
        if (name[0] == '.') r.attribute |= ATTR_HIDDEN;
        uint8_t special = r.attribute & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY);
        // An entry is dropped when it has a special attribute the caller did not ask for. A
        // directory ".git" has 12h: a request for 10h leaves the hidden bit over and skips it,
        // while 12h finds it. Read-only and archive do not filter.
        if (special & ~attributes) continue;
        r.size = st.st_size > 0xFFFFFFFFll ? 0xFFFFFFFFu : uint32_t(st.st_size);
        packed_time(st.st_mtime, r.time, r.date);
        r.name = std::move(name);
        s.entries.push_back(std::move(r));
    }
    closedir(d);
    // readdir() promises no order. Names compare by bytes, so capitals come before small letters.
    std::sort(s.entries.begin(), s.entries.end(),
              [](const FindRecord& a, const FindRecord& b) { return a.name < b.name; });
    if (s.entries.empty()) return DOSERR_FILE_NOT_FOUND;
    out = s.entries[0];
    s.position = 1;
    // DOS keeps a search alive only in its find record; a few open ones are
    // enough for any program that runs nested searches.
    constexpr size_t kSearches = 16;
    // New searches go to the end, so the first one is the oldest. A seventeenth search drops it,
    // and find_next() on its record then reports no more files.
    if (searches_.size() >= kSearches) searches_.erase(searches_.begin());
    searches_.push_back(std::move(s));
    return 0;
}

// Each stored entry carries the search id, so overwriting the whole record keeps the link to the
// search. A finished search stays in the list, and asking again gives the same answer.
uint16_t DosFiles::find_next(FindRecord& record) {
    std::lock_guard lock(mutex_);
    Search* s = search_by_id(record.search);
    if (!s || s->position >= s->entries.size()) return DOSERR_NO_MORE_FILES;
    record = s->entries[s->position++];
    return 0;
}

void DosFiles::reset() {
    std::lock_guard lock(mutex_);
    for (int i = 0; i < kMaxHandles; ++i) {
        if (used_[i]) ::close(fds_[i]);
        used_[i] = false;
    }
    searches_.clear();
}

int DosFiles::open_handles() const {
    std::lock_guard lock(mutex_);
    return int(std::count(std::begin(used_), std::end(used_), true));
}

// Built on first use and shared by the whole process; its destructor closes what is still open at
// exit.
DosFiles& dos_files() {
    static DosFiles files;
    return files;
}

namespace {

// The DOS find record in the disk transfer area.
constexpr uint32_t kDtaSearch = 0;  // our search id, in the reserved bytes
constexpr uint32_t kDtaAttribute = 21;
constexpr uint32_t kDtaTime = 22;
constexpr uint32_t kDtaDate = 24;
constexpr uint32_t kDtaSize = 26;
constexpr uint32_t kDtaName = 30;
constexpr size_t kDosNameMax = 12;  // 8.3 with the dot
constexpr size_t kPathMax = 260;

struct FileServices {
    Machine& m;
    FarPtr dta{0x1000, 0x0080};  // the program's PSP tail, as DOS sets it

    Memory& mem() { return m.memory(); }
    std::string name_at(const Regs& r) {
        return mem().read_string(FarPtr{r.ds, r.dx}.linear(), kPathMax);
    }

    // AX takes the low 16 bits, enough for handles and for counts, which CX limits to 65535. A
    // seek position needs its high half added by the caller.
    void finish(Regs& r, DosResult res) {
        r.set_carry(!res.ok());
        r.ax = res.ok() ? uint16_t(res.value) : res.error;
    }

    // Names that do not fit the 8.3 field are skipped: a DOS program
    // could not open them by a name it was given.
    uint16_t next_fitting(FindRecord& rec, uint16_t err) {
        DosFiles& f = dos_files();
        while (err == 0 && rec.name.size() > kDosNameMax) err = f.find_next(rec);
        return err;
    }

    void store(const FindRecord& rec) {
        uint32_t a = dta.linear();
        // The record is 43 bytes: the name starts at 30 and has room for 12 characters and a zero.
        // Clearing it first ends a shorter name and removes what the previous one left.
        mem().fill(a, 0, 43);
        mem().poke32(a + kDtaSearch, rec.search);
        mem().poke8(a + kDtaAttribute, rec.attribute);
        mem().poke16(a + kDtaTime, rec.time);
        mem().poke16(a + kDtaDate, rec.date);
        mem().poke32(a + kDtaSize, rec.size);
        for (size_t i = 0; i < rec.name.size(); ++i)
            mem().poke8(a + kDtaName + uint32_t(i), uint8_t(rec.name[i]));
    }

    void find(Regs& r, bool first) {
        FindRecord rec;
        uint16_t err;
        if (first) {
            err = dos_files().find_first(name_at(r), uint8_t(r.cx), rec);
        } else {
            // Only the search id is read back, so the program may change the other fields between
            // calls, but the transfer area must still hold this record.
            rec.search = mem().peek32(dta.linear() + kDtaSearch);
            err = dos_files().find_next(rec);
        }
        err = next_fitting(rec, err);
        // On failure the transfer area keeps its old contents.
        if (err == 0) store(rec);
        if (!first && err == DOSERR_FILE_NOT_FOUND) err = DOSERR_NO_MORE_FILES;
        r.set_carry(err != 0);
        r.ax = err;
    }

    void transfer(Regs& r, bool writing) {
        DosFiles& f = dos_files();
        uint32_t a = FarPtr{r.ds, r.dx}.linear();
        std::vector<uint8_t> buf(r.cx);
        DosResult res;
        if (writing) {
            mem().read(a, buf);
            res = f.write(r.bx, buf.data(), r.cx);
        } else {
            res = f.read(r.bx, buf.data(), r.cx);
            // Only the bytes actually read are copied, so after a short read the rest of the
            // program's buffer is unchanged.
            if (res.ok()) mem().write(a, std::span(buf.data(), res.value));
        }
        finish(r, res);
    }
};

}  // namespace

void install_file_services(Machine& m, Dos& dos) {
    // The DosFiles object outlives a machine, so handles and searches left by an earlier one are
    // dropped before the new one starts.
    dos_files().reset();
    // The functions share one object, so that the transfer area set by 1Ah is the one 2Fh, 4Eh and
    // 4Fh use. It lives as long as a table entry holds it.
    auto svc = std::make_shared<FileServices>(FileServices{m});
    dos.set_function(0x1A, [svc](Regs& r) { svc->dta = FarPtr{r.ds, r.dx}; });
    dos.set_function(0x2F, [svc](Regs& r) {
        r.es = svc->dta.seg;
        r.bx = svc->dta.off;
    });
    dos.set_function(0x3C, [svc](Regs& r) { svc->finish(r, dos_files().create(svc->name_at(r))); });
    dos.set_function(0x3D, [svc](Regs& r) {
        svc->finish(r, dos_files().open(svc->name_at(r), uint8_t(r.al() & 7)));
    });
    dos.set_function(0x3E, [svc](Regs& r) { svc->finish(r, dos_files().close(r.bx)); });
    dos.set_function(0x3F, [svc](Regs& r) { svc->transfer(r, false); });
    dos.set_function(0x40, [svc](Regs& r) { svc->transfer(r, true); });
    dos.set_function(0x41, [svc](Regs& r) { svc->finish(r, dos_files().remove(svc->name_at(r))); });
    dos.set_function(0x42, [svc](Regs& r) {
        // CX is the high half: FFFFh with FFF6h in DX makes -10. Widening to unsigned first keeps
        // the shift out of the sign bit.
        int32_t offset = int32_t(uint32_t(r.cx) << 16 | r.dx);
        DosResult res = dos_files().seek(r.bx, offset, r.al());
        svc->finish(r, res);
        // finish() has put the low half in AX, so position 12345h comes back as DX = 1 and AX =
        // 2345h. On an error DX is left alone.
        if (res.ok()) r.dx = uint16_t(res.value >> 16);
    });
    dos.set_function(0x4E, [svc](Regs& r) { svc->find(r, true); });
    dos.set_function(0x4F, [svc](Regs& r) { svc->find(r, false); });
}

}  // namespace pc
