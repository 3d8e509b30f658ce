// DOS file services on host files: handles, create/open/close/read/write/
// seek/delete, and the directory search of find first/next with DOS-style
// wildcards matched against host names. Host paths are used as given.
//
// The same services are reached two ways: through interrupt 21h (functions
// 1Ah, 2Fh, 3Ch-42h, 4Eh, 4Fh), with names, buffers and the disk transfer
// area in the PC's memory, and directly from C++ with host buffers, which
// is how the library's file calls reach them.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "pc/memory.h"

namespace pc {

class Machine;
class Dos;

// DOS error codes, as AX holds them with the carry flag set.
constexpr uint16_t DOSERR_INVALID_FUNCTION = 0x01;
constexpr uint16_t DOSERR_FILE_NOT_FOUND = 0x02;
constexpr uint16_t DOSERR_PATH_NOT_FOUND = 0x03;
constexpr uint16_t DOSERR_TOO_MANY_FILES = 0x04;
constexpr uint16_t DOSERR_ACCESS_DENIED = 0x05;
constexpr uint16_t DOSERR_INVALID_HANDLE = 0x06;
constexpr uint16_t DOSERR_INVALID_ACCESS = 0x0C;
constexpr uint16_t DOSERR_NO_MORE_FILES = 0x12;

// File attributes of the directory search.
constexpr uint8_t ATTR_READ_ONLY = 0x01;
constexpr uint8_t ATTR_HIDDEN = 0x02;
constexpr uint8_t ATTR_SYSTEM = 0x04;
constexpr uint8_t ATTR_DIRECTORY = 0x10;
constexpr uint8_t ATTR_ARCHIVE = 0x20;

// One entry found by the directory search. DOS keeps the search's state in
// the reserved bytes of its find record; here that is `search`.
struct FindRecord {
    uint32_t search = 0;
    uint8_t attribute = 0;
    uint16_t time = 0;  // DOS packed time: hours << 11 | minutes << 5 | seconds / 2
    uint16_t date = 0;  // DOS packed date: (year - 1980) << 9 | month << 5 | day
    uint32_t size = 0;  // sizes above 4 GiB read as FFFFFFFFh
    std::string name;   // the host name as found, without its directory
};

// The result of a call: a value (handle, count, position) or a DOS error.
struct DosResult {
    uint32_t value = 0;
    uint16_t error = 0;  // 0 when the call succeeded
    bool ok() const { return error == 0; }
};

class DosFiles {
  public:
    static constexpr int kFirstHandle = 5;  // 0-4 are the standard devices
    static constexpr int kMaxHandles = 40;

    ~DosFiles();

    // Create (3Ch): an existing file is truncated. With no_follow a symbolic
    // link in the last component is refused instead of followed.
    DosResult create(const std::string& path, bool no_follow = false);
    // Create for a file that arrives from outside: only a regular file is
    // written. Anything else under the name (a directory, a FIFO, a device)
    // is refused with DOSERR_ACCESS_DENIED without being opened, so the call
    // never blocks; a file with more names than this one is not written
    // through: the name gets a new file of its own and the other names keep
    // theirs (refused when the name is a symbolic link that is followed).
    DosResult create_regular(const std::string& path, bool no_follow);
    // Open (3Dh) with DOS access code 0 read, 1 write, 2 read and write.
    DosResult open(const std::string& path, uint8_t access);
    DosResult close(uint16_t handle);
    DosResult read(uint16_t handle, uint8_t* buffer, uint32_t n);
    // Write (40h). Zero bytes cut the file at the current position. A full
    // disk gives a short count, not an error, as on DOS.
    DosResult write(uint16_t handle, const uint8_t* buffer, uint32_t n);
    // Seek (42h): origin 0 start, 1 current, 2 end; the new position.
    DosResult seek(uint16_t handle, int32_t offset, uint8_t origin);
    DosResult remove(const std::string& path);

    // Find first (4Eh) and next (4Fh). `attributes` adds hidden, system and
    // directory entries to the normal and read-only files that are always
    // found. Entries come in name order.
    uint16_t find_first(const std::string& spec, uint8_t attributes, FindRecord& out);
    uint16_t find_next(FindRecord& record);

    // Closes every handle and forgets every search (a fresh machine).
    void reset();
    int open_handles() const;

    // DOS-style wildcard match of a name against a pattern, without regard
    // to case: '?' is one character, '*' any run; "*.*" matches every name
    // and a pattern ending in ".*" also matches the name without extension.
    static bool wildcard_match(const std::string& pattern, const std::string& name);

  private:
    struct Search {
        uint32_t id = 0;
        std::string directory;
        std::vector<FindRecord> entries;
        size_t position = 0;
    };
    int fd_of(uint16_t handle) const;
    DosResult new_handle(int fd);
    Search* search_by_id(uint32_t id);

    mutable std::mutex mutex_;
    int fds_[kMaxHandles] = {};
    bool used_[kMaxHandles] = {};
    std::vector<Search> searches_;
    uint32_t next_search_ = 1;
};

// The file services of the machine that runs.
DosFiles& dos_files();

// Puts the file functions into the DOS function table.
void install_file_services(Machine& m, Dos& dos);

}  // namespace pc
