/*
 * Gives the transfer engines plain return values in place of the DOS services' result records: a
 * handle, count or position, with -1 for failure. Most calls go straight to the shared DOS file
 * object, but file_find asks the host file system itself, and file_open_append relies on its
 * answer before opening. The two text conversions stand apart and use no files.
 */
#include "xfer/file_io.h"

#include <sys/stat.h>

#include <algorithm>

namespace xfer {

int16_t file_open(const char* name, uint16_t mode) {
    pc::DosResult r = mode & FILE_CREATE
                          ? pc::dos_files().create_regular(name, mode & FILE_NO_FOLLOW)
                          : pc::dos_files().open(name, 0);
    return r.ok() ? int16_t(r.value) : -1;
}

int32_t file_read(int16_t handle, uint8_t* buffer, uint32_t n) {
    pc::DosResult r = pc::dos_files().read(uint16_t(handle), buffer, n);
    return r.ok() ? int32_t(r.value) : -1;
}

// A count below n is passed on as it is and not turned into -1, so the caller has to compare it
// with n.
int32_t file_write(int16_t handle, const uint8_t* buffer, uint32_t n) {
    pc::DosResult r = pc::dos_files().write(uint16_t(handle), buffer, n);
    return r.ok() ? int32_t(r.value) : -1;
}

int16_t file_close(int16_t handle) {
    return pc::dos_files().close(uint16_t(handle)).ok() ? 0 : -1;
}

// The result of the close is dropped; a caller that must know whether it succeeded uses
// file_close.
void file_release(int16_t& handle) {
    if (handle < 0) return;
    file_close(handle);
    handle = -1;
}

int32_t file_seek(int16_t handle, int32_t offset, uint8_t origin) {
    pc::DosResult r = pc::dos_files().seek(uint16_t(handle), offset, origin);
    return r.ok() ? int32_t(r.value) : -1;
}

uint16_t find_first(const char* spec, uint8_t attributes, FindData& data) {
    return pc::dos_files().find_first(spec, attributes, data);
}

uint16_t find_next(FindData& data) {
    return pc::dos_files().find_next(data);
}

FileFound file_find(const char* name) {
    FileFound f;
    struct stat st {};
    // Any failure of lstat counts as nothing there, not just a missing name.
    if (lstat(name, &st) != 0) return f;
    f.exists = true;
    f.plain = S_ISREG(st.st_mode) && st.st_nlink == 1;
    if (f.plain) f.size = st.st_size > 0xFFFFFFFFll ? 0xFFFFFFFFu : uint32_t(st.st_size);
    return f;
}

int16_t file_open_append(const char* name) {
    if (!file_find(name).plain) return -1;
    pc::DosResult w = pc::dos_files().open(name, 1);
    if (!w.ok()) return -1;
    int16_t h = int16_t(w.value);
    if (file_seek(h, 0, 2) < 0) {
        // The caller gets only -1 and could not close the handle itself.
        file_close(h);
        return -1;
    }
    return h;
}

char* long_to_text(int32_t value, char* buffer, int radix) {
    radix = std::clamp(radix, 2, 36);
    bool negative = value < 0 && radix == 10;
    // Negating as unsigned also works for the lowest value, -2147483648, which has no positive
    // int32_t. In other radixes the bit pattern is shown: -1 in radix 16 gives "ffffffff".
    uint32_t v = negative ? 0u - uint32_t(value) : uint32_t(value);
    char digits[33];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdefghijklmnopqrstuvwxyz"[v % uint32_t(radix)];
        v /= uint32_t(radix);
    } while (v);
    char* p = buffer;
    if (negative) *p++ = '-';
    while (n) *p++ = digits[--n];
    *p = 0;
    return buffer;
}

int32_t text_to_long(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    // Unsigned arithmetic wraps instead of overflowing: "3000000000" returns -1294967296, which
    // cast to uint32_t is 3000000000 again. Text without digits gives 0.
    uint32_t v = 0;
    for (; *text >= '0' && *text <= '9'; ++text) v = v * 10 + uint32_t(*text - '0');
    return int32_t(negative ? 0u - v : v);
}

}  // namespace xfer
