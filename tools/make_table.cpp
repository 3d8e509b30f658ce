// make_table SOURCE OUTPUT: writes a dBASE III table from its text source.
//
// A source names the fields, then gives the records:
//   field NAME TYPE WIDTH [DECIMALS]    C or N fields, in record order
//   row CELL | CELL | ...               one record, a cell per field in order
//   repeat N row ...                    the same record N times
//   record                              a record whose fields follow, one a line,
//   NAME = VALUE                        as NAME = VALUE; fields not named stay blank
// Cells and values are trimmed; "..." keeps blanks inside the quotes,
// \xHH stands for one byte and fill(c) fills the field with the character c.
// Blank lines and lines starting with # are ignored.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/dbf_file.h"

namespace {

using runtime::DbfDefinition;
using runtime::DbfField;

// Carriage return counts as a blank, so a source with CRLF line ends reads the same. A string of
// blanks alone gives an empty one.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::string upper(std::string s) {
    // The cast keeps bytes above 0x7F from reaching toupper as negative values, which is undefined
    // behaviour.
    for (char& c : s) c = char(std::toupper((unsigned char)c));
    return s;
}

// Parses a source line by line into one DbfDefinition. An object serves for a single read, since
// the finished definition is moved out of it.
class Source {
  public:
    explicit Source(std::string name) : name_(std::move(name)) {}

    DbfDefinition read(std::istream& in) {
        std::string line;
        while (std::getline(in, line)) {
            ++line_no_;
            std::string t = trim(line);
            if (t.empty() || t[0] == '#') continue;
            statement(t);
        }
        if (def_.fields.empty()) fail("no fields");
        return std::move(def_);
    }

  private:
    [[noreturn]] void fail(const std::string& why) const {
        throw std::runtime_error(name_ + ":" + std::to_string(line_no_) + ": " + why);
    }

    // Cuts the first word off rest and returns it, leaving the remainder for the next call. Once
    // nothing is left it returns an empty string, which is how callers notice a missing or
    // optional word.
    static std::string word(std::string& rest) {
        rest = trim(rest);
        size_t sp = rest.find_first_of(" \t");
        std::string w = rest.substr(0, sp);
        rest = sp == std::string::npos ? std::string() : rest.substr(sp);
        return w;
    }

    // Keywords are tried before assignments and match in lower case only. Inside a record "ROW =
    // 1" therefore sets a field, while "row = 1" is taken as a row statement.
    void statement(const std::string& text) {
        std::string rest = text;
        std::string head = word(rest);
        if (head == "field") return field(rest);
        if (head == "row") return add_rows(1, rest);
        if (head == "repeat") {
            std::string count = word(rest);
            if (word(rest) != "row") fail("repeat wants: repeat N row ...");
            int n = 0;
            try {
                n = std::stoi(count);
            } catch (const std::exception&) {
                fail("\"" + count + "\" is not a count");
            }
            // Checked outside the try block, whose handler would otherwise catch the exception
            // from fail and replace its message.
            if (n < 1 || n > 100000) fail("repeat count out of range");
            return add_rows(n, rest);
        }
        if (head == "record") {
            if (!trim(rest).empty()) fail("record stands alone on its line");
            new_record();
            in_record_ = true;
            return;
        }
        // Splits the whole line at the first '=', so the value may itself contain further ones.
        size_t eq = text.find('=');
        if (eq != std::string::npos && in_record_)
            return assign(trim(text.substr(0, eq)), text.substr(eq + 1));
        fail("cannot read \"" + text + "\"");
    }

    void field(std::string rest) {
        // Each record is sized by the number of fields known when it is added, so a later field
        // would leave earlier records short.
        if (!def_.rows.empty()) fail("fields come before the records");
        DbfField f;
        f.name = upper(word(rest));
        std::string type = upper(word(rest));
        std::string width = word(rest);
        std::string decimals = word(rest);
        if (f.name.empty() || type.size() != 1 || width.empty())
            fail("field NAME TYPE WIDTH [DECIMALS]");
        f.type = type[0];
        try {
            int w = std::stoi(width);
            int d = decimals.empty() ? 0 : std::stoi(decimals);
            // fail throws a runtime_error, which the logic_error handler below lets through; that
            // handler is for what stoi throws on text that is no number or too large.
            if (w < 1 || w > 254 || d < 0 || d > 15) fail("width or decimals out of range");
            f.width = uint8_t(w);
            f.decimals = uint8_t(d);
        } catch (const std::logic_error&) {
            fail("width and decimals are numbers");
        }
        if (!trim(rest).empty()) fail("too many words after the field");
        if (index_.count(f.name)) fail("field " + f.name + " given twice");
        // Taken before the push_back, so the size is the position the new field is about to get.
        index_[f.name] = def_.fields.size();
        def_.fields.push_back(f);
    }

    void new_record() { def_.rows.emplace_back(def_.fields.size()); }

    void add_rows(int n, const std::string& cells_text) {
        // Closes an open record; otherwise a following NAME = VALUE line would change the last row
        // added here.
        in_record_ = false;
        std::vector<std::string> cells;
        std::string cell;
        // The split comes before quotes are looked at, so a '|' within a cell has to be written
        // \x7C.
        std::istringstream in(cells_text);
        while (std::getline(in, cell, '|')) cells.push_back(cell);
        // getline yields no cell after a final '|'. For "a | b |" it gives two, and this adds the
        // blank third.
        if (!cells_text.empty() && cells_text.back() == '|') cells.emplace_back();
        if (cells.size() != def_.fields.size())
            fail("row has " + std::to_string(cells.size()) + " cells for " +
                 std::to_string(def_.fields.size()) + " fields");
        std::vector<std::string> row;
        for (size_t i = 0; i < cells.size(); ++i) row.push_back(value(def_.fields[i], cells[i]));
        for (int k = 0; k < n; ++k) def_.rows.push_back(row);
    }

    void assign(const std::string& name, const std::string& text) {
        auto it = index_.find(upper(name));
        if (it == index_.end()) fail("no field " + name);
        // Writes to the newest row, which is the open record because statement calls this only
        // while in_record_ is set.
        def_.rows.back()[it->second] = value(def_.fields[it->second], text);
    }

    std::string value(const DbfField& f, const std::string& raw) {
        std::string t = trim(raw);
        // Exactly seven characters, so fill(*) in a field of width 3 gives "***". In quotes the
        // same text is longer and stays literal.
        if (t.size() == 7 && t.rfind("fill(", 0) == 0 && t.back() == ')')
            return std::string(f.width, t[5]);
        // Quotes come off after trimming, which keeps the blanks inside them. A lone quote
        // character stays as text.
        if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
        std::string out;
        for (size_t i = 0; i < t.size(); ++i) {
            // Both hex digits must be present, or the backslash is copied as it stands. Only two
            // are taken: \x41B gives "AB".
            if (t[i] == '\\' && i + 3 < t.size() && t[i + 1] == 'x' &&
                std::isxdigit((unsigned char)t[i + 2]) && std::isxdigit((unsigned char)t[i + 3])) {
                out += char(std::stoi(t.substr(i + 2, 2), nullptr, 16));
                i += 3;
            } else {
                out += t[i];
            }
        }
        // Measured after decoding, so an \xHH escape counts as one byte of the width.
        if (f.type == 'C' && out.size() > f.width)
            fail("\"" + out + "\" is wider than field " + f.name + " (" + std::to_string(f.width) +
                 ")");
        return out;
    }

    std::string name_;
    int line_no_ = 0;
    DbfDefinition def_;
    std::map<std::string, size_t> index_;
    bool in_record_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_table SOURCE OUTPUT\n");
        return 2;
    }
    try {
        std::ifstream in(argv[1]);
        if (!in) throw std::runtime_error(std::string(argv[1]) + ": cannot read the source");
        DbfDefinition def = Source(argv[1]).read(in);
        // Reached only once the whole source has parsed, so a mistake in it ends the run before
        // the output is begun.
        runtime::dbf_create(argv[2], std::move(def));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_table: %s\n", e.what());
        return 1;
    }
    return 0;
}
