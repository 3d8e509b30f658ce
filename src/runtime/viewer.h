// The read-only text viewer: a text shown in a window, one line of it to a
// row. Up and Down move a line, PgUp and PgDn a page, Ctrl-PgUp and Home go
// to the top, Ctrl-PgDn and End to the bottom, Left and Right move eight
// columns sideways, and Esc leaves. Key bindings run while it waits.
//
// Lines end at LF, CR LF or a lone CR; a tab stands for blanks up to the
// next multiple of eight columns; every other byte shows as its character.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace runtime {

// The text as the viewer shows it, a line each.
std::vector<std::string> viewer_lines(std::string_view text);

// Shows the text in the rectangle, in the standard colour, with the cursor
// hidden, until Esc; the cursor style is put back afterwards.
void view_text(int top, int left, int bottom, int right, std::string_view text);

}  // namespace runtime
