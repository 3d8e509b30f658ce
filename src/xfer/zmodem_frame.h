// ZMODEM on the wire: frame types, headers in their three encodings, ZDLE
// escaping, data subpackets and the file information of a ZFILE frame.
// Everything here only builds and reads bytes; the engines move them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace xfer {

constexpr uint8_t ZPAD = '*';
constexpr uint8_t ZDLE = 0x18;   // also CAN: five in a row cancel a session
constexpr uint8_t ZBIN = 'A';    // binary header, CRC-16
constexpr uint8_t ZHEX = 'B';    // hex header, CRC-16
constexpr uint8_t ZBIN32 = 'C';  // binary header, CRC-32
constexpr uint8_t XON = 0x11;
constexpr uint8_t XOFF = 0x13;

enum ZmodemFrame : uint8_t {
    ZRQINIT = 0,
    ZRINIT = 1,
    ZSINIT = 2,
    ZACK = 3,
    ZFILE = 4,
    ZSKIP = 5,
    ZNAK = 6,
    ZABORT = 7,
    ZFIN = 8,
    ZRPOS = 9,
    ZDATA = 10,
    ZEOF = 11,
    ZFERR = 12,
    ZCRC = 13,
    ZCHALLENGE = 14,
    ZCOMPL = 15,
    ZCAN = 16,
    ZFREECNT = 17,
    ZCOMMAND = 18,
    ZSTDERR = 19,
};

// What follows ZDLE at the end of a data subpacket.
constexpr uint8_t ZCRCE = 'h';  // end of frame: a header follows
constexpr uint8_t ZCRCG = 'i';  // frame goes on, no answer wanted
constexpr uint8_t ZCRCQ = 'j';  // frame goes on, ZACK wanted
constexpr uint8_t ZCRCW = 'k';  // end of frame, ZACK wanted
constexpr uint8_t ZRUB0 = 'l';  // escaped 7Fh
constexpr uint8_t ZRUB1 = 'm';  // escaped FFh

// ZRINIT flags (ZF0): what the receiver can do and wants.
constexpr uint8_t CANFDX = 0x01;   // full duplex
constexpr uint8_t CANOVIO = 0x02;  // receives while it writes to disk
constexpr uint8_t CANFC32 = 0x20;  // CRC-32
constexpr uint8_t ESCCTL = 0x40;   // every control character escaped
// ZSINIT flag (ZF0): the sender wants control characters escaped.
constexpr uint8_t TESCCTL = 0x40;

// ZFILE conversion (ZF0): crash recovery resumes at the receiver's length.
constexpr uint8_t ZCBIN = 1;
constexpr uint8_t ZCRESUM = 3;

// The largest data subpacket taken from a sender (lrzsz's sz goes up to
// 8 KiB when asked); ours are at most 1 KiB.
constexpr size_t kZmodemMaxSubpacket = 8192;
constexpr size_t kZmodemSubpacket = 1024;

// Type and four bytes: ZP0 (the low byte of a position) to ZP3, which are
// also the flags ZF3 to ZF0.
struct ZmodemHeader {
    uint8_t type = 0;
    uint8_t data[4] = {};

    static ZmodemHeader at(uint8_t type, uint32_t position);
    static ZmodemHeader flags(uint8_t type, uint8_t f0, uint8_t f1 = 0);
    uint32_t position() const;
    uint8_t f0() const { return data[3]; }
    uint8_t f1() const { return data[2]; }
};

// Bytes bound for the line, gathered so that they are queued in one run.
// Large enough for a full subpacket with every byte escaped and a header.
struct ZmodemOut {
    static constexpr size_t kSize = 2 * (kZmodemMaxSubpacket + 4) + 64;
    uint8_t bytes[kSize];
    size_t n = 0;
    void add(uint8_t c) { bytes[n++] = c; }
};

// The sender's ZDLE escaping. Always escaped: ZDLE, DLE, XON, XOFF and
// their parity variants, and CR after '@' (a Telenet command); with
// escape_controls every control character as well, as a receiver may ask.
class ZmodemEscaper {
  public:
    explicit ZmodemEscaper(bool escape_controls = false);
    void put(uint8_t c, ZmodemOut& out) {
        // `last_` is the byte last put on the wire, so that the '@' of an
        // escaped NUL protects the CR after it too.
        if (escaped_[c] || ((c & 0x7F) == '\r' && (last_ & 0x7F) == '@')) {
            out.add(ZDLE);
            c ^= 0x40;
        }
        out.add(c);
        last_ = c;
    }

  private:
    bool escaped_[256];
    uint8_t last_ = 0;
};

// "**", ZDLE, 'B', fourteen hex digits of type, data and CRC-16, CR, LF
// with its top bit set, and XON (not after ZACK and ZFIN).
void zmodem_hex_header(const ZmodemHeader& h, ZmodemOut& out);
// '*', ZDLE, 'A' or 'C', type and data escaped, CRC-16 high byte first or
// CRC-32 low byte first.
void zmodem_bin_header(const ZmodemHeader& h, bool crc32, ZmodemEscaper& esc, ZmodemOut& out);
// The data escaped, ZDLE and the end byte, the CRC over data and end byte;
// an XON after ZCRCW, which ends the sender's turn.
void zmodem_subpacket(const uint8_t* data, size_t n, uint8_t end, bool crc32, ZmodemEscaper& esc,
                      ZmodemOut& out);

// The file information of a ZFILE subpacket: name, NUL, then size,
// modification time in octal and mode in octal, NUL. Its length, or 0 when
// it does not fit in `size` bytes.
size_t zmodem_file_info(const std::string& name, uint32_t length, uint32_t mtime, uint8_t* buffer,
                        size_t size);
struct ZmodemFileInfo {
    std::string name;   // as the sender gave it, up to its NUL
    uint32_t size = 0;  // 0 when not given; 4 GiB and more read as FFFFFFFFh
};
// Reads a received subpacket of n bytes; false when its name is not ended
// within it.
bool zmodem_read_file_info(const uint8_t* data, size_t n, ZmodemFileInfo& info);

}  // namespace xfer
