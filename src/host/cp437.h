// Code page 437, the PC's character set, as Unicode.
#pragma once

#include <cstdint>
#include <optional>

namespace host {

// The glyph a PC shows for a byte in video memory (control codes included:
// 01h is a smiling face, 0Dh a note). NUL shows as a blank.
char32_t cp437_to_unicode(uint8_t byte);

// The byte whose glyph is this character, if the PC has one.
std::optional<uint8_t> unicode_to_cp437(char32_t c);

}  // namespace host
