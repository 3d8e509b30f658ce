// The built-in modem's address book: telephone numbers to network
// endpoints, in the data directory as "PXModem.txt".
//
// One entry a line: the number, white space, the endpoint (HOST:PORT or
// telnet:HOST:PORT). Blank lines and lines starting with '#' are skipped,
// and so is a line that does not read as an entry. Numbers compare without
// dial modifiers and punctuation, so "555-1234" matches ATDT555 1234.
//
//     # number     endpoint
//     555-1234     bbs.example.org:23
//     1-800-BBS    telnet:127.0.0.1:2323
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/hayes_parser.h"

namespace host {

constexpr const char* kAddressBookName = "PXModem.txt";

struct AddressEntry {
    std::string key;  // hayes::number_key of the number
    hayes::DialTarget endpoint;
};

std::vector<AddressEntry> parse_address_book(std::string_view text);

// The endpoint for a dialled number (a DialTarget of kind Number), from the
// file at `path`; none when the file is missing or has no such number.
std::optional<hayes::DialTarget> look_up_number(const std::string& path, const std::string& key);

// The address book's path in a data directory, given as PXTERM gives it
// (trimmed; a trailing backslash is taken as the separator); the current
// directory when it is empty.
std::string address_book_path(const std::string& data_dir);

}  // namespace host
