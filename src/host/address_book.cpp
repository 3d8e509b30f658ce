/*
 * Reads the modem's address book and finds the endpoint for a dialled number. The file is read and
 * parsed anew at each lookup, so an edit counts from the next call.
 */
#include "host/address_book.h"

#include <fstream>
#include <sstream>

namespace host {

std::vector<AddressEntry> parse_address_book(std::string_view text) {
    std::vector<AddressEntry> entries;
    std::istringstream in{std::string(text)};
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string number, endpoint, extra;
        if (!(fields >> number) || number[0] == '#') continue;
        // A third field is accepted only as the start of a remark: "555-1234 host:23 # home" is an
        // entry, the same line without the '#' is skipped.
        if (!(fields >> endpoint) || (fields >> extra && extra[0] != '#')) continue;
        auto target = hayes::parse_endpoint(endpoint);
        std::string key = hayes::number_key(number);
        if (!target || key.empty()) continue;
        entries.push_back({std::move(key), std::move(*target)});
    }
    return entries;
}

std::optional<hayes::DialTarget> look_up_number(const std::string& path, const std::string& key) {
    if (key.empty()) return std::nullopt;
    std::ifstream file(path);
    if (!file) return std::nullopt;
    std::stringstream text;
    text << file.rdbuf();
    // The first match wins when a number is listed twice.
    for (auto& e : parse_address_book(text.str()))
        if (e.key == key) return e.endpoint;
    return std::nullopt;
}

std::string address_book_path(const std::string& data_dir) {
    std::string d = data_dir;
    while (!d.empty() && d.back() == ' ') d.pop_back();
    while (!d.empty() && d.front() == ' ') d.erase(d.begin());
    if (d.empty()) return kAddressBookName;
    while (!d.empty() && d.back() == '\\') d.pop_back();
    // "C:\DATA\" becomes "C:\DATA/PXModem.txt"; a lone backslash ends as "/PXModem.txt".
    if (d.empty() || d.back() != '/') d += '/';
    return d + kAddressBookName;
}

}  // namespace host
