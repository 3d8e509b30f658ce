// The command side of the built-in Hayes modem, with no time and no I/O:
// bytes from the terminal in command state go in; the echo, the modem's
// responses and the actions the modem must carry out come out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::hayes {

enum class Result : uint8_t {
    Ok = 0,
    Connect = 1,
    Ring = 2,
    NoCarrier = 3,
    Error = 4,
    NoDialtone = 6,
    Busy = 7,
    NoAnswer = 8,
};

// S-registers S0 to S12.
constexpr int kRegisters = 13;
enum Register : uint8_t {
    S_ANSWER_RINGS = 0,
    S_RING_COUNT = 1,
    S_ESCAPE_CHAR = 2,
    S_CR_CHAR = 3,
    S_LF_CHAR = 4,
    S_BS_CHAR = 5,
    S_DIALTONE_WAIT = 6,
    S_CARRIER_WAIT = 7,  // seconds
    S_COMMA_PAUSE = 8,   // seconds
    S_CARRIER_DETECT = 9,
    S_CARRIER_LOSS = 10,
    S_DTMF_DURATION = 11,
    S_GUARD_TIME = 12,  // 1/50 s
};

struct Settings {
    bool echo = true;     // E
    bool verbose = true;  // V
    bool quiet = false;   // Q
    uint8_t x_level = 4;  // X: which result codes are told apart
    uint8_t speaker = 1;  // M (no speaker: kept for the set-up strings that send it)
    uint8_t volume = 1;   // L
    // &C: 0 carrier always on, 1 carrier follows the connection.
    uint8_t carrier_mode = 1;
    // &D: 0 DTR ignored, 1 DTR drop goes to command state, 2 hangs up, 3 resets.
    uint8_t dtr_mode = 2;
    std::array<uint8_t, kRegisters> s = {0, 0, 43, 13, 10, 8, 2, 50, 2, 6, 14, 95, 50};

    uint8_t reg(Register r) const { return s[r]; }
};

// Where a dial command goes.
struct DialTarget {
    enum class Kind : uint8_t { Tcp, Telnet, Number };
    Kind kind = Kind::Number;
    std::string host;  // Tcp, Telnet
    uint16_t port = 0;
    std::string number;  // Number: as number_key() gives it
    int pauses = 0;      // commas: S8 seconds each before the call goes out
    friend bool operator==(const DialTarget&, const DialTarget&) = default;
};

// Reads a dial string (what follows D) into a target. A network address is
// HOST:PORT or telnet:HOST:PORT, with at most one T or P modifier before it;
// anything else is a number for the address book. A trailing ';' (return to
// command state) is the caller's to strip.
DialTarget parse_dial(std::string_view text);

// HOST:PORT or telnet:HOST:PORT exactly (port 1-65535, an IPv6 host in
// brackets); none for anything else.
std::optional<DialTarget> parse_endpoint(std::string_view text);

// A telephone number as the address book compares it: dial modifiers and
// punctuation (T P W , ! @ space - ( ) .) removed, letters in upper case.
std::string number_key(std::string_view text);

struct Action {
    enum class Kind : uint8_t { Hangup, Reset, Dial, Answer, Online };
    Kind kind;
    DialTarget target;  // Dial
};

// What one command line asks for, in order.
struct Outcome {
    std::vector<Action> actions;
    // Lines of information (S-register values, identification).
    std::vector<std::string> info;
    // The final result, when the command line has one of its own; dial,
    // answer and online commands leave it to the modem.
    std::optional<Result> result;
};

// Carries out the command line that followed AT, on the settings.
Outcome execute(std::string_view line, Settings& settings);

// A result as the modem sends it under the settings: "\r\nCONNECT 2400\r\n"
// verbose, "10\r" numeric, nothing when quiet.
std::string format_result(Result r, const Settings& s, uint32_t speed = 0);
// An information line as the modem sends it.
std::string format_info(const std::string& line, const Settings& s);

// Assembles command lines from the terminal's bytes: AT (any case) starts
// one, S3 ends it, S5 takes back a character, A/ repeats the last one.
class CommandParser {
  public:
    static constexpr size_t kMaxLine = 255;

    struct Output {
        std::string to_terminal;  // echo, information and immediate results
        std::vector<Action> actions;
        // Set when the result waits for the actions (dial, answer, online).
        bool result_pending = false;
    };

    // One byte from the terminal in command state.
    Output feed(uint8_t byte);
    // Back to waiting for AT, with a half-typed line dropped.
    void reset_line();

    Settings& settings() { return settings_; }
    const Settings& settings() const { return settings_; }

  private:
    enum class State : uint8_t { Idle, GotA, Line };
    void run(const std::string& line, Output& out);

    Settings settings_;
    State state_ = State::Idle;
    std::string line_;
    bool overflow_ = false;
    std::string last_;
};

}  // namespace host::hayes
