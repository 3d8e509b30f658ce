// The screen routines and dialogs that every screen of the application
// shares: boxes, clearing, the status line, menu help lines, the error box
// and tone, the yes/no and exit questions.
#pragma once

#include <string>
#include <string_view>

#include "app/state.h"

namespace app {

// A frame with double lines across and single lines down, blank inside,
// in the standard colour; the title at (top, left + 1) in the box-title colour.
void BOX(const AppState& s, int top, int left, int bottom, int right, std::string_view title);
// Blanks over the rectangle in the attribute, with the cursor hidden meanwhile.
void PXCLEARSCR(const AppState& s, int top, int left, int bottom, int right, uint8_t attr);
// The standard attribute of a colour string such as s.cEmphColour.
uint8_t standard_attr(std::string_view colours);

// The status line at row nMaxRow: 1 the terminal's, 2 the ASCII transfer's,
// 3 the viewer's. Returns 0.
int DISPLAYBAR(const AppState& s, int kind);
// The status line while the port's line has ended (its carrier dropped):
// "NO CARRIER" in place of the program's notice; with lost false, the status
// line as DISPLAYBAR draws it.
void CARRIERBAR(const AppState& s, bool lost);
// A menu help text centred on the status row; returns an empty text.
std::string MESSAGEBLO(const AppState& s, std::string_view text);

std::string TERMTOTEXT(int term_type);
std::string PARITYTOTE(int parity_code);
// Names typed in the program separate directories with "/" or, as on DOS,
// with a backslash.
inline constexpr std::string_view kDirectorySeparators = "/\\";
// Position (1-based) of the last directory separator of the trimmed path, 0 if none.
int SPLITPATH(std::string_view path);

void ERRORTONE();
// The error box on rows 10-12 for up to `seconds` (0: until a key).
void ERRORTONEO(const AppState& s, std::string_view message, int seconds, std::string_view title);
// A one-character answer field at the position, upper-cased, "Y" or "N",
// showing `initial` first; the answer.
std::string ask_yes_no(const AppState& s, int row, int col, std::string_view initial = "N");
// "Y" or "N".
std::string YESORNO(const AppState& s, std::string_view question);
// The Alt-X question; true unless the answer is "N".
bool EXITTODOS(const AppState& s);

// The 32 characters at the end of the terminal's status line.
inline constexpr std::string_view kStatusNotice = "  Corvana III  Terminal  v3.01  ";

}  // namespace app

static_assert(app::kStatusNotice.size() == 32);
