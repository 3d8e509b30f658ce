// ZMODEM frames as a sender at the far end puts them on the line, built
// with the engine's own framing, for tests that play the sender.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "xfer/zmodem_frame.h"

namespace testsupport {

using Bytes = std::vector<uint8_t>;

inline Bytes bytes_of(const xfer::ZmodemOut& out) {
    return Bytes(out.bytes, out.bytes + out.n);
}

inline Bytes hex_header(const xfer::ZmodemHeader& h) {
    xfer::ZmodemOut out;
    xfer::zmodem_hex_header(h, out);
    return bytes_of(out);
}

inline Bytes bin_header(const xfer::ZmodemHeader& h, bool crc32) {
    xfer::ZmodemOut out;
    xfer::ZmodemEscaper esc;
    xfer::zmodem_bin_header(h, crc32, esc, out);
    return bytes_of(out);
}

inline Bytes subpacket(const Bytes& data, uint8_t end, bool crc32, bool escape_controls = false) {
    xfer::ZmodemOut out;
    xfer::ZmodemEscaper esc(escape_controls);
    xfer::zmodem_subpacket(data.data(), data.size(), end, crc32, esc, out);
    return bytes_of(out);
}

inline void append(Bytes& to, const Bytes& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// What a sender says for one file, from `from` on, when nothing goes wrong.
inline Bytes file_script(const std::string& name, const Bytes& data,
                         uint8_t conversion = xfer::ZCBIN, uint32_t from = 0) {
    using xfer::ZmodemHeader;
    Bytes s = bin_header(ZmodemHeader::flags(xfer::ZFILE, conversion), true);
    uint8_t info[256];
    size_t n = xfer::zmodem_file_info(name, uint32_t(data.size()), 0, info, sizeof info);
    append(s, subpacket(Bytes(info, info + n), xfer::ZCRCW, true));
    append(s, bin_header(ZmodemHeader::at(xfer::ZDATA, from), true));
    for (size_t at = from; at < data.size(); at += 1024) {
        const size_t end = std::min(data.size(), at + 1024);
        append(s, subpacket(Bytes(data.begin() + long(at), data.begin() + long(end)),
                            end == data.size() ? xfer::ZCRCE : xfer::ZCRCG, true));
    }
    append(s, bin_header(ZmodemHeader::at(xfer::ZEOF, uint32_t(data.size())), true));
    return s;
}

// sz's start: "rz" and CR for a shell, then ZRQINIT.
inline Bytes session_start() {
    Bytes s{'r', 'z', '\r'};
    append(s, hex_header(xfer::ZmodemHeader::at(xfer::ZRQINIT, 0)));
    return s;
}

inline Bytes session_end() {
    Bytes s = hex_header(xfer::ZmodemHeader::at(xfer::ZFIN, 0));
    append(s, {'O', 'O'});
    return s;
}

}  // namespace testsupport
