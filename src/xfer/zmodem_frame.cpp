/*
 * Builds the byte sequences ZMODEM puts on the wire, and packs and parses the file information
 * that travels with a file. The builders append to the caller's ZmodemOut and send nothing
 * themselves. Binary headers and subpackets pass data and check through a ZmodemEscaper, which
 * carries the last byte it put from one call to the next; hex headers bypass it.
 */
#include "xfer/zmodem_frame.h"

#include <cstdio>
#include <cstring>

#include "xfer/crc.h"

namespace xfer {

namespace {

constexpr uint8_t DLE = 0x10;

void put_hex(uint8_t c, ZmodemOut& out) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out.add(uint8_t(kDigits[c >> 4]));
    out.add(uint8_t(kDigits[c & 15]));
}

// The CRC bytes of a header or subpacket, escaped.
void put_check(const uint8_t* data, size_t n, bool crc32, ZmodemEscaper& esc, ZmodemOut& out) {
    if (crc32) {
        // CRC-32 starts from all ones and goes out complemented, low byte first; the reader's
        // comparison with a fixed remainder depends on all three.
        uint32_t crc = ~crc32_update(~0u, data, n);
        for (int i = 0; i < 4; ++i) esc.put(uint8_t(crc >> (8 * i)), out);
    } else {
        uint16_t crc = block_crc16(data, n);
        esc.put(uint8_t(crc >> 8), out);
        esc.put(uint8_t(crc), out);
    }
}

}  // namespace

ZmodemHeader ZmodemHeader::at(uint8_t type, uint32_t position) {
    ZmodemHeader h;
    h.type = type;
    for (int i = 0; i < 4; ++i) h.data[i] = uint8_t(position >> (8 * i));
    return h;
}

ZmodemHeader ZmodemHeader::flags(uint8_t type, uint8_t f0, uint8_t f1) {
    ZmodemHeader h;
    h.type = type;
    // Flags fill the array from the top, so f0 lands in data[3], where at() puts bits 24 to 31 of
    // a position.
    h.data[3] = f0;
    h.data[2] = f1;
    return h;
}

uint32_t ZmodemHeader::position() const {
    return uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
           uint32_t(data[3]) << 24;
}

ZmodemEscaper::ZmodemEscaper(bool escape_controls) {
    for (int c = 0; c < 256; ++c) {
        const uint8_t low = uint8_t(c & 0x7F);
        // Testing the low seven bits catches the parity variants, so 91h is escaped like 11h. The
        // 60h test picks 00h-1Fh and 80h-9Fh.
        escaped_[c] = low == ZDLE || low == DLE || low == XON || low == XOFF ||
                      (escape_controls && (c & 0x60) == 0);
    }
}

void zmodem_hex_header(const ZmodemHeader& h, ZmodemOut& out) {
    uint8_t raw[5] = {h.type, h.data[0], h.data[1], h.data[2], h.data[3]};
    out.add(ZPAD);
    out.add(ZPAD);
    out.add(ZDLE);
    out.add(ZHEX);
    for (uint8_t c : raw) put_hex(c, out);
    uint16_t crc = block_crc16(raw, sizeof raw);
    put_hex(uint8_t(crc >> 8), out);
    put_hex(uint8_t(crc), out);
    out.add('\r');
    out.add('\n' | 0x80);
    if (h.type != ZACK && h.type != ZFIN) out.add(XON);
}

void zmodem_bin_header(const ZmodemHeader& h, bool crc32, ZmodemEscaper& esc, ZmodemOut& out) {
    uint8_t raw[5] = {h.type, h.data[0], h.data[1], h.data[2], h.data[3]};
    out.add(ZPAD);
    out.add(ZDLE);
    out.add(crc32 ? ZBIN32 : ZBIN);
    for (uint8_t c : raw) esc.put(c, out);
    put_check(raw, sizeof raw, crc32, esc, out);
}

void zmodem_subpacket(const uint8_t* data, size_t n, uint8_t end, bool crc32, ZmodemEscaper& esc,
                      ZmodemOut& out) {
    for (size_t i = 0; i < n; ++i) esc.put(data[i], out);
    out.add(ZDLE);
    out.add(end);
    if (crc32) {
        // The CRC covers the bytes as they were before escaping, then the end byte, but not the
        // ZDLE ahead of it.
        uint32_t crc = ~crc32_update(crc32_update(~0u, data, n), &end, 1);
        for (int i = 0; i < 4; ++i) esc.put(uint8_t(crc >> (8 * i)), out);
    } else {
        uint16_t crc = crc16_update(crc16_update(0, data, n), &end, 1);
        esc.put(uint8_t(crc >> 8), out);
        esc.put(uint8_t(crc), out);
    }
    if (end == ZCRCW) out.add(XON);
}

size_t zmodem_file_info(const std::string& name, uint32_t length, uint32_t mtime, uint8_t* buffer,
                        size_t size) {
    char fields[40];
    int f = std::snprintf(fields, sizeof fields, "%u %o 0", length, mtime);
    // Both NULs count: "a.txt" with length 1000 and mtime 8 gives "1000 10 0", so 5 + 1 + 9 + 1 =
    // 16 bytes.
    size_t need = name.size() + 1 + size_t(f) + 1;
    if (need > size) return 0;
    std::memcpy(buffer, name.data(), name.size());
    buffer[name.size()] = 0;
    std::memcpy(buffer + name.size() + 1, fields, size_t(f) + 1);
    return need;
}

bool zmodem_read_file_info(const uint8_t* data, size_t n, ZmodemFileInfo& info) {
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data, 0, n));
    if (!end) return false;
    info.name.assign(reinterpret_cast<const char*>(data), size_t(end - data));
    const uint8_t* p = end + 1;
    const uint8_t* limit = data + n;
    while (p < limit && *p == ' ') ++p;
    uint64_t size = 0;
    for (; p < limit && *p >= '0' && *p <= '9'; ++p) {
        size = size * 10 + uint64_t(*p - '0');
        // Clamping at each digit keeps a long run of digits from overflowing 64 bits; once at the
        // limit, the value stays there.
        if (size > 0xFFFFFFFFu) size = 0xFFFFFFFFu;
    }
    info.size = uint32_t(size);
    return true;
}

}  // namespace xfer
