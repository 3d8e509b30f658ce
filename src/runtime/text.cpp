#include "runtime/text.h"

namespace runtime {

std::string pad_right(std::string_view text, size_t width) {
    std::string out(text.substr(0, width));
    out.resize(width, ' ');
    return out;
}

std::string centre(std::string_view text, size_t width) {
    if (text.size() >= width) return std::string(text.substr(0, width));
    size_t left = (width - text.size()) / 2;
    return std::string(left, ' ') + std::string(text) +
           std::string(width - left - text.size(), ' ');
}

std::string trim(std::string_view text) {
    size_t b = text.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    return std::string(text.substr(b, text.find_last_not_of(' ') - b + 1));
}

std::string trim_right(std::string_view text) {
    return std::string(text.substr(0, text.find_last_not_of(' ') + 1));
}

}  // namespace runtime
