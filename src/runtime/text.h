// Blank padding and trimming of texts, as the screens and the tables use it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace runtime {

// The text padded with blanks or cut to `width`; centred in `width`; without
// its leading and trailing blanks.
std::string pad_right(std::string_view text, size_t width);
std::string centre(std::string_view text, size_t width);
std::string trim(std::string_view text);
// The text without its trailing blanks only.
std::string trim_right(std::string_view text);

}  // namespace runtime
