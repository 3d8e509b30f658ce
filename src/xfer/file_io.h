// The transfer engines' file calls: the DOS file services with handles, the
// directory search, and number-to-text conversions for the batch header.
#pragma once

#include <cstdint>
#include <string>

#include "pc/dos_files.h"

namespace xfer {

// file_open modes: create (truncating an existing file), else open for
// reading. A create writes only a regular file: a directory, FIFO or device
// under the name is refused at once, and a file with other names (hard
// links) is replaced by a new one rather than written through. With
// FILE_NO_FOLLOW a create refuses a symbolic link in place of the file
// instead of writing through it.
constexpr uint16_t FILE_CREATE = 0x0100;
constexpr uint16_t FILE_NO_FOLLOW = 0x0200;

using FindData = pc::FindRecord;

// A handle, or -1.
int16_t file_open(const char* name, uint16_t mode);
// The count, or -1.
int32_t file_read(int16_t handle, uint8_t* buffer, uint32_t n);
int32_t file_write(int16_t handle, const uint8_t* buffer, uint32_t n);
// 0, or -1.
int16_t file_close(int16_t handle);
// Closes `handle` unless it is -1 already, and leaves it -1.
void file_release(int16_t& handle);
// The new position, or -1. Origin 0 start, 1 current, 2 end.
int32_t file_seek(int16_t handle, int32_t offset, uint8_t origin);

// 0, or the DOS error code. Attribute 1 finds normal and read-only files.
uint16_t find_first(const char* spec, uint8_t attributes, FindData& data);
uint16_t find_next(FindData& data);

// What a name holds before a receive stores a file under it. A link is
// found as itself, not as what it points to.
struct FileFound {
    bool exists = false;  // anything at all
    bool plain = false;   // a regular file with no other name, not a link
    uint32_t size = 0;    // of a plain file; 4 GiB and more read as FFFFFFFFh
};
FileFound file_find(const char* name);
// Opens a plain file that exists (see FileFound) for writing at its end,
// without cutting it; a handle or -1.
int16_t file_open_append(const char* name);

// Digits 0-9 then a-z; a leading '-' for a negative value only in radix 10.
// The buffer must hold 34 bytes.
char* long_to_text(int32_t value, char* buffer, int radix);
// Skips spaces and tabs, takes an optional sign, then decimal digits up to
// the first other character.
int32_t text_to_long(const char* text);

}  // namespace xfer
