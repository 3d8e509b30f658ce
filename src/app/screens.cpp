/*
 * Draws the boxes, status line and small dialogs used by the other screens. The dialogs share one
 * pattern: save the rectangle, draw a box, ask or wait, then restore the rectangle, so the
 * caller's screen comes back unchanged. Colours, cursor style and the status row come from the
 * shared state, which these routines only read.
 */
#include "app/screens.h"

#include <cstdio>

#include "runtime/field_editor.h"
#include "runtime/keyboard.h"
#include "runtime/screen.h"
#include "runtime/tone.h"

namespace app {

using runtime::screen;

namespace {

constexpr std::string_view kSeparator = " \xB3 ";

// Right-aligned in six columns, so the parts of the status line after it stay in place: 2400
// becomes two blanks and "2400". A speed missing from kBaudTexts is shown by its number all the
// same.
std::string baud_text(int32_t baud) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%6ld", long(baud));
    for (std::string_view t : kBaudTexts)
        if (t == buf) return std::string(t);
    return runtime::pad_right(buf, 6);
}

}  // namespace

std::string ask_yes_no(const AppState& s, int row, int col, std::string_view initial) {
    // Shared with the edit field, which writes the typed letter into it; that is how the answer
    // can be read after the edit ends.
    auto answer = std::make_shared<runtime::Value>(runtime::Value::string(std::string(initial)));
    std::vector<runtime::EditField> fields{runtime::edit_variable(row, col, answer, "!")};
    fields[0].accepted = {"Y", "N"};
    int before = screen().set_cursor(s.nCursorStyle);
    runtime::edit_fields(fields);
    screen().set_cursor(before);
    return answer->as_string();
}

// A colour string that cannot be parsed falls back to the screen's current standard colour.
uint8_t standard_attr(std::string_view colours) {
    auto parsed = runtime::parse_colours(colours);
    return parsed ? parsed->standard : screen().colours().standard;
}

void BOX(const AppState& s, int top, int left, int bottom, int right, std::string_view title) {
    // The standard colour is set first, because the frame takes its attribute from it, and it
    // stays set after the box is drawn.
    screen().set_colour(s.cStdColour);
    screen().box(top, left, bottom, right, runtime::kFrameDoubleSingle,
                 screen().colours().standard);
    screen().put(top, left + 1, title, standard_attr(s.cTitleColour));
}

void PXCLEARSCR(const AppState& s, int top, int left, int bottom, int right, uint8_t attr) {
    screen().set_cursor(runtime::kCursorNone);
    screen().fill(top, left, bottom, right, ' ', attr);
    screen().set_cursor(s.nCursorStyle);
}

// Builds a line of 80 columns and writes it in one go, so nothing of an earlier status line shows
// through. A kind other than 1-3 draws nothing.
int DISPLAYBAR(const AppState& s, int kind) {
    std::string line;
    if (kind == 1) {
        // A code without a letter gives an empty text, replaced below by a blank to hold its
        // column; a port outside 0-15 likewise shows five blanks.
        std::string parity = PARITYTOTE(s.nParity);
        line = " Alt-Z FOR HELP" + std::string(kSeparator) + TERMTOTEXT(s.nTermType) +
               std::string(kSeparator) + baud_text(s.nBaud) + " " +
               (parity.empty() ? " " : parity) + std::to_string(s.nWordLen) +
               std::to_string(s.nStopBits) + std::string(kSeparator) +
               std::string(s.nPort >= 0 && s.nPort < 16 ? kPortNames[size_t(s.nPort)] : "     ") +
               std::string(kSeparator) + std::string(kStatusNotice);
        line = runtime::pad_right(line, 80);
    } else if (kind == 2) {
        line = runtime::centre("ASCII File Transfer, Press ESC To Exit", 80);
    } else if (kind == 3) {
        line = runtime::centre(
            "Ctrl-PgUp: Top of file    PgUp: Previous page    PgDn: Next page    Esc: Exit", 80);
    } else {
        return 0;
    }
    screen().put(s.nMaxRow, 0, line, s.nStatAttr);
    return 0;
}

void CARRIERBAR(const AppState& s, bool lost) {
    if (!lost) {
        DISPLAYBAR(s, 1);
        return;
    }
    // Only the notice's 32 columns, 48-79, are overwritten; the terminal, speed and port to their
    // left stay visible.
    screen().put(s.nMaxRow, 80 - int(kStatusNotice.size()),
                 runtime::centre("NO CARRIER", kStatusNotice.size()), s.nStatAttr);
}

std::string MESSAGEBLO(const AppState& s, std::string_view text) {
    screen().put(s.nMaxRow, 0, runtime::centre(text, 80), s.nStatAttr);
    screen().set_cursor(runtime::kCursorNone);
    return {};
}

std::string TERMTOTEXT(int term_type) {
    if (term_type < 1 || term_type > 4) return {};
    return std::string(kTermNames[size_t(term_type - 1)]);
}

std::string PARITYTOTE(int parity_code) {
    switch (parity_code) {
        case 0:
            return "N";
        case 8:
            return "O";
        case 24:
            return "E";
        case 40:
            return "M";
        case 56:
            return "S";
    }
    return {};
}

// The 1-based position is also the length of the directory part with its separator: for
// C:\DATA\X.TXT the last one is at index 7, the result is 8, and the name starts at index 8.
int SPLITPATH(std::string_view path) {
    std::string t = runtime::trim(path);
    size_t at = t.find_last_of(kDirectorySeparators);
    return at == std::string::npos ? 0 : int(at) + 1;
}

void ERRORTONE() {
    for (int hz : {500, 1000, 1500, 2000}) runtime::tone(hz, 1);
}

// The box fills the full width of rows 10-12, exactly the area saved. The tones sound after the
// message is drawn, and the cursor is hidden during the wait and then shown in the configured
// style.
void ERRORTONEO(const AppState& s, std::string_view message, int seconds, std::string_view title) {
    auto saved = screen().save(10, 0, 12, 79);
    BOX(s, 10, 0, 12, 79, title);
    screen().say(11, 1, runtime::centre(message, 78));
    ERRORTONE();
    screen().set_cursor(runtime::kCursorNone);
    runtime::key_wait_seconds(seconds);
    screen().restore(saved);
    screen().set_cursor(s.nCursorStyle);
}

std::string YESORNO(const AppState& s, std::string_view question) {
    auto saved = screen().save(10, 0, 13, 79);
    BOX(s, 10, 0, 13, 79, "");
    // Centred in 77 columns from column 2, the question ends at column 78 and leaves the frame at
    // 79 whole.
    screen().say(11, 2, runtime::centre(question, 77));
    const std::string_view prompt = "Are You Sure? (Y/N)";
    screen().say(12, 30, prompt);
    // One blank after the prompt: 30 + 19 + 1 puts the answer at column 50.
    std::string answer = ask_yes_no(s, 12, 30 + int(prompt.size()) + 1);
    screen().restore(saved);
    return answer;
}

// The field starts as "N", so leaving it untouched keeps the user in the program.
bool EXITTODOS(const AppState& s) {
    auto saved = screen().save(2, 2, 4, 25);
    BOX(s, 2, 2, 4, 25, " Quit ");
    const std::string_view prompt = "Exit TO DOS? (Y/N)";
    screen().say(3, 4, prompt);
    std::string answer = ask_yes_no(s, 3, 4 + int(prompt.size()) + 1);
    screen().restore(saved);
    return answer != "N";
}

}  // namespace app
