/*
 * Turns the terminal's bytes into AT command lines and carries them out. feed() collects a line
 * byte by byte and gives it to run(), which calls execute() and formats the answers. execute()
 * changes the settings directly, but work on the line itself, such as dialling or hanging up, is
 * returned as actions for the caller to perform. Dial strings become either a network address or a
 * number to look up, and format_result() words a result by the verbose, quiet and X settings in
 * force.
 */
#include "host/hayes_parser.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace host::hayes {

namespace {

struct ResultEntry {
    Result result;
    const char* text;
};

constexpr ResultEntry kResults[] = {
    {Result::Ok, "OK"},       {Result::Connect, "CONNECT"},
    {Result::Ring, "RING"},   {Result::NoCarrier, "NO CARRIER"},
    {Result::Error, "ERROR"}, {Result::NoDialtone, "NO DIALTONE"},
    {Result::Busy, "BUSY"},   {Result::NoAnswer, "NO ANSWER"},
};

// CONNECT <speed> and its numeric code.
struct ConnectEntry {
    uint32_t speed;
    uint8_t code;
};

constexpr ConnectEntry kConnectCodes[] = {
    {300, 1},    {1200, 5},   {2400, 10},  {4800, 11},  {9600, 12},  {7200, 13},
    {12000, 14}, {14400, 15}, {19200, 16}, {38400, 17}, {57600, 18}, {115200, 19},
};

// The lowest X level at which each result is told apart; below it the modem
// says NO CARRIER.
uint8_t x_level_needed(Result r) {
    switch (r) {
        case Result::NoDialtone:
            return 2;
        case Result::Busy:
        case Result::NoAnswer:
            return 3;
        default:
            return 0;
    }
}

// NO DIALTONE is told at X2 and X4 but not at X3, which a lowest level alone cannot express. BUSY
// at X2 becomes NO CARRIER, and at X3 it stays BUSY.
Result as_told(Result r, uint8_t x) {
    if (r == Result::NoDialtone && x == 3) return Result::NoCarrier;
    return x >= x_level_needed(r) ? r : Result::NoCarrier;
}

const char* text_of(Result r) {
    for (const auto& e : kResults)
        if (e.result == r) return e.text;
    return "ERROR";
}

// Only text is folded to lower case, so the prefix has to be given in lower case.
bool iequals_prefix(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// HOST:PORT, with the host in brackets for an IPv6 address.
bool split_address(std::string_view text, std::string& host, uint16_t& port) {
    // The last colon separates the port, so the colons inside a bracketed IPv6 address stay with
    // the host: "[::1]:23" gives "::1" and 23.
    size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string_view h = text.substr(0, colon), p = text.substr(colon + 1);
    // Five digits at most keep the sum below 100000, so it cannot overflow before the range check.
    if (p.empty() || p.size() > 5) return false;
    uint32_t value = 0;
    for (char c : p) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        value = value * 10 + uint32_t(c - '0');
    }
    if (value == 0 || value > 65535) return false;
    // The host has at least one character here, because a colon at position 0 was refused. The
    // brackets must hold at least one more.
    if (h.front() == '[') {
        if (h.size() < 3 || h.back() != ']') return false;
        h = h.substr(1, h.size() - 2);
    }
    for (char c : h)
        if (std::isspace(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) < 0x21)
            return false;
    // The outputs are written only once the whole text has passed.
    host.assign(h);
    port = uint16_t(value);
    return true;
}

// Characters of a dial string that are not part of the number: tone, pulse and wait marks, pauses
// and punctuation.
bool is_modifier(char c) {
    switch (std::toupper(static_cast<unsigned char>(c))) {
        case 'T':
        case 'P':
        case 'W':
        case ',':
        case '!':
        case '@':
        case ' ':
        case '-':
        case '(':
        case ')':
        case '.':
            return true;
        default:
            return false;
    }
}

// A number after a command letter: none reads as 0. Values beyond 999 are
// kept at 1000 so that no count can overflow; every caller refuses them.
unsigned read_number(std::string_view line, size_t& i) {
    unsigned v = 0;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) {
        v = std::min(1000u, v * 10 + unsigned(line[i] - '0'));
        ++i;
    }
    return v;
}

}  // namespace

std::optional<DialTarget> parse_endpoint(std::string_view text) {
    DialTarget t;
    if (iequals_prefix(text, "telnet:")) {
        // 7 is the length of "telnet:". The prefix is accepted in either case.
        if (!split_address(text.substr(7), t.host, t.port)) return std::nullopt;
        t.kind = DialTarget::Kind::Telnet;
        return t;
    }
    if (!split_address(text, t.host, t.port)) return std::nullopt;
    t.kind = DialTarget::Kind::Tcp;
    return t;
}

// Tries the text as an address first and otherwise keeps it as a number. "T555,,1234" has no
// colon, so it becomes number "5551234" with 2 pauses.
DialTarget parse_dial(std::string_view text) {
    std::string_view s = trim(text);
    if (!s.empty() && !iequals_prefix(s, "telnet:") &&
        (std::toupper(static_cast<unsigned char>(s[0])) == 'T' ||
         std::toupper(static_cast<unsigned char>(s[0])) == 'P')) {
        std::string_view rest = trim(s.substr(1));
        // The tone or pulse letter is dropped here only when a colon follows, as in "T HOST:23".
        // For a plain number, number_key() removes it.
        if (rest.find(':') != std::string_view::npos) s = rest;
    }
    if (auto endpoint = parse_endpoint(s)) return *endpoint;
    DialTarget t;
    t.pauses = int(std::count(s.begin(), s.end(), ','));
    t.number = number_key(s);
    return t;
}

// Spellings of one number give one key: "555-1234" and "(555) 1234" both become "5551234". Letters
// that are not modifiers stay, in upper case.
std::string number_key(std::string_view text) {
    std::string key;
    for (char c : text)
        if (!is_modifier(c)) key.push_back(char(std::toupper(static_cast<unsigned char>(c))));
    return key;
}

// Commands run from left to right and take effect at once, so an error stops the line without
// undoing what came before: "E0X9" turns echo off and then fails. Actions gathered before the
// error are returned too. A result left unset means that the action will report its own.
Outcome execute(std::string_view line, Settings& st) {
    Outcome out;
    auto fail = [&] {
        out.result = Result::Error;
        return out;
    };
    size_t i = 0;
    while (i < line.size()) {
        char c = char(std::toupper(static_cast<unsigned char>(line[i++])));
        if (c == ' ') continue;
        switch (c) {
            case 'E':
            case 'V':
            case 'Q': {
                unsigned n = read_number(line, i);
                if (n > 1) return fail();
                (c == 'E' ? st.echo : c == 'V' ? st.verbose : st.quiet) = n == 1;
                break;
            }
            case 'X': {
                unsigned n = read_number(line, i);
                if (n > 4) return fail();
                st.x_level = uint8_t(n);
                break;
            }
            case 'M':
            case 'L': {
                unsigned n = read_number(line, i);
                if (n > 3) return fail();
                (c == 'M' ? st.speaker : st.volume) = uint8_t(n);
                break;
            }
            case 'H': {
                unsigned n = read_number(line, i);
                if (n > 1) return fail();
                // H1 is accepted and does nothing.
                if (n == 0) out.actions.push_back({Action::Kind::Hangup, {}});
                break;
            }
            case 'Z': {
                if (read_number(line, i) > 1) return fail();
                // The rest of the line goes on with the default settings. The action makes the
                // caller hang up as well.
                st = Settings{};
                out.actions.push_back({Action::Kind::Reset, {}});
                break;
            }
            case 'I': {
                unsigned n = read_number(line, i);
                if (n > 0) return fail();
                out.info.push_back("Corvana III built-in modem");
                break;
            }
            case 'O':
                if (read_number(line, i) > 1) return fail();
                out.actions.push_back({Action::Kind::Online, {}});
                // O, A and D end the line: anything after O or A is ignored, and D takes the rest
                // as its dial string.
                return out;
            case 'A':
                out.actions.push_back({Action::Kind::Answer, {}});
                return out;
            case 'D': {
                std::string_view dial = trim(line.substr(i));
                if (!dial.empty() && dial.back() == ';') {
                    // No voice calls here: back to command state at once.
                    out.result = Result::Ok;
                    return out;
                }
                out.actions.push_back({Action::Kind::Dial, parse_dial(dial)});
                return out;
            }
            case 'S': {
                // A register number is required, since read_number() would read a missing one as 0
                // and change register 0.
                if (i >= line.size() || !std::isdigit(static_cast<unsigned char>(line[i])))
                    return fail();
                unsigned reg = read_number(line, i);
                // The bound is checked before st.s is indexed, and a '?' or '=' has to follow.
                if (reg >= unsigned(kRegisters) || i >= line.size()) return fail();
                if (line[i] == '?') {
                    ++i;
                    // A register holds at most 255, so three digits and the terminator fit.
                    char text[4];
                    std::snprintf(text, sizeof text, "%03u", st.s[reg]);
                    out.info.push_back(text);
                } else if (line[i] == '=') {
                    ++i;
                    // "S0=" without a value stores 0.
                    unsigned v = read_number(line, i);
                    if (v > 255) return fail();
                    st.s[reg] = uint8_t(v);
                } else {
                    return fail();
                }
                break;
            }
            case '&': {
                if (i >= line.size()) return fail();
                char sub = char(std::toupper(static_cast<unsigned char>(line[i++])));
                unsigned n = read_number(line, i);
                if (sub == 'C' && n <= 1) {
                    st.carrier_mode = uint8_t(n);
                } else if (sub == 'D' && n <= 3) {
                    st.dtr_mode = uint8_t(n);
                } else if (sub == 'F' && n == 0) {
                    // Unlike Z, this restores the settings without ending a call.
                    st = Settings{};
                } else {
                    return fail();
                }
                break;
            }
            default:
                return fail();
        }
    }
    // A line with nothing in it, a bare AT, also ends here and answers OK.
    out.result = Result::Ok;
    return out;
}

std::string format_result(Result r, const Settings& s, uint32_t speed) {
    // Quiet mode drops results entirely; format_info() does not look at it, so register values are
    // still shown.
    if (s.quiet) return {};
    r = as_told(r, s.x_level);
    const char cr = char(s.reg(S_CR_CHAR)), lf = char(s.reg(S_LF_CHAR));
    bool with_speed = r == Result::Connect && s.x_level >= 1 && speed != 0;
    if (!s.verbose) {
        // The plain code is the enum value. At X1 and above, 9600 gives 12 instead, and a speed
        // missing from the table keeps the plain code.
        unsigned code = unsigned(r);
        if (with_speed) {
            for (const auto& e : kConnectCodes)
                if (e.speed == speed) code = e.code;
        }
        return std::to_string(code) + cr;
    }
    std::string text = text_of(r);
    if (with_speed) {
        text += ' ';
        text += std::to_string(speed);
    }
    // The line ends come from the registers, so a program that changes them changes these too. By
    // default, a connection at 9600 reads CONNECT 9600 on a line of its own.
    return std::string{cr, lf} + text + cr + lf;
}

std::string format_info(const std::string& line, const Settings& s) {
    const char cr = char(s.reg(S_CR_CHAR)), lf = char(s.reg(S_LF_CHAR));
    // With numeric results, the leading line end is left out.
    if (!s.verbose) return line + cr + lf;
    return std::string{cr, lf} + line + cr + lf;
}

// Drops a half-typed command when the modem changes state. The settings and last_ are kept, so A/
// still repeats the last line.
void CommandParser::reset_line() {
    state_ = State::Idle;
    line_.clear();
    overflow_ = false;
}

// Answers are formatted after the line has run, with the settings it leaves: ATQ1 gets no OK, and
// ATV0 is already answered in digits.
void CommandParser::run(const std::string& line, Output& out) {
    last_ = line;
    Outcome o = execute(line, settings_);
    for (const auto& text : o.info) out.to_terminal += format_info(text, settings_);
    out.actions = std::move(o.actions);
    if (o.result)
        out.to_terminal += format_result(*o.result, settings_);
    else
        out.result_pending = true;
}

CommandParser::Output CommandParser::feed(uint8_t byte) {
    Output out;
    // Comes before the byte is acted on, so the carriage return that ends ATE0 is still echoed.
    if (settings_.echo) out.to_terminal.push_back(char(byte));
    char upper = char(std::toupper(byte));
    switch (state_) {
        case State::Idle:
            if (upper == 'A') state_ = State::GotA;
            break;
        case State::GotA:
            if (upper == 'T') {
                state_ = State::Line;
                line_.clear();
                overflow_ = false;
            } else if (byte == '/') {
                // A/ runs the last line at once, without waiting for a carriage return.
                state_ = State::Idle;
                run(last_, out);
            } else if (upper != 'A') {
                state_ = State::Idle;
            }
            break;
        case State::Line:
            // Tested before the printable range, so the end character set in the register works
            // even if it is a printable one.
            if (byte == settings_.reg(S_CR_CHAR)) {
                state_ = State::Idle;
                // A line that was too long is refused whole, as running its first part could do
                // something other than what was typed.
                if (overflow_) {
                    overflow_ = false;
                    line_.clear();
                    out.to_terminal += format_result(Result::Error, settings_);
                } else {
                    // Moved out so that line_ is empty for the next command before this one runs.
                    std::string line = std::move(line_);
                    line_.clear();
                    run(line, out);
                }
            } else if (byte == settings_.reg(S_BS_CHAR)) {
                // Erases only what follows AT. An overflow already noted stays, so the line still
                // ends in ERROR.
                if (!line_.empty()) line_.pop_back();
            } else if (byte >= 0x20 && byte < 0x7F) {
                // Other control characters and bytes from 0x7F up are skipped, so a line feed sent
                // after a carriage return does not enter a command.
                if (line_.size() < kMaxLine)
                    line_.push_back(char(byte));
                else
                    overflow_ = true;
            }
            break;
    }
    return out;
}

}  // namespace host::hayes
